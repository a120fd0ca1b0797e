#pragma once

#include "TeleprompterScript.h"
#include "VeskCamBridgeStatus.h"
#include "VeskLanguage.h"

#include <optional>
#include <string>
#include <vector>

// What the companion camera sheet shows: the status chips, the shared lower third,
// and the teleprompter card's pace, commands and script rows.
namespace CompanionSheetPresenter {

std::string title(VeskLanguage language);
std::string subtitle(VeskLanguage language);

struct StatusChip {
    std::string title;   // shown as written
    bool ok = false;     // success dot, else warning
    std::string text;
    friend bool operator==(const StatusChip&, const StatusChip&) = default;
};
// Application, store and remote, in that order.
std::vector<StatusChip> statusChips(const VeskCamBridgeStatus& status, VeskLanguage language);

struct Texts {
    std::string statusTitle;
    std::string check;
    std::string autoSync;
    std::string pull;
    std::string push;
    std::string open;
    std::string lowerThirdTitle;
    std::string namePlaceholder;
    std::string rolePlaceholder;
    std::string prompterTitle;
    std::string playPause;
    std::string rewind;
};
Texts texts(VeskLanguage language);

// The pace readout: the words per minute toward zero, then " WPM"; "— WPM" for a
// pace with no whole-number form.
std::string paceText(double wordsPerMinute);

struct NotchButton {
    std::string title;
    bool active = false;
    friend bool operator==(const NotchButton&, const NotchButton&) = default;
};
NotchButton notchButton(bool isVisible, VeskLanguage language);

struct ScriptRow {
    std::string id;
    std::string title;
    std::string preview;     // the body with line breaks as spaces
    std::string wordCount;   // "212 w"
    bool selected = false;
    friend bool operator==(const ScriptRow&, const ScriptRow&) = default;
};
std::vector<ScriptRow> scriptRows(const std::vector<TeleprompterScript>& scripts,
                                  const std::optional<std::string>& selectedID);

// The identifier a script is selected by on the remote (upper-case canonical text).
std::string remoteScriptID(const std::string& id);

} // namespace CompanionSheetPresenter
