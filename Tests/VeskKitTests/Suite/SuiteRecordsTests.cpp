// Live-status records: their JSON form, reading rules and normalisation.
#include "VeskFocusLiveStatus.h"
#include "VeskKillLiveStatus.h"
#include "VeskLiveActivityTile.h"
#include "VeskMixerLiveStatus.h"
#include "VeskMusicLiveStatus.h"
#include "VeskPulseLiveStatus.h"
#include "VeskRAMLiveStatus.h"
#include "VeskSuiteJSON.h"
#include "VeskTaskLiveStatus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using json = nlohmann::json;

namespace {

// Dereferenced without a check because the text is fixed. It equals the timestamp in ramJSON,
// pulseJSON and mixerJSON, so records built with kDate compare equal to records read from those.
const VeskDate kDate = *VeskISO8601::parse("2025-03-01T10:15:30Z");
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Gives an empty optional when the text is refused. Tests use it wherever a refusal is expected
// and call fromJSON directly only on input meant to read.
template <class T>
std::optional<T> decodeText(const std::string& text) {
    return VeskSuiteJSON::decode<T>(text);
}

// A complete, valid RAM record with no offloadProgress key. Tests copy it and change one key at a
// time, so a refusal can only come from that key.
json ramJSON() {
    return json::parse(R"({"timestamp":"2025-03-01T10:15:30Z","senderPID":4242,"physicalTotalBytes":17179869184,
        "physicalUsedBytes":9000000000,"compressedBytes":1000000,"usedPercent":52.4,"swapTotalBytes":2147483648,
        "swapUsedBytes":0,"swapFileCount":1,"swapEncrypted":true,"pressureLevel":"normal","healthScore":88,
        "activeDiskPoolCount":1,"diskPoolVirtualBytes":5000000000,"diskPoolActualDiskBytes":120000000,
        "diskPoolNames":["Pool A"],"mountedSparseDiskCount":0,"sparseDiskVirtualBytes":0,"sparseDiskActualBytes":0,
        "sparseDiskNames":[],"mountedRAMDiskCount":0,"ramDiskTotalBytes":0,"ramDiskNames":[],"frozenAppCount":2,
        "frozenPIDs":[501,502],"reclaimedFromFrozenBytes":300000000})");
}

// totalSteps 0 and fractionCompleted 1.7 lie outside what the constructor allows, which lets the
// clamping test show that reading keeps them.
json progressJSON() {
    return json::parse(R"({"timestamp":"2025-03-01T10:15:31Z","isRunning":true,"isCompletedSummary":false,
        "stepIndex":2,"totalSteps":0,"fractionCompleted":1.7,"phaseTitleEN":"Freezing","phaseTitleTR":"Dondurma",
        "detailEN":"d","detailTR":"a","allocatedBytes":10,"targetBytes":20,"frozenAppNames":["Mail"],
        "livePressure":"warning"})");
}

// cpuTotalPercent -3.5 and memoryUsedPercent 140 fall outside 0 to 100, so the read test can show
// they are kept. No fan key is present.
json pulseJSON() {
    return json::parse(R"({"timestamp":"2025-03-01T10:15:30Z","senderPID":77,"cpuTotalPercent":-3.5,
        "gpuTotalPercent":10,"memoryUsedPercent":140,"swapUsedBytes":0,"healthScore":90,"thermalState":"nominal"})");
}

// masterVolume 1.5, channel volume 3 and rmsLevel -0.5 all exceed what the constructors allow, so
// reading them back shows that files are taken as written.
json mixerJSON() {
    return json::parse(R"({"timestamp":"2025-03-01T10:15:30Z","senderPID":88,"masterVolume":1.5,
        "outputDeviceName":"Speakers","channels":[{"id":"a","bundleID":"org.a","appName":"A","isPlayingAudio":true,
        "isMuted":false,"volume":3,"rmsLevel":-0.5}]})");
}

} // namespace

