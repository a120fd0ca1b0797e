/*
 * Decodes UTF-8 text into code points to count words between Unicode white space, then turns that
 * count and a reading pace into reading time, scroll speed and scroll progress. The voice gate is
 * the only state: an open flag and the silence gathered since the level last reached the
 * threshold, both carried from one call to the next until resetGate clears them.
 */
#include "TeleprompterPacingEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

bool isUnicodeWhiteSpace(std::uint32_t c) {
    // Tab, line feed, vertical tab, form feed and carriage return.
    if (c >= 0x09 && c <= 0x0D) return true;
    switch (c) {
    case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// Next code point of UTF-8 text; an invalid byte counts as one non-space character.
std::uint32_t nextCodePoint(std::string_view text, size_t& i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the sequence length: 0xxxxxxx one byte, 110xxxxx two,
    // 1110xxxx three, 11110xxx four; a continuation byte or 0xF8 and above gives 0.
    int length = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
        ++i;
        return 0xFFFD;
    }
    // Keeps the lead byte's payload bits: for length 2, 0x7F >> 2 = 0x1F keeps five bits; for 3,
    // 0x0F; for 4, 0x07.
    std::uint32_t c = length == 1 ? b0 : (b0 & (0x7F >> length));
    for (int k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            // Steps past the lead byte only, so the stray byte is decoded again on the next call.
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (b & 0x3F);
    }
    i += length;
    return c;
}

} // namespace

long TeleprompterPacingEngine::wordCount(std::string_view text) {
    long words = 0;
    bool inWord = false;
    for (size_t i = 0; i < text.size();) {
        if (isUnicodeWhiteSpace(nextCodePoint(text, i))) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words;
}

double TeleprompterPacingEngine::estimatedReadingSeconds(std::string_view text, double wordsPerMinute) {
    // The 40 wpm floor keeps a zero or negative pace from dividing by zero.
    return static_cast<double>(wordCount(text)) / std::max(wordsPerMinute, 40.0) * 60.0;
}

double TeleprompterPacingEngine::scrollVelocityPointsPerSecond(double wordsPerMinute, double fontSize,
                                                               double panelWidth) {
    const double wpm = std::clamp(wordsPerMinute, 50.0, 320.0);
    const double font = std::clamp(fontSize, 14.0, 56.0);
    const double usableWidth = std::max(panelWidth - 48.0, 240.0);
    const double lineHeight = font * 1.42;
    const double charactersPerLine = usableWidth / (font * 0.54);
    // Example: font 20, panel 600 gives usable 552, 552 / 10.8 ≈ 51.1 characters, ≈ 9.13 words and
    // line height 28.4; at 150 wpm that is 28.4 × 2.5 / 9.13 ≈ 7.78 points per second. Below 18
    // characters a line counts as a fixed 18 / 5.6 ≈ 3.2 words.
    const double wordsPerLine = charactersPerLine >= 18 ? std::max(charactersPerLine / 5.6, 3.0) : 18.0 / 5.6;
    return lineHeight * (wpm / 60.0) / wordsPerLine;
}

double TeleprompterPacingEngine::estimatedProgress(double scrollOffset, std::string_view text,
                                                   double wordsPerMinute, double fontSize, double panelWidth) {
    const double total = scrollVelocityPointsPerSecond(wordsPerMinute, fontSize, panelWidth) *
                         estimatedReadingSeconds(text, wordsPerMinute);
    // A total below 1 point, as for an empty script, is taken as 1.
    const double progress = scrollOffset / std::max(total, 1.0);
    if (!(progress > 0)) return 0;   // also NaN
    return std::min(progress, 1.0);
}

bool TeleprompterPacingEngine::evaluateVoiceGate(double rmsLevel, double threshold, double deltaTime) {
    const double t = std::clamp(threshold, 0.005, 0.5);
    if (rmsLevel >= t) {
        isVoiceGateOpen_ = true;
        silenceHoldSeconds_ = 0;
        return true;
    }
    if (!isVoiceGateOpen_) return false;
    // A negative step adds nothing to the held silence.
    silenceHoldSeconds_ += std::max(deltaTime, 0.0);
    if (silenceHoldSeconds_ >= releaseHoldDuration) {
        isVoiceGateOpen_ = false;
        return false;
    }
    return true;
}

void TeleprompterPacingEngine::resetGate() {
    isVoiceGateOpen_ = false;
    silenceHoldSeconds_ = 0;
}
