// Floating panels on a private two-screen X server (Xinerama, openbox), driven with
// xdotool: placement on the screen under the pointer, Escape and focus loss, drags
// by the content with their thresholds and callbacks, and the tear-off region.
#include "PrivateXServer.h"
#include "VeskFloatingPanel.h"
#include "VeskScreenLayout.h"
#include "VeskTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QThread>
#include <QVBoxLayout>

#include <gtest/gtest.h>

// The suite's X server has two screens: 1280×800 and, to its right at x = 1280, 1024×768, with a
// window manager running.
VESK_TEST_PRIVATE_X_SERVER({.screens = {QSize(1280, 800), QSize(1024, 768)}, .windowManager = true});

namespace {

using VeskTest::PrivateXServer;

// A plain area that counts the clicks it receives.
class ClickPad : public QLabel {
public:
    ClickPad() : QLabel("pad") { setMinimumSize(100, 60); }
    int releases = 0;
    // Counts only releases that land inside the pad, so a release that ends a drag elsewhere does
    // not count as a click.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (rect().contains(e->position().toPoint())) ++releases;
    }
};

class FloatingPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = PrivateXServer::suiteServer();
        // Every test in this fixture needs the running server; DragFixture checks for a skip or
        // fatal failure right after this call.
        VESK_REQUIRE_RIG_SERVICE(server_ && server_->isRunning(), "A private two-screen X server (Xephyr, openbox)");
    }
    void moveTo(QPoint p) { ASSERT_TRUE(server_->movePointer(p.x(), p.y())); }
    // Reads the window's geometry as the X server reports it, not Qt's own record, so tests see
    // where the window manager actually placed the window.
    QRect xGeometry(QWidget& w) { return server_->windowGeometry(std::to_string(w.winId())); }
    bool waitForX(QWidget& w, const QRect& expected) {
        // Placement through X and the window manager is asynchronous, so the geometry is polled,
        // with 15 as the waitUntil limit.
        return VeskTest::waitUntil([&] { return xGeometry(w) == expected; }, 15);
    }
    void settle() {
        // The pause lets the X server deliver the events that xdotool caused, and processEvents
        // then lets Qt handle them before the next check.
        QThread::msleep(100);
        QCoreApplication::processEvents();
    }
    PrivateXServer* server_ = nullptr;
};

TEST_F(FloatingPanelTest, SeesBothXineramaScreens) {
    const auto screens = VeskScreenLayout::screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].frame, QRect(0, 0, 1280, 800));
    EXPECT_EQ(screens[1].frame, QRect(1280, 0, 1024, 768));
    EXPECT_EQ(screens[1].available, QRect(1280, 0, 1024, 768));
}

