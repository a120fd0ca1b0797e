// Files dropped on the stage from another program over XDND: a small Qt program drags
// three PNG pictures and a PDF onto the canvas with the real pointer.
#include "StageTestWindow.h"

#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

// The drop test also needs its own X server with a window manager, so that a separate program can
// drag windows onto the stage.
VESK_TEST_PRIVATE_X_SERVER({.screens = {QSize(1400, 900)}, .windowManager = true});

using namespace StageTesting;
using StudioSceneTesting::Studio;

namespace {

// Names of the first scene's image-overlay layers, in layer order.
std::vector<std::string> imageLayers(const Studio& s) {
    std::vector<std::string> names;
    for (const auto& l : s.vm.scenes()[0].layers)
        if (l.kind == StudioSourceKind::imageOverlay) names.push_back(l.name);
    return names;
}

TEST(StageDrop, ThreePicturesAndAPDFDroppedFromAnotherProgramBecomeThreeImageLayers) {
    auto* x = VeskTest::PrivateXServer::suiteServer();
    VESK_REQUIRE_RIG_SERVICE(x && x->isRunning(), "A private X server (Xvfb, openbox)");
    const auto folder = VeskTest::makeTempDirectory("drop");
    QStringList files;
    for (const char* name : {"logo-a.png", "logo-b.png", "logo-c.png"}) {
        QImage picture(40, 30, QImage::Format_ARGB32);
        picture.fill(QColor(30, 200, 120));
        const QString path = QString::fromStdString((folder / name).string());
        ASSERT_TRUE(picture.save(path));
        files << path;
    }
    const auto pdf = folder / "handout.pdf";
    // A file with a PDF header, which is no picture: the drop must turn it into no layer.
    VeskTest::writeFile(pdf, "%PDF-1.4\n%%EOF\n");
    files << QString::fromStdString(pdf.string());

    Studio s;
    // A full-canvas backdrop lies under the point where the files are dropped.
    s.add(StudioSourceKind::gradientBackdrop, NormalizedLayerRect::fullCanvas, "Backdrop", true);
    StageWindow w(s.vm, {900, 600});
    ASSERT_TRUE(w.waitMapped(*x));
    const auto stepsBefore = s.vm.undoHistory().undoCount();

    QProcess source;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromStdString(x->display()));
    source.setProcessEnvironment(env);
    // Starts the helper on the same display with its two numeric arguments followed by the four
    // files. It prints "ready" and later a "drop …" line.
    source.start(VESK_DRAG_SOURCE, QStringList{"1100", "650"} + files);
    ASSERT_TRUE(source.waitForStarted(10000));
    ASSERT_TRUE(VeskTest::waitUntil([&] { return source.readAllStandardOutput().contains("ready"); }, 20));
    std::vector<std::string> ids;
    ASSERT_TRUE(VeskTest::waitUntil([&] {
        ids = x->findWindows("vesk-drag-source");
        // The helper's window counts as placed only when it is found by its name and is 160 pixels
        // wide.
        return !ids.empty() && x->windowGeometry(ids.front()).width() == 160;
    }, 20));
    const QRect from = x->windowGeometry(ids.front());

    // Press in the source, move out past the drag distance, over the canvas, and hold.
    const QPoint start = from.center();
    // The target point, at 70%×60% of the canvas, in root coordinates.
    const QPoint over = w.root(*x, &w.canvas(), QPointF(w.canvas().width() * 0.7, w.canvas().height() * 0.6));
    ASSERT_TRUE(x->movePointer(start.x(), start.y()));
    settle(50);
    ASSERT_TRUE(x->pressButton(1));
    // Twelve steps of 40 ms each carry the held button from the source window's centre onto the
    // canvas.
    for (int i = 1; i <= 12; ++i) {
        const QPoint p = start + (over - start) * i / 12;
        ASSERT_TRUE(x->movePointer(p.x(), p.y()));
        settle(40);
    }
    // A last move of a few pixels with the button still held. Within 10 s the stage must report
    // the drag as targeted.
    ASSERT_TRUE(x->movePointer(over.x() + 4, over.y() + 3));
    EXPECT_TRUE(VeskTest::waitUntil([&] { return w.stage->interaction().isDropTargeted(); }, 10))
        << "a file drag over the canvas lights the border";
    EXPECT_EQ(w.canvas().borderColor().rgb(), VeskGlassTokens::success().rgb());
    EXPECT_EQ(w.canvas().borderWidth(), 2.5);
    w.shoot("stage", "stage-drop-hover");

    ASSERT_TRUE(x->releaseButton(1));
    // The drop reaches this process as X events, and its data comes from the source
    // afterwards: keep the event loop running.
    QByteArray said;
    // Output is added up across polls so that a line split between reads is still found. The first
    // "drop " line is then checked for "accepted".
    EXPECT_TRUE(VeskTest::waitUntil([&] {
        said += source.readAllStandardOutput();
        return said.contains("drop ");
    }, 20));
    EXPECT_TRUE(said.contains("drop accepted")) << said.toStdString();
    EXPECT_TRUE(VeskTest::waitUntil([&] { return imageLayers(s).size() == 3; }, 20)) << s.vm.toastMessage().value_or("no toast");
    settle(300);
    auto names = imageLayers(s);
    // Sorted, because the order in which the three layers are added is not asserted.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"logo-a", "logo-b", "logo-c"})) << "the PDF adds nothing";
    EXPECT_FALSE(w.stage->interaction().isDropTargeted());
    // Each picture is its own undo step; the PDF adds none.
    EXPECT_EQ(s.vm.undoHistory().undoCount(), stepsBefore + 3) << "one undo step per file";
    for (const auto& layer : s.vm.scenes()[0].layers) {
        if (layer.kind == StudioSourceKind::imageOverlay) {
            // Every picture gets the same centred rectangle: 0.36 + 0.28 / 2 = 0.5 on both axes.
            EXPECT_EQ(layer.rect, NormalizedLayerRect(0.36, 0.36, 0.28, 0.28)) << "the drop point plays no part";
        }
    }
    // The layer added last ends up selected.
    EXPECT_EQ(s.vm.selectedLayerID(), s.vm.scenes()[0].layers.back().id());
    s.vm.undoSceneEdit();
    EXPECT_EQ(imageLayers(s).size(), 2u) << "undo removes only the last one added";
    // Ends the helper program and waits up to 5 s for it to exit.
    source.terminate();
    source.waitForFinished(5000);
}

} // namespace