// Each date goes into an otherwise valid RAM record, so only the date decides. The two well-formed
// years outside a 64-bit nanosecond clock's span of about 292 years either side of the epoch are
// refused.
TEST(SuiteDates, OnlyWholeSecondUTCWithZoneReads) {
    struct Case {
        const char* text;
        bool reads;
    } cases[] = {
        {"2025-03-01T10:15:30Z", true},
        {"2025-03-01T10:15:30.500Z", false},
        {"2025-03-01T10:15:30", false},
        {"2025-03-01T10:15:30+01:00", false},
        {"2025-03-01 10:15:30Z", false},
        {"2025-13-01T10:15:30Z", false},
        {"9999-12-31T23:59:59Z", false},   // beyond what a nanosecond clock holds
        {"0001-01-01T00:00:00Z", false},
        {"2199-12-31T23:59:59Z", true},
        {"", false},
    };
    for (const auto& c : cases) {
        json j = ramJSON();
        j["timestamp"] = c.text;
        EXPECT_EQ(decodeText<VeskRAMLiveStatus>(j.dump()).has_value(), c.reads) << c.text;
    }
}

// Writing drops the 987 ms rather than rounding up, and the dumped text holds no newline.
TEST(SuiteDates, WrittenInWholeSecondsUTC) {
    VeskPulseLiveStatus s;
    s.timestamp = kDate + std::chrono::milliseconds(987);
    s.thermalState = "x";
    EXPECT_EQ(s.toJSON()["timestamp"], "2025-03-01T10:15:30Z");
    EXPECT_EQ(VeskSuiteJSON::dump(s.toJSON()).find('\n'), std::string::npos);
}

// Also checks that an absent offloadProgress stays absent after toJSON. Going through fromJSON,
// toJSON, dump and parse returns an equal record.
TEST(RAMLiveStatus, ReadsEveryFieldAndRoundTrips) {
    auto s = VeskRAMLiveStatus::fromJSON(ramJSON());
    EXPECT_EQ(s.senderPID, 4242);
    EXPECT_EQ(s.physicalTotalBytes, 17179869184LL);
    EXPECT_DOUBLE_EQ(s.usedPercent, 52.4);
    EXPECT_EQ(s.diskPoolNames, std::vector<std::string>{"Pool A"});
    EXPECT_EQ(s.frozenPIDs, (std::vector<std::int32_t>{501, 502}));
    EXPECT_FALSE(s.offloadProgress);
    EXPECT_FALSE(s.toJSON().contains("offloadProgress"));
    EXPECT_EQ(VeskRAMLiveStatus::fromJSON(json::parse(VeskSuiteJSON::dump(s.toJSON()))), s);
}

// A null offloadProgress reads like an absent one, but each listed required key fails whether it
// is erased or null. A wrong type, or a nested progress missing livePressure, also refuses the
// whole record.
TEST(RAMLiveStatus, OptionalProgressAbsentOrNullAndRequiredKeys) {
    json withNull = ramJSON();
    withNull["offloadProgress"] = nullptr;
    ASSERT_TRUE(decodeText<VeskRAMLiveStatus>(withNull.dump()));
    EXPECT_FALSE(decodeText<VeskRAMLiveStatus>(withNull.dump())->offloadProgress);

    for (const char* key : {"healthScore", "senderPID", "frozenPIDs", "pressureLevel", "usedPercent"}) {
        json j = ramJSON();
        j.erase(key);
        EXPECT_FALSE(decodeText<VeskRAMLiveStatus>(j.dump())) << key;
        j = ramJSON();
        j[key] = nullptr;
        EXPECT_FALSE(decodeText<VeskRAMLiveStatus>(j.dump())) << key << " null";
    }
    json wrongType = ramJSON();
    wrongType["swapEncrypted"] = "yes";
    EXPECT_FALSE(decodeText<VeskRAMLiveStatus>(wrongType.dump()));

    json badProgress = ramJSON();
    badProgress["offloadProgress"] = progressJSON();
    badProgress["offloadProgress"].erase("livePressure");
    EXPECT_FALSE(decodeText<VeskRAMLiveStatus>(badProgress.dump()));
}

TEST(RAMLiveStatus, ProgressClampsWhenBuiltButNotWhenRead) {
    struct Case {
        std::int64_t steps;
        double fraction;
        std::int64_t wantSteps;
        double wantFraction;
    } cases[] = {{0, -0.2, 1, 0}, {5, 3, 5, 1}, {-4, kNaN, 1, 0}, {3, 0.4, 3, 0.4}};
    for (const auto& c : cases) {
        VeskRAMOffloadLiveProgress p(kDate, true, false, 1, c.steps, c.fraction, "", "", "", "", 0, 0, {}, "normal");
        EXPECT_EQ(p.totalSteps(), c.wantSteps);
        EXPECT_DOUBLE_EQ(p.fractionCompleted(), c.wantFraction);
    }
    // The decoded progress keeps totalSteps 0 and fraction 1.7 from progressJSON, so reading skips
    // the constructor's clamping.
    json j = ramJSON();
    j["offloadProgress"] = progressJSON();
    auto s = decodeText<VeskRAMLiveStatus>(j.dump());
    ASSERT_TRUE(s && s->offloadProgress);
    EXPECT_EQ(s->offloadProgress->totalSteps(), 0);
    EXPECT_DOUBLE_EQ(s->offloadProgress->fractionCompleted(), 1.7);
}

