/*
 * Runs a processing function over a list of input files and turns the fate of each into a
 * FileRecord, a printed line and, in the end, an exit code. processFiles picks the shard's share
 * of the list, then prints a plan for a dry run or hands the share to processInTurn or
 * processSideBySide, which both go through processOne. There a DataError or another std::exception
 * becomes a failed record, while a UsageError travels on and ends the run. The records in
 * BatchReport are sized before any worker starts, because workers write straight into their slots.
 */
#include "filebatch.h"

#include "clierrors.h"
#include "outputfile.h"
#include "outputplan.h"
#include "printabletext.h"
#include "processors.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace railmeas {

namespace fs = std::filesystem;

void checkRegularInput(const std::string& path)
{
    // /dev/stdin and the like lead to whatever the caller redirected: a
    // regular file perhaps, but the outputs would go beside the link.
    std::error_code error;
    // Works on the text alone and follows no link: /tmp/../dev/stdin becomes /dev/stdin. The error
    // code keeps absolute from throwing.
    const std::string spelt = std::filesystem::absolute(path, error).lexically_normal().string();
    // rfind with position 0 can only match at the start, so this is a prefix test.
    const auto isSpecial = [](const std::string& p) { return p.rfind("/dev/", 0) == 0 || p.rfind("/proc/", 0) == 0; };
    const bool special = isSpecial(spelt) || isSpecial(normalisedPath(path));
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) {
        if (!special)
            return; // the reader says what is wrong with a missing or unreadable file
        throw DataError(fileMessage(path, "is not a file; to read standard input, give - instead"));
    }
    // Tested ahead of the special paths, so a folder below /dev is reported as a folder.
    if (S_ISDIR(info.st_mode))
        throw DataError(fileMessage(path, "is a folder; give --recursive to process the files in it"));
    // special refuses even what stat calls a regular file: with /dev/stdin redirected from
    // scan.csv, S_ISREG holds and the text falls through to "a system stream".
    if (special || !S_ISREG(info.st_mode)) {
        const char* what = S_ISFIFO(info.st_mode)                          ? "a FIFO"
                           : S_ISSOCK(info.st_mode)                        ? "a socket"
                           : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "a device"
                                                                              : "a system stream";
        throw DataError(fileMessage(path, std::string("is ") + what +
                                              ", not a regular file; to read a stream, give - and pipe it to "
                                              "standard input"));
    }
}