TEST(FloatingPanelPlacement, FollowsThePointerAnchorAndBottomMargin) {
    // The first screen's free area starts at y = 30 and is 770 high; the second screen is fully
    // free.
    const std::vector<VeskScreen> screens{{QRect(0, 0, 1280, 800), QRect(0, 30, 1280, 770)},
                                          {QRect(1280, 0, 1024, 768), QRect(1280, 0, 1024, 768)}};
    struct Case {
        const char* what;
        QSize size;
        std::optional<QRect> anchor;
        bool centered;
        QPoint pointer;
        std::optional<QPoint> expected;
    };
    // Worked cases: x = (1280 − 400) / 2 = 440 and y = 30 + (770 − 300) / 2 − 40 = 225. On the
    // second screen x = 1280 + 312 = 1592 and y = 234 − 40 = 194. y = 790 is below the 768-high
    // second screen, so the main screen is used. For 740 high, y = (768 − 740) / 2 − 40 = −26. For
    // 820, which is more than 768 + 32, the bottom sits at 744, so y = −76. Exactly 800 still
    // centres: −16 − 40 = −56.
    const std::vector<Case> cases{
        {"first screen, 40 above the centre of the free area", {400, 300}, {}, true, {10, 10}, QPoint(440, 225)},
        {"pointer on the second screen", {400, 300}, {}, true, {1500, 100}, QPoint(1592, 194)},
        {"no screen under the pointer: the main screen", {400, 300}, {}, true, {1500, 790}, QPoint(440, 225)},
        {"shorter than free area + 32: 40 above centre", {300, 740}, {}, true, {1500, 10}, QPoint(1642, -26)},
        {"taller than free area + 32: 24 above the bottom", {300, 820}, {}, true, {1500, 10}, QPoint(1642, -76)},
        {"exactly 32 taller than the free area", {300, 800}, {}, true, {1500, 10}, QPoint(1642, -56)},
        {"anchor wins over centring", {200, 100}, QRect(50, 60, 30, 20), true, {1500, 10}, QPoint(50, -20)},
        {"neither: stays", {200, 100}, {}, false, {1500, 10}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VeskFloatingPanelController::placement(c.size, c.anchor, c.centered, c.pointer, screens, screens[0]),
                  c.expected)
            << c.what;
    // With no screens and no main screen there is nowhere to place, so the result is empty.
    EXPECT_EQ(VeskFloatingPanelController::placement({10, 10}, {}, true, {0, 0}, {}, std::nullopt), std::nullopt);
}

TEST_F(FloatingPanelTest, OpensCentredOnThePointersScreenAndEscapeDismisses) {
    int dismissed = 0, built = 0;
    // The second argument is the dismiss-on-keyboard-loss flag, as the next test names it; the
    // callback counts each dismissal.
    VeskFloatingPanelController controller(QSize(400, 300), false, [&] { ++dismissed; });
    // hide() before any show still calls the dismiss callback and creates no panel.
    controller.hide();
    EXPECT_EQ(dismissed, 1) << "hide before any show still tells";
    EXPECT_EQ(controller.panel(), nullptr);

    auto content = [&] {
        ++built;
        auto* field = new QLineEdit;
        field->setObjectName("field");
        return field;
    };
    moveTo({1800, 300});
    // The content factory is called on each show, which the built counter checks.
    controller.show(true, std::nullopt, content);
    ASSERT_TRUE(controller.isVisible());
    EXPECT_TRUE(waitForX(*controller.panel(), QRect(1592, 194, 400, 300))) << "centred on the second screen";
    ASSERT_TRUE(VeskTest::waitUntil([&] { return controller.panel()->isActiveWindow(); }, 15));
    server_->screenshot(VeskTest::outputDirectory() / "floating-panel-second-screen.png");

    // Escape reaches the panel because it holds the keyboard.
    ASSERT_TRUE(server_->key("Escape"));
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !controller.isVisible(); }, 15));
    EXPECT_EQ(dismissed, 2);

    // toggle: shows with new content, then hides and tells.
    moveTo({200, 200});
    controller.toggle(true, std::nullopt, content);
    EXPECT_EQ(built, 2);
    // This screen has its whole 1280×800 free, so y = (800 − 300) / 2 − 40 = 210, unlike the
    // reserved strip in the placement table.
    EXPECT_TRUE(waitForX(*controller.panel(), QRect(440, 210, 400, 300)));
    // A second toggle while the panel is visible hides it and reports the dismissal.
    controller.toggle(true, std::nullopt, content);
    EXPECT_FALSE(controller.isVisible());
    EXPECT_EQ(dismissed, 3);

    // A panel taller than the free area by more than 32 px sits 24 px above its bottom.
    VeskFloatingPanelController tall(QSize(300, 820), false, nullptr);
    moveTo({1500, 100});
    tall.show(true, std::nullopt, [] { return new QLabel("tall"); });
    EXPECT_TRUE(waitForX(*tall.panel(), QRect(1642, -76, 300, 820))) << xGeometry(*tall.panel()).y();
    // bottom() + 1 equals y + height: −76 + 820 = 744, which is 768 − 24.
    EXPECT_EQ(xGeometry(*tall.panel()).bottom() + 1, 768 - 24);
}

TEST_F(FloatingPanelTest, LosingTheKeyboardDismissesOnlyWhenAsked) {
    QWidget other;
    other.setWindowTitle("other window");
    other.setGeometry(100, 400, 300, 200);
    other.show();
    // In both passes a click on the other window takes the keyboard away; the panel hides and
    // reports only when dismissOnResign is true.
    for (bool dismissOnResign : {false, true}) {
        int dismissed = 0;
        VeskFloatingPanelController controller(QSize(300, 200), dismissOnResign, [&] { ++dismissed; });
        moveTo({600, 200});
        controller.show(true, std::nullopt, [] { return new QLabel("panel"); });
        ASSERT_TRUE(VeskTest::waitUntil([&] { return controller.panel()->isActiveWindow(); }, 15));
        // (250, 500) lies inside the other window, which spans 100–400 across and 400–600 down.
        moveTo({250, 500});
        ASSERT_TRUE(server_->click());
        ASSERT_TRUE(VeskTest::waitUntil([&] { return other.isActiveWindow(); }, 15));
        settle();
        EXPECT_EQ(controller.isVisible(), !dismissOnResign);
        EXPECT_EQ(dismissed, dismissOnResign ? 1 : 0);
    }
}

