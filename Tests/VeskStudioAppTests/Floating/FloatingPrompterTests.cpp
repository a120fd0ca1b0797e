// The teleprompter window over the real controller: its place at the top centre of
// the primary screen, sizes held to what it can show, the pace text, its buttons
// clicked with xdotool, a 5,000-word script laid out once and only moved, and
// screenshots in both languages at the default and the smallest size.
#include "FloatingButtons.h"
#include "FloatingTestSupport.h"
#include "StudioPublishedTestWriter.h"
#include "TeleprompterPacingEngine.h"
#include "VeskUUID.h"

#include <sstream>

namespace {

using FloatingTest::FloatingWindowTest;
using PrompterAction = FloatingWindowsPresenter::PrompterAction;

TeleprompterScript script(const std::string& title, const std::string& body) {
    return TeleprompterScript{VeskUUID::make(), title, body, VeskDate()};
}

// Words of varied length in paragraphs, as a real script reads.
std::string words(int count) {
    static const char* vocabulary[] = {"welcome", "to", "the", "lesson", "today", "we", "look", "at",
                                       "composition", "and", "light", "in", "studio", "recordings", "camera",
                                       "frame", "story", "audience", "ğüşıöç", "presenter"};
    std::ostringstream out;
    for (int i = 0; i < count; ++i) {
        out << vocabulary[(i * 7 + i / 13) % 20];
        out << ((i + 1) % 90 == 0 ? "\n\n" : " ");
    }
    return out.str();
}

class FloatingPrompterTest : public FloatingWindowTest {
protected:
    FloatingNotchPrompterView& showPrompter() {
        vm_->showNotchPrompterOverlay();
        EXPECT_TRUE(VeskTest::waitUntil([&] { return prompter().panel() && prompter().panel()->isVisible(); }, 10));
        settle();
        return *prompter().view();
    }
    void setSettings(double width, double height, double font, double wpm) {
        testModify(vm_->veskCamTeleprompterSettings, [&](TeleprompterSettings& s) {
            s.panelWidth = width;
            s.panelHeight = height;
            s.fontSize = font;
            s.wordsPerMinute = wpm;
        });
    }
};

TEST_F(FloatingPrompterTest, TopCentreOfThePrimaryScreenAtTheHeldSize) {
    const std::string focused = startFocusedXterm();
    ASSERT_FALSE(focused.empty());
    setSettings(560, 205, 24, 135);
    auto& view = showPrompter();
    EXPECT_EQ(geometryOf(prompter().panel()), QRect(800 - 280, 8, 560, 205));
    expectAboveAndSticky(prompter().panel());

    // Dragged away, it goes back at the next show with the size of that moment.
    const QPoint grip = prompter().panel()->mapToGlobal(QPoint(300, 100));
    dragAlong({grip, grip + QPoint(20, 20), grip + QPoint(200, 300)});
    ASSERT_TRUE(VeskTest::waitUntil([&] { return geometryOf(prompter().panel()).topLeft() == QPoint(720, 308); }, 10))
        << geometryOf(prompter().panel()).x() << "," << geometryOf(prompter().panel()).y();
    // A show while it is visible applies the size and the place again too.
    setSettings(600, 220, 24, 135);
    showPrompter();
    EXPECT_TRUE(VeskTest::waitUntil([&] { return geometryOf(prompter().panel()) == QRect(800 - 300, 8, 600, 220); }, 10))
        << geometryOf(prompter().panel()).x() << "," << geometryOf(prompter().panel()).y();
    vm_->hideNotchPrompterOverlay();
    setSettings(5000, 20, 300, 135);   // from a damaged companion store
    showPrompter();
    EXPECT_EQ(geometryOf(prompter().panel()), QRect(800 - 1000, 8, 2000, 80));
    EXPECT_TRUE(prompter().view()->isBadgeShown());
    vm_->hideNotchPrompterOverlay();
    setSettings(100, 3000, 4, 135);
    showPrompter();
    EXPECT_EQ(geometryOf(prompter().panel()), QRect(800 - 120, 8, 240, 1200));
    // At the smallest width the badge gives way; the pace and the buttons stay whole.
    EXPECT_FALSE(prompter().view()->isBadgeShown());
    EXPECT_TRUE(prompter().view()->isPaceWhole());
    const QRect closeButton = prompter().view()->button(PrompterAction::close)->geometry();
    EXPECT_LE(closeButton.right(), 240 - 14);

    // Clicking its buttons leaves the keyboard with the xterm.
    click(prompter().view()->button(PrompterAction::faster));
    EXPECT_EQ(server_->focusedWindow(), focused);
    (void)view;
}

TEST_F(FloatingPrompterTest, PaceTextAndTheButtons) {
    testSet(vm_->veskCamScripts, {script("Lesson 3", "First line of the lesson.")});
    setSettings(560, 205, 24, 135.9);
    auto& view = showPrompter();
    EXPECT_EQ(view.paceText(), "135 WPM");
    EXPECT_EQ(view.titleText(), "VeskCam Prompter · Lesson 3");
    EXPECT_EQ(view.badgeText(), "PRESENTER");

    click(view.button(PrompterAction::slower));
    EXPECT_DOUBLE_EQ(vm_->veskCamTeleprompterSettings().wordsPerMinute, 125.9);
    EXPECT_EQ(view.paceText(), "125 WPM");
    click(view.button(PrompterAction::faster));
    click(view.button(PrompterAction::faster));
    EXPECT_EQ(view.paceText(), "145 WPM");
    // At a limit the text stops changing.
    testModify(vm_->veskCamTeleprompterSettings, [](TeleprompterSettings& s) { s.wordsPerMinute = 55; });
    click(view.button(PrompterAction::slower));
    click(view.button(PrompterAction::slower));
    EXPECT_EQ(view.paceText(), "50 WPM");

    // Play/pause, restart without changing whether it scrolls, close.
    EXPECT_TRUE(vm_->isNotchPrompterScrolling());
    EXPECT_EQ(view.button(PrompterAction::playPause)->symbol(), "pause.fill");
    click(view.button(PrompterAction::playPause));
    EXPECT_FALSE(vm_->isNotchPrompterScrolling());
    EXPECT_EQ(view.button(PrompterAction::playPause)->symbol(), "play.fill");
    testSet(vm_->notchPrompterOffset, 240);
    EXPECT_EQ(view.scriptView()->offset(), 240);
    click(view.button(PrompterAction::restart));
    EXPECT_EQ(vm_->notchPrompterOffset(), 0);
    EXPECT_FALSE(vm_->isNotchPrompterScrolling());
    click(view.button(PrompterAction::close));
    EXPECT_FALSE(vm_->isNotchPrompterVisible());
    EXPECT_FALSE(prompter().panel()->isVisible());

    // No script: the title says so and the controls still work.
    testSet(vm_->veskCamScripts, {});
    auto& empty = showPrompter();
    EXPECT_EQ(empty.titleText(), "VeskCam Prompter · Script");
    EXPECT_EQ(empty.scriptView()->lineCount(), 0u);
    click(empty.button(PrompterAction::faster));
    EXPECT_EQ(empty.paceText(), "60 WPM");
    testSet(vm_->language, VeskLanguage::tr);
    EXPECT_EQ(empty.badgeText(), "SUNUCU");
}

TEST_F(FloatingPrompterTest, AFiveThousandWordScriptIsLaidOutOnceAndOnlyMoved) {
    const std::string body = words(5000);
    testSet(vm_->veskCamScripts, {script("Long", body)});
    setSettings(560, 205, 24, 135);
    auto& view = showPrompter();
    PrompterScriptView& text = *view.scriptView();
    const std::size_t lines = text.lineCount();
    EXPECT_GT(lines, 500u);
    const int layouts = text.layoutCount();
    // The first line sits 26 px below the divider; the lines lie one under the other.
    const auto [first, last] = text.visibleLines();
    EXPECT_EQ(first, 0u);
    EXPECT_GT(last, 1u);
    EXPECT_LT(last, 12u);
    EXPECT_GT(text.lineTop(1), 24.0);

    // Moving through the whole script lays nothing out again and paints a handful of
    // lines each time.
    const double end = text.lineTop(lines - 1);
    for (double offset = 0; offset < end + 400; offset += end / 37) {
        testSet(vm_->notchPrompterOffset, offset);
        text.repaint();
        const auto [a, b] = text.visibleLines();
        EXPECT_LE(b - a, 12u);
        if (offset > 30 && offset < end) {
            EXPECT_LE(text.lineTop(a), offset - PrompterScriptView::topInset + 1e-6);
        }
    }
    EXPECT_EQ(text.layoutCount(), layouts);
    // Past its end the area stays empty; nothing stops or wraps.
    testSet(vm_->notchPrompterOffset, end + 1000);
    const auto [pa, pb] = text.visibleLines();
    EXPECT_EQ(pa, pb);

    // Font and width changes lay it out again, once.
    testModify(vm_->veskCamTeleprompterSettings, [](TeleprompterSettings& s) { s.fontSize = 40; });
    EXPECT_GT(text.lineCount(), lines);
    EXPECT_EQ(text.layoutCount(), layouts + 1);
    // A font from outside the range is held to 56.
    testModify(vm_->veskCamTeleprompterSettings, [](TeleprompterSettings& s) { s.fontSize = 500; });
    const std::size_t at56 = text.lineCount();
    testModify(vm_->veskCamTeleprompterSettings, [](TeleprompterSettings& s) { s.fontSize = 56; });
    EXPECT_EQ(text.lineCount(), at56);
}

TEST_F(FloatingPrompterTest, TheScriptMovesAtItsPaceAsTheClockRuns) {
    testSet(vm_->veskCamScripts, {script("Long", words(5000))});
    setSettings(560, 205, 24, 135);
    auto& view = showPrompter();
    ASSERT_TRUE(vm_->isNotchPrompterScrolling());
    const double speed = TeleprompterPacingEngine::scrollVelocityPointsPerSecond(135, 24, 560);
    ASSERT_GT(speed, 10);
    // Five seconds in steps of 50 ms: each step moves the text by speed × 0.05,
    // however many ticks come between.
    for (int step = 1; step <= 100; ++step) {
        clock_.advance(0.05);
        const double expected = speed * 0.05 * step;
        ASSERT_TRUE(VeskTest::waitUntil([&] { return std::fabs(vm_->notchPrompterOffset() - expected) < 1e-6; }, 10))
            << "step " << step << ": " << vm_->notchPrompterOffset() << " want " << expected;
    }
    EXPECT_NEAR(vm_->notchPrompterOffset(), speed * 5, 1e-6);
    EXPECT_EQ(view.scriptView()->offset(), vm_->notchPrompterOffset());
    // The lines shown are the ones at that offset.
    const auto [first, last] = view.scriptView()->visibleLines();
    const double top = vm_->notchPrompterOffset() - PrompterScriptView::topInset;
    EXPECT_LE(view.scriptView()->lineTop(first), top);
    EXPECT_GT(view.scriptView()->lineTop(first + 1), top);
    EXPECT_GT(last, first);

    // Paused from its button, the clock moves it no more; played again, it goes on
    // from there.
    click(view.button(PrompterAction::playPause));
    ASSERT_FALSE(vm_->isNotchPrompterScrolling());
    const double paused = vm_->notchPrompterOffset();
    clock_.advance(0.05);
    settle(200);
    EXPECT_EQ(vm_->notchPrompterOffset(), paused);
    click(view.button(PrompterAction::playPause));
    ASSERT_TRUE(vm_->isNotchPrompterScrolling());
    clock_.advance(0.05);
    EXPECT_TRUE(VeskTest::waitUntil([&] { return std::fabs(vm_->notchPrompterOffset() - paused - speed * 0.05) < 1e-6; }, 10))
        << vm_->notchPrompterOffset() - paused;
}

TEST_F(FloatingPrompterTest, TheTextMovesUpByTheOffsetOnTheScreen) {
    // One short word per line, so each line is a block of white ink.
    testSet(vm_->veskCamScripts, {script("Moves", "IIIIIIIIIIIIIIIIII\nIIIIIIIIIIIIIIIIII\nIIIIIIIIIIIIIIIIII")});
    setSettings(560, 400, 40, 135);
    auto& view = showPrompter();
    PrompterScriptView& text = *view.scriptView();
    const QPoint areaTop = text.mapToGlobal(QPoint(0, 0));
    // The first ink row of the script, read from the screen.
    auto firstInkRow = [&]() -> int {
        const QImage root = server_->grabRoot();
        for (int y = areaTop.y(); y < areaTop.y() + text.height(); ++y)
            for (int x = areaTop.x() + 20; x < areaTop.x() + 200; ++x)
                if (qGray(root.pixel(x, y)) > 200) return y - areaTop.y();
        return -1;
    };
    int before = -1;
    ASSERT_TRUE(VeskTest::waitUntil([&] { return (before = firstInkRow()) > 0; }, 10));
    EXPECT_GE(before, 26);
    EXPECT_LE(before, 26 + 20);
    testSet(vm_->notchPrompterOffset, 15);
    int after = -1;
    ASSERT_TRUE(VeskTest::waitUntil([&] { return (after = firstInkRow()) == before - 15; }, 10))
        << before << " → " << after;

    // A line crossing the area's top edge fades out towards it rather than being cut
    // through at full strength.
    const auto brightestIn = [&](const QImage& root, int row) {
        int most = 0;
        for (int x = areaTop.x() + 20; x < areaTop.x() + 200; ++x) most = std::max(most, qGray(root.pixel(x, areaTop.y() + row)));
        return most;
    };
    // The first line's ink now spans the edge (it is over 20 rows tall).
    testSet(vm_->notchPrompterOffset, before + 20);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return firstInkRow() != before - 15; }, 10));
    const QImage root = server_->grabRoot();
    EXPECT_LT(brightestIn(root, 0), 80);
    EXPECT_LT(brightestIn(root, 2), 120);
}

TEST_F(FloatingPrompterTest, ScreenshotsInEnglishAndTurkishAtDefaultAndSmallestSize) {
    testSet(vm_->veskCamScripts, TeleprompterScript::sampleScripts());
    for (const auto language : {VeskLanguage::en, VeskLanguage::tr}) {
        testSet(vm_->language, language);
        const std::string lang = language == VeskLanguage::en ? "en" : "tr";
        testSet(vm_->selectedScriptID, TeleprompterScript::sampleScripts()[language == VeskLanguage::en ? 0 : 1].id);
        for (const QSize size : {QSize(560, 205), QSize(240, 80)}) {
            setSettings(size.width(), size.height(), 24, 135);
            showPrompter();
            testSet(vm_->isNotchPrompterScrolling, false);
            screenshot(prompter().panel(), "prompter-" + lang + "-" + std::to_string(size.width()) + "x" +
                                               std::to_string(size.height()),
                       10);
            vm_->hideNotchPrompterOverlay();
        }
    }
}

} // namespace
