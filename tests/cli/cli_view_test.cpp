// The data layer of `railmeas view`: the envelope's fast answer held against
// a scan of every sample, and the store's samples and findings answers
// (values, bucket bounds, refusals, the cache) on small recordings. The
// server and the page are tested as a running process in tests/view.
#include "envelope.h"
#include "nightstore.h"
#include "scratchfolder.h"
#include "signalfiles.h"
#include "viewserver.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <tuple>

namespace railmeas {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

void expectSameRange(const ValueRange& fast, const ValueRange& brute, std::size_t a, std::size_t e)
{
    if (brute.empty()) {
        EXPECT_TRUE(fast.empty()) << "[" << a << ", " << e << ")";
        return;
    }
    EXPECT_EQ(fast.min, brute.min) << "[" << a << ", " << e << ")";
    EXPECT_EQ(fast.max, brute.max) << "[" << a << ", " << e << ")";
}

TEST(ViewEnvelope, AnyRangeGivesTheExtremesOfEverySample)
{
    // Long enough for all three bucket levels, with missing stretches that
    // empty whole buckets, and a length that is no multiple of a bucket.
    const std::size_t n = 3 * 262144 + 4096 * 5 + 77;
    std::mt19937_64 random(7);
    std::normal_distribution<float> value(0, 100);
    std::vector<float> samples(n);
    for (float& v : samples)
        v = value(random);
    for (std::size_t i = 300000; i < 300000 + 9000; ++i)
        samples[i] = static_cast<float>(NaN);
    samples[123456] = 5000; // one extreme sample deep inside a bucket
    const SeriesView series = std::span<const float>(samples);
    const Envelope envelope(series);
    std::uniform_int_distribution<std::size_t> at(0, n);
    for (int k = 0; k < 400; ++k) {
        std::size_t a = at(random), e = at(random);
        if (a > e)
            std::swap(a, e);
        expectSameRange(envelope.over(a, e), scanRange(series, a, e), a, e);
    }
    // Edges on and next to bucket bounds, and the missing stretch alone.
    for (const auto& [a, e] : std::vector<std::pair<std::size_t, std::size_t>>{
             {0, n}, {0, 64}, {63, 65}, {4095, 262145}, {262144, 524288}, {300100, 308000}, {n - 1, n}, {5, 5}})
        expectSameRange(envelope.over(a, e), scanRange(series, a, e), a, e);
    EXPECT_TRUE(envelope.over(300100, 308000).empty());
    EXPECT_EQ(envelope.over(0, n).max, 5000);
}

TEST(ViewEnvelope, DoublesKeepTheirOwnValues)
{
    std::vector<double> samples(10000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.1 * static_cast<double>(i % 977) - 1e-9 * static_cast<double>(i);
    const SeriesView series = std::span<const double>(samples);
    const Envelope envelope(series);
    for (std::size_t a : {0u, 1u, 100u, 4000u})
        expectSameRange(envelope.over(a, 9999), scanRange(series, a, 9999), a, 9999);
}

// A .dat recording of the given samples.
void writeDat(const std::filesystem::path& path, const std::vector<float>& samples)
{
    std::ofstream out(path, std::ios::binary);
    const std::string header(SIGNAL_FILE_HEADER_SIZE, '\0');
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
}

std::vector<float> zigzag(std::size_t n)
{
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double phase = static_cast<double>(i % 500) / 250.0;
        v[i] = static_cast<float>((phase < 1 ? phase : 2 - phase) * 400 - 200 + 0.37 * static_cast<double>(i % 7));
    }
    return v;
}

NightSettings settingsWith(const std::string& cacheDir)
{
    NightSettings s;
    s.stagger = defaultChannelParameters(ChannelKind::stagger);
    s.height = defaultChannelParameters(ChannelKind::height);
    s.staggerFindings.limits.staggerLimit = 150;
    s.cacheDir = cacheDir;
    s.workers = 2;
    s.version = "test";
    return s;
}

nlohmann::json ask(const NightStore& store, std::string (NightStore::*query)(const QueryParameters&) const,
                   const QueryParameters& parameters)
{
    return nlohmann::json::parse((store.*query)(parameters));
}

TEST(ViewStore, SamplesAreTheRecordingsOwnAndBucketsSpanTheWindow)
{
    ScratchFolder folder;
    const auto samples = zigzag(20000);
    writeDat(std::filesystem::path(folder.path()) / "a_YCat.dat", samples);
    NightStore store({{(std::filesystem::path(folder.path()) / "a_YCat.dat").string(), ChannelKind::stagger}}, settingsWith(""));
    store.waitPrepared();

    const auto single = ask(store, &NightStore::samplesJson, {{"recording", "0"}, {"first", "1000"}, {"last", "1199"}});
    ASSERT_EQ(single["samples_per_point"], 1);
    ASSERT_EQ(single["raw_min"].size(), 200u);
    for (std::size_t i = 0; i < 200; ++i) {
        EXPECT_EQ(single["raw_min"][i].get<float>(), samples[1000 + i]);
        EXPECT_EQ(single["raw_max"][i].get<float>(), samples[1000 + i]);
    }
    EXPECT_TRUE(single["filtered_min"][0].is_number());
    EXPECT_TRUE(single["km"].is_null());

    // 20000 samples in at most 7 points: 2858 a point, the last one shorter.
    const auto coarse = ask(store, &NightStore::samplesJson, {{"recording", "0"}, {"points", "7"}});
    ASSERT_EQ(coarse["samples_per_point"], 2858);
    ASSERT_EQ(coarse["raw_min"].size(), 7u);
    for (std::size_t b = 0; b < 7; ++b) {
        const std::size_t a = b * 2858, e = std::min<std::size_t>(a + 2858, 20000);
        const auto [low, high] = std::minmax_element(samples.begin() + a, samples.begin() + e);
        EXPECT_EQ(coarse["raw_min"][b].get<float>(), *low) << b;
        EXPECT_EQ(coarse["raw_max"][b].get<float>(), *high) << b;
    }

    const auto findings = ask(store, &NightStore::findingsJson, {{"recording", "0"}, {"limit", "3"}, {"offset", "1"}});
    EXPECT_GT(findings["total"].get<int>(), 10); // |stagger| > 150 at every swing
    EXPECT_EQ(findings["findings"].size(), 3u);
    EXPECT_EQ(findings["offset"], 1);
}

TEST(ViewStore, BadParametersAreRefusedWithTheirReason)
{
    ScratchFolder folder;
    writeDat(std::filesystem::path(folder.path()) / "a_YCat.dat", zigzag(1000));
    NightStore store({{(std::filesystem::path(folder.path()) / "a_YCat.dat").string(), ChannelKind::stagger}}, settingsWith(""));
    const std::vector<std::pair<QueryParameters, std::string>> cases = {
        {{}, "recording=ID is needed"},
        {{{"recording", "1"}}, "no recording 1"},
        {{{"recording", "x"}}, "recording must be a whole number"},
        {{{"recording", "0"}, {"first", "-1"}}, "first must be a whole number"},
        {{{"recording", "0"}, {"first", "1e3"}}, "'1e3' is given"},
        {{{"recording", "0"}, {"last", "1000"}}, "last must be below the recording's 1000 samples"},
        {{{"recording", "0"}, {"first", "9"}, {"last", "8"}}, "must not lie after last"},
        {{{"recording", "0"}, {"points", "0"}}, "points must be 1 to"},
        {{{"recording", "0"}, {"points", std::to_string(MAX_POINTS + 1)}}, "points must be 1 to"},
        {{{"recording", "0"}, {"points", "99999999999999999999"}}, "points must be a whole number"},
        {{{"recording", "0"}, {"first", "1"}, {"first", "2"}}, "first is given twice"},
    };
    for (const auto& [query, message] : cases) {
        try {
            store.samplesJson(query);
            ADD_FAILURE() << "accepted: " << message;
        } catch (const RequestError& e) {
            EXPECT_EQ(e.status(), 400);
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(store.findingsJson({{"recording", "0"}, {"kind", "nonsense"}}), RequestError);
    EXPECT_THROW(store.findingsJson({{"recording", "0"}, {"limit", "0"}}), RequestError);
}

TEST(ViewStore, ACacheEntryGivesTheSameAnswersAndIsRemadeWhenTheRecordingChanges)
{
    ScratchFolder folder;
    const auto path = std::filesystem::path(folder.path()) / "a_YCat.dat";
    writeDat(path, zigzag(30000));
    const std::string cache = (std::filesystem::path(folder.path()) / "cache").string();
    const QueryParameters window = {{"recording", "0"}, {"first", "2000"}, {"last", "2399"}};
    std::string fresh, again, findings;
    {
        NightStore store({{path.string(), ChannelKind::stagger}}, settingsWith(cache));
        store.waitPrepared();
        fresh = store.samplesJson(window);
        findings = store.findingsJson({{"recording", "0"}});
    }
    ASSERT_EQ(std::distance(std::filesystem::directory_iterator(cache), {}), 1);
    {
        NightStore store({{path.string(), ChannelKind::stagger}}, settingsWith(cache));
        store.waitPrepared();
        EXPECT_EQ(store.samplesJson(window), fresh);
        EXPECT_EQ(store.findingsJson({{"recording", "0"}}), findings);
    }
    // Another recording under the same name: its own entry, its own values.
    auto changed = zigzag(30000);
    for (float& v : changed)
        v = -v;
    writeDat(path, changed);
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
    NightStore cached({{path.string(), ChannelKind::stagger}}, settingsWith(cache));
    NightStore uncached({{path.string(), ChannelKind::stagger}}, settingsWith(""));
    cached.waitPrepared();
    uncached.waitPrepared();
    EXPECT_NE(cached.samplesJson(window), fresh);
    EXPECT_EQ(cached.samplesJson(window), uncached.samplesJson(window));
}

TEST(ViewStore, ARecordingThatCannotBeReadIsListedWithWhy)
{
    ScratchFolder folder;
    std::ofstream(std::filesystem::path(folder.path()) / "short_YCat.dat") << "too short";
    NightStore store({{(std::filesystem::path(folder.path()) / "short_YCat.dat").string(), ChannelKind::stagger}}, settingsWith(""));
    store.waitPrepared();
    const auto list = nlohmann::json::parse(store.recordingsJson());
    EXPECT_EQ(list[0]["samples"], 0);
    EXPECT_NE(list[0]["error"].get<std::string>().find("shorter than the 8192-byte header"), std::string::npos);
    EXPECT_THROW(store.samplesJson({{"recording", "0"}}), RequestError);
}

// The km of every sample as the store serves them, one point per sample.
std::vector<double> servedKms(const NightStore& store, std::size_t id, std::size_t n)
{
    const auto got = ask(store, &NightStore::samplesJson,
                         {{"recording", std::to_string(id)}, {"points", std::to_string(n)}});
    return got["km"].get<std::vector<double>>();
}

TEST(ViewStore, APlaceIsTheSampleNearestItsKmHeldAgainstEverySample)
{
    // Positions rising and falling, evenly spaced and one per sample with
    // a standing train (equal neighbours) and uneven steps.
    ScratchFolder folder;
    const std::size_t n = 3000;
    std::vector<double> standing(n), falling(n);
    double km = 12.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i % 400 >= 40) // 40 samples standing in every 400
            km += 0.00025 * (1 + static_cast<double>(i % 3));
        standing[i] = km;
        falling[i] = 20.0 - km;
    }
    const std::vector<std::shared_ptr<const TrackPositions>> positions = {
        std::make_shared<TrackPositions>(TrackPositions::evenlySpaced(0.25, 31.0)),
        std::make_shared<TrackPositions>(TrackPositions::evenlySpaced(0.25, 31.0, true)),
        std::make_shared<TrackPositions>(TrackPositions::perSample(standing)),
        std::make_shared<TrackPositions>(TrackPositions::perSample(falling)),
    };
    std::vector<NightInput> inputs;
    NightSettings settings = settingsWith("");
    for (std::size_t k = 0; k < positions.size(); ++k) {
        const std::string path = (std::filesystem::path(folder.path()) / ("r" + std::to_string(k) + "_YCat.dat")).string();
        writeDat(path, zigzag(n));
        inputs.push_back({path, ChannelKind::stagger});
        FindingsSetup own = settings.staggerFindings;
        own.positions = positions[k];
        settings.ownFindings.emplace(path, own);
    }
    NightStore store(inputs, settings);
    store.waitPrepared();
    std::mt19937_64 random(3);
    for (std::size_t id = 0; id < positions.size(); ++id) {
        const std::vector<double> kms = servedKms(store, id, n);
        ASSERT_EQ(kms.size(), n);
        const double lo = std::min(kms.front(), kms.back()), hi = std::max(kms.front(), kms.back());
        // Every sample's own km, half-way and a quarter between neighbours,
        // beyond both ends, and at random.
        std::vector<double> asked = {lo - 1, hi + 1, lo - 1e-9, hi + 1e-9};
        for (std::size_t i = 0; i < n; ++i) {
            asked.push_back(kms[i]);
            if (i + 1 < n) {
                asked.push_back((kms[i] + kms[i + 1]) / 2);
                asked.push_back(kms[i] + (kms[i + 1] - kms[i]) / 4);
            }
        }
        std::uniform_real_distribution<double> anywhere(lo, hi);
        for (int k = 0; k < 500; ++k)
            asked.push_back(anywhere(random));
        for (const double at : asked) {
            // The first of the samples nearest the km, by looking at each.
            std::size_t nearest = 0;
            for (std::size_t i = 1; i < n; ++i)
                if (std::abs(kms[i] - at) < std::abs(kms[nearest] - at))
                    nearest = i;
            char text[40];
            std::snprintf(text, sizeof text, "%.17g", at);
            const auto got = ask(store, &NightStore::placeJson, {{"recording", std::to_string(id)}, {"km", text}});
            ASSERT_EQ(got["sample"].get<std::size_t>(), nearest) << "recording " << id << ", km " << text;
            EXPECT_EQ(got["sample_km"].get<double>(), kms[nearest]);
            // The fractional sample lies where the km does, between its neighbours.
            const double f = got["fractional_sample"].get<double>();
            ASSERT_GE(f, 0.0);
            ASSERT_LE(f, static_cast<double>(n - 1));
            const std::size_t i = std::min(n - 2, static_cast<std::size_t>(f));
            const double between = kms[i] + (f - static_cast<double>(i)) * (kms[i + 1] - kms[i]);
            EXPECT_NEAR(between, std::clamp(at, lo, hi), 1e-9) << "recording " << id << ", km " << text;
        }
    }
}

TEST(ViewStore, APlaceNeedsAKmAndPositions)
{
    ScratchFolder folder;
    const std::string path = (std::filesystem::path(folder.path()) / "a_YCat.dat").string();
    writeDat(path, zigzag(1000));
    NightSettings settings = settingsWith("");
    NightStore bare({{path, ChannelKind::stagger}}, settings);
    settings.staggerFindings.positions = std::make_shared<TrackPositions>(TrackPositions::evenlySpaced(0.25, 31.0));
    NightStore placed({{path, ChannelKind::stagger}}, settings);
    const std::vector<std::tuple<const NightStore*, QueryParameters, std::string>> cases = {
        {&placed, {{"recording", "0"}}, "km=KM is needed"},
        {&placed, {{"km", "31.1"}}, "recording=ID is needed"},
        {&placed, {{"recording", "1"}, {"km", "31.1"}}, "no recording 1"},
        {&placed, {{"recording", "0"}, {"km", ""}}, "km must be a number of km; '' is given"},
        {&placed, {{"recording", "0"}, {"km", "31,1"}}, "'31,1' is given"},
        {&placed, {{"recording", "0"}, {"km", "31.1km"}}, "'31.1km' is given"},
        {&placed, {{"recording", "0"}, {"km", "nan"}}, "'nan' is given"},
        {&placed, {{"recording", "0"}, {"km", "inf"}}, "'inf' is given"},
        {&placed, {{"recording", "0"}, {"km", "1e999"}}, "'1e999' is given"},
        {&placed, {{"recording", "0"}, {"km", "31"}, {"km", "32"}}, "km is given twice"},
        {&bare, {{"recording", "0"}, {"km", "31.1"}}, "recording 0 has no positions"},
    };
    for (const auto& [store, query, message] : cases) {
        try {
            store->placeJson(query);
            ADD_FAILURE() << "accepted: " << message;
        } catch (const RequestError& e) {
            EXPECT_EQ(e.status(), 400);
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
    // Without a line plan the km are the positions', prepared or not.
    const auto got = ask(placed, &NightStore::placeJson, {{"recording", "0"}, {"km", "31.1"}});
    EXPECT_EQ(got["sample"], 400);
    EXPECT_EQ(got["km"], 31.1);
}

TEST(ViewToken, IsRandomAndComparedWhole)
{
    const std::string a = newViewToken(), b = newViewToken();
    EXPECT_EQ(a.size(), 32u); // 128 bits
    EXPECT_NE(a, b);
    EXPECT_TRUE(sameText(a, a));
    EXPECT_FALSE(sameText(a, b));
    EXPECT_FALSE(sameText(a, a.substr(0, 31)));
    EXPECT_FALSE(sameText(a, a + "0"));
}

} // namespace

} // namespace railmeas
