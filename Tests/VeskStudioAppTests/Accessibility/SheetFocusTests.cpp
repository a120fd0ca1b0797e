// Every sheet and popover of the studio as a keyboard and screen reader user opens
// it, three times in a row: by Space on the control that opens it, Tab walked round
// in it, closed by Escape or by Space on its close button. Each time focus must land
// on a named control of its content (read over AT-SPI), never on the close button;
// the close button is Tab's last stop; no stop, and nothing that can take focus, is
// without a name.
#include "AccessibleStudioWindowTest.h"
#include "StudioPublishedTestWriter.h"

#include "AccessibleTree.h"
#include "MenuBarStudioPopoverView.h"
#include "StageToolbar.h"
#include "StudioHeaderView.h"
#include "StudioSettingsView.h"
#include "StudioSheetWidgets.h"
#include "StudioVideoRecorder.h"
#include "VeskGlassButtonStyle.h"
#include "VeskProcessRunner.h"
#include "VeskVersionAndLogsView.h"
#include "VeskVersionBadgeButton.h"

#include <QAccessible>

#include <chrono>
#include <future>
#include <set>

// Qt joins the accessibility bus at start-up only when asked (or a screen reader runs).
static const bool accessibilityOn = [] {
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    return true;
}();

namespace {

using ShellTest::tabRound;
using StudioShellPresenter::HeaderAction;
using VeskTest::AccessibleNode;
using VeskTest::AccessibleState;

// What a screen reader calls the control.
QString spoken(QWidget* w) {
    QAccessibleInterface* face = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
    return face ? face->text(QAccessible::Name).trimmed() : QString();
}

std::string describe(QWidget* w) {
    return w ? std::string(w->metaObject()->className()) + " \"" + spoken(w).toStdString() + "\"" : std::string("nothing");
}

class SheetFocus : public ShellTest::AccessibleStudioWindowTest, public ::testing::WithParamInterface<VeskLanguage> {
protected:
    StageToolbar* shownToolbar() const {
        for (StageToolbar* bar : window_->findChildren<StageToolbar*>())
            if (bar->isVisible()) return bar;
        return nullptr;
    }

    // The shown top-level widget of that object name.
    static QWidget* shownWindow(const QString& objectName) {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->objectName() == objectName) return top;
        return nullptr;
    }

};

struct Opening {
    std::string name;
    // The control Space is pressed on; null when the window opens otherwise.
    std::function<QWidget*()> opener;
    // The window once it shows, else null.
    std::function<QWidget*()> shown;
    // Its close button; null for a popover, which Escape closes.
    std::function<QWidget*(QWidget*)> close;
};

