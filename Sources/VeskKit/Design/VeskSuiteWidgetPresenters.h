#pragma once

#include "VeskKillLiveStatus.h"
#include "VeskLanguage.h"
#include "VeskRAMLiveStatus.h"
#include "VeskSuiteApp.h"
#include "VeskSuiteCommandKind.h"
#include "VeskVirtualMemorySummary.h"

#include <QColor>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What the suite widgets show, computed from their inputs without any widget: the
// quick-actions strip, the offload progress banner, the virtual-memory header pill and
// gauge card. Texts are resolved in the given language.

// Installed and running checks of the sibling applications, cached until the event
// loop turns: a redraw asks for each at most once, however many widgets read them.
namespace VeskSuiteAppStateCache {
bool isInstalled(VeskSuiteApp app);
bool isRunning(VeskSuiteApp app);
// Forgets the cached answers (the next read asks again).
void invalidate();
} // namespace VeskSuiteAppStateCache

// A command sent by a widget button and the texts it reports.
struct VeskSuiteAction {
    VeskSuiteCommandKind kind = VeskSuiteCommandKind::ramSmartOffload;
    VeskSuiteApp target = VeskSuiteApp::veskRAM;
    bool bringToFront = false;
    std::string successText;   // empty: nothing is reported
};

// The text a widget reports after a command could not be delivered: "… is not
// installed" only when the target really is not installed; otherwise that sending
// failed.
std::string veskSuiteSendFailureText(VeskSuiteApp target, bool installed, VeskLanguage language);

// Sends through the shared command bus from `source`; returns the text to report
// (success or failure).
std::string veskSendSuiteAction(const VeskSuiteAction& action, VeskSuiteApp source, VeskLanguage language,
                                bool* delivered = nullptr);

// MARK: - Quick-actions strip

struct VeskSuiteChipModel {
    std::string id;          // "smartOffload", "thaw", ...
    std::string title;
    std::string symbol;
    QColor tint;
    bool emphasized = false;
    std::string helpText;
    VeskSuiteAction action;
};

struct VeskSuiteStripModel {
    bool isVisible = false;              // some sibling other than the host is installed
    bool compact = false;
    std::string caption;                 // "Suite Actions"; empty in compact form
    std::vector<VeskSuiteChipModel> chips;
};

VeskSuiteStripModel veskPresentSuiteStrip(VeskSuiteApp currentApp, const std::optional<VeskVirtualMemorySummary>& vm,
                                          const std::optional<VeskKillLiveStatus>& kill, VeskLanguage language,
                                          bool compact,
                                          const std::function<bool(VeskSuiteApp)>& isInstalled =
                                              VeskSuiteAppStateCache::isInstalled);

// MARK: - Offload progress banner

enum class VeskStepState { pending, current, done };

struct VeskOffloadStepPill {
    std::string title;
    VeskStepState state = VeskStepState::pending;
    bool alsoCurrent = false;   // done and current at once
    std::string symbol;
    QColor color;
    double backgroundOpacity = 0.06;
};

struct VeskOffloadBannerModel {
    QColor accent;
    bool showsSpinner = false;           // running; else the seal
    std::string badge;                   // "STEP 2/4" / "DONE"
    std::string phaseTitle;
    std::optional<std::string> byteText; // "1.50 GB / 4.00 GB" while running with a target
    std::string percentText;             // "42%", "150%"; a dash for a value that is not finite
    double fillFraction = 0;             // 0...1, what the bar draws (NaN draws empty)
    enum class Button { none, cancel, dismiss } button = Button::none;
    std::string cancelTitle;
    std::string dismissHelp;
    std::optional<std::string> detail;
    int detailMaxLines = 1;
    bool showsStepGrid = true;
    std::array<VeskOffloadStepPill, 4> steps;
};

VeskOffloadBannerModel veskPresentOffloadBanner(const VeskRAMOffloadLiveProgress& progress, VeskLanguage language,
                                                bool compact, bool hasCancel, bool hasDismiss);
// The filled width of a bar: at least `minimum` px when the fraction is above 0,
// never wider than the track; a fraction that is not a number fills nothing.
double veskProgressFillWidth(double fraction, double trackWidth, double minimum);

// MARK: - Header pill

struct VeskVirtualMemoryPillModel {
    QColor tint;
    std::string symbol;
    std::string title;
    std::string toolTip;
};

VeskVirtualMemoryPillModel veskPresentVirtualMemoryPill(const VeskVirtualMemorySummary& summary,
                                                         VeskLanguage language);

// MARK: - Gauge card

struct VeskGaugeBarModel {
    std::string title;
    std::string valueText;
    double fraction = 0;
    QColor tint;
};

struct VeskStatPillModel {
    std::string label;
    std::string value;
    std::optional<std::string> detail;
    QColor tint;
};

struct VeskGaugeButtonModel {
    std::string id;
    std::string title;
    std::string symbol;
    bool active = false;
    VeskSuiteAction action;
};

struct VeskVirtualMemoryCardModel {
    QColor statusColor;
    std::string title;
    std::string stateBadge;
    bool showsLiveBadge = false;
    std::string liveBadge;
    std::optional<std::string> capacityBadge;
    std::vector<VeskGaugeButtonModel> buttons;   // empty when VeskRAM is not installed
    VeskGaugeBarModel physical;
    VeskGaugeBarModel virtualArea;
    std::array<VeskStatPillModel, 4> pills;
};

VeskVirtualMemoryCardModel veskPresentVirtualMemoryCard(const VeskVirtualMemorySummary& summary,
                                                         VeskLanguage language, const QColor& accentColor,
                                                         bool veskRAMInstalled);

// A whole percent (halves away from zero) of a finite value, or none.
std::optional<long long> veskRoundedPercent(double percent);
