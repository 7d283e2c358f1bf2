/*
 * Forks, points the child's standard output and error at two temporary files, runs the body there
 * and reads the files back once the child has ended. The exit code and the signal keep their
 * defaults unless the child ended in the matching way.
 */
#include "childprocess.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sys/wait.h>
#include <unistd.h>

namespace railmeas {

namespace {

std::string readAll(const std::string& path)
{
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

} // namespace

ChildResult runInChild(const std::function<void()>& body)
{
    // Files rather than pipes: the child may write more than a pipe holds
    // before anyone reads it.
    char outName[] = "/tmp/railmeas-child-out-XXXXXX";
    char errName[] = "/tmp/railmeas-child-err-XXXXXX";
    const int outFd = ::mkstemp(outName);
    const int errFd = ::mkstemp(errName);
    // Text still buffered at the fork would exist in both processes, and the child's exit would
    // write it into the captured files.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);

    ChildResult result;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outFd, STDOUT_FILENO);
        ::dup2(errFd, STDERR_FILENO);
        // The body may end the process itself, by execv or exit; otherwise std::exit flushes what
        // it left in the buffers.
        body();
        std::exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    ::close(outFd);
    ::close(errFd);
    result.out = readAll(outName);
    result.err = readAll(errName);
    ::unlink(outName);
    ::unlink(errName);
    return result;
}

} // namespace railmeas
