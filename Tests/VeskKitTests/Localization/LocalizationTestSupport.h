/*
 * Gives each localization test a fixed language setup and undoes it afterwards. ScopedEnvironment
 * records each environment variable the first time a test changes it and restores that value when
 * it is destroyed. The LocalizationTest fixture uses it to clear the locale variables and to point
 * resources at a new temporary folder. It also clears the stored language, the custom pack, cached
 * catalogs and the shared pack folder, both before and after each test.
 */
#pragma once

#include "VeskDefaults.h"
#include "VeskLanguage.h"
#include "VeskLocalizationStore.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

// Sets environment variables for one test and puts the old values back after.
class ScopedEnvironment {
public:
    // Only the first change to a name saves the old value, so later changes within the same test
    // still restore the value from before the test.
    void set(const std::string& name, const std::optional<std::string>& value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
    // Runs when the fixture object is destroyed, after TearDown, so the environment is restored
    // last.
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// A clean language state per test: nothing stored, the system speaking `locale`,
// no overrides, no cached catalogs, and bundled resources in a private folder.
class LocalizationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With LANGUAGE, LC_ALL and LC_MESSAGES unset, LANG alone decides the system language, so
        // a test can switch it by setting LANG.
        env.set("LANGUAGE", std::nullopt);
        env.set("LC_ALL", std::nullopt);
        env.set("LC_MESSAGES", std::nullopt);
        env.set("LANG", "en_US.UTF-8");
        resources = VeskTest::makeTempDirectory("resources");
        env.set("VESKSTUDIO_RESOURCES", resources.string());
        VeskDefaults::shared().remove(VeskLanguage::defaultsKey);
        VeskLocalizationStore::shared().clearCustomPack();
        VeskLocalizationStore::shared().reloadCatalogs();
        // Packs written by an earlier test in the shared folder would otherwise be read by this
        // one.
        std::filesystem::remove_all(VeskLocalizationStore::sharedSuiteLocalizationsDirectory());
    }
    void TearDown() override {
        VeskDefaults::shared().remove(VeskLanguage::defaultsKey);
        VeskLocalizationStore::shared().clearCustomPack();
        VeskLocalizationStore::shared().reloadCatalogs();
        std::filesystem::remove_all(VeskLocalizationStore::sharedSuiteLocalizationsDirectory());
    }

    ScopedEnvironment env;
    std::filesystem::path resources;
};