TEST(RAMLiveStatus, DerivedValuesAndEquality) {
    VeskRAMLiveStatus s;
    s.swapUsedBytes = 100;
    // Swap use alone does not count as virtual disk expansion, while one mounted RAM disk does.
    EXPECT_FALSE(s.hasVirtualDiskExpansion());
    s.mountedRAMDiskCount = 1;
    EXPECT_TRUE(s.hasVirtualDiskExpansion());
    s.diskPoolVirtualBytes = 5;
    s.sparseDiskVirtualBytes = 7;
    s.diskPoolActualDiskBytes = 1;
    s.sparseDiskActualBytes = 2;
    // The totals add the pool and sparse figures: 5 + 7 = 12 virtual and 1 + 2 = 3 actual.
    EXPECT_EQ(s.totalVirtualPoolCapacityBytes(), 12);
    EXPECT_EQ(s.totalVirtualDiskActualBytes(), 3);

    VeskRAMLiveStatus a = VeskRAMLiveStatus::fromJSON(ramJSON()), b = a;
    // Swapping the two frozen PIDs makes the records unequal, so list comparison depends on order.
    std::swap(b.frozenPIDs[0], b.frozenPIDs[1]);
    EXPECT_NE(a, b);
    VeskRAMLiveStatus n = a;
    n.usedPercent = kNaN;
    EXPECT_NE(n, n) << "a NaN field never equals itself";
    // The same non-finite value that breaks equality makes toJSON throw VeskJSONError.
    EXPECT_THROW(n.toJSON(), VeskJSONError);
}

// The processor temperature wins when present, then the chip, then graphics. With all three empty
// the headline is empty too.
TEST(PulseLiveStatus, HeadlineTemperaturePrefersProcessorThenChipThenGraphics) {
    struct Case {
        std::optional<double> cpu, soc, gpu, want;
    } cases[] = {
        {70.0, 60.0, 50.0, 70.0},
        {std::nullopt, 60.0, 50.0, 60.0},
        {std::nullopt, std::nullopt, 50.0, 50.0},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        VeskPulseLiveStatus s;
        s.cpuTempCelsius = c.cpu;
        s.socTempCelsius = c.soc;
        s.gpuTempCelsius = c.gpu;
        EXPECT_EQ(s.headlineTempCelsius(), c.want);
    }
}

// Numbers read as written, and an absent optional stays absent on write. A null optional plus an
// unknown key read the same as the plain record.
TEST(PulseLiveStatus, OptionalsAndUnclampedNumbers) {
    auto s = VeskPulseLiveStatus::fromJSON(pulseJSON());
    EXPECT_DOUBLE_EQ(s.cpuTotalPercent, -3.5);
    EXPECT_DOUBLE_EQ(s.memoryUsedPercent, 140);
    EXPECT_FALSE(s.fanMaxRPM);
    EXPECT_FALSE(s.toJSON().contains("fanMaxRPM"));

    json withNull = pulseJSON();
    withNull["fanMaxRPM"] = nullptr;
    withNull["extra"] = "ignored";
    auto n = decodeText<VeskPulseLiveStatus>(withNull.dump());
    ASSERT_TRUE(n);
    EXPECT_FALSE(n->fanMaxRPM);
    EXPECT_EQ(*n, s);

    // Erasing either required key refuses the record. An optional holding a string instead of a
    // number refuses it too, rather than being dropped.
    for (const char* key : {"healthScore", "thermalState"}) {
        json j = pulseJSON();
        j.erase(key);
        EXPECT_FALSE(decodeText<VeskPulseLiveStatus>(j.dump())) << key;
    }
    json wrongOptional = pulseJSON();
    wrongOptional["fanMaxRPM"] = "fast";
    EXPECT_FALSE(decodeText<VeskPulseLiveStatus>(wrongOptional.dump()));

    // A one-second timestamp change alone makes the records unequal.
    VeskPulseLiveStatus later = s;
    later.timestamp += std::chrono::seconds(1);
    EXPECT_NE(later, s);
}

