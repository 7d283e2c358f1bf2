#pragma once
// The night as `railmeas view` serves it: every recording read through a
// memory map (a text recording is read once), its filtered channel and its
// findings made once, on worker threads, while the server already answers
// from the raw samples; kept in memory, or with a cache folder in files
// that a second start maps instead of filtering again.
//
// The answers are JSON texts (the data interface the page and any other
// client read): the list of recordings, the samples of a window boiled
// down to about as many points as asked, the findings and the supports.
//
// Thread safety: the queries may be called from any number of threads at
// once, also while the recordings are being prepared.

#include "channelfilter.h"
#include "findingsresult.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace railmeas {

// A query the store cannot answer as asked: the HTTP status and a message
// for the JSON error.
class RequestError : public std::runtime_error
{
public:
    RequestError(int status, const std::string& message) : std::runtime_error(message), m_status(status) {}
    int status() const { return m_status; }

private:
    int m_status;
};

// A query's parameters, as the address gives them, in order.
using QueryParameters = std::vector<std::pair<std::string, std::string>>;

// How each recording is prepared, the same for the whole night.
struct NightSettings
{
    ChannelParameters stagger, height;
    FindingsSetup staggerFindings, heightFindings; // the limits of each kind only
    // A recording's own findings set-up (its own positions, its kind's
    // limits), by its path; one not here takes the night's of its kind.
    std::map<std::string, FindingsSetup> ownFindings;
    std::string unit = "mm";
    // The limits drawn in the charts of each kind: (value, label).
    std::vector<std::pair<double, std::string>> staggerLines, heightLines;
    // How far a finding lies beyond its limit, as the page shows it (the
    // findings' "beyond" in the data interface); none: not given.
    std::function<std::optional<double>(const Finding&)> beyond;
    bool allowOutOfRange = false; // a recording mostly out of range is served as it is, not failed
    std::string cacheDir; // empty: the results are kept in memory
    unsigned workers = 1; // recordings prepared at once
    std::string version;  // of the tool: a cache made by another is not used
};

struct NightInput
{
    std::string path;
    ChannelKind kind = ChannelKind::stagger;
};

// The most points one samples query may ask for.
constexpr std::size_t MAX_POINTS = 20000;
// The points a samples query without `points` gets.
constexpr std::size_t DEFAULT_POINTS = 2000;
// The most findings or supports one page of them holds.
constexpr std::size_t MAX_PAGE = 5000;

class NightStore
{
public:
    // Maps every recording (one that cannot be read is listed with why) and
    // starts preparing them in order.
    NightStore(std::vector<NightInput> inputs, NightSettings settings);
    // Waits for the recordings being prepared; starts no other.
    ~NightStore();
    NightStore(const NightStore&) = delete;
    NightStore& operator=(const NightStore&) = delete;

    // No recording is started after this; those under way are finished.
    void stop();
    // Blocks until every recording is prepared (or stop was called).
    void waitPrepared() const;

    std::size_t size() const;
    std::size_t preparedCount() const;

    // GET /api/recordings: [{id, name, kind, samples, unit, first_km,
    // last_km, prepared, findings, error, lines}, ...]
    std::string recordingsJson() const;
    // GET /api/samples?recording=ID&first=A&last=B&points=P (409 for a
    // recording that failed: it is no data)
    std::string samplesJson(const QueryParameters& query) const;
    // GET /api/findings?recording=ID&first=A&last=B&offset=K&limit=L
    std::string findingsJson(const QueryParameters& query) const;
    // GET /api/supports?recording=ID&first=A&last=B&offset=K&limit=L
    std::string supportsJson(const QueryParameters& query) const;
    // GET /api/place?recording=ID&km=K: the sample whose km as served is
    // nearest K (the plan's km along a line plan), as {recording, km,
    // sample, sample_km, fractional_sample, prepared}.
    std::string placeJson(const QueryParameters& query) const;

    struct Recording;

private:
    void work();
    void prepare(Recording& recording);
    const Recording& recordingOf(const QueryParameters& query) const;

    NightSettings m_settings;
    std::vector<std::unique_ptr<Recording>> m_recordings;
    std::atomic<std::size_t> m_next{0};
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::size_t m_prepared = 0; // under m_mutex
    std::vector<std::thread> m_workers;
};

} // namespace railmeas
