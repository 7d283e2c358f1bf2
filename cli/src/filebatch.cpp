#include "filebatch.h"

#include "clierrors.h"
#include "printabletext.h"

#include <exception>

int processFiles(const std::vector<std::string>& files, std::ostream& out,
                 const std::function<std::string(const std::string& file, Progress& progress)>& process)
{
    Progress progress(files.size());
    int failed = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        progress.startFile(i, files[i]);
        try {
            const std::string summary = process(files[i], progress);
            progress.finishFile();
            out << printableLines(summary) << std::endl;
        } catch (const UsageError&) {
            throw;
        } catch (const DataError& e) {
            progress.finishFile();
            reportError(e.what());
            ++failed;
        } catch (const std::exception& e) {
            progress.finishFile();
            reportError(fileMessage(files[i], std::string("could not be processed: ") + e.what()));
            ++failed;
        }
    }
    return failed ? exitcode::data : exitcode::ok;
}