class DragFixture : public FloatingPanelTest {
protected:
    void SetUp() override {
        FloatingPanelTest::SetUp();
        // If the base SetUp failed or skipped, the server cannot be used, so the panel is not
        // built.
        if (HasFatalFailure() || IsSkipped()) return;
        panel_ = std::make_unique<VeskDraggableFloatingPanel>();
        auto* layout = new QVBoxLayout(panel_.get());
        pad_ = new ClickPad;
        button_ = new QPushButton("Press me");
        field_ = new QLineEdit("text");
        slider_ = new QSlider(Qt::Horizontal);
        layout->addWidget(pad_);
        layout->addWidget(button_);
        layout->addWidget(field_);
        layout->addWidget(slider_);
        QObject::connect(button_, &QPushButton::clicked, [this] { ++clicks_; });
        // Each callback appends a line of text to log_, so the tests compare the order of events
        // and the frames they carried.
        panel_->onDragBegan = [this](QRect r) { log_.push_back("began " + text(r)); };
        panel_->onDragMoved = [this](QRect r) { log_.push_back("moved " + text(r)); };
        panel_->onDragEnded = [this](QPoint p) { log_.push_back("ended " + std::to_string(p.x()) + "," + std::to_string(p.y())); };
        panel_->onDragCancelled = [this] { log_.push_back("cancelled"); };
        panel_->onEscapePressed = [this] { log_.push_back("escape"); };
        panel_->setGeometry(300, 200, 260, 240);
        panel_->show();
        panel_->activateWindow();
        // Expected drag positions below are computed from this origin, so the test first waits
        // until X reports it.
        ASSERT_TRUE(waitForX(*panel_, QRect(300, 200, 260, 240)));
        ASSERT_TRUE(VeskTest::waitUntil([&] { return panel_->isActiveWindow(); }, 15));
    }
    static std::string text(QRect r) {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
               std::to_string(r.height());
    }
    QPoint centre(QWidget* w) { return w->mapToGlobal(w->rect().center()); }
    void press(QPoint at) {
        moveTo(at);
        ASSERT_TRUE(server_->pressButton());
        settle();
    }
    void dragTo(QPoint at) {
        moveTo(at);
        settle();
    }
    void release() {
        ASSERT_TRUE(server_->releaseButton());
        settle();
    }
    std::unique_ptr<VeskDraggableFloatingPanel> panel_;
    ClickPad* pad_ = nullptr;
    QPushButton* button_ = nullptr;
    QLineEdit* field_ = nullptr;
    QSlider* slider_ = nullptr;
    int clicks_ = 0;
    std::vector<std::string> log_;
};

TEST_F(DragFixture, ThreePixelsIsAClickAndFourStartADrag) {
    const QPoint start = centre(pad_);
    press(start);
    // A 3 px move stays under the drag threshold: no callbacks, the pad receives its click, and
    // the panel does not move.
    dragTo(start + QPoint(3, 0));
    release();
    EXPECT_TRUE(log_.empty());
    EXPECT_EQ(pad_->releases, 1) << "an ordinary click reaches the content";
    EXPECT_EQ(xGeometry(*panel_).topLeft(), QPoint(300, 200));

    const QPoint s2 = centre(pad_);
    press(s2);
    // A 4 px move starts the drag, and the panel is already 4 px to the right at 304,200.
    dragTo(s2 + QPoint(4, 0));
    ASSERT_EQ(log_.size(), 2u);
    EXPECT_EQ(log_[0], "began 304,200 260x240");
    EXPECT_EQ(log_[1], "moved 304,200 260x240") << "began and the first move carry the same frame";
    dragTo(s2 + QPoint(60, 35));
    dragTo(s2 + QPoint(137, 91));
    release();
    ASSERT_GE(log_.size(), 4u);
    // 300 + 137 = 437 and 200 + 91 = 291.
    EXPECT_EQ(log_.back(), "ended 437,291") << "the origin is the start plus the distance, exactly";
    // Every entry between "began" and "ended" must be a "moved" entry.
    for (size_t i = 1; i + 1 < log_.size(); ++i) EXPECT_EQ(log_[i].rfind("moved", 0), 0u) << log_[i];
    EXPECT_TRUE(waitForX(*panel_, QRect(437, 291, 260, 240)));
    EXPECT_EQ(pad_->releases, 1) << "the content saw no release for the drag";
}

TEST_F(DragFixture, AButtonUnderADragDoesNotFireAndControlsKeepTheirDrags) {
    press(centre(button_));
    dragTo(centre(button_) + QPoint(30, 20));
    release();
    // The press on the button turned into a drag of 30,20, which moved the panel from 300,200 to
    // 330,220 and did not fire the button.
    EXPECT_EQ(clicks_, 0) << "the drag's press ended outside the button";
    EXPECT_FALSE(button_->isDown());
    ASSERT_FALSE(log_.empty());
    EXPECT_EQ(log_.back(), "ended 330,220");

    // The same button clicked in place fires.
    press(centre(button_));
    release();
    EXPECT_EQ(clicks_, 1);

    // Text fields and sliders track their own drags; the panel stays.
    log_.clear();
    const QPoint before = xGeometry(*panel_).topLeft();
    // Each press starts 40 px left of the control's centre and moves 100 px right and 30 px down,
    // well past the drag threshold.
    for (QWidget* control : std::initializer_list<QWidget*>{field_, slider_}) {
        press(centre(control) - QPoint(40, 0));
        dragTo(centre(control) + QPoint(60, 30));
        release();
    }
    EXPECT_TRUE(log_.empty());
    EXPECT_EQ(xGeometry(*panel_).topLeft(), before);
    EXPECT_GT(slider_->value(), 0) << "the slider took the drag";
}

