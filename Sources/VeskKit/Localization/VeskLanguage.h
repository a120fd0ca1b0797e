#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Posted on VeskNotificationCenter::shared() after every language change, on the
// thread that made it; userInfo is {"language": "<code>"} with the language now in
// force. Observers that touch widgets must hop to the main thread themselves.
inline constexpr const char* veskLanguageDidChange = "com.brennark.languageDidChange";

// One of the 37 interface languages. A value type: compare with ==, switch over
// it, use it as a map key; `VeskLanguage::de` names a case.
class VeskLanguage {
public:
    enum Value : std::uint8_t {
        ar, az, bg, ca, cs, da, de, el, en, es, fa, fi, fr, he, hi, hr, hu, id, it,
        ja, ko, ms, nb, nl, pl, ptBR, ptPT, ro, ru, sk, sv, th, tr, uk, vi, zhHans, zhHant
    };
    static constexpr std::size_t caseCount = 37;

    constexpr VeskLanguage(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // The language code ("de", "pt-BR", "zh-Hant"); `identifier` is the same (the
    // name `id` belongs to Indonesian).
    std::string_view rawValue() const;
    std::string_view identifier() const { return rawValue(); }
    std::string_view nativeName() const;
    std::string_view englishName() const;
    // "Deutsch (German)"; the native name alone when both names agree (English).
    std::string displayName() const;
    bool isRTL() const;
    // The label of the compact language button: "DE", "PT", "PT-PT", "ZH", "ZH-TW".
    std::string_view shortCode() const;
    // A locale identifier for the platform's locale types (the code itself).
    std::string locale() const;
    // pt-PT falls back to pt-BR, zh-Hant to zh-Hans; no other language has one.
    std::optional<VeskLanguage> fallbackParent() const;
    std::size_t index() const { return value_; }

    static constexpr const char* defaultsKey = "com.brennark.preferredLanguage";
    static constexpr const char* systemPreferenceCode = "system";
    static constexpr const char* didChangeNotification = veskLanguageDidChange;

    // Exactly one of the 37 codes, case-sensitive.
    static std::optional<VeskLanguage> fromRawValue(std::string_view code);
    static const std::array<VeskLanguage, caseCount>& allCases();
    // Ordered by English name, case-insensitively; every language list uses this order.
    static const std::array<VeskLanguage, caseCount>& sortedCases();

    // Maps a locale tag ("de_AT", "zh-Hant-TW", "iw", " pt ") to a language, or none.
    static std::optional<VeskLanguage> match(std::string_view tag);
    // The first tag that matches, in list order; English when none does.
    static VeskLanguage resolve(const std::vector<std::string>& tags);

    // The user's preferred interface languages from the environment: the LANGUAGE
    // list, then the messages locale (LC_ALL, else LC_MESSAGES, else LANG), each
    // without codeset or modifier, as tags ("tr_TR.UTF-8" gives "tr-TR"); C and
    // POSIX are left out.
    static std::vector<std::string> systemPreferredLanguages();
    static VeskLanguage systemResolved();

    // The stored preference, trimmed; "system" when nothing usable is stored.
    static std::string storedPreferenceCode();
    static bool isFollowingSystem();
    // The language in force now, read afresh on every call.
    static VeskLanguage current();

    // Stores the explicit choice (unless inside applyFollowSystem), preloads its
    // pack and posts veskLanguageDidChange.
    static void setCurrent(VeskLanguage language);
    // Stores "system", preloads the resolved system language and posts the change.
    static void setFollowSystem();
    // setFollowSystem(), then runs `action` while setCurrent() leaves the stored
    // "system" in place (it still preloads and notifies).
    static void applyFollowSystem(const std::function<void()>& action);

    // JSON: the code string. Reading never fails: "system", empty, non-string or
    // unknown values give the system language; tags such as "pt_PT" are matched.
    nlohmann::json toJSON() const;
    static VeskLanguage fromJSON(const nlohmann::json& json);

private:
    Value value_;
};

// For pickers: follow the system, or one explicit language.
class VeskLanguageSelection {
public:
    static VeskLanguageSelection system() { return VeskLanguageSelection(std::nullopt); }
    static VeskLanguageSelection explicitLanguage(VeskLanguage language) { return VeskLanguageSelection(language); }

    bool isSystem() const { return !language_.has_value(); }
    // The explicit language, or none for `system`.
    std::optional<VeskLanguage> explicitValue() const { return language_; }

    // `system` while the stored preference follows the system, else the current language.
    static VeskLanguageSelection current();
    VeskLanguage resolvedLanguage() const;

    friend bool operator==(const VeskLanguageSelection& a, const VeskLanguageSelection& b) {
        if (!a.language_ || !b.language_) return !a.language_ && !b.language_;
        return *a.language_ == *b.language_;
    }

private:
    explicit VeskLanguageSelection(std::optional<VeskLanguage> language) : language_(language) {}
    std::optional<VeskLanguage> language_;
};

template <>
struct std::hash<VeskLanguage> {
    std::size_t operator()(VeskLanguage language) const noexcept { return language.index(); }
};

template <>
struct std::hash<VeskLanguageSelection> {
    std::size_t operator()(const VeskLanguageSelection& s) const noexcept {
        return s.isSystem() ? VeskLanguage::caseCount : s.explicitValue()->index();
    }
};