namespace {

// Standard input copied to a private file named "stdin" (so that its outputs
// are named after it), removed at the end.
class StandardInputCopy
{
public:
    explicit StandardInputCopy(std::size_t limit)
    {
        // mkdtemp overwrites the X's in place, so the string must be writable and afterwards holds
        // the folder's real name.
        std::string pattern = (fs::temp_directory_path() / "railmeas-stdin-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw DataError(fileMessage(STANDARD_INPUT, "no temporary folder for standard input"));
        m_folder = pattern;
        m_path = m_folder + "/stdin";
        std::ofstream copy(m_path, std::ios::binary);
        char buffer[1 << 16];
        std::size_t total = 0;
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            // A signal interrupted the read before any byte arrived; nothing is lost by trying
            // again.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw DataError(fileMessage(STANDARD_INPUT, "standard input cannot be read"));
            if (n == 0)
                break;
            // n is positive here, so the cast is harmless. The test comes before the write: with a
            // limit of 100, byte 100 is accepted and byte 101 throws without its block being
            // copied.
            total += std::size_t(n);
            if (total > limit)
                throw DataError(fileMessage(STANDARD_INPUT, "standard input holds more than " +
                                                                std::to_string(limit) +
                                                                " bytes; raise the limit with --stdin-limit BYTES"));
            copy.write(buffer, n);
        }
        // The writes in the loop go unchecked because a stream stays failed once it has failed;
        // this one test also catches a failed open.
        if (!copy.flush())
            throw DataError(fileMessage(STANDARD_INPUT, "standard input could not be copied; is the disk full?"));
    }
    ~StandardInputCopy()
    {
        // With an error code remove_all reports instead of throwing; an exception leaving a
        // destructor would end the program.
        std::error_code error;
        fs::remove_all(m_folder, error);
    }
    // Two objects with one folder would each remove it, the first while the other still needs it.
    StandardInputCopy(const StandardInputCopy&) = delete;
    StandardInputCopy& operator=(const StandardInputCopy&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_folder;
    std::string m_path;
};

// Messages about the private copy name standard input as the user gave it.
std::string namingStandardInput(std::string message, const std::string& copy)
{
    // Searches from the start after each replacement, so it ends only if copy is not empty and
    // does not occur in STANDARD_INPUT. processOne calls it only with a non-empty path.
    for (std::size_t at; (at = message.find(copy)) != std::string::npos;)
        message.replace(at, copy.size(), STANDARD_INPUT);
    return message;
}

// The outputs written for a failed file: only those moved into place.
std::vector<std::string> outputsLeft(const OutputGroup& outputs)
{
    std::vector<std::string> left = outputs.committed();
    for (std::string& output : left)
        if (output == "-")
            output = "standard output";
    return left;
}

FileRecord processOne(const std::string& file, const BatchOptions& options, const FileProcess& process,
                      Progress& progress)
{
    FileRecord record;
    // Declared outside the try: when the handler runs, the StandardInputCopy is already destroyed,
    // but its path is still needed to reword the message.
    std::string copyPath;
    // The file's outputs are moved into place together once all are
    // complete: a failure leaves none of them new.
    OutputGroup outputs(file);
    try {
        if (file == STANDARD_INPUT) {
            progress.stage("reading standard input");
            StandardInputCopy copy(options.standardInputLimit);
            copyPath = copy.path();
            record = process(copy.path(), progress);
        } else {
            checkRegularInput(file);
            record = process(file, progress);
        }
        // Inside the try, so that a failed commit also gives a failed record; the status becomes
        // done only after it.
        outputs.commit();
        record.status = FileStatus::done;
        for (std::string& output : record.outputs)
            if (output == "-")
                output = "standard output";
    } catch (const UsageError&) {
        // Must come before the std::exception handler, which would otherwise catch a UsageError
        // too and turn it into one failed file.
        throw;
    } catch (const std::exception& e) {
        // If commit threw, record already holds what process returned, including outputs that may
        // not be in place; start afresh.
        record = FileRecord();
        record.status = FileStatus::failed;
        record.outputs = outputsLeft(outputs);
        // A DataError names its file by convention, so its text is taken as it is; other
        // exceptions get the file name put in front.
        record.message = dynamic_cast<const DataError*>(&e)
                             ? std::string(e.what())
                             : fileMessage(file, std::string("could not be processed: ") + e.what());
        if (!copyPath.empty())
            record.message = namingStandardInput(record.message, copyPath);
    }
    // Set last, so that the record carries the name the user gave, not the path of the private
    // copy.
    record.input = file;
    return record;
}

void printRecord(const FileRecord& record, BatchReport& report, const FileDescription& describe)
{
    if (record.status == FileStatus::done)
        report.out << printableLines(describe(record)) << std::endl;
    else
        reportError(record.message);
}

void printPlan(const std::vector<std::string>& files, BatchReport& report)
{
    for (const std::string& file : files) {
        std::string verdict = "would be read";
        // Standard input is not examined, since a dry run reads nothing.
        if (file != STANDARD_INPUT) {
            try {
                checkRegularInput(file);
                std::error_code error;
                // checkRegularInput returns silently for a missing file, so that case needs its
                // own test here.
                if (!fs::exists(file, error))
                    verdict = "would be refused: no such file";
            } catch (const DataError& e) {
                verdict = std::string("would be refused: ") + e.what();
            }
        }
        report.out << printableText(file + ": " + verdict) << "\n";
    }
    for (const std::string& output : plannedOutputs())
        report.out << printableText("would write " + output) << "\n";
    if (!reservedSummaryPath().empty())
        report.out << printableText("would write the summary " + reservedSummaryPath()) << "\n";
    report.out << "dry run: nothing read or written" << std::endl;
}

} // namespace

namespace {

// The files one after the other, each line printed as its file is done.
void processInTurn(const std::vector<std::string>& files, BatchReport& report, std::size_t first,
                   const FileProcess& process, const FileDescription& describe)
{
    Progress progress(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        progress.startFile(i, files[i]);
        FileRecord record = processOne(files[i], report.options, process, progress);
        progress.finishFile();
        printRecord(record, report, describe);
        // Moved only after printing, because the record is emptied by the move.
        report.records[first + i] = std::move(record);
    }
}

// Workers take the next file; the lines are printed in input order as soon
// as every earlier file is done. A UsageError in a worker stops the others
// taking files and is thrown once they have finished.
void processSideBySide(const std::vector<std::string>& files, BatchReport& report, std::size_t first,
                       unsigned jobs, const FileProcess& process, const FileDescription& describe)
{
    // Guards next, done, usageError and the workers' writes to report.records. done needs it even
    // for different files, as vector<bool> packs several flags into one byte.
    std::mutex mutex;
    std::condition_variable finished;
    std::vector<bool> done(files.size(), false);
    std::size_t next = 0;
    std::exception_ptr usageError;
    const auto work = [&] {
        // One per worker, so that no Progress object is shared between threads.
        Progress quiet(files.size(), false);
        for (;;) {
            std::size_t i;
            {
                const std::lock_guard<std::mutex> lock(mutex);
                if (next == files.size() || usageError)
                    return;
                i = next++;
            }
            // Processed without the lock, or the files would run one at a time after all.
            FileRecord record;
            try {
                record = processOne(files[i], report.options, process, quiet);
            } catch (...) {
                // Takes whatever leaves processOne, not only a UsageError. If two workers fail,
                // the later exception replaces the earlier one.
                const std::lock_guard<std::mutex> lock(mutex);
                usageError = std::current_exception();
                finished.notify_all();
                return;
            }
            const std::lock_guard<std::mutex> lock(mutex);
            // Stored before done is set, under the same lock: once the printing thread sees
            // done[i], the record is complete and its slot is not written again.
            report.records[first + i] = std::move(record);
            done[i] = true;
            finished.notify_all();
        }
    };
    std::vector<std::thread> workers;
    for (unsigned k = 0; k < jobs; ++k)
        workers.emplace_back(work);
    // The progress line names the file whose line is due next.
    Progress progress(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        progress.startFile(i, files[i]);
        std::unique_lock<std::mutex> lock(mutex);
        // usageError belongs in the condition because after an error file i may never be taken,
        // and done[i] would stay false forever.
        finished.wait(lock, [&] { return done[i] || usageError; });
        // Leaving the loop body releases the lock; holding it into the joins would block workers
        // that still have to store a record.
        if (usageError)
            break;
        // Released before printing, so that slow output does not hold up the workers.
        lock.unlock();
        progress.finishFile();
        printRecord(report.records[first + i], report, describe);
    }
    progress.finishFile();
    for (std::thread& worker : workers)
        worker.join();
    // Read without the lock, since all workers have been joined.
    if (usageError)
        std::rethrow_exception(usageError);
}

} // namespace

// Gives as many jobs as fit into memory, from one up to the processors. With 8 GB available and 3
// GB per job the division gives 2; with 1 GB it gives 0, raised to 1. An available of 0 means
// unknown and sets no limit.
unsigned jobsWithinMemory(unsigned processors, std::uint64_t available, std::uint64_t largestInput)
{
    // clamp needs an upper bound not below its lower bound of 1.
    processors = std::max(1u, processors);
    if (available == 0)
        return processors;
    const std::uint64_t perJob = MEMORY_PER_JOB + MEMORY_PER_INPUT_BYTE * largestInput;
    return static_cast<unsigned>(std::clamp<std::uint64_t>(available / perJob, 1, processors));
}

std::uint64_t availableMemory()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kilobytes = 0;
    std::string unit;
    // Expects three words per line. Lines without a unit would upset the pattern, but on Linux
    // MemAvailable stands near the top, ahead of them.
    while (meminfo >> key >> kilobytes >> unit)
        if (key == "MemAvailable:")
            return kilobytes * 1024;
    return 0;
}

