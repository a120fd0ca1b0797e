#pragma once

#include <cstdint>
#include <string>

// Cache-key pieces of the overlay renderer (internal). Free texts are escaped, so a
// separator inside a text can never make two different overlays share a key:
// ("a|b", "c") and ("a", "b|c") give "a\|b|c" and "a|b\|c".
namespace StudioOverlayKeys {

inline void appendEscaped(std::string& key, const std::string& text) {
    for (char c : text) {
        if (c == '\\' || c == '|' || c == ',' || c == ':') key.push_back('\\');
        key.push_back(c);
    }
}

inline std::string escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 4);
    appendEscaped(out, text);
    return out;
}

inline std::string size(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

} // namespace StudioOverlayKeys