// A default kill status writes both lists as empty arrays and omits the absent profile name.
// Reading needs both list keys present, empty or not.
TEST(KillLiveStatus, ListsAreRequiredButMayBeEmpty) {
    VeskKillLiveStatus k;
    k.timestamp = kDate;
    k.senderPID = 9;
    json j = k.toJSON();
    EXPECT_EQ(j["unresponsiveAppNames"], json::array());
    EXPECT_EQ(j["autoFrozenPIDs"], json::array());
    EXPECT_FALSE(j.contains("activeFocusProfileName"));
    EXPECT_EQ(VeskKillLiveStatus::fromJSON(j), k);
    for (const char* key : {"unresponsiveAppNames", "autoFrozenPIDs"}) {
        json missing = j;
        missing.erase(key);
        EXPECT_FALSE(decodeText<VeskKillLiveStatus>(missing.dump())) << key;
    }
    json withProfile = j;
    withProfile["activeFocusProfileName"] = "Deep Work";
    EXPECT_EQ(VeskKillLiveStatus::fromJSON(withProfile).activeFocusProfileName, "Deep Work");
}

// Constructors clamp an item's volume to 0 to 2, mapping NaN to 2, and raise rmsLevel to at least
// 0, mapping NaN to 0. masterVolume is clamped to 0 to 1 with NaN mapped to 1. Reading a file
// keeps 1.5, 3 and -0.5 unchanged.
TEST(MixerLiveStatus, InitializersNormaliseButFilesAreTakenAsWritten) {
    struct Case {
        double volume;
        float rms;
        double wantVolume;
        float wantRms;
    } cases[] = {{2.5, 0.2f, 2, 0.2f}, {-1, -0.3f, 0, 0}, {kNaN, std::nanf(""), 2, 0}, {1.25, 0.5f, 1.25, 0.5f}};
    for (const auto& c : cases) {
        VeskMixerAudioAppItem item("a", "org.a", "A", true, false, c.volume, c.rms);
        EXPECT_DOUBLE_EQ(item.volume(), c.wantVolume);
        EXPECT_FLOAT_EQ(item.rmsLevel(), c.wantRms);
    }
    EXPECT_DOUBLE_EQ(VeskMixerLiveStatus(kDate, 1, 1.2, "x", {}).masterVolume(), 1);
    EXPECT_DOUBLE_EQ(VeskMixerLiveStatus(kDate, 1, kNaN, "x", {}).masterVolume(), 1);
    EXPECT_DOUBLE_EQ(VeskMixerLiveStatus(kDate, 1, -2, "x", {}).masterVolume(), 0);

    auto fromFile = VeskMixerLiveStatus::fromJSON(mixerJSON());
    EXPECT_DOUBLE_EQ(fromFile.masterVolume(), 1.5);
    EXPECT_DOUBLE_EQ(fromFile.channels()[0].volume(), 3);
    EXPECT_FLOAT_EQ(fromFile.channels()[0].rmsLevel(), -0.5f);

    // A missing outputDeviceName, or a channel without rmsLevel, refuses the whole mixer record.
    json noDevice = mixerJSON();
    noDevice.erase("outputDeviceName");
    EXPECT_FALSE(decodeText<VeskMixerLiveStatus>(noDevice.dump()));
    json badChannel = mixerJSON();
    badChannel["channels"][0].erase("rmsLevel");
    EXPECT_FALSE(decodeText<VeskMixerLiveStatus>(badChannel.dump()));
}

