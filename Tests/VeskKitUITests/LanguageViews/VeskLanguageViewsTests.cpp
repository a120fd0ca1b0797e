/*
 * Tests the language picker, the language menu button, the layout-direction and locale helpers,
 * and the version badge. The fixture sets a system environment that prefers German and clears the
 * stored language choice around each test. The tests choose entries by emitting the combo box's
 * activated signal or triggering menu actions. They then check the value passed to the owner's
 * callback, the stored preference code and whether the view's state reports following the system.
 * The rendering tests paint a widget on black and read back pixel brightness.
 */
#include "VeskDefaults.h"
#include "VeskLanguageEnvironment.h"
#include "VeskLanguageMenuButton.h"
#include "VeskLanguagePicker.h"
#include "VeskTestSupport.h"
#include "VeskVersionBadge.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <cstdlib>
#include <memory>
#include <optional>

namespace {

using VeskTest::ScopedEnv;

// A system that prefers German unless a test says otherwise; nothing stored.
class LanguageViewsTest : public ::testing::Test {
protected:
    // Members are built in declaration order before SetUp runs, so this environment is in place
    // before any view is created; German listed first is why the system entry reads "(Deutsch)".
    ScopedEnv language{"LANGUAGE", "de_DE:en"};
    ScopedEnv lcAll{"LC_ALL", nullptr};
    ScopedEnv lcMessages{"LC_MESSAGES", nullptr};
    ScopedEnv lang{"LANG", "C.UTF-8"};

    // Clearing the stored key on both ends keeps one test's choice from reaching the next; with
    // nothing stored, the views start out following the system (see the first test).
    void SetUp() override { VeskDefaults::shared().remove(VeskLanguage::defaultsKey); }
    void TearDown() override { VeskDefaults::shared().remove(VeskLanguage::defaultsKey); }

    // findData returns -1 when no item carries the tag, so a misspelled tag would emit
    // activated(-1) instead of failing here.
    static int indexOf(QComboBox* combo, const char* tag) { return combo->findData(QString(tag)); }

    // Tests use this to assert that exactly one menu entry carries the check mark.
    static std::vector<QAction*> checkedActions(QMenu* menu) {
        std::vector<QAction*> out;
        for (QAction* a : menu->actions())
            if (a->isChecked()) out.push_back(a);
        return out;
    }
};

} // namespace

TEST_F(LanguageViewsTest, NothingStoredShowsTheSystemEntryAsChosen) {
    // The picker takes an optional title, the language to show, a flag, and the owner's callback;
    // nullopt gives the default title, and the flag is what shows or hides the title label
    // (compare the width test).
    VeskLanguagePicker picker(std::nullopt, VeskLanguage::en, true, nullptr);
    picker.show();
    EXPECT_EQ(picker.comboBox()->currentData().toString(), "system");
    EXPECT_EQ(picker.comboBox()->itemText(0), "System Language (Deutsch)");
    EXPECT_EQ(picker.titleLabel()->text(), "Language");
    // System entry, divider, then all languages by English name.
    ASSERT_EQ(picker.comboBox()->count(), 2 + 37);
    // Index 0 is the system entry and 1 the divider, so 2 is the first language in English-name
    // order, Arabic.
    EXPECT_EQ(picker.comboBox()->itemData(2).toString(), "ar");
    EXPECT_EQ(picker.comboBox()->itemData(6).toString(), "zh-Hans");
    EXPECT_EQ(picker.comboBox()->itemText(indexOf(picker.comboBox(), "de")), "Deutsch (German)");
    // 38 is 2 + 37 - 1, the last language in the list.
    EXPECT_EQ(picker.comboBox()->itemData(38).toString(), "vi");

    // The button is given Turkish, so its own texts are Turkish while the system entry still names
    // the system's language, Deutsch.
    VeskLanguageMenuButton button(VeskLanguage::tr, nullptr);
    button.show();
    auto checked = checkedActions(button.menu());
    ASSERT_EQ(checked.size(), 1u);
    // The system entry is the first action of the menu.
    EXPECT_EQ(checked[0], button.menu()->actions().front());
    EXPECT_EQ(checked[0]->text(), "Sistem Dili (Deutsch)");
    EXPECT_EQ(button.toolTip(), "Dil");
}

