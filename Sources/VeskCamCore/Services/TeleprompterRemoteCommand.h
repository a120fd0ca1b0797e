#pragma once

#include <cstdint>
#include <string>

// A command for the teleprompter. It travels as its wire name in the "command"
// member of a request body, with the delta or script id in members of their own.
class TeleprompterRemoteCommand {
public:
    enum class Kind { wpmUp, wpmDown, fontUp, fontDown, selectScript, play, pause, toggle, reset };

    static TeleprompterRemoteCommand wpmUp(std::int64_t delta) { return {Kind::wpmUp, delta, {}}; }
    static TeleprompterRemoteCommand wpmDown(std::int64_t delta) { return {Kind::wpmDown, delta, {}}; }
    static TeleprompterRemoteCommand fontUp(std::int64_t delta) { return {Kind::fontUp, delta, {}}; }
    static TeleprompterRemoteCommand fontDown(std::int64_t delta) { return {Kind::fontDown, delta, {}}; }
    static TeleprompterRemoteCommand selectScript(std::string id) { return {Kind::selectScript, 0, std::move(id)}; }
    static TeleprompterRemoteCommand play() { return {Kind::play, 0, {}}; }
    static TeleprompterRemoteCommand pause() { return {Kind::pause, 0, {}}; }
    static TeleprompterRemoteCommand toggle() { return {Kind::toggle, 0, {}}; }
    static TeleprompterRemoteCommand reset() { return {Kind::reset, 0, {}}; }

    Kind kind() const { return kind_; }
    // The step of the four pace and size commands; 0 for the others.
    std::int64_t delta() const { return delta_; }
    // The script of selectScript; empty for the others.
    const std::string& scriptId() const { return scriptId_; }

    // "wpm_up", "wpm_down", "font_up", "font_down", "select_script", "play", "pause",
    // "toggle", "reset" (the carried value plays no part).
    const char* wireName() const;

    bool operator==(const TeleprompterRemoteCommand&) const = default;

private:
    TeleprompterRemoteCommand(Kind kind, std::int64_t delta, std::string scriptId)
        : kind_(kind), delta_(delta), scriptId_(std::move(scriptId)) {}

    Kind kind_;
    std::int64_t delta_;
    std::string scriptId_;
};
