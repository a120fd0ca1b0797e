#include "VeskAtomicFile.h"
#include "VeskDate.h"
#include "VeskDefaults.h"
#include "VeskJSON.h"
#include "VeskNotificationCenter.h"
#include "VeskPaths.h"
#include "VeskRegularFile.h"
#include "VeskSerialQueue.h"
#include "VeskTestSupport.h"
#include "VeskThreadPool.h"
#include "VeskUUID.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {
enum class Fruit { apple, pear };
}
template <>
struct VeskEnumNames<Fruit> {
    static constexpr std::array values{std::pair{Fruit::apple, "apple"}, std::pair{Fruit::pear, "pear"}};
};

namespace {

struct Basket {
    int count = 1;
    Fruit fruit = Fruit::apple;
    std::optional<std::string> label;
    static Basket fromJSON(const json& j) {
        Basket b;
        b.count = VeskJSON::require<int>(j, "count");
        b.fruit = VeskJSON::require<Fruit>(j, "fruit");
        b.label = VeskJSON::optional<std::string>(j, "label");
        return b;
    }
    json toJSON() const {
        json j{{"count", count}, {"fruit", VeskJSON::rawValue(fruit)}};
        VeskJSON::putOptional(j, "label", label);
        return j;
    }
};

TEST(VeskJSON, IntegersAcceptIntegralNumbersOnly) {
    struct Case { const char* text; bool ok; int value; };
    for (auto c : {Case{"3", true, 3}, Case{"3.0", true, 3}, Case{"-7", true, -7}, Case{"2.5", false, 0},
                   Case{"\"3\"", false, 0}, Case{"true", false, 0}, Case{"1e20", false, 0},
                   Case{"4294967296", false, 0}}) {
        SCOPED_TRACE(c.text);
        auto j = json::parse(c.text);
        if (c.ok) EXPECT_EQ(VeskJSON::decode<int>(j), c.value);
        else EXPECT_THROW(VeskJSON::decode<int>(j), VeskJSONError);
    }
}

TEST(VeskJSON, StrictRecordsFailOnMissingWrongOrUnknownValues) {
    EXPECT_NO_THROW(Basket::fromJSON(json::parse(R"({"count":2,"fruit":"pear"})")));
    EXPECT_THROW(Basket::fromJSON(json::parse(R"({"fruit":"pear"})")), VeskJSONError);
    EXPECT_THROW(Basket::fromJSON(json::parse(R"({"count":2,"fruit":"plum"})")), VeskJSONError);
    EXPECT_THROW(Basket::fromJSON(json::parse(R"({"count":2,"fruit":"pear","label":5})")), VeskJSONError);
    // one bad element fails the whole list
    auto list = json::parse(R"([{"count":1,"fruit":"apple"},{"count":1.5,"fruit":"apple"}])");
    EXPECT_THROW(VeskJSON::decode<std::vector<Basket>>(list), VeskJSONError);
}

TEST(VeskJSON, TolerantReadKeepsDefaultsForMissingAndNullButFailsOnWrongType) {
    Basket b;
    b.count = 9;
    auto j = json::parse(R"({"count":null,"fruit":"pear"})");
    VeskJSON::readIfPresent(j, "count", b.count);
    VeskJSON::readIfPresent(j, "fruit", b.fruit);
    VeskJSON::readIfPresent(j, "label", b.label);
    EXPECT_EQ(b.count, 9);
    EXPECT_EQ(b.fruit, Fruit::pear);
    EXPECT_FALSE(b.label);
    EXPECT_THROW(VeskJSON::readIfPresent(json::parse(R"({"count":"x"})"), "count", b.count), VeskJSONError);
    EXPECT_THROW(VeskJSON::readIfPresent(json::parse(R"({"fruit":"plum"})"), "fruit", b.fruit), VeskJSONError);
}

TEST(VeskJSON, DumpSortsKeysOmitsAbsentOptionalsAndRefusesNonFinite) {
    Basket b;
    EXPECT_EQ(VeskJSON::dump(b.toJSON()), R"({"count":1,"fruit":"apple"})");
    json nested{{"z", 1}, {"a", {{"y", 2}, {"b", 3}}}};
    EXPECT_EQ(VeskJSON::dump(nested), R"({"a":{"b":3,"y":2},"z":1})");
    EXPECT_THROW(VeskJSON::dump(json{{"x", {1.0, std::nan("")}}}), VeskJSONError);
    EXPECT_THROW(VeskJSON::encode(INFINITY), VeskJSONError);
}

TEST(VeskUUID, MakesUpperCaseVersion4AndNormalizes) {
    auto a = VeskUUID::make();
    EXPECT_EQ(a.size(), 36u);
    EXPECT_EQ(a[14], '4');
    EXPECT_EQ(VeskUUID::normalized(a), a);
    EXPECT_NE(a, VeskUUID::make());
    EXPECT_EQ(VeskUUID::normalized("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    for (auto bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                     "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0"})
        EXPECT_FALSE(VeskUUID::isValid(bad)) << bad;
}

TEST(VeskISO8601, FormatsAndParsesRoundTrip) {
    auto d = VeskISO8601::fromSecondsSince1970(1797228279.125);
    EXPECT_EQ(VeskISO8601::format(d), "2026-12-14T06:04:39Z");
    EXPECT_EQ(VeskISO8601::formatMilliseconds(d), "2026-12-14T06:04:39.125Z");
    EXPECT_EQ(VeskISO8601::parse("2026-12-14T06:04:39.125Z"), d);
    EXPECT_EQ(VeskISO8601::parse("2026-12-14T08:04:39.125+02:00"), d);
    EXPECT_EQ(VeskISO8601::format(*VeskISO8601::parse("1969-12-31T23:59:59Z")), "1969-12-31T23:59:59Z");
    EXPECT_EQ(VeskISO8601::format(*VeskISO8601::parse("2200-01-01T00:00:00Z")), "2200-01-01T00:00:00Z");
    EXPECT_LT(VeskISO8601::secondsSince1970(VeskISO8601::fromSecondsSince1970(1e300)), 1e10);
    // far dates would overflow the nanosecond clock: refused, never wrapped
    for (auto bad : {"", "2026-12-14", "2026-13-14T06:04:39Z", "2026-12-14T06:04:39", "2026-12-14T06:04:39Zx",
                     "9999-12-31T23:59:59Z", "0001-01-01T00:00:00Z"})
        EXPECT_FALSE(VeskISO8601::parse(bad)) << bad;
}

TEST(VeskAtomicFile, WritesWholeFilesAndLeavesNoTemporaries) {
    auto dir = VeskTest::makeTempDirectory("atomic") / "deep" / "er";
    auto file = dir / "x.json";
    ASSERT_TRUE(VeskAtomicFile::write(file, "one", 0600));
    ASSERT_TRUE(VeskAtomicFile::write(file, "two"));
    EXPECT_EQ(VeskRegularFile::read(file, 16).bytes, "two");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    EXPECT_EQ(VeskRegularFile::read(dir / "missing", 16).failure, VeskRegularFile::Failure::missing);
}

TEST(VeskAtomicFile, ReportsFailureWhenFolderIsNotWritable) {
    auto dir = VeskTest::makeTempDirectory("ro");
    VeskTest::writeFile(dir / "blocker", "file, not a folder");
    auto r = VeskAtomicFile::write(dir / "blocker" / "x.json", "data");
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
}

TEST(VeskAtomicFile, MoveAsideKeepsTheUnreadableBytes) {
    auto dir = VeskTest::makeTempDirectory("aside");
    VeskTest::writeFile(dir / "p.json", "{broken");
    auto moved = VeskAtomicFile::moveAside(dir / "p.json");
    ASSERT_TRUE(moved);
    EXPECT_FALSE(fs::exists(dir / "p.json"));
    EXPECT_NE(moved->filename().string().find("p.json.unreadable-"), std::string::npos);
    EXPECT_EQ(VeskTest::readFile(*moved), "{broken");
}

TEST(VeskDefaults, PersistsValuesAndMovesAsideUnreadableFile) {
    auto dir = VeskTest::makeTempDirectory("defaults");
    {
        VeskDefaults d(dir / "defaults.json");
        EXPECT_TRUE(d.set("com.brennark.preferredLanguage", "tr"));
        EXPECT_TRUE(d.set("flag", true));
    }
    VeskDefaults again(dir / "defaults.json");
    EXPECT_EQ(again.string("com.brennark.preferredLanguage"), "tr");
    EXPECT_EQ(again.boolean("flag"), true);
    EXPECT_FALSE(again.string("flag"));

    VeskTest::writeFile(dir / "defaults.json", "not json");
    VeskDefaults broken(dir / "defaults.json");
    EXPECT_FALSE(broken.string("com.brennark.preferredLanguage"));
    EXPECT_TRUE(broken.set("k", 1));
    int aside = 0;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find("unreadable") != std::string::npos) {
            ++aside;
            EXPECT_EQ(VeskTest::readFile(e.path()), "not json");
        }
    EXPECT_EQ(aside, 1);
}

TEST(VeskPaths, FollowsXdgVariables) {
    EXPECT_EQ(VeskPaths::applicationSupportDirectory(), fs::path(std::getenv("XDG_DATA_HOME")));
    EXPECT_EQ(VeskPaths::makerSupportDirectory(), fs::path(std::getenv("XDG_DATA_HOME")) / "Brennark");
    EXPECT_EQ(VeskPaths::videosDirectory(), VeskPaths::homeDirectory() / "Videos");
    VeskTest::writeFile(VeskPaths::configDirectory() / "user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Filmler\"\n");
    EXPECT_EQ(VeskPaths::videosDirectory(), VeskPaths::homeDirectory() / "Filmler");
    fs::remove(VeskPaths::configDirectory() / "user-dirs.dirs");
}

TEST(VeskNotificationCenter, DeliversSynchronouslyToObserversOfTheName) {
    VeskNotificationCenter center;
    std::vector<std::string> got;
    {
        VeskObservation a("a", [&](const VeskNotification& n) { got.push_back("a:" + n.userInfo.value("v", "")); },
                          center);
        VeskObservation b("b", [&](const VeskNotification&) { got.push_back("b"); }, center);
        center.post("a", json{{"v", "1"}});
        center.post("c");
    }
    center.post("a");
    EXPECT_EQ(got, (std::vector<std::string>{"a:1"}));
}

TEST(VeskSerialQueue, RunsFifoSyncAndDeadlinesInOrder) {
    VeskSerialQueue q("com.brennark.test");
    std::vector<int> order;
    std::atomic<bool> wasCurrent{false};
    // The queue is held until everything is posted, so a test thread the machine
    // holds up between two posts cannot let a deadline pass before the plain post.
    std::promise<void> release;
    q.post([gate = release.get_future().share()] { gate.wait(); });
    const auto base = VeskSerialQueue::Clock::now();
    q.postAt(base + std::chrono::milliseconds(50), [&] { order.push_back(3); });
    q.postAt(base + std::chrono::milliseconds(20), [&] { order.push_back(2); });
    auto cancelled = q.postAt(base + std::chrono::milliseconds(10), [&] { order.push_back(99); });
    q.cancel(cancelled);
    q.post([&] { order.push_back(1); wasCurrent = q.isCurrent(); });
    release.set_value();
    q.postAndWait([] {});
    EXPECT_TRUE(wasCurrent);
    EXPECT_FALSE(q.isCurrent());
    ASSERT_TRUE(VeskTest::waitUntil([&] { int n = 0; q.postAndWait([&] { n = static_cast<int>(order.size()); }); return n == 3; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(VeskRepeatingTimer, CoalescesMissedDeadlinesInsteadOfBursting) {
    VeskSerialQueue q("com.brennark.timer");
    std::atomic<int> ticks{0};
    {
        // One slow tick of 400 ms covers twenty deadlines of 20 ms. Replayed, they would
        // all run back to back as soon as it ends, long before the test could cancel;
        // coalesced, one tick follows at once and then one per deadline. No fixed
        // sleep: a busy machine only makes the test wait longer.
        VeskRepeatingTimer t(q, 0.02, [&] {
            if (ticks++ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }, 0);
        ASSERT_TRUE(VeskTest::waitUntil([&] { return ticks.load() >= 3; }, 10));
        t.cancel();
        q.postAndWait([] {});
    }
    EXPECT_LE(ticks.load(), 12);
    int after = ticks;
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(ticks.load(), after);
}

// A tick held up past the next deadline is followed by one tick at once (the frame it
// stands for is made late rather than left out); a tick that wakes late stands for
// every deadline that passed before it, so no extra tick follows it. Half-second
// deadlines: the bounds below hold however late a busy machine wakes the queue, except
// the first, which only needs the queue to run within 0.4 s.
TEST(VeskRepeatingTimer, ADeadlinePassedDuringATickRunsOnceAtOnce) {
    using Clock = VeskSerialQueue::Clock;
    const auto interval = std::chrono::milliseconds(500);
    VeskSerialQueue q("com.brennark.timer");
    // Runs a half-second timer until `count` ticks began and returns when each began;
    // `onTick` runs inside each tick with the number of ticks so far.
    const auto tickTimes = [&](std::size_t count, const std::function<void(std::size_t)>& onTick) {
        std::vector<Clock::time_point> begins;
        std::mutex m;
        VeskRepeatingTimer t(q, 0.5, [&] {
            std::lock_guard lock(m);
            begins.push_back(Clock::now());
            onTick(begins.size());
        }, 0);
        EXPECT_TRUE(VeskTest::waitUntil([&] { std::lock_guard lock(m); return begins.size() >= count; }, 10));
        t.cancel();
        q.postAndWait([] {});
        begins.resize(count, Clock::time_point::max());
        return begins;
    };
    {
        const auto before = Clock::now();
        const auto begins = tickTimes(3, [&](std::size_t n) {
            if (n == 1) std::this_thread::sleep_until(before + interval + std::chrono::milliseconds(100));
        });
        EXPECT_LT(begins[1], before + 2 * interval) << "the deadline passed during the first tick waited for the next";
        EXPECT_GE(begins[2], before + 2 * interval) << "the tick after the catch-up did not wait for its deadline";
    }
    {
        // The queue is busy across three deadlines (0, 0.5 s and 1 s): one tick when it
        // frees, the next at 1.5 s.
        const auto before = Clock::now();
        q.post([&] { std::this_thread::sleep_until(before + std::chrono::milliseconds(1300)); });
        const auto begins = tickTimes(2, [](std::size_t) {});
        EXPECT_GE(begins[1], before + 3 * interval) << "a late wake was followed by another tick at once";
    }
}

TEST(VeskThreadPool, CoversEveryIndexOnceAndNestsInline) {
    VeskThreadPool pool(3);
    std::vector<std::atomic<int>> hits(1000);
    pool.parallelFor(hits.size(), [&](size_t b, size_t e) {
        for (size_t i = b; i < e; ++i) hits[i]++;
        pool.parallelFor(4, [](size_t, size_t) {});   // nested: inline, no deadlock
    }, 10);
    for (auto& h : hits) EXPECT_EQ(h.load(), 1);
}

// Counts that do not split evenly into bands (8 items over 5 lanes run as 4 chunks)
// used to leave the caller waiting for a band that never existed.
TEST(VeskThreadPool, UnevenSplitsFinishAndCoverEveryIndex) {
    for (unsigned workers : {1u, 2u, 4u, 7u}) {
        VeskThreadPool pool(workers);
        for (std::size_t count = 1; count <= 40; ++count) {
            for (std::size_t minChunk : {1u, 2u, 3u}) {
                std::vector<std::atomic<int>> hits(count);
                auto run = std::async(std::launch::async, [&] {
                    pool.parallelFor(count, [&](size_t b, size_t e) {
                        for (size_t i = b; i < e; ++i) hits[i]++;
                    }, minChunk);
                });
                ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready)
                    << "stuck: " << workers << " workers, count " << count << ", minChunk " << minChunk;
                for (auto& h : hits) ASSERT_EQ(h.load(), 1);
            }
        }
    }
}

// A helper that stalls inside its chunk holds up that chunk only: the caller takes
// every other one, where fixed bands would leave half the job to the stalled thread.
TEST(VeskThreadPool, AStalledHelperHoldsUpOnlyTheChunkItTook) {
    VeskThreadPool pool(1);
    constexpr std::size_t chunks = 10;
    std::atomic<bool> helperInside{false};
    std::atomic<std::size_t> done{0}, byCaller{0}, byHelper{0};
    auto waitFor = [](const std::function<bool()>& ready) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!ready() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    auto run = std::async(std::launch::async, [&] {
        const auto self = std::this_thread::get_id();
        pool.parallelChunks(chunks, 1, [&](size_t, size_t) {
            if (std::this_thread::get_id() == self) {
                // The caller lets the helper take a chunk first.
                waitFor([&] { return helperInside.load(); });
                ++byCaller;
            } else {
                helperInside = true;
                waitFor([&] { return done.load() == chunks - 1; });
                ++byHelper;
            }
            ++done;
        });
    });
    ASSERT_EQ(run.wait_for(std::chrono::seconds(90)), std::future_status::ready);
    EXPECT_EQ(byHelper.load(), 1u);
    EXPECT_EQ(byCaller.load(), chunks - 1);
    EXPECT_EQ(done.load(), chunks);
}

// A helper the scheduler stops after it joined a job but before it claimed a chunk
// (or after its last one) holds nothing: the caller finishes the job without waiting
// for it to run again, and the helper leaves the job safely afterwards.
TEST(VeskThreadPool, AHelperThatHoldsNoChunkIsNotWaitedFor) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> helperJoined{false};
    VeskThreadPool pool(1, "test-pool", [&] {
        helperJoined = true;
        released.wait();
    });
    std::vector<std::atomic<int>> hits(64);
    auto run = std::async(std::launch::async, [&] {
        pool.parallelChunks(hits.size(), 1, [&](size_t b, size_t e) {
            // The first chunk waits until the helper has joined, so it is in the job
            // (not one to take back) when every chunk has been claimed.
            if (b == 0) VeskTest::waitUntil([&] { return helperJoined.load(); }, 30);
            for (size_t i = b; i < e; ++i) hits[i]++;
        });
    });
    // Let the helper go on however the test ends (before `run` is waited for).
    struct Release {
        std::promise<void>& p;
        ~Release() { p.set_value(); }
    } releaseAtEnd{release};
    ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the caller waited for a helper that held no chunk";
    ASSERT_TRUE(helperJoined.load());
    for (auto& h : hits) EXPECT_EQ(h.load(), 1);
    EXPECT_EQ(pool.counters().workerChunks, 0u);
}

// Jobs from several threads at once share the workers; each covers its range exactly
// once and none waits for another.
TEST(VeskThreadPool, JobsFromSeveralThreadsAtOnceEachFinishWhole) {
    VeskThreadPool pool(3);
    std::vector<std::future<bool>> callers;
    for (int t = 0; t < 4; ++t) {
        callers.push_back(std::async(std::launch::async, [&pool, t] {
            for (int round = 0; round < 150; ++round) {
                const std::size_t count = 1 + static_cast<std::size_t>((round * 37 + t * 11) % 300);
                const std::size_t chunk = 1 + static_cast<std::size_t>((round + t) % 7);
                std::vector<std::atomic<int>> hits(count);
                auto body = [&](size_t b, size_t e) {
                    for (size_t i = b; i < e; ++i) hits[i]++;
                };
                if (round % 2) pool.parallelChunks(count, chunk, body, 1 + round % 3);
                else pool.parallelFor(count, body, chunk);
                for (auto& h : hits)
                    if (h.load() != 1) return false;
            }
            return true;
        }));
    }
    for (auto& c : callers) {
        ASSERT_EQ(c.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_TRUE(c.get());
    }
    EXPECT_GT(pool.counters().sharedJobs, 0u);
}

} // namespace