TEST_F(DragFixture, EscapeDuringADragCancelsThenReports) {
    press(centre(pad_));
    dragTo(centre(pad_) + QPoint(20, 0));
    ASSERT_TRUE(panel_->isDragging());
    // Without --clearmodifiers, which would let go of the held button first.
    ASSERT_TRUE(server_->xdotool({"key", "Escape"}).ok);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !log_.empty() && log_.back() == "escape"; }, 15));
    // The drag is cancelled first, and only then is the Escape reported.
    EXPECT_EQ(log_[log_.size() - 2], "cancelled");
    release();
    EXPECT_FALSE(panel_->isDragging());
    // Escape without a drag tells only the escape.
    log_.clear();
    ASSERT_TRUE(server_->key("Escape"));
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !log_.empty(); }, 15));
    EXPECT_EQ(log_, std::vector<std::string>{"escape"});
    // Even after asking for true, the panel keeps reporting false.
    panel_->setMovableByWindowBackground(true);
    EXPECT_FALSE(panel_->isMovableByWindowBackground());
}

TEST_F(FloatingPanelTest, TearOffReportsOutInOutThenTheDrop) {
    std::vector<std::string> log;
    QWidget host;
    host.setWindowTitle("tear-off host");
    auto* layout = new QVBoxLayout(&host);
    auto* region = new VeskTearOffDragRegion([&](bool out) { log.push_back(out ? "out" : "in"); },
                                             [&](QPoint p) { log.push_back("drop " + std::to_string(p.x()) + "," + std::to_string(p.y())); });
    region->setMinimumSize(120, 80);
    layout->addWidget(region);
    host.setGeometry(400, 300, 300, 200);
    host.show();
    host.activateWindow();
    ASSERT_TRUE(VeskTest::waitUntil([&] { return host.isActiveWindow(); }, 15));
    // Edges are measured from frameGeometry, which includes the window manager's decorations.
    const QRect frame = host.frameGeometry();
    const QPoint start = region->mapToGlobal(region->rect().center());

    moveTo(start);
    ASSERT_TRUE(server_->pressButton());
    settle();
    // 7 px beyond the frame's edge but within 8 px of the press: nothing yet? The press
    // is far from the edge, so first check the margin: 3 px outside the frame is inside.
    moveTo({frame.right() + 3, start.y()});
    settle();
    // 3 px past the frame's right edge still counts as inside.
    EXPECT_TRUE(log.empty()) << "within the 4 px margin";
    // 6 px past the edge reports "out"; moving back to 20 px below the press reports "in".
    moveTo({frame.right() + 6, start.y()});
    settle();
    moveTo({start.x(), start.y() + 20});
    settle();
    moveTo({frame.left() - 40, frame.top() - 40});
    settle();
    moveTo({1000, 700});
    settle();
    ASSERT_TRUE(server_->releaseButton());
    settle();
    EXPECT_EQ(log, (std::vector<std::string>{"out", "in", "out", "in", "drop 1000,700"}));

    // Less than 8 px from the press never counts, wherever that is.
    log.clear();
    moveTo(start);
    ASSERT_TRUE(server_->pressButton());
    // A move of 5,5 is about 7.1 px, under the 8 px distance, so releasing there reports nothing.
    moveTo(start + QPoint(5, 5));
    settle();
    ASSERT_TRUE(server_->releaseButton());
    settle();
    EXPECT_TRUE(log.empty());

    // Inside a draggable panel the region keeps its own drag: the panel does not move.
    VeskDraggableFloatingPanel panel;
    // Both callbacks may be null, and the region is a child of the draggable panel.
    auto* inner = new VeskTearOffDragRegion(nullptr, nullptr, &panel);
    inner->setGeometry(10, 10, 100, 60);
    int began = 0;
    panel.onDragBegan = [&](QRect) { ++began; };
    panel.setGeometry(900, 100, 200, 100);
    panel.show();
    ASSERT_TRUE(waitForX(panel, QRect(900, 100, 200, 100)));
    moveTo(inner->mapToGlobal(inner->rect().center()));
    ASSERT_TRUE(server_->pressButton());
    moveTo({700, 400});
    settle();
    ASSERT_TRUE(server_->releaseButton());
    settle();
    // The panel's drag never began, and X still reports it at its starting position.
    EXPECT_EQ(began, 0);
    EXPECT_EQ(xGeometry(panel).topLeft(), QPoint(900, 100));
}

} // namespace
