// The memory summary: kernel figures from a /proc and /sys tree, the merge with the
// memory utility's record, the disk-image scan and the short texts.
#include "VeskSuiteHostMemory.h"
#include "VeskSuiteTelemetryBus.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// meminfo values are in kB and are taken as 1024 bytes each.
constexpr std::int64_t KiB = 1024;

// Every figure is fixed except MemAvailable, which drives the low-memory pressure cases; withSwap
// false leaves out the two Swap lines.
std::string meminfo(std::int64_t availableKiB = 6'000'000, bool withSwap = true) {
    std::string s =
        "MemTotal:       16000000 kB\n"
        "MemFree:         2000000 kB\n"
        "MemAvailable:    " + std::to_string(availableKiB) + " kB\n"
        "Active(anon):    3000000 kB\n"
        "Inactive(anon):  1000000 kB\n"
        "Unevictable:       50000 kB\n"
        "SUnreclaim:       200000 kB\n"
        "KernelStack:       20000 kB\n"
        "PageTables:        30000 kB\n"
        "Zswap:            100000 kB\n";
    if (withSwap) s += "SwapTotal:       8000000 kB\nSwapFree:        7000000 kB\n";
    return s;
}

// A fixture /proc + /sys tree.
struct HostTree {
    // Each fixture gets a fresh temporary root, so cases in one loop do not share files.
    fs::path root = VeskTest::makeTempDirectory("host");
    VeskSuiteHostSources sources;

    // The default tree lists one swap area on dm-1, whose uuid starts with CRYPT-LUKS2 (a dm-crypt
    // device). It also holds a zram0 mm_stat whose 2048000 bytes enter the compressed figure, and
    // a memory pressure file with some avg10 at 0.50.
    HostTree() {
        sources.procRoot = root / "proc";
        sources.sysRoot = root / "sys";
        sources.cachesDirectory = root / "cache";
        sources.applicationSupportDirectory = root / "data";
        sources.mountRoots = {root / "mnt"};
        fs::create_directories(root / "mnt");
        VeskTest::writeFile(sources.procRoot / "meminfo", meminfo());
        VeskTest::writeFile(sources.procRoot / "swaps",
                            "Filename\tType\tSize\tUsed\tPriority\n/dev/dm-1 partition 8000000 1000000 -2\n");
        VeskTest::writeFile(sources.sysRoot / "class" / "block" / "dm-1" / "dm" / "uuid", "CRYPT-LUKS2-abc-swap\n");
        VeskTest::writeFile(sources.sysRoot / "block" / "zram0" / "mm_stat", "4096000 1024000 2048000 0 2048000 0 0 0 0\n");
        VeskTest::writeFile(sources.procRoot / "pressure" / "memory",
                            "some avg10=0.50 avg60=0.10 avg300=0.00 total=1\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n");
    }
};

// The figures are chosen to test the merge: a zero physical total, a swap total below the
// kernel's, swap use above the kernel's, and swapEncrypted false against the kernel's true.
VeskRAMLiveStatus ramRecord(VeskDate at) {
    VeskRAMLiveStatus s;
    s.timestamp = at;
    s.senderPID = static_cast<std::int32_t>(::getpid());
    s.physicalTotalBytes = 0;            // keeps the kernel's
    s.physicalUsedBytes = 9'000'000'000;
    s.compressedBytes = 1;
    s.swapTotalBytes = 1'000;            // below the kernel's
    s.swapUsedBytes = 20'000'000'000;    // above the kernel's
    s.swapFileCount = 3;
    s.swapEncrypted = false;
    s.pressureLevel = "warning";
    s.activeDiskPoolCount = 1;
    s.diskPoolVirtualBytes = 5'000'000'000;
    s.diskPoolNames = {"Pool A"};
    s.frozenAppCount = 1;
    s.frozenPIDs = {777};
    return s;
}

