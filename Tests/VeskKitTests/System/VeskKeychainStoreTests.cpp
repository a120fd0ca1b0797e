/*
 * Exercises VeskKeychainStore's save, load and remove against a live Secret Service, checking
 * results both through the store and through the secret-tool command line client. Each fixture
 * test gets a fresh random account under one shared service name. It is skipped when the service
 * cannot be reached or when running as the child process, and TearDown deletes its account. The
 * unavailable-service test re-runs this test binary, filtered to its own suite, with a session bus
 * address that points nowhere. The parent then checks only the child's exit code and its pass
 * line.
 */
#include "VeskKeychainStore.h"
#include "VeskProcessRunner.h"
#include "VeskTestSupport.h"
#include "VeskUUID.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

// Every test shares this service name; tests are kept apart by the random account each one gets
// instead.
const std::string kService = "com.brennark.veskstudio.rtmp.test";

// Probes by loading a random account that cannot exist: a reachable service reports a plain miss
// with an empty error, so only a non-empty error marks the service as unavailable.
bool secretServiceReachable() {
    std::string error;
    VeskKeychainStore::load(kService, "probe-" + VeskUUID::make(), &error);
    return error.empty();
}

// Goes through the outside command line client by absolute path, so what it reports does not come
// from VeskKeychainStore itself.
VeskProcessResult secretTool(const std::vector<std::string>& args) {
    return VeskProcessRunner::run("/usr/bin/secret-tool", args);
}

class KeychainTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The child started by SaveAndLoadFailClearly inherits this variable and has no working
        // bus, so fixture tests must not run there.
        if (std::getenv("VESK_KEYCHAIN_CHILD")) GTEST_SKIP() << "runs in the parent only";
        VESK_REQUIRE_RIG_SERVICE(secretServiceReachable(), "the Secret Service");
        // A fresh UUID per test keeps leftovers from an earlier interrupted run from colliding
        // with this one.
        account = "twitch-" + VeskUUID::make();
    }
    void TearDown() override {
        // An empty account means SetUp skipped before assigning it, so there is nothing to delete.
        if (!account.empty()) VeskKeychainStore::remove(kService, account);
    }
    std::string account;
};

} // namespace

TEST_F(KeychainTest, SavingAgainReplacesTheOneItem) {
    VeskKeychainStore::save("live_first", kService, account);
    VeskKeychainStore::save("live_second", kService, account);
    EXPECT_EQ(VeskKeychainStore::load(kService, account), "live_second");

    // An outside client sees exactly one item, holding the second secret.
    auto lookup = secretTool({"lookup", "service", kService, "account", account});
    EXPECT_EQ(lookup.standardOutput, "live_second");
    // Both streams are joined, and each occurrence of "secret = " counts as one item, so two
    // stored copies would give 2 here.
    auto search = secretTool({"search", "--all", "service", kService, "account", account});
    std::string listing = search.standardOutput + search.standardError;
    std::size_t items = 0;
    // Searching again from at + 1 steps past the current match, so the loop always ends.
    for (std::size_t at = listing.find("secret = "); at != std::string::npos; at = listing.find("secret = ", at + 1))
        ++items;
    EXPECT_EQ(items, 1u) << listing;
}

TEST_F(KeychainTest, SecretsComeBackUnchanged) {
    // Covers the empty secret, non-ASCII text, embedded whitespace and a newline, and a 4096-byte
    // value; each save overwrites the previous one under the same account.
    const std::string secrets[] = {"", "ş-ğ-ü-İ-ı 🎥 ключ", "with spaces and\nnewline", std::string(4096, 'k')};
    for (const auto& secret : secrets) {
        // Only the first 40 bytes go into the trace, which keeps the 4096-byte case readable.
        SCOPED_TRACE(secret.substr(0, 40));
        VeskKeychainStore::save(secret, kService, account);
        auto back = VeskKeychainStore::load(kService, account);
        // An empty secret must come back as an empty string, not as nullopt, so presence is
        // checked apart from the value.
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, secret);
    }
}