TEST_F(LanguageViewsTest, ChoosingTheSystemKeepsSystemStoredWhileTheOwnerSetsTheLanguage) {
    // French is made current first, so the picker starts on a concrete language and the switch to
    // the system entry is visible.
    VeskLanguage::setCurrent(VeskLanguage::fr);
    std::optional<VeskLanguage> received;
    std::unique_ptr<VeskLanguagePicker> picker;
    // The owner's binding: remember the language and make it current.
    picker = std::make_unique<VeskLanguagePicker>(QString("Interface"), VeskLanguage::fr, true, [&](VeskLanguage l) {
        received = l;
        VeskLanguage::setCurrent(l);
        picker->setLanguage(l);
    });
    picker->show();
    EXPECT_EQ(picker->comboBox()->currentData().toString(), "fr");
    // Choosing the system entry hands the owner the system's resolved language (German from
    // LANGUAGE), while the stored code stays "system".
    emit picker->comboBox()->activated(indexOf(picker->comboBox(), "system"));
    EXPECT_EQ(received, VeskLanguage::de);
    EXPECT_EQ(VeskLanguage::storedPreferenceCode(), "system");
    EXPECT_TRUE(picker->state()->isFollowingSystem());
    EXPECT_EQ(picker->comboBox()->currentData().toString(), "system");
    EXPECT_TRUE(picker->selection().isSystem());
    EXPECT_EQ(picker->titleLabel()->text(), "Interface");

    // The same through the menu button.
    VeskLanguage::setCurrent(VeskLanguage::fr);
    received.reset();
    // The pointer is filled in after construction; the lambda only runs on trigger, by which time
    // it is set.
    VeskLanguageMenuButton* buttonRef = nullptr;
    VeskLanguageMenuButton button(VeskLanguage::fr, [&](VeskLanguage l) {
        received = l;
        VeskLanguage::setCurrent(l);
        buttonRef->setLanguage(l);   // while the menu is still delivering the choice
    });
    buttonRef = &button;
    button.show();
    EXPECT_FALSE(button.state()->isFollowingSystem());
    // The front action is the system entry.
    button.menu()->actions().front()->trigger();
    EXPECT_EQ(received, VeskLanguage::de);
    EXPECT_EQ(VeskLanguage::storedPreferenceCode(), "system");
    EXPECT_TRUE(button.menu()->actions().front()->isChecked());
}

TEST_F(LanguageViewsTest, ChoosingALanguageWhileFollowingTheSystem) {
    std::optional<VeskLanguage> received;
    // The flag is false here, so the picker has no title label; nothing is stored, so it follows
    // the system.
    VeskLanguagePicker picker(std::nullopt, VeskLanguage::de, false, [&](VeskLanguage l) { received = l; });
    picker.show();
    ASSERT_TRUE(picker.state()->isFollowingSystem());
    emit picker.comboBox()->activated(indexOf(picker.comboBox(), "tr"));
    EXPECT_EQ(received, VeskLanguage::tr);
    EXPECT_EQ(VeskLanguage::storedPreferenceCode(), "tr");
    EXPECT_FALSE(picker.state()->isFollowingSystem());

    // Returns to following the system so that the button half starts from the same state as the
    // picker half.
    VeskLanguage::setFollowSystem();
    received.reset();
    VeskLanguageMenuButton button(VeskLanguage::de, [&](VeskLanguage l) { received = l; });
    button.show();
    for (QAction* a : button.menu()->actions())
        if (a->data().toString() == "pt-PT") a->trigger();
    EXPECT_EQ(received, VeskLanguage::ptPT);
    EXPECT_EQ(VeskLanguage::storedPreferenceCode(), "pt-PT");
    // This callback does not call setLanguage, so the test moves the check mark itself.
    button.setLanguage(VeskLanguage::ptPT);
    auto checked = checkedActions(button.menu());
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(checked[0]->data().toString(), "pt-PT");
}

TEST_F(LanguageViewsTest, UnsupportedSystemLanguagesShowEnglish) {
    // Neither listed language is offered, so the system entry names English.
    ScopedEnv unsupported("LANGUAGE", "tlh:sr_Latn");
    VeskLanguagePicker picker(std::nullopt, VeskLanguage::en, true, nullptr);
    EXPECT_EQ(picker.comboBox()->itemText(0), "System Language (English)");
}

TEST_F(LanguageViewsTest, AppearingRereadsTheStoredChoice) {
    VeskLanguagePicker picker(std::nullopt, VeskLanguage::de, true, nullptr);
    int changes = 0;
    // Counts followingSystemChanged emissions so the test can tell a real change from a resync.
    QObject::connect(picker.state(), &VeskLanguagePickerState::followingSystemChanged, [&] { ++changes; });
    picker.show();
    // Syncing while the stored value is unchanged must emit nothing.
    picker.state()->syncFromDefaults();
    EXPECT_EQ(changes, 0);   // unchanged: nothing published

    // setCurrent stores a concrete choice; the visible picker's state is not updated until it
    // appears again.
    VeskLanguage::setCurrent(VeskLanguage::de);   // changed elsewhere while visible
    EXPECT_TRUE(picker.state()->isFollowingSystem());
    // Hiding and showing again rereads the stored choice, which yields exactly one change signal.
    picker.hide();
    picker.show();
    EXPECT_FALSE(picker.state()->isFollowingSystem());
    EXPECT_EQ(picker.comboBox()->currentData().toString(), "de");
    EXPECT_EQ(changes, 1);
}