// The mount needs root; without it the call returns false and the caller skips the test.
bool mountTmpfs(const fs::path& at) {
    fs::create_directories(at);
    // Each tmpfs is limited to 8 MiB, so every mount reports the same capacity.
    return ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=8m") == 0;
}

} // namespace

TEST(SuiteKernelMemory, MapsMeminfoSwapZramAndPressure) {
    HostTree tree;
    auto k = VeskSuiteHostMemory::readKernelMemoryAndSwap(tree.sources);
    EXPECT_EQ(k.physicalTotalBytes, 16'000'000 * KiB);
    // wired 300000 kB + anonymous 4000000 kB + zswap 100000 kB + zram 2048000 bytes
    EXPECT_EQ(k.compressedBytes, 100'000 * KiB + 2'048'000);
    // The wired 300000 kB is Unevictable 50000 + SUnreclaim 200000 + KernelStack 20000 +
    // PageTables 30000, and the anonymous 4000000 kB is Active(anon) 3000000 + Inactive(anon)
    // 1000000.
    EXPECT_EQ(k.physicalUsedBytes, (300'000 + 4'000'000 + 100'000) * KiB + 2'048'000);
    EXPECT_EQ(k.swapTotalBytes, 8'000'000 * KiB);
    // Swap used is SwapTotal 8000000 minus SwapFree 7000000, which is 1000000 kB.
    EXPECT_EQ(k.swapUsedBytes, 1'000'000 * KiB);
    EXPECT_TRUE(k.swapEncrypted);
    // An avg10 of 0.50 with 6000000 of 16000000 kB available maps to "normal".
    EXPECT_EQ(k.pressureLevel, "normal");
}

TEST(SuiteKernelMemory, UsedNeverExceedsTheTotal) {
    HostTree tree;
    VeskTest::writeFile(tree.sources.procRoot / "meminfo",
                        "MemTotal: 1000 kB\nActive(anon): 900 kB\nInactive(anon): 900 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n");
    auto k = VeskSuiteHostMemory::readKernelMemoryAndSwap(tree.sources);
    EXPECT_EQ(k.physicalUsedBytes, 1000 * KiB);
}

// Swap counts as encrypted only when every listed area is on dm-crypt or zram, or sits above a
// dm-crypt device. A single plain area makes it false, and an empty swap list counts as encrypted.
TEST(SuiteKernelMemory, SwapEncryptionFollowsTheBackingDevices) {
    struct Case {
        const char* what;
        std::string swaps;
        bool encrypted;
    } cases[] = {
        {"dm-crypt partition", "/dev/dm-1 partition 1 0 -2\n", true},
        {"zram only", "/dev/zram0 partition 1 0 100\n", true},
        {"plain disk partition", "/dev/sda2 partition 1 0 -2\n", false},
        {"one plain area among safe ones", "/dev/dm-1 partition 1 0 -2\n/dev/sda2 partition 1 0 -3\n", false},
        {"LVM on LUKS", "/dev/dm-2 partition 1 0 -2\n", true},
        {"no swap areas", "", true},
    };
    for (const auto& c : cases) {
        HostTree tree;
        // sda2 exists without a dm/uuid file, so it is a plain device.
        fs::create_directories(tree.sources.sysRoot / "class" / "block" / "sda2");
        // dm-2 is an LVM volume whose slave is the dm-crypt device dm-1.
        VeskTest::writeFile(tree.sources.sysRoot / "class" / "block" / "dm-2" / "dm" / "uuid", "LVM-xyz\n");
        fs::create_directories(tree.sources.sysRoot / "class" / "block" / "dm-2" / "slaves");
        // The slaves link lets the check follow the LVM volume dm-2 down to the dm-crypt device
        // dm-1.
        fs::create_directory_symlink(tree.sources.sysRoot / "class" / "block" / "dm-1",
                                     tree.sources.sysRoot / "class" / "block" / "dm-2" / "slaves" / "dm-1");
        VeskTest::writeFile(tree.sources.procRoot / "swaps", "Filename\tType\tSize\tUsed\tPriority\n" + c.swaps);
        EXPECT_EQ(VeskSuiteHostMemory::readKernelMemoryAndSwap(tree.sources).swapEncrypted, c.encrypted) << c.what;
    }
}

// A swap file is judged by the block device of the filesystem it lives on, found under
// sys/dev/block/<major>:<minor>.
TEST(SuiteKernelMemory, SwapFileFollowsTheDeviceItLivesOn) {
    HostTree tree;
    const fs::path swapFile = tree.root / "swap file";
    VeskTest::writeFile(swapFile, "");
    struct stat st {};
    ASSERT_EQ(::stat(swapFile.c_str(), &st), 0);
    const fs::path device = tree.sources.sysRoot / "dev" / "block" /
                            (std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)));
    std::string escaped = swapFile.string();
    // /proc/swaps writes a space in a path as the octal escape \040, so the reader must unescape
    // it to find the file.
    escaped.replace(escaped.find(' '), 1, "\\040");
    VeskTest::writeFile(tree.sources.procRoot / "swaps",
                        "Filename\tType\tSize\tUsed\tPriority\n" + escaped + " file 1 0 -2\n");
    fs::create_directories(device);
    EXPECT_FALSE(VeskSuiteHostMemory::readKernelMemoryAndSwap(tree.sources).swapEncrypted) << "plain device";
    VeskTest::writeFile(device / "dm" / "uuid", "CRYPT-LUKS2-root\n");
    // The device entry now has a dm-crypt uuid, which turns the answer to encrypted.
    EXPECT_TRUE(VeskSuiteHostMemory::readKernelMemoryAndSwap(tree.sources).swapEncrypted) << "on a dm-crypt device";
}

