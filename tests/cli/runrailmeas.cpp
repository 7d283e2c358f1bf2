#include "runrailmeas.h"

#include <cstdlib>
#include <unistd.h>

ChildResult runRailmeas(const std::vector<std::string>& args, const std::string& folder, const RunOptions& options)
{
    return runInChild([&] {
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
        if (options.unprivileged && ::geteuid() == 0) {
            const uid_t nobody = 65534;
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(126);
        }
        if (!options.path.empty())
            ::setenv("PATH", options.path.c_str(), 1);
        std::vector<char*> argv;
        std::string program = RAILMEAS_CLI_EXE;
        argv.push_back(program.data());
        std::vector<std::string> copies = args;
        for (std::string& arg : copies)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    });
}
