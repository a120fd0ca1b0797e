/*
 * Describes each interface language from one static table, turns locale tags and environment
 * variables into languages, and keeps the stored preference. Tags go through match(), which
 * resolve(), systemResolved(), current() and fromJSON() all build on. current() reads VeskDefaults
 * afresh on every call. setCurrent() and setFollowSystem() write the preference, preload the pack
 * through VeskLocalizationStore and post veskLanguageDidChange. One process-wide guard counter
 * lets applyFollowSystem() stop setCurrent() from overwriting the stored "system" while its action
 * runs.
 */
#include "VeskLanguage.h"

#include "VeskDefaults.h"
#include "VeskLocalizationStore.h"
#include "VeskNotificationCenter.h"
#include "VeskTextUtilities.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>
#include <mutex>
#include <utility>

namespace {

// One table row: the code used for storage and JSON, both display names, text direction and the
// compact button label.
struct LanguageInfo {
    std::string_view code;
    std::string_view nativeName;
    std::string_view englishName;
    bool rtl;
    std::string_view shortCode;
};

// Rows must stay in the same order as VeskLanguage::Value, because info() indexes this array by
// the enum's numeric value; inserting a language means inserting in both places at the same
// position.
constexpr std::array<LanguageInfo, VeskLanguage::caseCount> infos{{
    {"ar", "العربية", "Arabic", true, "AR"},
    {"az", "Azərbaycanca", "Azerbaijani", false, "AZ"},
    {"bg", "Български", "Bulgarian", false, "BG"},
    {"ca", "Català", "Catalan", false, "CA"},
    {"cs", "Čeština", "Czech", false, "CS"},
    {"da", "Dansk", "Danish", false, "DA"},
    {"de", "Deutsch", "German", false, "DE"},
    {"el", "Ελληνικά", "Greek", false, "EL"},
    {"en", "English", "English", false, "EN"},
    {"es", "Español", "Spanish", false, "ES"},
    {"fa", "فارسی", "Persian", true, "FA"},
    {"fi", "Suomi", "Finnish", false, "FI"},
    {"fr", "Français", "French", false, "FR"},
    {"he", "עברית", "Hebrew", true, "HE"},
    {"hi", "हिन्दी", "Hindi", false, "HI"},
    {"hr", "Hrvatski", "Croatian", false, "HR"},
    {"hu", "Magyar", "Hungarian", false, "HU"},
    {"id", "Bahasa Indonesia", "Indonesian", false, "ID"},
    {"it", "Italiano", "Italian", false, "IT"},
    {"ja", "日本語", "Japanese", false, "JA"},
    {"ko", "한국어", "Korean", false, "KO"},
    {"ms", "Bahasa Melayu", "Malay", false, "MS"},
    {"nb", "Norsk Bokmål", "Norwegian Bokmål", false, "NB"},
    {"nl", "Nederlands", "Dutch", false, "NL"},
    {"pl", "Polski", "Polish", false, "PL"},
    {"pt-BR", "Português (Brasil)", "Portuguese (Brazil)", false, "PT"},
    {"pt-PT", "Português (Portugal)", "Portuguese (Portugal)", false, "PT-PT"},
    {"ro", "Română", "Romanian", false, "RO"},
    {"ru", "Русский", "Russian", false, "RU"},
    {"sk", "Slovenčina", "Slovak", false, "SK"},
    {"sv", "Svenska", "Swedish", false, "SV"},
    {"th", "ไทย", "Thai", false, "TH"},
    {"tr", "Türkçe", "Turkish", false, "TR"},
    {"uk", "Українська", "Ukrainian", false, "UK"},
    {"vi", "Tiếng Việt", "Vietnamese", false, "VI"},
    {"zh-Hans", "简体中文", "Chinese (Simplified)", false, "ZH"},
    {"zh-Hant", "繁體中文", "Chinese (Traditional)", false, "ZH-TW"},
}};

// Expands the index pack 0…N-1 into one VeskLanguage per enum value, in declaration order.
template <std::size_t... I>
constexpr std::array<VeskLanguage, sizeof...(I)> makeCases(std::index_sequence<I...>) {
    return {VeskLanguage(VeskLanguage::Value(I))...};
}

const LanguageInfo& info(VeskLanguage language) { return infos[language.index()]; }

// Lets the choice to follow the system survive a handler that immediately stores
// the resolved language.
struct PersistenceGuard {
    std::mutex lock;
    // Number of applyFollowSystem() calls currently running their action; while above zero,
    // setCurrent() skips the defaults write.
    long suppressDepth = 0;
};

// Function-local static, so the mutex exists before the first caller uses it regardless of static
// initialisation order.
PersistenceGuard& persistenceGuard() {
    static PersistenceGuard guard;
    return guard;
}

// substr clamps at the end, so a string shorter than the prefix compares unequal instead of
// throwing.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

void notifyChange(VeskLanguage language) {
    VeskNotificationCenter::shared().post(veskLanguageDidChange,
                                          nlohmann::json{{"language", std::string(language.rawValue())}});
}

} // namespace