TEST_P(SheetFocus, EachOpensOnANamedControlOfItsContentWithCloseTheLastStop) {
    const VeskLanguage language = GetParam();
    const std::string lang = language == VeskLanguage::tr ? "tr" : "en";
    testSet(vm_->language, language);
    testSet(vm_->interfaceLayout, StudioInterfaceLayout::proWorkbench);
    // A recording in the library: its rows bring Play, Convert, Reveal and Trash.
    const auto recording = StudioVideoRecorder::defaultOutputDirectory() / "VeskStudio-20250101-100000.mp4";
    std::filesystem::create_directories(recording.parent_path());
    const auto made = VeskProcessRunner::run("/usr/bin/ffmpeg",
                                             {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x90:rate=10",
                                              "-t", "1", "-pix_fmt", "yuv420p", "-c:v", "libx264", recording.string()},
                                             std::nullopt, std::nullopt, true);
    ASSERT_EQ(made.exitCode, 0) << made.stderrString();
    showWindow();
    MenuBarStudioPopoverView tray(*vm_, [] {});

    using Sheet = StudioShellSlots::Sheet;
    const auto header = [this](HeaderAction action) {
        return [this, action] { return window_->shell()->header()->actionButton(action); };
    };
    const auto sheet = [this](Sheet which) {
        return [this, which]() -> QWidget* {
            QDialog* dialog = window_->shell()->sheets()->openSheet(which);
            return dialog && dialog->isVisible() ? dialog : nullptr;
        };
    };
    const auto sheetClose = [](QWidget* w) -> QWidget* { return static_cast<StudioSheetDialog*>(w)->closeButton(); };
    const Opening openings[] = {
        {"settings", header(HeaderAction::settings), sheet(Sheet::settings), sheetClose},
        {"library", header(HeaderAction::library), sheet(Sheet::library), sheetClose},
        {"stream", header(HeaderAction::deck), sheet(Sheet::streamAndDeck), sheetClose},
        {"veskcam-connection", header(HeaderAction::camera), sheet(Sheet::veskCam), sheetClose},
        {"version", [this]() -> QWidget* { return window_->shell()->header()->versionBadge()->badgeButton(); },
         [] { return shownWindow(QStringLiteral("versionSheet")); },
         [](QWidget* w) -> QWidget* { return w->findChild<VeskVersionAndLogsView*>()->closeButton(); }},
        {"camera-popover", [this]() -> QWidget* { return shownToolbar()->styleChip(); },
         [this]() -> QWidget* {
             QWidget* popover = shownToolbar()->cameraPopover();
             return popover && popover->isVisible() ? popover->window() : nullptr;
         },
         nullptr},
        // A tray icon is the pointer's: the popover opens as its click opens it.
        {"tray-popover", nullptr, [&tray]() -> QWidget* { return tray.isVisible() ? &tray : nullptr; }, nullptr},
        // Over the settings sheet, from its screen recording permission; its OK is its
        // content and Escape closes it.
        {"permission-help",
         [this]() -> QWidget* {
             auto* settings = qobject_cast<StudioSettingsView*>(
                 openSheet(vm_->showSettingsSheet, StudioShellSlots::Sheet::settings));
             return settings ? settings->permissionButton(SettingsSheetPresenter::Permission::screenRecording) : nullptr;
         },
         [] { return shownWindow(QStringLiteral("permissionHelp")); }, nullptr},
    };

    for (const Opening& o : openings) {
        for (int round = 0; round < 3; ++round) {
            const std::string where = lang + " " + o.name + " #" + std::to_string(round + 1);
            if (o.opener) {
                QWidget* opener = o.opener();
                ASSERT_NE(opener, nullptr) << where;
                ASSERT_TRUE(VeskTest::waitUntil([&] { return opener->window()->isActiveWindow(); }, 10)) << where;
                // Where Tab would have brought it.
                if (QApplication::focusWidget() != opener) opener->setFocus(Qt::TabFocusReason);
                key("space");
            } else {
                tray.popupNear(QRect(1200, 0, 24, 24));
            }
            QPointer<QWidget> window;
            ASSERT_TRUE(VeskTest::waitUntil([&] {
                window = o.shown();
                return window && (window->isActiveWindow() || window->windowType() == Qt::Popup);
            }, 15)) << where << ": it did not open";
            settle(500);
            QWidget* close = o.close ? o.close(window) : nullptr;

            // Where focus is, as a screen reader is told.
            QWidget* focused = QApplication::focusWidget();
            EXPECT_TRUE(focused && focused->window() == window) << where << ": focus on " << describe(focused);
            const auto node = offMain([&] {
                return tree_->waitFor([](const AccessibleNode& n) { return n.has(AccessibleState::focused); }, 10);
            });
            ASSERT_TRUE(node.has_value()) << where << ": no element reports the focus";
            EXPECT_FALSE(node->name.trimmed().isEmpty())
                << where << ": it opens on an unnamed " << node->roleName.toStdString() << " (" << describe(focused) << ")";
            EXPECT_TRUE(window->frameGeometry().intersects(node->extents)) << where << ": the focus is outside it";
            if (close) {
                EXPECT_NE(focused, close) << where << ": it opens on its close button";
                EXPECT_NE(node->name, spoken(close)) << where << ": it opens on its close button";
            }

            if (round == 0) {
                // Nothing in it takes focus without a name.
                const QRect frame = window->frameGeometry();
                const auto unnamed = offMain([&] {
                    std::vector<AccessibleNode> out;
                    for (const auto& w : tree_->windows())
                        if (w.extents == frame)
                            for (const auto& n : tree_->subtree(w))
                                if (n.has(AccessibleState::focusable) && n.name.trimmed().isEmpty()) out.push_back(n);
                    return out;
                });
                for (const auto& n : unnamed)
                    ADD_FAILURE() << where << ": an unnamed focusable " << n.roleName.toStdString() << " at "
                                  << n.extents.x() << "," << n.extents.y() << " " << n.extents.width() << "x"
                                  << n.extents.height();
                const auto dir = VeskTest::outputDirectory() / "sheet-focus";
                std::filesystem::create_directories(dir);
                server_->screenshot(dir / (lang + "-" + o.name + ".png"));
            }

            // Tab once round: every stop named, the close button last.
            const std::vector<QWidget*> stops = tabRound([this](const std::string& k) { key(k); }, 120);
            std::set<QWidget*> unnamedStops;
            for (QWidget* stop : stops) {
                if (!stop || stop->window() != window) {
                    ADD_FAILURE() << where << ": Tab left it for " << describe(stop);
                    break;
                }
                if (spoken(stop).isEmpty() && unnamedStops.insert(stop).second)
                    ADD_FAILURE() << where << ": Tab stops on an unnamed " << describe(stop);
            }
            if (close) {
                EXPECT_EQ(stops.back(), close) << where << ": the last stop is " << describe(stops.back()) << ", not Close";
            }
            EXPECT_EQ(QApplication::focusWidget(), stops.front()) << where << ": Tab did not come round";

            // Closed by Space on the close button once it had focus, else by Escape.
            if (close && round == 1) {
                key("shift+Tab");
                EXPECT_EQ(QApplication::focusWidget(), close) << where << ": Shift+Tab from the first stop";
                QApplication::focusWidget() == close ? key("space") : key("Escape");
            } else {
                key("Escape");
            }
            ASSERT_TRUE(VeskTest::waitUntil([&] { return !window || !window->isVisible(); }, 10)) << where << ": it stayed open";
            settle(300);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, SheetFocus, ::testing::Values(VeskLanguage::en, VeskLanguage::tr),
                         [](const auto& info) { return info.param == VeskLanguage::tr ? "Turkish" : "English"; });

} // namespace