// The playing count takes channels that play audio and are not muted, which is only "1". The muted
// count takes "2" and "3". An empty channel list gives 0 for both.
TEST(MixerLiveStatus, CountsAndOrderSensitiveEquality) {
    std::vector<VeskMixerAudioAppItem> channels{
        {"1", "b1", "One", true, false, 1, 0}, {"2", "b2", "Two", true, true, 1, 0},
        {"3", "b3", "Three", false, true, 1, 0}, {"4", "b4", "Four", false, false, 1, 0}};
    VeskMixerLiveStatus s(kDate, 1, 0.5, "out", channels);
    EXPECT_EQ(s.activePlayingCount(), 1);
    EXPECT_EQ(s.mutedCount(), 2);
    EXPECT_EQ(VeskMixerLiveStatus(kDate, 1, 0.5, "out", {}).activePlayingCount(), 0);
    EXPECT_EQ(VeskMixerLiveStatus(kDate, 1, 0.5, "out", {}).mutedCount(), 0);

    // Reversing the channel order makes the status unequal, and an empty channel list is still
    // written as an empty array.
    auto reversed = channels;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_NE(VeskMixerLiveStatus(kDate, 1, 0.5, "out", reversed), s);
    EXPECT_EQ(VeskMixerLiveStatus::fromJSON(json::parse(VeskSuiteJSON::dump(s.toJSON()))), s);
    EXPECT_EQ(VeskMixerLiveStatus(kDate, 1, 0.5, "out", {}).toJSON()["channels"], json::array());
}

// progress is elapsed over duration, clamped to 0 to 1. So 30/120 gives 0.25, 150/120 becomes 1, a
// zero duration gives 0, and a negative or NaN elapsed gives 0.
TEST(MusicLiveStatus, ProgressAndNormalisation) {
    struct Case {
        double elapsed, duration, want;
    } cases[] = {{30, 120, 0.25}, {150, 120, 1}, {30, 0, 0}, {-5, 10, 0}, {kNaN, 10, 0}};
    for (const auto& c : cases) {
        VeskMusicLiveStatus m(kDate, 1, "t", "a", "al", "Hi-Res", true, c.elapsed, c.duration, 0.5);
        EXPECT_DOUBLE_EQ(m.progress(), c.want) << c.elapsed << "/" << c.duration;
    }
    // The constructor lifts the negative elapsed to 0 and caps volume 1.4 at 1. A NaN volume
    // becomes 0.
    VeskMusicLiveStatus m(kDate, 1, "t", "a", "al", "q", true, -5, 120, 1.4);
    EXPECT_DOUBLE_EQ(m.elapsedSeconds(), 0);
    EXPECT_DOUBLE_EQ(m.volume(), 1);
    EXPECT_DOUBLE_EQ(VeskMusicLiveStatus(kDate, 1, "t", "a", "al", "q", true, 0, 0, kNaN).volume(), 0);

    // An unknown key added to the written JSON is ignored when reading back.
    json j = m.toJSON();
    j["bonus"] = 1;
    EXPECT_EQ(VeskMusicLiveStatus::fromJSON(j), m);
}

// Progress is clamped when built (1.7 to 1, -0.2 to 0) but 1.5 is kept when read. An empty symbol
// argument takes a per-app default that is also written out, and id is the app's raw name.
TEST(LiveActivityTile, InitializerAndFileForm) {
    VeskLiveActivityTile high(VeskSuiteApp::veskPulse, kDate, 5, "CPU", "İşlemci", "42%", std::nullopt, 1.7,
                              std::nullopt, VeskLiveActivityTile::Tone::warning, 3);
    EXPECT_EQ(high.progress(), 1.0);
    EXPECT_EQ(high.symbolName(), "waveform.path.ecg");
    EXPECT_EQ(high.id(), "VeskPulse");
    EXPECT_EQ(high.toJSON()["symbolName"], "waveform.path.ecg");
    EXPECT_EQ(high.toJSON()["tone"], "warning");
    EXPECT_EQ(high.toJSON()["app"], "VeskPulse");

    VeskLiveActivityTile low(VeskSuiteApp::veskRAM, kDate, 5, "a", "b", "c", "d", -0.2, "x", {}, 0);
    EXPECT_EQ(low.progress(), 0.0);
    // With no progress and no secondary metric, neither key is written.
    VeskLiveActivityTile none(VeskSuiteApp::veskRAM, kDate, 5, "a", "b", "c", std::nullopt, std::nullopt, "x", {}, 0);
    EXPECT_FALSE(none.progress());
    EXPECT_FALSE(none.toJSON().contains("progress"));
    EXPECT_FALSE(none.toJSON().contains("secondaryMetric"));

    json j = high.toJSON();
    j["progress"] = 1.5;
    auto read = decodeText<VeskLiveActivityTile>(j.dump());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->progress(), 1.5);

    struct Bad {
        const char* key;
        json value;
    } bad[] = {{"tone", "Warning"}, {"tone", "loud"}, {"app", "veskpulse"}, {"app", "VeskNothing"},
               {"symbolName", nullptr}, {"priority", 1.5}};
    // Tone and app texts must match exactly, including case. symbolName may not be null and
    // priority must be a whole number; breaking any of these refuses the tile.
    for (const auto& b : bad) {
        json k = high.toJSON();
        k[b.key] = b.value;
        EXPECT_FALSE(decodeText<VeskLiveActivityTile>(k.dump())) << b.key << "=" << b.value;
    }
    // symbolName must be present in the file even though the constructor can fill it in.
    json noSymbol = high.toJSON();
    noSymbol.erase("symbolName");
    EXPECT_FALSE(decodeText<VeskLiveActivityTile>(noSymbol.dump()));

    // Differs from high only in the second title text, so equality covers that field.
    VeskLiveActivityTile otherTR(VeskSuiteApp::veskPulse, kDate, 5, "CPU", "CPU", "42%", std::nullopt, 1.7,
                                 std::nullopt, VeskLiveActivityTile::Tone::warning, 3);
    EXPECT_NE(otherTR, high);
}