std::string_view VeskLanguage::rawValue() const { return info(*this).code; }
std::string_view VeskLanguage::nativeName() const { return info(*this).nativeName; }
std::string_view VeskLanguage::englishName() const { return info(*this).englishName; }
bool VeskLanguage::isRTL() const { return info(*this).rtl; }
std::string_view VeskLanguage::shortCode() const { return info(*this).shortCode; }
std::string VeskLanguage::locale() const { return std::string(rawValue()); }

// Example: "Chinese (Simplified)" has " (" at 7, becoming "Chinese" + ", " + the 10 characters
// "Simplified", so the result is "简体中文 (Chinese, Simplified)"; English returns just "English".
std::string VeskLanguage::displayName() const {
    const auto& i = info(*this);
    if (VeskTextUtilities::equalsIgnoringASCIICase(i.nativeName, i.englishName)) return std::string(i.nativeName);
    // Brackets never nest: "Chinese (Simplified)" reads "Chinese, Simplified" inside them.
    std::string english(i.englishName);
    if (const auto open = english.find(" ("); open != std::string::npos && english.back() == ')')
        english = english.substr(0, open) + ", " + english.substr(open + 2, english.size() - open - 3);
    std::string out;
    // The extra 3 bytes are " (" and ")".
    out.reserve(i.nativeName.size() + english.size() + 3);
    out.append(i.nativeName).append(" (").append(english).append(")");
    return out;
}

std::optional<VeskLanguage> VeskLanguage::fallbackParent() const {
    switch (value_) {
    case ptPT: return VeskLanguage(ptBR);
    case zhHant: return VeskLanguage(zhHans);
    default: return std::nullopt;
    }
}

// Linear scan over 37 rows; unlike match() it neither trims nor folds case, so "pt_PT" or "DE"
// give none.
std::optional<VeskLanguage> VeskLanguage::fromRawValue(std::string_view code) {
    for (std::size_t i = 0; i < caseCount; ++i)
        if (infos[i].code == code) return VeskLanguage(Value(i));
    return std::nullopt;
}

const std::array<VeskLanguage, VeskLanguage::caseCount>& VeskLanguage::allCases() {
    // Built once on first call and shared afterwards.
    static const auto cases = makeCases(std::make_index_sequence<caseCount>());
    return cases;
}

const std::array<VeskLanguage, VeskLanguage::caseCount>& VeskLanguage::sortedCases() {
    static const auto cases = [] {
        auto out = allCases();
        // English names are Latin script; the only non-ASCII letter (å in Bokmål)
        // sits past the point where it could change the order.
        std::stable_sort(out.begin(), out.end(), [](VeskLanguage a, VeskLanguage b) {
            return VeskTextUtilities::lessIgnoringASCIICase(a.englishName(), b.englishName());
        });
        return out;
    }();
    return cases;
}

