/*
 * Cleans up and checks a user-typed ingest address, then picks either that address or the
 * platform's default as the one to publish to. The config is also read from and written to JSON.
 * resolvedIngestBaseURL calls trimmedCustomIngestURL first and isAcceptableIngestURL second, so
 * the check always sees the trimmed text. Trimming works on raw UTF-8 bytes, and the prefix
 * matcher is the single source for what counts as trimmable at either end.
 */
#include "StreamDestinationConfig.h"

#include <cctype>

namespace {

bool isTrimmable(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Unicode white space and line breaks that may be pasted around an address.
size_t trimmableUTF8Prefix(std::string_view s) {
    static constexpr std::string_view multiByte[] = {
        "\xC2\xA0",         // no-break space
        "\xC2\x85",         // next line
        "\xE2\x80\xA8",     // line separator
        "\xE2\x80\xA9",     // paragraph separator
        "\xE3\x80\x80",     // ideographic space
        "\xE2\x80\xAF",     // narrow no-break space
    };
    // One ASCII white-space byte is tested before the multi-byte table, so an ordinary space costs
    // one comparison.
    if (!s.empty() && isTrimmable(static_cast<unsigned char>(s[0]))) return 1;
    for (auto m : multiByte)
        if (s.substr(0, m.size()) == m) return m.size();
    // Any three-byte sequence E2 80 xx with xx from 0x80 to 0x8A counts as one trimmable
    // character.
    if (s.size() >= 3 && s.substr(0, 2) == "\xE2\x80" && static_cast<unsigned char>(s[2]) <= 0x8A &&
        static_cast<unsigned char>(s[2]) >= 0x80)
        return 3;   // en quad ... hair space
    return 0;
}

// A tail counts only when the prefix matcher consumes it whole. For text ending in C2 A0: n=1 sees
// lone A0 and gets 0, while n=2 gets 2, so two bytes go. A stray continuation byte is never cut in
// half.
size_t trimmableUTF8Suffix(std::string_view s) {
    for (size_t n = 1; n <= 3 && n <= s.size(); ++n)
        if (trimmableUTF8Prefix(s.substr(s.size() - n)) == n) return n;
    return 0;
}

} // namespace

// Both loops repeat until nothing matches, so mixed runs such as space, no-break space, newline
// all go. Empty text stops at once, since every matcher returns 0.
std::string StreamDestinationConfig::trimmedCustomIngestURL() const {
    std::string_view s = customIngestURL;
    while (size_t n = trimmableUTF8Prefix(s)) s.remove_prefix(n);
    while (size_t n = trimmableUTF8Suffix(s)) s.remove_suffix(n);
    return std::string(s);
}

bool StreamDestinationConfig::isAcceptableIngestURL(std::string_view url) {
    std::string lower;
    for (char c : url.substr(0, 8)) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    size_t schemeLength = 0;
    if (lower.rfind("rtmp://", 0) == 0) schemeLength = 7;
    else if (lower.rfind("rtmps://", 0) == 0) schemeLength = 8;
    else return false;
    // The whole address is scanned, scheme included. Bytes of 0x80 and above pass, so non-ASCII
    // UTF-8 hosts are not rejected here.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) return false;
    std::string_view rest = url.substr(schemeLength);
    const size_t hostEnd = rest.find('/');
    std::string_view authority = rest.substr(0, hostEnd);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    return !authority.empty() && authority[0] != ':';
}

std::optional<std::string> StreamDestinationConfig::resolvedIngestBaseURL() const {
    std::string trimmed = trimmedCustomIngestURL();
    // An empty or all-white-space address falls back to the default for every platform, custom
    // included.
    if (trimmed.empty()) return std::string(defaultIngestURL(platform));
    // Text that is present but unusable gives nullopt, never the default.
    if (!isAcceptableIngestURL(trimmed)) return std::nullopt;
    return trimmed;
}

StreamDestinationConfig StreamDestinationConfig::fromJSON(const VeskJSONValue& json) {
    using namespace VeskJSON;
    requireObject(json);
    return StreamDestinationConfig(require<StreamPlatformPreset>(json, "platform"),
                                   require<std::string>(json, "customIngestURL"),
                                   require<std::string>(json, "customFFmpegPath"));
}

VeskJSONValue StreamDestinationConfig::toJSON() const {
    using namespace VeskJSON;
    return {{"platform", encode(platform)},
            {"customIngestURL", customIngestURL},
            {"customFFmpegPath", customFFmpegPath}};
}
