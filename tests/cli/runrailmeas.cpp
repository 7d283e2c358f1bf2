/*
 * Starts a program in a child process with the standard input, output, user, signals and limits a
 * test asks for. programFor picks the executable, runInChild forks and captures, and the lambda
 * prepares the child before execv replaces it. The parent removes its temporary files only after
 * runInChild has returned, when the child has ended.
 */
#include "runrailmeas.h"

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>
#include <unistd.h>

namespace railmeas {

namespace {

// The build tree may sit below a folder the unprivileged user cannot enter
// (a private temporary clone, say); such runs use a copy of the program in
// the system's temporary folder instead.
std::string programFor(const RunOptions& options)
{
    if (!options.program.empty())
        return options.program;
    if (!options.unprivileged || ::geteuid() != 0)
        return RAILMEAS_CLI_EXE;
    namespace fs = std::filesystem;
    const fs::path copy = fs::temp_directory_path() / ("railmeas-cli-copy-" + std::to_string(::getpid()));
    fs::copy_file(RAILMEAS_CLI_EXE, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                              | fs::perms::others_read | fs::perms::others_exec);
    return copy.string();
}

} // namespace

ChildResult runRailmeas(const std::vector<std::string>& args, const std::string& folder, const RunOptions& options)
{
    std::string program = programFor(options);
    // True only for the temporary copy, which is deleted below; the built program and a caller's
    // own program must stay.
    const bool isCopy = program != RAILMEAS_CLI_EXE && program != options.program;
    char inputName[] = "/tmp/railmeas-child-in-XXXXXX";
    const int inputFd = ::mkstemp(inputName);
    if (inputFd >= 0) {
        (void)!::write(inputFd, options.input.data(), options.input.size());
        ::lseek(inputFd, 0, SEEK_SET);
    }
    // In the child a failed preparation ends with 126 and a failed execv with 127, so a test can
    // tell both from a normal result.
    ChildResult result = runInChild([&] {
        if (inputFd >= 0)
            ::dup2(inputFd, STDIN_FILENO);
        // Opened before chdir and the change of user, so a relative path counts from the caller's
        // folder and the caller's rights apply.
        if (!options.output.empty()) {
            const int outputFd = ::open(options.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (outputFd < 0 || ::dup2(outputFd, STDOUT_FILENO) < 0)
                ::_exit(126);
        }
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
        if (options.unprivileged && ::geteuid() == 0) {
            const uid_t nobody = 65534;
            // The group goes first, because after setuid the process no longer has the right to
            // change it.
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(126);
        }
        if (!options.path.empty())
            ::setenv("PATH", options.path.c_str(), 1);
        // An ignored signal stays ignored across execv, whereas a handler would be reset to the
        // default.
        for (int signalNumber : options.ignoredSignals)
            std::signal(signalNumber, SIG_IGN);
        if (options.fileSizeLimit) {
            const struct rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(126);
        }
        std::vector<char*> argv;
        argv.push_back(program.data());
        // execv takes pointers to writable characters, so the const arguments are copied first.
        std::vector<std::string> copies = args;
        for (std::string& arg : copies)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    });
    if (inputFd >= 0) {
        ::close(inputFd);
        ::unlink(inputName);
    }
    if (isCopy)
        std::filesystem::remove(program);
    return result;
}

} // namespace railmeas