TEST_F(LanguageViewsTest, WithoutTitleThePickerStaysBetween190And260Wide) {
    VeskLanguagePicker picker(std::nullopt, VeskLanguage::en, false, nullptr);
    EXPECT_TRUE(picker.titleLabel()->isHidden());
    // Widths below, inside and above the 190–260 range; the combo box must stay within it for all
    // three.
    for (int width : {40, 220, 1200}) {
        SCOPED_TRACE(width);
        picker.show();
        picker.resize(width, 40);
        // Lets the resize and layout run before the combo box is measured.
        QApplication::processEvents();
        EXPECT_GE(picker.comboBox()->width(), 190);
        EXPECT_LE(picker.comboBox()->width(), 260);
    }
    VeskLanguagePicker titled(std::nullopt, VeskLanguage::en, true, nullptr);
    EXPECT_FALSE(titled.titleLabel()->isHidden());
}

TEST_F(LanguageViewsTest, RightToLeftOnlyForArabicPersianHebrew) {
    QWidget root;
    auto* child = new QLabel("x", &root);
    for (VeskLanguage l : VeskLanguage::allCases()) {
        SCOPED_TRACE(std::string(l.rawValue()));
        // The direction is set on the root; the child check shows it is passed down to children.
        veskContentLayoutDirection(&root, l);
        bool rtl = l == VeskLanguage::ar || l == VeskLanguage::fa || l == VeskLanguage::he;
        EXPECT_EQ(root.layoutDirection(), rtl ? Qt::RightToLeft : Qt::LeftToRight);
        EXPECT_EQ(child->layoutDirection(), root.layoutDirection());
        veskLocaleEnvironment(&root, l);
        // The locale applied through the root must equal the language's own locale string.
        EXPECT_EQ(child->locale(), QLocale(QString::fromStdString(l.locale())));
    }
}

namespace {

// Sized to its hint, drawn over black with DrawChildren but without DrawWindowBackground, so
// translucent fills show up as grey levels over black.
QImage renderOnBlack(QWidget& widget) {
    widget.resize(widget.sizeHint());
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Highest grey level of any pixel; stays 0 for an empty image.
int brightest(const QImage& image) {
    int best = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) best = std::max(best, qGray(image.pixel(x, y)));
    return best;
}

} // namespace

TEST(VeskVersionBadge, TextAndCapsule) {
    // With the build flag, the build number follows in brackets, even an empty one: "()" for the
    // beta case.
    struct Case { VeskAppVersion version; bool build; QString text; };
    const Case cases[] = {
        {{"2.0.1", "57"}, false, "v2.0.1"},
        {{"2.0.1", "57"}, true, "v2.0.1 (57)"},
        {{"1.0.0-beta", ""}, true, "v1.0.0-beta ()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        VeskVersionBadge badge(c.version, c.build);
        EXPECT_EQ(badge.text(), c.text);
        QImage image = renderOnBlack(badge);
        // A capsule: the corners stay clear, the ends are filled with white at 0.10.
        EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
        // x = 4 at mid-height lies inside the rounded end: white at alpha 0.10 over black gives
        // about 255 × 0.10 ≈ 26 per channel.
        QColor end = image.pixelColor(4, image.height() / 2);
        EXPECT_NEAR(end.red(), 26, 4);
        // The text is drawn in white at 0.72 (anti-aliased: nearly that bright).
        EXPECT_GT(brightest(image), 150);
        EXPECT_LE(brightest(image), 195);
    }
    // The build suffix makes the text, and therefore the hint, wider.
    EXPECT_GT(VeskVersionBadge({"2.0.1", "57"}, true).sizeHint().width(),
              VeskVersionBadge({"2.0.1", "57"}, false).sizeHint().width());
}

TEST(VeskLanguageMenuButtonLook, CapsuleWithGlobeAndCode) {
    VeskLanguageMenuButton button(VeskLanguage::ptPT, nullptr);
    QImage image = renderOnBlack(button);
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_NEAR(image.pixelColor(4, image.height() / 2).red(), 26, 4);
    // Label drawn at 0.96 × 255 ≈ 245, well above 200.
    EXPECT_GT(brightest(image), 200);   // white at 0.96
    // The wider hint for pt-PT follows from its longer code compared with de.
    EXPECT_GT(VeskLanguageMenuButton(VeskLanguage::ptPT, nullptr).sizeHint().width(),
              VeskLanguageMenuButton(VeskLanguage::de, nullptr).sizeHint().width());
}
