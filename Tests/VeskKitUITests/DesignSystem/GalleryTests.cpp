// Renders every design-system component into one PNG for review:
// <build>/test-output/design-gallery.png.
#include "VeskBrandMark.h"
#include "VeskEmblemRenderer.h"
#include "VeskFlowLayout.h"
#include "VeskGlassButtonStyle.h"
#include "VeskGlassCard.h"
#include "VeskGlassInputField.h"
#include "VeskGroundBackground.h"
#include "VeskPrimaryButtonStyle.h"
#include "VeskTestSupport.h"
#include "VeskToastBanner.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

// The background is sized to 900×560 before anything is added, so the saved PNG has fixed
// dimensions; the final EXPECT_EQ checks that grab() returned exactly that size.
TEST(DesignGallery, RendersEveryComponentIntoOnePicture) {
    VeskGroundBackground ground(VeskProductPalette::deepViolet);
    ground.resize(900, 560);
    // Constructing the layout on the background installs it there, so every widget added below,
    // directly or through the card and flowHost, becomes a child of ground and is destroyed with
    // it.
    auto* column = new QVBoxLayout(&ground);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(18);

    auto* marks = new QHBoxLayout;
    marks->addWidget(new VeskBrandMark(48, VeskBrandMarkStyle::brennarkSuite()));
    marks->addWidget(new VeskBrandMark(48, VeskBrandMarkStyle::app(VeskAppIdentity::veskStudio)));
    marks->addWidget(new VeskBrandMark(48, VeskBrandMarkStyle::app(VeskAppIdentity::veskCam)));
    marks->addWidget(new VeskAppEmblem(VeskAppIdentity::veskCam, 32, true));
    marks->addStretch();
    column->addLayout(marks);

    auto* card = new VeskGlassCard(16, 16);
    auto* cardLayout = card->contentLayout();
    auto* title = new QLabel("Glass card");
    title->setStyleSheet("color: rgba(255,255,255,0.96)");
    cardLayout->addWidget(title);
    auto* flowHost = new QWidget;
    // The 8 and 6 passed here are the same numbers the flow-layout tests give as the gap between
    // items and between rows.
    auto* flow = new VeskFlowLayout(flowHost, 8, 6);
    flow->addWidget(new VeskGlassButtonStyle("Idle"));
    flow->addWidget(new VeskGlassButtonStyle("Active", true));
    auto* withSymbol = new VeskGlassButtonStyle("Settings");
    withSymbol->setSymbol("gearshape.fill");
    flow->addWidget(withSymbol);
    auto* pressed = new VeskGlassButtonStyle("Pressed");
    // setDown(true) puts the button in its pressed look without any mouse event, so the still
    // picture also shows that state.
    pressed->setDown(true);
    flow->addWidget(pressed);
    flow->addWidget(new VeskPrimaryButtonStyle("Start Recording"));
    cardLayout->addWidget(flowHost);
    auto* field = new QLineEdit("Glass input field");
    veskGlassInputField(field, 8, 10, 7);
    cardLayout->addWidget(field);
    column->addWidget(card);

    column->addWidget(new VeskToastBanner("Recording saved to Videos/VeskStudio", false));
    column->addWidget(new VeskToastBanner("Not enough disk space to record", true));
    column->addStretch();

    // Showing the background first lets its layouts run and give every child its geometry before
    // grab() paints the whole tree.
    ground.show();
    QImage shot = ground.grab().toImage();
    auto path = VeskTest::outputDirectory() / "design-gallery.png";
    // ASSERT stops the test if the PNG cannot be written, because the size check below would then
    // describe an image nobody can review.
    ASSERT_TRUE(shot.save(QString::fromStdString(path.string())));
    EXPECT_EQ(shot.size(), QSize(900, 560));
}
