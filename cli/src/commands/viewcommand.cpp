#include "viewcommand.h"

#include "channelinput.h"
#include "clierrors.h"
#include "filebatch.h"
#include "filerecord.h"
#include "outputplan.h"
#include "printabletext.h"
#include "nightoptions.h"
#include "nightstore.h"
#include "reportpage.h"
#include "reportsink.h"
#include "viewserver.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <set>
#include <sstream>
#include <cstdint>
#include <iostream>
#include <thread>

#include <pthread.h>
#include <stdlib.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace railmeas {

namespace {

struct ViewRequest : NightOptions
{
    unsigned port = 0;    // 0: a free one
    bool open = false;    // start the default browser
    std::string cacheDir; // empty: results kept in memory
};

// A folder of the system's temporary ones, removed with everything in it
// when this object goes.
class TemporaryFolder
{
public:
    TemporaryFolder() = default;
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder()
    {
        std::error_code error;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, error);
    }
    void make()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "railmeas-view-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw DataError("no temporary folder could be made for the night's filtered channels: " +
                            std::string(std::strerror(errno)) + "; give one with --cache DIR");
        m_path = pattern;
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// The night's name: the folder of its first recording.
std::string nightTitle(const std::vector<NightInput>& inputs)
{
    if (inputs.empty())
        return "no recordings";
    std::error_code error;
    const auto folder = std::filesystem::absolute(inputs.front().path, error).parent_path().filename().string();
    return folder.empty() ? inputs.front().path : folder;
}

