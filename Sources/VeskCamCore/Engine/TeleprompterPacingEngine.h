#pragma once

#include <string_view>

// The teleprompter's arithmetic: words in a script, reading time, the scroll speed
// that keeps up with a reading pace, progress from a scroll offset, and a voice gate
// that stays open through short pauses. A plain value; the counting and speed
// functions are pure.
class TeleprompterPacingEngine {
public:
    TeleprompterPacingEngine() = default;

    // Words separated by any Unicode white space or line break; runs never make
    // empty words.
    static long wordCount(std::string_view text);

    // wordCount / max(wordsPerMinute, 40) * 60.
    static double estimatedReadingSeconds(std::string_view text, double wordsPerMinute);

    // Points per second for a reader at `wordsPerMinute` (clamped to 50...320) with
    // text of `fontSize` (14...56) in a panel `panelWidth` points wide.
    static double scrollVelocityPointsPerSecond(double wordsPerMinute, double fontSize, double panelWidth);

    // How far through the script a scroll offset is, 0...1.
    static double estimatedProgress(double scrollOffset, std::string_view text, double wordsPerMinute,
                                    double fontSize, double panelWidth);

    // One step of the gate with the latest level and the seconds since the previous
    // step; returns whether the gate is open afterwards.
    bool evaluateVoiceGate(double rmsLevel, double threshold, double deltaTime);
    void resetGate();

    bool isVoiceGateOpen() const { return isVoiceGateOpen_; }

    static constexpr double releaseHoldDuration = 0.55;

private:
    bool isVoiceGateOpen_ = false;
    double silenceHoldSeconds_ = 0;
};