// Examples: "de_AT" becomes "de-at" and falls through to the base "de"; "zh_Hant_TW" hits the
// "hant" mark and gives zhHant; " pt " trims to "pt" and gives ptBR; "nn-NO" gives nb.
std::optional<VeskLanguage> VeskLanguage::match(std::string_view tag) {
    // Lower-cased, with "_" as "-"; on the stack for any tag of sensible length,
    // because veskText asks for the current language on every call.
    const std::string_view trimmed = VeskTextUtilities::trimmed(tag);
    if (trimmed.empty()) return std::nullopt;
    char small[64];
    std::string large;
    char* buffer = small;
    // Only tags over 64 bytes use the heap; a 64-byte tag still fits the stack buffer exactly.
    if (trimmed.size() > sizeof small) {
        large.resize(trimmed.size());
        buffer = large.data();
    }
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        const char c = trimmed[i];
        // Folds only ASCII letters; non-ASCII bytes pass through unchanged and will not match any
        // code.
        buffer[i] = c == '_' ? '-' : (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    const std::string_view s(buffer, trimmed.size());

    // The exact pass comes first, so full codes such as "pt-pt" or "zh-hans" win before the prefix
    // rules below.
    for (std::size_t i = 0; i < caseCount; ++i)
        if (VeskTextUtilities::equalsIgnoringASCIICase(infos[i].code, s)) return VeskLanguage(Value(i));

    if (s == "zh" || startsWith(s, "zh-")) {
        for (std::string_view mark : {"hant", "-tw", "-hk", "-mo"})
            if (s.find(mark) != std::string_view::npos) return VeskLanguage(zhHant);
        return VeskLanguage(zhHans);
    }
    if (s == "pt" || startsWith(s, "pt-")) return VeskLanguage(startsWith(s, "pt-pt") ? ptPT : ptBR);
    // The size and dash check keeps longer tags that merely start with these letters (for example
    // "nol") from counting as Norwegian.
    for (std::string_view norwegian : {"no", "nb", "nn"})
        if (startsWith(s, norwegian) && (s.size() == 2 || s[2] == '-')) return VeskLanguage(nb);

    // Skips leading dashes and cuts at the next one, so "-fr-CA" gives "fr"; an all-dash tag stays
    // as it is and matches nothing.
    std::string_view base = s;
    if (const auto first = s.find_first_not_of('-'); first != std::string_view::npos) {
        base = s.substr(first);
        base = base.substr(0, base.find('-'));
    }
    // Older codes for Hebrew and Indonesian.
    if (base == "iw") return VeskLanguage(he);
    if (base == "in") return VeskLanguage(id);
    for (std::size_t i = 0; i < caseCount; ++i)
        if (VeskTextUtilities::equalsIgnoringASCIICase(infos[i].code, base)) return VeskLanguage(Value(i));
    return std::nullopt;
}

// An empty list, or one where no tag matches, gives English.
VeskLanguage VeskLanguage::resolve(const std::vector<std::string>& tags) {
    for (const auto& tag : tags)
        if (auto language = match(tag)) return *language;
    return VeskLanguage(en);
}

namespace {

// Calls `visit` with each system language entry (codeset and modifier removed,
// C and POSIX left out) until it returns true. One pass over the environment
// finds all four variables, with getenv's rule that the first definition counts.
template <class Visit>
bool forEachSystemLanguageEntry(Visit visit) {
    std::string_view language, lcAll, lcMessages, lang;
    bool haveLanguage = false, haveLcAll = false, haveLcMessages = false, haveLang = false;
    // Compares only the name, so long unrelated variables (LS_COLORS) cost nothing.
    auto take = [](const char* entry, std::string_view prefix, std::string_view& value, bool& have) {
        if (have) return;
        for (std::size_t i = 0; i < prefix.size(); ++i)
            if (entry[i] != prefix[i]) return;   // also stops at the terminating NUL
        value = std::string_view(entry + prefix.size());
        have = true;
    };
    // environ may be null in a stripped environment; the loop then finds nothing.
    for (char** e = environ; e && *e; ++e) {
        const char* entry = *e;
        if (entry[0] != 'L') continue;
        take(entry, "LANGUAGE=", language, haveLanguage);
        take(entry, "LC_ALL=", lcAll, haveLcAll);
        take(entry, "LC_MESSAGES=", lcMessages, haveLcMessages);
        take(entry, "LANG=", lang, haveLang);
    }
    auto offer = [&](std::string_view entry) {
        // "tr_TR.UTF-8" becomes "tr_TR", and "C.UTF-8" becomes "C", which is then skipped.
        entry = entry.substr(0, entry.find_first_of(".@"));
        if (entry.empty() || entry == "C" || entry == "POSIX") return false;
        return visit(entry);
    };
    // LANGUAGE is a colon-separated list; empty segments such as in "de::fr" are skipped by
    // offer().
    for (std::string_view rest = language; !rest.empty();) {
        const auto colon = rest.find(':');
        if (offer(rest.substr(0, colon))) return true;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    // Only the first non-empty of LC_ALL, LC_MESSAGES and LANG is offered; if it is C or POSIX,
    // the later ones are not consulted.
    for (std::string_view value : {lcAll, lcMessages, lang})
        if (!value.empty()) return offer(value);
    return false;
}

} // namespace

std::vector<std::string> VeskLanguage::systemPreferredLanguages() {
    std::vector<std::string> out;
    // Returning false keeps the walk going, so every entry is collected.
    forEachSystemLanguageEntry([&](std::string_view entry) {
        std::string tag(entry);
        std::replace(tag.begin(), tag.end(), '_', '-');
        out.push_back(std::move(tag));
        return false;
    });
    return out;
}

VeskLanguage VeskLanguage::systemResolved() {
    std::optional<VeskLanguage> found;
    // Stops at the first entry match() accepts; English when none does.
    forEachSystemLanguageEntry([&](std::string_view entry) {
        found = match(entry);
        return found.has_value();
    });
    return found.value_or(VeskLanguage(en));
}

std::string VeskLanguage::storedPreferenceCode() {
    const auto stored = VeskDefaults::shared().string(defaultsKey);
    // An absent or blank stored value counts as following the system.
    if (!stored) return systemPreferenceCode;
    const auto trimmed = VeskTextUtilities::trimmed(*stored);
    return trimmed.empty() ? std::string(systemPreferenceCode) : std::string(trimmed);
}

bool VeskLanguage::isFollowingSystem() {
    return VeskTextUtilities::equalsIgnoringASCIICase(storedPreferenceCode(), systemPreferenceCode);
}

// A stored value that match() cannot read also falls back to the system language rather than
// English directly.
VeskLanguage VeskLanguage::current() {
    const std::string stored = storedPreferenceCode();
    if (VeskTextUtilities::equalsIgnoringASCIICase(stored, systemPreferenceCode)) return systemResolved();
    if (auto language = match(stored)) return *language;
    return systemResolved();
}

void VeskLanguage::setCurrent(VeskLanguage language) {
    // The depth is copied under the lock and the lock released before calling into defaults, the
    // store and observers, so none of them runs while it is held.
    long depth = 0;
    {
        auto& guard = persistenceGuard();
        std::lock_guard lock(guard.lock);
        depth = guard.suppressDepth;
    }
    // Preloading and notification still happen when the write is suppressed.
    if (depth < 1) VeskDefaults::shared().set(defaultsKey, std::string(language.rawValue()));
    VeskLocalizationStore::shared().preloadIfNeeded(language);
    notifyChange(language);
}

void VeskLanguage::setFollowSystem() {
    VeskDefaults::shared().set(defaultsKey, systemPreferenceCode);
    const VeskLanguage resolved = systemResolved();
    VeskLocalizationStore::shared().preloadIfNeeded(resolved);
    notifyChange(resolved);
}

// Writes "system" and notifies before raising the depth, so only setCurrent() calls made while
// `action` runs are suppressed. The counter is process-wide, so setCurrent() calls from other
// threads during that time are suppressed too.
void VeskLanguage::applyFollowSystem(const std::function<void()>& action) {
    setFollowSystem();
    auto& guard = persistenceGuard();
    {
        std::lock_guard lock(guard.lock);
        ++guard.suppressDepth;
    }
    // Lowered even when the action throws, so one failure cannot pin the guard.
    struct Lower {
        PersistenceGuard& guard;
        ~Lower() {
            std::lock_guard lock(guard.lock);
            // Clamped so the counter can never go negative.
            guard.suppressDepth = std::max(0L, guard.suppressDepth - 1);
        }
    } lower{guard};
    if (action) action();
}

nlohmann::json VeskLanguage::toJSON() const { return std::string(rawValue()); }

VeskLanguage VeskLanguage::fromJSON(const nlohmann::json& json) {
    // Non-string JSON is treated as empty, which resolves to the system language.
    const std::string raw = json.is_string() ? json.get<std::string>() : std::string();
    const auto trimmed = VeskTextUtilities::trimmed(raw);
    if (trimmed.empty() || VeskTextUtilities::equalsIgnoringASCIICase(trimmed, systemPreferenceCode))
        return systemResolved();
    // The exact code is tried before match(), so stored codes round-trip without tag parsing.
    if (auto exact = fromRawValue(trimmed)) return *exact;
    if (auto matched = match(trimmed)) return *matched;
    return systemResolved();
}

VeskLanguageSelection VeskLanguageSelection::current() {
    if (VeskLanguage::isFollowingSystem()) return system();
    return explicitLanguage(VeskLanguage::current());
}

// A `system` selection resolves from the environment on each call, not from the stored preference.
VeskLanguage VeskLanguageSelection::resolvedLanguage() const {
    return language_ ? *language_ : VeskLanguage::systemResolved();
}