// The default browser on the address, without a shell in between, with
// no signal blocked (this command holds Ctrl-C and SIGTERM back, which the
// browser must not inherit); a browser that cannot be started only costs a
// note.
void openBrowser(const std::string& address)
{
    pid_t pid = 0;
    const char* argv[] = {"xdg-open", address.c_str(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    const int spawned =
        ::posix_spawnp(&pid, "xdg-open", nullptr, &attributes, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        std::cerr << "railmeas: note: no browser could be started (xdg-open); open the address yourself\n";
        return;
    }
    // The opener ends at once; one that finds no browser says so in its own
    // words, and the address printed is what to open instead.
    std::thread([pid] {
        int status = 0;
        if (::waitpid(pid, &status, 0) == pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
            std::cerr << "railmeas: note: no browser was opened (xdg-open "
                      << (WIFEXITED(status) ? "ended with exit code " + std::to_string(WEXITSTATUS(status))
                                            : std::string("was stopped by a signal"))
                      << "); open the address above yourself\n";
    }).detach();
}

// Ctrl-C and SIGTERM: blocked from the start of the command on, before its
// inputs are listed or read and before any thread is started (threads
// inherit the mask), and taken by sigwait once the night is served. A stop
// that comes while the night is still being opened stays pending, so that
// the command ends in order at any time, with exit 0.
sigset_t stopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

void blockStopSignals()
{
    const sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

// Whether Ctrl-C or SIGTERM has come (and waits, blocked).
bool stopAsked()
{
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1;
}

class ViewCommand final : public Command
{
public:
    CommandHelp describe() const override
    {
        return nightCommandHelp("Serve a night's recordings to the browser on this machine, every sample anywhere",
                                FOOTER);
    }

    void addOptions(CLI::App& command, CommandUse) override
    {
        ViewRequest& r = m_request;
        m_command = &command;
        addNightFiles(command, r);
        addNightKindOptions(command, r);
        command.add_option("--port", r.port, "The port on 127.0.0.1 [default: 0, a free one]")
            ->check(CLI::Range(0, 65535).description(""))
            ->type_name("N");
        command.add_flag("--open", r.open, "Open the address in the default browser");
        command.add_option("--cache", r.cacheDir,
                           "Keep the filtered channels and findings in this folder, so a second start is immediate")
            ->type_name("DIR");
        addNightChannelOptions(command, r);
        addNightRecordingOptions(command, r);
        command.parse_complete_callback([this] {
            blockStopSignals();
            m_inputs = nightInputs(m_request);
        });
    }

    int run(BatchReport& report) override
    {
        blockStopSignals(); // already since the options were parsed; run() needs it either way
        m_request.files = m_inputs;
        const ViewRequest& r = m_request;
        checkChannelParameters(ChannelKind::stagger, r.stagger);
        checkChannelParameters(ChannelKind::height, r.height);
        if (outputLayout().toStandardOutput)
            throw UsageError("--stdout: view serves its page, it writes no result");
        const FindingsSetup setup = nightFindings(r);

        std::vector<NightInput> inputs;
        std::vector<std::string> paths;
        for (const auto& [file, kind] : nightRecordings(r)) {
            inputs.push_back({file, kind});
            paths.push_back(file);
        }
        // Each recording in its place: its row of the positions table, or
        // the night's even spacing.
        const TablePositions table = tablePositions(r, paths, pageNames(paths));
        if (r.positionsTable.empty())
            checkPositionsFit(paths, setup);
        if (report.options.dryRun) {
            for (const NightInput& in : inputs)
                report.out << in.path << ": " << channelName(in.kind) << " recording\n";
            report.out << "would serve " << inputs.size() << " recording" << (inputs.size() == 1 ? "" : "s")
                       << " on 127.0.0.1:" << (r.port ? std::to_string(r.port) : std::string("a free port")) << "\n";
            return exitcode::ok;
        }

        NightSettings settings;
        settings.stagger = r.stagger;
        settings.height = r.height;
        settings.staggerFindings = findingsOfKind(ChannelKind::stagger, setup);
        settings.heightFindings = findingsOfKind(ChannelKind::height, setup);
        settings.unit = report.options.unit;
        settings.allowOutOfRange = r.allowOutOfRange;
        // Each recording's own set-up where it has one: its row of the
        // positions table, or along a line plan its partner as the report
        // takes it.
        for (const NightInput& in : inputs) {
            const auto own = table.setups.find(in.path);
            if (own == table.setups.end() && !setup.linePlan)
                continue;
            FindingsSetup findings = findingsOfKind(in.kind, own != table.setups.end() ? own->second : setup);
            setNightLineFindings(in.kind, in.path, findings);
            settings.ownFindings.emplace(in.path, std::move(findings));
        }
        // The limits drawn in the charts, and the page's list of them, as the report has them.
        ReportPage page;
        page.toolVersion = RAILMEAS_VERSION;
        std::set<ChannelKind> kinds;
        for (const NightInput& in : inputs)
            kinds.insert(in.kind);
        page.parameters = nightPositionsSettings(r, table);
        settings.beyond = [](const Finding& f) { return beyondLimit(reportFinding(f)); };
        std::vector<std::string> findingKinds;
        for (const ChannelKind kind : {ChannelKind::stagger, ChannelKind::height}) {
            if (!kinds.count(kind))
                continue;
            const FindingsSetup& own = kind == ChannelKind::stagger ? settings.staggerFindings : settings.heightFindings;
            auto& lines = kind == ChannelKind::stagger ? settings.staggerLines : settings.heightLines;
            for (ReportSetting& limit : reportLimits(kind, own.limits, settings.unit)) {
                for (const double v : limit.lines)
                    lines.push_back({v, limit.label});
                page.parameters.push_back(std::move(limit));
            }
            for (const FindingKind kind : kindsLookedFor(own.limits))
                if (const std::string name = findingKindName(kind);
                    std::find(findingKinds.begin(), findingKinds.end(), name) == findingKinds.end())
                    findingKinds.push_back(name);
        }
        for (const NightInput& in : inputs) {
            ReportRecording shown;
            shown.name = in.path;
            shown.kind = channelName(in.kind);
            page.recordings.push_back(std::move(shown));
        }
        page.title = "Night view: " + nightTitle(inputs);
        std::ostringstream html;
        writeServedReportPage(html, page, findingKinds);
        settings.cacheDir = r.cacheDir;
        // One recording at a time unless --jobs says otherwise: filtering is
        // fast beside reading, and one recording's filtered doubles are the
        // only memory it takes beyond the results kept.
        settings.workers = m_command->count("--jobs") ? report.options.jobs : 1;
        settings.version = RAILMEAS_VERSION;

        // Stopped while the night was being opened: nothing is made, nothing served.
        if (stopAsked())
            return stoppedBeforeServing();

        // Without --cache the results are kept in memory, as long as they
        // take no more than half the memory available (a float per sample
        // beside each recording's envelopes); beyond that they go to a
        // folder of their own, mapped as a cache is and removed at the end.
        TemporaryFolder spill;
        if (settings.cacheDir.empty()) {
            std::uint64_t bytes = 0;
            std::error_code error;
            for (const NightInput& in : inputs)
                bytes += std::filesystem::file_size(in.path, error) / (isSignalFileName(in.path) ? 1 : 2);
            const std::uint64_t available = availableMemory();
            if (available && bytes > available / 2) {
                spill.make();
                settings.cacheDir = spill.path();
                std::cerr << "railmeas: note: the night's filtered channels (about " << (bytes >> 20)
                          << " MB) would take more than half the memory available; they are kept in "
                          << spill.path() << " until the end (--cache DIR keeps them for the next start)\n";
            }
        }
        NightStore store(std::move(inputs), settings);
        if (stopAsked())
            return stoppedBeforeServing();
        ViewServer server(store, ViewPage{html.str(), reportScript, reportStyle}, static_cast<std::uint16_t>(r.port), newViewToken());
        server.start();
        report.out << server.address() << std::endl;
        std::cerr << "railmeas: serving " << store.size() << " recording" << (store.size() == 1 ? "" : "s")
                  << " until Ctrl-C; the filtered channels and findings are prepared behind it\n";
        if (r.open)
            openBrowser(server.address());

        const sigset_t stop = stopSignals();
        int signal = 0;
        sigwait(&stop, &signal);
        server.stop();
        store.stop();
        return exitcode::ok;
    }

    int plot(const PlotOptions&, BatchReport&) override { throw UsageError("view draws its charts in its page"); }

    std::vector<std::string>& inputs() override { return m_inputs; }
    const std::string& outputDir() const override { return m_none; }
    bool takesFromFolder(const std::string& fileName) const override { return isNightRecordingName(fileName); }

private:
    static int stoppedBeforeServing()
    {
        std::cerr << "railmeas: stopped before the night was served\n";
        return exitcode::ok;
    }

    static constexpr const char* FOOTER =
        "Prints the address to open, http://127.0.0.1:PORT/?token=TOKEN, and serves until Ctrl-C or SIGTERM:\n"
        "the report's page with every sample of every recording, asked from the server window by window, and\n"
        "the data as JSON under /api/ (see the README). Only this machine can connect, and only with the\n"
        "token. The recordings are read through memory maps; their filtered channels and findings are made\n"
        "once, behind the first charts, and kept in memory, or in --cache DIR for the next start. A recording\n"
        "that fails as the report fails it (unreadable, no valid value, more than a quarter out of range\n"
        "without --allow-out-of-range) is named on the page and in /api/recordings, not served.\n";
    ViewRequest m_request;
    CLI::App* m_command = nullptr;
    std::vector<std::string> m_inputs;
    std::string m_none;
};

} // namespace

std::unique_ptr<Command> makeViewCommand()
{
    return std::make_unique<ViewCommand>();
}

} // namespace railmeas
