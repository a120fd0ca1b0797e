/*
 * Maps each command kind to the snake_case name the phone sends, and back. The reverse lookup
 * scans every kind in declaration order.
 */
#include "StudioDeckCommand.h"

const char* StudioDeckCommand::wireName() const {
    switch (kind_) {
    case Kind::switchScene: return "switch_scene";
    case Kind::addChapter: return "add_chapter";
    case Kind::triggerSound: return "trigger_sound";
    case Kind::triggerAlert: return "trigger_alert";
    case Kind::toggleRecord: return "toggle_record";
    case Kind::pauseRecord: return "pause_record";
    case Kind::saveReplay: return "save_replay";
    case Kind::toggleMicMute: return "toggle_mic_mute";
    case Kind::toggleSystemMute: return "toggle_system_mute";
    case Kind::prompterToggle: return "prompter_toggle";
    case Kind::prompterWpmUp: return "prompter_wpm_up";
    case Kind::prompterWpmDown: return "prompter_wpm_down";
    case Kind::clearAnnotations: return "clear_annotations";
    }
    // Only a value outside the enumerators reaches this line.
    return "";
}

std::optional<StudioDeckCommand::Kind> StudioDeckCommand::kindForWireName(const std::string& name) {
    // The scan assumes enumerators run from 0 without gaps and that clearAnnotations is last. A
    // kind declared after it would never be matched.
    for (int k = 0; k <= static_cast<int>(Kind::clearAnnotations); ++k) {
        const auto kind = static_cast<Kind>(k);
        if (name == StudioDeckCommand(kind, std::nullopt).wireName()) return kind;
    }
    return std::nullopt;
}