// Stall shares and free memory each raise the level. For example, some avg10 12.50 gives "warning"
// and full avg10 15.00 gives "critical", while 1200000 of 16000000 kB available (7.5%) gives
// "warning" and 500000 kB (about 3.1%) gives "critical".
TEST(SuiteKernelMemory, PressureLevels) {
    struct Case {
        const char* what;
        std::string psi;
        std::int64_t availableKiB;
        const char* want;
    } cases[] = {
        {"calm", "some avg10=1.00 avg60=0 avg300=0 total=0\nfull avg10=0.00 avg60=0 avg300=0 total=0\n", 6'000'000, "normal"},
        {"stalls on some tasks", "some avg10=12.50 avg60=0 avg300=0 total=0\nfull avg10=0.00 avg60=0 avg300=0 total=0\n", 6'000'000, "warning"},
        {"stalls on all tasks", "some avg10=40.00 avg60=0 avg300=0 total=0\nfull avg10=15.00 avg60=0 avg300=0 total=0\n", 6'000'000, "critical"},
        {"little memory left", "some avg10=0.00 avg60=0 avg300=0 total=0\nfull avg10=0.00 avg60=0 avg300=0 total=0\n", 1'200'000, "warning"},
        {"almost none left", "some avg10=0.00 avg60=0 avg300=0 total=0\nfull avg10=0.00 avg60=0 avg300=0 total=0\n", 500'000, "critical"},
        {"no pressure file", "", 6'000'000, "normal"},
    };
    for (const auto& c : cases) {
        HostTree tree;
        VeskTest::writeFile(tree.sources.procRoot / "meminfo", meminfo(c.availableKiB));
        // An empty psi string removes the pressure file, and with plenty of memory available the
        // level falls back to "normal".
        if (c.psi.empty()) fs::remove(tree.sources.procRoot / "pressure" / "memory");
        else VeskTest::writeFile(tree.sources.procRoot / "pressure" / "memory", c.psi);
        EXPECT_EQ(VeskSuiteHostMemory::readKernelMemoryAndSwap(tree.sources).pressureLevel, c.want) << c.what;
    }
}

TEST(SuiteKernelMemory, UnreadableStatisticsFallBack) {
    HostTree tree;
    // Without meminfo, every memory figure becomes 0 and the pressure level is "normal".
    fs::remove(tree.sources.procRoot / "meminfo");
    auto k = VeskSuiteHostMemory::readKernelMemoryAndSwap(tree.sources);
    EXPECT_EQ(k.physicalUsedBytes, 0);
    EXPECT_EQ(k.compressedBytes, 0);
    EXPECT_EQ(k.swapTotalBytes, 0);
    EXPECT_TRUE(k.swapEncrypted) << "a failing swap query reports encrypted swap";
    EXPECT_EQ(k.pressureLevel, "normal");

    // Without the Swap lines the swap total is 0. The swaps file still lists only dm-1, so swap
    // still counts as encrypted.
    VeskTest::writeFile(tree.sources.procRoot / "meminfo", meminfo(6'000'000, false));
    k = VeskSuiteHostMemory::readKernelMemoryAndSwap(tree.sources);
    EXPECT_GT(k.physicalUsedBytes, 0);
    EXPECT_EQ(k.swapTotalBytes, 0);
    EXPECT_TRUE(k.swapEncrypted);
}

TEST(SuiteKernelMemory, RealMachineFiguresAreConsistent) {
    auto k = VeskSuiteHostMemory::readKernelMemoryAndSwap(VeskSuiteHostSources::system());
    struct sysinfo si {};
    ASSERT_EQ(::sysinfo(&si), 0);
    // sysinfo counts memory in units of mem_unit bytes. The 4 MiB tolerance allows for a small
    // difference from MemTotal.
    const auto total = static_cast<std::int64_t>(si.totalram) * si.mem_unit;
    EXPECT_NEAR(static_cast<double>(k.physicalTotalBytes), static_cast<double>(total), 4096.0 * 1024);
    EXPECT_GT(k.physicalUsedBytes, 0);
    EXPECT_LE(k.physicalUsedBytes, k.physicalTotalBytes);
    EXPECT_LE(k.swapUsedBytes, k.swapTotalBytes);
    EXPECT_TRUE(k.pressureLevel == "normal" || k.pressureLevel == "warning" || k.pressureLevel == "critical");
}

TEST(SuiteVirtualMemorySummary, FreshRecordMergesWithKernelFigures) {
    HostTree tree;
    VeskSuiteTelemetryBus bus(tree.root / "suite");
    const VeskDate t0 = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    // The boolean flag is passed as false, and the record's timestamp is t0.
    bus.publishRAMStatus(ramRecord(t0), false);
    const auto kernel = VeskSuiteHostMemory::readKernelMemoryAndSwap(tree.sources);

    // A record exactly 18 s old is still used, so the limit is inclusive.
    auto s = bus.readVirtualMemorySummary(t0 + 18s, tree.sources);
    EXPECT_TRUE(s.isVeskRAMRunning);
    // The record's zero total is not used, while its nonzero used, compressed and swap-used
    // figures replace the kernel's.
    EXPECT_EQ(s.physicalTotalBytes, kernel.physicalTotalBytes) << "a zero total keeps the kernel's";
    EXPECT_EQ(s.physicalUsedBytes, 9'000'000'000);
    EXPECT_EQ(s.compressedBytes, 1);
    // The record's swap total of 1000 bytes is below the kernel's and is not used.
    EXPECT_EQ(s.swapTotalBytes, kernel.swapTotalBytes);
    EXPECT_EQ(s.swapUsedBytes, 20'000'000'000);
    EXPECT_EQ(s.swapFileCount, 3);
    // The record's swapEncrypted false takes the place of the kernel's true.
    EXPECT_FALSE(s.swapEncrypted);
    EXPECT_EQ(s.pressureLevel, "warning");
    EXPECT_EQ(s.diskPoolNames, std::vector<std::string>{"Pool A"});
    EXPECT_EQ(s.frozenPIDs, std::vector<std::int32_t>{777});
}

// Figures no machine has, from another program's status file: the totals saturate
// instead of overflowing (a trap in the sanitizer build, a negative "0 B" otherwise).
TEST(SuiteVirtualMemorySummary, HugeFiguresSaturateTheTotals) {
    // Each huge figure below is 6e18, so any sum of two exceeds the int64 maximum of about
    // 9.22e18, and the totals must clamp to the maximum.
    HostTree tree;
    VeskSuiteTelemetryBus bus(tree.root / "suite");
    const VeskDate t0 = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    auto record = ramRecord(t0);
    record.swapUsedBytes = 6'000'000'000'000'000'000;
    record.diskPoolVirtualBytes = 6'000'000'000'000'000'000;
    record.diskPoolActualDiskBytes = 6'000'000'000'000'000'000;
    bus.publishRAMStatus(record, false);
    const auto s = bus.readVirtualMemorySummary(t0 + 1s, tree.sources);
    // The single field passes through the merge unchanged; only the sums saturate.
    ASSERT_EQ(s.diskPoolVirtualBytes, record.diskPoolVirtualBytes);
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(s.totalVirtualAllocatedBytes(), most);
    EXPECT_EQ(s.totalVirtualUsedBytes(), most);
    EXPECT_EQ(s.totalEffectiveMemoryCapacityBytes(), most);
    EXPECT_EQ(s.totalEffectiveUsedBytes(), most);
    EXPECT_EQ(s.virtualUsedPercent(), 100.0);
    EXPECT_NE(s.virtualSpaceUsageText(), "0 B");
    EXPECT_TRUE(s.isAnyVirtualMemoryActive());

    // Sums also saturate downward: min plus -1 stays at the int64 minimum.
    VeskVirtualMemorySummary low;
    low.swapUsedBytes = std::numeric_limits<std::int64_t>::min();
    low.diskPoolActualDiskBytes = -1;
    EXPECT_EQ(low.totalVirtualUsedBytes(), std::numeric_limits<std::int64_t>::min());
}

TEST(SuiteVirtualMemorySummary, RecordOlderThan18SecondsIsIgnored) {
    HostTree tree;
    VeskSuiteTelemetryBus bus(tree.root / "suite");
    const VeskDate t0 = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    bus.publishRAMStatus(ramRecord(t0), false);
    // The record itself is still readable with a 60 s limit, but the summary applies its own 18 s
    // limit.
    EXPECT_TRUE(bus.readRAMStatus(t0 + 19s, 60)) << "a caller may read it with a looser limit";
    auto s = bus.readVirtualMemorySummary(t0 + 19s, tree.sources);
    const auto kernel = VeskSuiteHostMemory::readKernelMemoryAndSwap(tree.sources);
    // With the record ignored, the summary is made only of kernel figures, and the record-only
    // counts and lists stay empty.
    EXPECT_FALSE(s.isVeskRAMRunning);
    EXPECT_EQ(s.swapFileCount, 0);
    EXPECT_EQ(s.physicalUsedBytes, kernel.physicalUsedBytes);
    EXPECT_EQ(s.pressureLevel, kernel.pressureLevel);
    EXPECT_EQ(s.activeDiskPoolCount, 0);
    EXPECT_TRUE(s.frozenPIDs.empty());
}

// Names ending in .sparsebundle count in any letter case, and the same name in two folders counts
// once. A bundle counts only when a mount point of that name is a mounted volume; hidden bundles
// and other names are skipped.
TEST(SuiteVirtualMemorySummary, SparseImagesCountOnceAndOnlyWhenMounted) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a test volume needs root";
    HostTree tree;
    const fs::path pools = tree.sources.cachesDirectory / "VeskRAM" / "Pools";
    const fs::path custom = tree.root / "custom pools";
    fs::create_directories(pools / "Alpha.sparsebundle");
    fs::create_directories(pools / "Ghost.sparsebundle");      // no mount point
    fs::create_directories(pools / "Plain.sparsebundle");      // a folder, not a mounted volume
    fs::create_directories(pools / ".Hidden.sparsebundle");
    fs::create_directories(pools / "notes.txt");
    fs::create_directories(custom / "Alpha.SPARSEBUNDLE");     // same name: counted once
    fs::create_directories(custom / "Beta.sparsebundle");
    // The configured folder is padded with spaces and a newline, so the path must be trimmed
    // before use.
    VeskTest::writeFile(tree.sources.applicationSupportDirectory / "VeskRAM" / "config.json",
                        "{\"customPoolDirectory\":\"  " + custom.string() + "\\n\"}");
    fs::create_directories(tree.sources.mountRoots[0] / "Plain");
    if (!mountTmpfs(tree.sources.mountRoots[0] / "Alpha")) GTEST_SKIP() << "tmpfs cannot be mounted here";
    const bool betaMounted = mountTmpfs(tree.sources.mountRoots[0] / "Beta");
    // Writes 1 MiB into Alpha, so its used bytes are at least that.
    std::ofstream(tree.sources.mountRoots[0] / "Alpha" / "data").write(std::string(1 << 20, 'x').data(), 1 << 20);

    auto disks = VeskSuiteHostMemory::detectMountedVeskRAMSparseDisks(tree.sources);
    struct statvfs vfs {};
    ::statvfs((tree.sources.mountRoots[0] / "Alpha").c_str(), &vfs);
    // The capacity is read before unmounting. Both mounts are 8 MiB tmpfs volumes, so the expected
    // total is twice one capacity.
    const auto capacity = static_cast<std::int64_t>(vfs.f_blocks * vfs.f_frsize);

    ::umount((tree.sources.mountRoots[0] / "Alpha").c_str());
    // Unmounting happens before any assertion, so a failing check cannot leave volumes mounted.
    if (betaMounted) ::umount((tree.sources.mountRoots[0] / "Beta").c_str());

    ASSERT_TRUE(betaMounted);
    EXPECT_EQ(disks.names, (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(disks.count, 2);
    EXPECT_EQ(disks.capacityBytes, 2 * capacity);
    EXPECT_GE(disks.usedBytes, 1 << 20);
}

TEST(SuiteVirtualMemorySummary, BadConfigAddsNoFolder) {
    // Text that is not JSON, JSON that is not an object, a value that is not a string and a blank
    // string all add no folder. The default pools folder does not exist either, so the count stays
    // 0.
    for (const char* config : {"not json", "[]", "{\"customPoolDirectory\":5}", "{\"customPoolDirectory\":\"  \\n\"}"}) {
        HostTree tree;
        VeskTest::writeFile(tree.sources.applicationSupportDirectory / "VeskRAM" / "config.json", config);
        auto disks = VeskSuiteHostMemory::detectMountedVeskRAMSparseDisks(tree.sources);
        EXPECT_EQ(disks.count, 0) << config;
    }
}

TEST(SuiteVirtualMemorySummary, RealMachineSummaryWithoutTheUtility) {
    // The fresh bus folder holds no record, so the summary must come from the kernel alone.
    VeskSuiteTelemetryBus bus(VeskTest::makeTempDirectory());
    auto s = bus.readVirtualMemorySummary(std::chrono::system_clock::now());
    EXPECT_FALSE(s.isVeskRAMRunning);
    EXPECT_GT(s.physicalTotalBytes, 0);
    EXPECT_GT(s.physicalUsedPercent(), 0);
    EXPECT_LE(s.physicalUsedPercent(), 100);
}

TEST(SuiteVirtualMemorySummary, DerivedFiguresAndTexts) {
    // Builds a default summary and applies one edit, so each case sets only the fields it tests.
    auto make = [](auto edit) {
        VeskVirtualMemorySummary s;
        edit(s);
        return s;
    };
    struct Case {
        const char* what;
        VeskVirtualMemorySummary s;
        // Sizes use decimal units: 1500000 bytes reads "1.5 MB", and GB values below 1000 get two
        // decimals. The token rounds megabytes to whole numbers (1.5 MB gives "2M"), shows one
        // decimal below 100 GB and none above it.
        std::string badge, token, usage;
    } cases[] = {
        {"nothing at all", {}, "", "0G", "0 B"},
        {"swap allotted, none used", make([](auto& s) { s.swapTotalBytes = 2'000'000'000; }), "Swap 0 B / 2.00 GB",
         "2.0G", "0 B / 2.00 GB"},
        {"pool and a little swap", make([](auto& s) {
             s.activeDiskPoolCount = 1;
             s.diskPoolVirtualBytes = 5'000'000'000;
             // Used space is swap use, so the text is 1.5 MB over the allocated 5 GB pool plus
             // zero swap.
             s.swapUsedBytes = 1'500'000;
         }),
         "Pool 5.00 GB + Swap 1.5 MB", "2M", "1.5 MB / 5.00 GB"},
        {"512 MB used", make([](auto& s) { s.swapUsedBytes = s.swapTotalBytes = 512'000'000; }), "Swap 512.0 MB",
         "512M", "512.0 MB / 512.0 MB"},
        {"1.5 GB used", make([](auto& s) { s.swapUsedBytes = s.swapTotalBytes = 1'500'000'000; }), "Swap 1.50 GB",
         "1.5G", "1.50 GB / 1.50 GB"},
        {"150 GB used", make([](auto& s) { s.swapUsedBytes = s.swapTotalBytes = 150'000'000'000; }),
         "Swap 150.00 GB", "150G", "150.00 GB / 150.00 GB"},
        {"8 GB allotted as a sparse disk, nothing used", make([](auto& s) {
             s.mountedSparseDiskCount = 1;
             s.sparseDiskVirtualBytes = 8'000'000'000;
         }),
         "vDisk 8.00 GB", "8.0G", "0 B / 8.00 GB"},
        {"12 GB RAM disk", make([](auto& s) {
             s.mountedRAMDiskCount = 1;
             s.ramDiskTotalBytes = 12'000'000'000;
             // A RAM disk counts as fully used, so used equals allocated; the 1000-byte swap total
             // does not change the two-decimal text.
             s.swapTotalBytes = 1'000;
         }),
         "RAMDisk 12.00 GB", "12.0G", "12.00 GB / 12.00 GB"},
    };
    // The badge, the token and the usage text come from the same summary in each case.
    for (const auto& c : cases) {
        EXPECT_EQ(c.s.compactBadgeText(), c.badge) << c.what;
        EXPECT_EQ(c.s.compactVirtualUsedToken(), c.token) << c.what;
        EXPECT_EQ(c.s.virtualSpaceUsageText(), c.usage) << c.what;
    }

    VeskVirtualMemorySummary over;
    over.swapTotalBytes = 100;
    over.swapUsedBytes = 50;
    // Allocated is 100 and used is 50 + 500 = 550, so the percentage is capped at 100.
    over.diskPoolActualDiskBytes = 500;   // used beyond what is allocated
    EXPECT_DOUBLE_EQ(over.virtualUsedPercent(), 100);
    // With nothing allocated, both percentages are 0 rather than a division by zero.
    EXPECT_DOUBLE_EQ(VeskVirtualMemorySummary{}.virtualUsedPercent(), 0);
    EXPECT_DOUBLE_EQ(VeskVirtualMemorySummary{}.physicalUsedPercent(), 0);
    EXPECT_FALSE(VeskVirtualMemorySummary{}.isAnyVirtualMemoryActive());
    over.mountedRAMDiskCount = 1;
    over.ramDiskTotalBytes = 1000;
    // The RAM disk adds 1000 to both totals: allocated 100 + 1000 = 1100 and used 550 + 1000 =
    // 1550.
    EXPECT_EQ(over.totalVirtualAllocatedBytes(), 1100);
    EXPECT_EQ(over.totalVirtualUsedBytes(), 1550);
    EXPECT_TRUE(over.isAnyVirtualMemoryActive());
}