unsigned defaultJobs(const std::vector<std::string>& files, std::string& note)
{
    const unsigned processors = std::max(1u, usableProcessors());
    std::uint64_t largest = 0;
    for (const std::string& file : files) {
        struct stat info{};
        // Standard input, missing files and anything not regular leave the estimate as it is, as
        // they have no usable size.
        if (file != STANDARD_INPUT && ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            largest = std::max<std::uint64_t>(largest, static_cast<std::uint64_t>(info.st_size));
    }
    const std::uint64_t available = availableMemory();
    const unsigned jobs = jobsWithinMemory(processors, available, largest);
    // note stays untouched unless memory really costs speed: 3 jobs on 8 processors are worth a
    // note for 5 files, but not for 3.
    if (jobs < processors && jobs < files.size()) {
        // Half a megabyte is added before the shift, so the figure is rounded to the nearest: 1.5
        // gives 2, 1.4 gives 1.
        const auto megabytes = [](std::uint64_t bytes) { return std::to_string((bytes + (1 << 19)) >> 20) + " MB"; };
        note = "--jobs: " + std::to_string(jobs) + (jobs == 1 ? " file" : " files") + " at a time, not " +
               std::to_string(processors) + " (one per processor): the largest input may need about " +
               megabytes(MEMORY_PER_JOB + MEMORY_PER_INPUT_BYTE * largest) + " of the " + megabytes(available) +
               " of memory available; give --jobs N to choose";
    }
    return jobs;
}

std::string inputListIdentity(const std::vector<std::string>& files)
{
    std::uint64_t hash = 0xcbf29ce484222325u;
    // The NUL after each name keeps the borders in the hash: "ab", "c" and "a", "bc" give
    // different byte sequences. Order counts as well.
    for (const std::string& file : files)
        for (const char c : file + '\0') {
            // Without the cast a byte from 0x80 up would be sign-extended where char is signed,
            // and the identity would differ between platforms.
            hash ^= static_cast<unsigned char>(c);
            hash *= 0x100000001b3u;
        }
    // 16 hexadecimal digits, padded with zeros, and the closing NUL.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

int processFiles(const std::vector<std::string>& files, BatchReport& report, const FileProcess& process,
                 const FileDescription& describe)
{
    // Taken over the whole list, before the shard's share is picked, so that all shards of one
    // list carry the same identity.
    report.listIdentity = inputListIdentity(files);
    const std::vector<std::size_t> share = shardPositions(report.shard, files.size());
    report.listSize = files.size();
    std::vector<std::string> shared;
    for (const std::size_t i : share)
        shared.push_back(files[i]);
    if (report.options.dryRun) {
        printPlan(shared, report);
        return exitcode::ok;
    }
    // Records of earlier calls are kept; this call's begin at first, and positions grows by the
    // same number of entries.
    const std::size_t first = report.records.size();
    report.records.resize(first + shared.size());
    report.positions.insert(report.positions.end(), share.begin(), share.end());
    // Never more jobs than files (8 jobs for 3 files become 3), and at least one: an empty share
    // goes to processInTurn, which then does nothing.
    const unsigned jobs = std::max(1u, std::min<unsigned>(report.options.jobs, unsigned(shared.size())));
    if (jobs == 1)
        processInTurn(shared, report, first, process, describe);
    else
        processSideBySide(shared, report, first, jobs, process, describe);
    // Starts at first, so that failures of an earlier call do not decide this call's exit code.
    for (std::size_t i = first; i < report.records.size(); ++i)
        if (report.records[i].status == FileStatus::failed)
            return exitcode::data;
    return exitcode::ok;
}

} // namespace railmeas