// Every tone's raw text maps back to the same tone, and matching is case-sensitive.
TEST(LiveActivityTile, ToneTextsAreExact) {
    for (auto tone : VeskJSON::allCases<VeskLiveActivityTile::Tone>())
        EXPECT_EQ(VeskJSON::fromRawValue<VeskLiveActivityTile::Tone>(VeskJSON::rawValue(tone)), tone);
    EXPECT_FALSE(VeskJSON::fromRawValue<VeskLiveActivityTile::Tone>("Danger"));
}

// A file with only timestamp and senderPID reads and takes the defaults listed in expected. With
// remaining equal to total, progress is 0.
TEST(FocusLiveStatus, MinimalFileTakesDefaults) {
    auto f = decodeText<VeskFocusLiveStatus>(R"({"timestamp":"2025-03-01T10:15:30Z","senderPID":12})");
    ASSERT_TRUE(f);
    VeskFocusLiveStatus expected(kDate, 12, false, false, "pomodoro25", 1500, 1500, "", std::nullopt, std::nullopt,
                                 std::nullopt, false, 0, 0, false, false, 0, 0, 0, 0, false);
    EXPECT_EQ(*f, expected);
    EXPECT_DOUBLE_EQ(f->progress(), 0);
}

// Unlike the RAM progress, focus values are normalised on read as well as when built. Negatives go
// to 0, totalSeconds 0 becomes 1, focusScorePercent 140 is capped at 100, and a NaN productive
// time becomes 0.
TEST(FocusLiveStatus, NormalisedWhenBuiltAndWhenRead) {
    VeskFocusLiveStatus built(kDate, 1, true, false, "m", -5, 0, "", {}, {}, {}, false, -1, -2, false, false, 140,
                              -3, -4, kNaN, false);
    EXPECT_EQ(built.remainingSeconds(), 0);
    EXPECT_EQ(built.totalSeconds(), 1);
    EXPECT_EQ(built.focusScorePercent(), 100);
    EXPECT_EQ(built.lockedAppsCount(), 0);
    EXPECT_DOUBLE_EQ(built.todayProductiveSeconds(), 0);
    auto read = decodeText<VeskFocusLiveStatus>(
        R"({"timestamp":"2025-03-01T10:15:30Z","senderPID":1,"remainingSeconds":-5,"totalSeconds":0,"focusScorePercent":140,"todayProductiveSeconds":-9})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->remainingSeconds(), 0);
    EXPECT_EQ(read->totalSeconds(), 1);
    EXPECT_EQ(read->focusScorePercent(), 100);
    EXPECT_DOUBLE_EQ(read->todayProductiveSeconds(), 0);
}

// progress is 1 - remaining/total, clamped to 0 to 1. So 300 of 1200 gives 0.75, 2000 of 1200
// gives 0, and 0 gives 1.
TEST(FocusLiveStatus, ProgressAndKeyTypes) {
    struct Case {
        std::int64_t remaining, total;
        double want;
    } cases[] = {{300, 1200, 0.75}, {2000, 1200, 0}, {0, 1200, 1}};
    for (const auto& c : cases) {
        VeskFocusLiveStatus f(kDate, 1, true, false, "m", c.remaining, c.total, "", {}, {}, {}, false, 0, 0, false,
                              false, 0, 0, 0, 0, false);
        EXPECT_DOUBLE_EQ(f.progress(), c.want);
    }
    // A null isRunning takes its default, a string refuses the record, and a missing senderPID
    // refuses it too.
    EXPECT_FALSE(decodeText<VeskFocusLiveStatus>(R"({"timestamp":"2025-03-01T10:15:30Z","senderPID":1,"isRunning":null})")
                     ->isRunning());
    EXPECT_FALSE(decodeText<VeskFocusLiveStatus>(R"({"timestamp":"2025-03-01T10:15:30Z","senderPID":1,"isRunning":"yes"})"));
    EXPECT_FALSE(decodeText<VeskFocusLiveStatus>(R"({"timestamp":"2025-03-01T10:15:30Z"})"));
    VeskFocusLiveStatus withTask(kDate, 1, true, false, "m", 10, 20, "write", std::string("T1"), std::string("Draft"),
                                 std::nullopt, true, 2, 3, true, true, 50, 1, 2, 3.5, true);
    json j = withTask.toJSON();
    // An absent project name is left out of the JSON, and the record still round-trips.
    EXPECT_FALSE(j.contains("activeProjectName"));
    EXPECT_EQ(VeskFocusLiveStatus::fromJSON(j), withTask);
}

// Without the two keys the defaults are 360 and 25. Values below the floors are raised (10 to 30,
// 2 to 5) and larger ones are kept.
TEST(TaskLiveStatus, DefaultsFloorsAndFrames) {
    struct Case {
        const char* extra;
        std::int64_t capacity, minutes;
    } cases[] = {{"", 360, 25}, {R"(,"dailyCapacityMinutes":10,"nextBestTaskMinutes":2)", 30, 5},
                 {R"(,"dailyCapacityMinutes":480,"nextBestTaskMinutes":45)", 480, 45}};
    for (const auto& c : cases) {
        auto t = decodeText<VeskTaskLiveStatus>(std::string(R"({"timestamp":"2025-03-01T10:15:30Z","senderPID":3)") +
                                                c.extra + "}");
        ASSERT_TRUE(t) << c.extra;
        EXPECT_EQ(t->dailyCapacityMinutes(), c.capacity);
        EXPECT_EQ(t->nextBestTaskMinutes(), c.minutes);
    }
    const std::string head = R"({"timestamp":"2025-03-01T10:15:30Z","senderPID":3,"miniPanelFrame":)";
    // A frame missing height refuses the record, while a null frame reads as none.
    EXPECT_FALSE(decodeText<VeskTaskLiveStatus>(head + R"({"x":1,"y":2,"width":3}})"));
    EXPECT_FALSE(decodeText<VeskTaskLiveStatus>(head + "null}")->miniPanelFrame());
    // A negative width read from a file is kept. The VeskScreenRect constructors instead turn
    // negative or NaN sizes into 0 and leave the origin alone, even a negative x.
    auto negative = decodeText<VeskTaskLiveStatus>(head + R"({"x":1,"y":2,"width":-4,"height":5}})");
    ASSERT_TRUE(negative && negative->miniPanelFrame());
    EXPECT_DOUBLE_EQ(negative->miniPanelFrame()->width(), -4);
    EXPECT_DOUBLE_EQ(VeskScreenRect(1, 2, -4, kNaN).width(), 0);
    EXPECT_DOUBLE_EQ(VeskScreenRect(1, 2, -4, kNaN).height(), 0);
    EXPECT_DOUBLE_EQ(VeskScreenRect(-7, 2, 4, 5).x(), -7);
    EXPECT_EQ(VeskScreenRect(VeskSuiteRect{5, 6, -10, 20}).rect(), (VeskSuiteRect{5, 6, 0, 20}))
        << "a negative size becomes 0 without moving the origin";

    // Absent frames and titles are omitted on write, and the record still round-trips.
    VeskTaskLiveStatus t(kDate, 3, 1, 2, 3, 4, 60, 400, std::string("id"), std::nullopt, 30,
                         VeskScreenRect(10, 20, 300, 200), std::nullopt, true);
    json j = t.toJSON();
    EXPECT_FALSE(j.contains("studioWindowFrame"));
    EXPECT_FALSE(j.contains("nextBestTaskTitle"));
    EXPECT_EQ(VeskTaskLiveStatus::fromJSON(j), t);
}