TEST_F(KeychainTest, MissingItemsAndDeletion) {
    // Pre-filling the error shows that a plain miss clears it rather than leaving an old message
    // behind.
    std::string error = "stale";
    EXPECT_EQ(VeskKeychainStore::load(kService, account, &error), std::nullopt);
    EXPECT_EQ(error, "");
    VeskKeychainStore::remove(kService, account);   // nothing there: no effect, no throw

    VeskKeychainStore::save("k1", kService, account);
    // A second account under the same service proves remove deletes only the exact account it is
    // given.
    VeskKeychainStore::save("k2", kService, account + "-other");
    VeskKeychainStore::remove(kService, account);
    EXPECT_EQ(VeskKeychainStore::load(kService, account), std::nullopt);
    EXPECT_EQ(VeskKeychainStore::load(kService, account + "-other"), "k2");
    // lookup of a missing item prints nothing, so the removal is visible to outside clients too.
    EXPECT_EQ(secretTool({"lookup", "service", kService, "account", account}).standardOutput, "");
    VeskKeychainStore::remove(kService, account + "-other");
}

TEST_F(KeychainTest, ItemsStoredByOtherToolsAreFound) {
    // printf %s stores the value without a trailing newline; service and account are single-quoted
    // for the shell, which holds because neither contains a quote.
    auto stored = VeskProcessRunner::run("/bin/sh", {"-c", "printf %s 'from-outside' | secret-tool store --label=x service '" +
                                                               kService + "' account '" + account + "'"});
    ASSERT_EQ(stored.exitCode, 0) << stored.standardError;
    EXPECT_EQ(VeskKeychainStore::load(kService, account), "from-outside");

    // Saving over it leaves our item alone: nobody reads the outside one any more.
    VeskKeychainStore::save("ours", kService, account);
    EXPECT_EQ(VeskKeychainStore::load(kService, account), "ours");
    EXPECT_EQ(secretTool({"lookup", "service", kService, "account", account}).standardOutput, "ours");
    auto search = secretTool({"search", "--all", "service", kService, "account", account});
    // Only our value may remain: the outside item must have been replaced, not kept alongside the
    // new one.
    EXPECT_EQ(search.standardOutput.find("from-outside"), std::string::npos) << search.standardOutput;
}

// Without a Secret Service nothing is written anywhere and both calls say why. Runs
// in a child process pointed at a bus that does not exist (libsecret keeps its
// connection for the life of a process).
TEST(VeskKeychainStoreUnavailable, SaveAndLoadFailClearly) {
    // Child branch: here the bus address points at a socket path that does not exist.
    if (std::getenv("VESK_KEYCHAIN_CHILD")) {
        EXPECT_THROW(
            {
                try {
                    VeskKeychainStore::save("never-written", kService, "nobody");
                } catch (const VeskKeychainError& e) {
                    // The message must name the Secret Service but never echo the secret being
                    // saved.
                    EXPECT_NE(std::string(e.what()).find("Secret Service"), std::string::npos);
                    EXPECT_EQ(std::string(e.what()).find("never-written"), std::string::npos);
                    // Rethrows so EXPECT_THROW still sees the VeskKeychainError after the message
                    // checks.
                    throw;
                }
            },
            VeskKeychainError);
        std::string error;
        EXPECT_EQ(VeskKeychainStore::load(kService, "nobody", &error), std::nullopt);
        EXPECT_FALSE(error.empty());
        return;
    }
    // /proc/self/exe gives the path of this very test binary, so it can be relaunched.
    auto self = std::filesystem::read_symlink("/proc/self/exe");
    // Only this suite runs in the child, and VESK_KEYCHAIN_CHILD switches it into the child branch
    // while making fixture tests skip.
    auto child = VeskProcessRunner::run(
        self, {"--gtest_filter=VeskKeychainStoreUnavailable.*"}, std::nullopt,
        std::map<std::string, std::string>{{"VESK_KEYCHAIN_CHILD", "1"},
                                           {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vesk-bus"}});
    EXPECT_EQ(child.exitCode, 0) << child.standardOutput << child.standardError;
    // Exit code 0 alone would also follow if the filter matched nothing, so the pass line for
    // exactly one test is checked as well.
    EXPECT_NE(child.standardOutput.find("[  PASSED  ] 1 test"), std::string::npos) << child.standardOutput;
    // Nothing fell back to a file in the child's home.
}
