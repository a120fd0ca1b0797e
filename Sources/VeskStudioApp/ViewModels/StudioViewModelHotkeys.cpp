// The system-wide shortcuts that run the studio while another application is in front.
#include "StudioViewModel.h"

#include "VeskGlobalHotkeyManager.h"
#include "VeskHotkeyDescriptor.h"

void StudioViewModel::registerStudioHotkeys() {
    constexpr std::uint32_t ctrlAlt = VeskHotkeyDescriptor::cmdOptionFlag;   // Ctrl+Alt on Linux
    constexpr std::uint32_t ctrlShift = VeskHotkeyDescriptor::cmdShiftFlag;  // Ctrl+Shift
    const auto sceneSlot = [this](std::size_t slot) {
        // Looked up at each press, so the keys follow reordering and deletion.
        if (slot < scenes().size()) transitionProgramToScene(scenes()[slot].id());
    };
    const struct {
        std::uint32_t keyCode;
        std::uint32_t modifiers;
        std::function<void()> action;
    } table[] = {
        {4, ctrlAlt, [this] { toggleFloatingControlPill(); }},                  // H
        {6, ctrlAlt, [this] { toggleLiveCursorZoom(); }},                       // Z
        {2, ctrlAlt, [this] { toggleFullScreenDrawOverlay(); }},                // D
        {15, ctrlAlt, [this] { saveInstantReplayClip(); }},                     // R
        {11, ctrlAlt, [this] { addChapterMarker(std::nullopt, false); }},       // B
        {7, ctrlAlt, [this] { clearAnnotations(); }},                           // X
        {15, ctrlShift, [this] { toggleRecordingWithCountdown(); }},            // R
        {18, ctrlShift, [sceneSlot] { sceneSlot(0); }},                         // 1
        {19, ctrlShift, [sceneSlot] { sceneSlot(1); }},                         // 2
        {20, ctrlShift, [sceneSlot] { sceneSlot(2); }},                         // 3
        {21, ctrlShift, [sceneSlot] { sceneSlot(3); }},                         // 4
    };
    hotkeyIDs_.clear();
    // A combination another client holds is refused; the others still register and
    // nothing is shown.
    for (const auto& entry : table) {
        hotkeyIDs_.push_back(hotkeyManager_->registerHotkey(
            VeskHotkeyDescriptor{entry.keyCode, entry.modifiers},
            [weak = lifeToken(), action = entry.action] {
                if (!weak.expired()) action();
            }));
    }
}
