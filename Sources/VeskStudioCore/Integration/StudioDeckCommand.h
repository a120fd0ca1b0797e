#pragma once

#include <optional>
#include <string>

// A command the phone remote sends to the studio. Four kinds carry a text: the scene
// or pad id, the chapter title (may be absent) and the alert kind.
class StudioDeckCommand {
public:
    enum class Kind {
        switchScene, addChapter, triggerSound, triggerAlert, toggleRecord, pauseRecord, saveReplay,
        toggleMicMute, toggleSystemMute, prompterToggle, prompterWpmUp, prompterWpmDown, clearAnnotations
    };

    static StudioDeckCommand switchScene(std::string id) { return {Kind::switchScene, std::move(id)}; }
    static StudioDeckCommand addChapter(std::optional<std::string> title) { return {Kind::addChapter, std::move(title)}; }
    static StudioDeckCommand triggerSound(std::string id) { return {Kind::triggerSound, std::move(id)}; }
    static StudioDeckCommand triggerAlert(std::string kind) { return {Kind::triggerAlert, std::move(kind)}; }
    // One of the nine kinds without a payload.
    static StudioDeckCommand plain(Kind kind) { return {kind, std::nullopt}; }

    Kind kind() const { return kind_; }
    // The id (switchScene, triggerSound), title (addChapter) or kind (triggerAlert).
    const std::optional<std::string>& payload() const { return payload_; }

    // "switch_scene", "add_chapter", ... as the phone sends it.
    const char* wireName() const;
    static std::optional<Kind> kindForWireName(const std::string& name);

    bool operator==(const StudioDeckCommand&) const = default;

private:
    StudioDeckCommand(Kind kind, std::optional<std::string> payload) : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    std::optional<std::string> payload_;
};
