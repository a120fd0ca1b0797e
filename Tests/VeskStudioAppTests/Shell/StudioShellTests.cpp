// The studio window over the real controller on a private X server, driven as a
// person drives it: geometry at the default and minimum sizes, both layouts and
// languages (screenshots), the bottom overlay, the menu shortcuts, canvas undo beside
// a text editor, starter packs, the export card's chapters, the sheets.
#include "StudioShellTestSupport.h"

#include "AudioMixerDockView.h"
#include "BroadcastControlsDockView.h"
#include "ChapterMarkerEngine.h"
#include "EasyFocusStudioView.h"
#include "MenuBarStudioPopoverView.h"
#include "ScenesAndSourcesDockView.h"
#include "StageLayerOverlay.h"
#include "StagePane.h"
#include "StageToolbar.h"
#include "StudioBottomOverlay.h"
#include "StudioCanvasStageView.h"
#include "StudioHeaderView.h"
#include "StudioMenuCommands.h"
#include "StudioPublishedTestWriter.h"
#include "StudioSettingsView.h"
#include "StudioSheetPresenter.h"
#include "StudioSheetWidgets.h"
#include "StudioShellText.h"
#include "StudioStagePresenter.h"
#include "StudioShellWidgets.h"
#include "StudioVideoRecorder.h"
#include "StudioViewModelSceneStudio.h"
#include "StudioTelemetryBar.h"
#include "StudioTrayIcon.h"
#include "StudioVideoRecorder.h"
#include "StudioWorkbenchView.h"
#include "VeskAppLogger.h"
#include "VeskDesktop.h"
#include "VeskGlassButtonStyle.h"
#include "VeskGroundBackground.h"
#include "VeskPaths.h"
#include "VeskPrimaryButtonStyle.h"
#include "VeskToastBanner.h"
#include "VeskUUID.h"
#include "VeskTitlebarModifiers.h"
#include "VeskVersionBadgeButton.h"
#include "VeskWindowControls.h"

#include <QApplication>
#include <QAbstractSlider>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QWindow>

#include <functional>
#include <set>

VESK_TEST_PRIVATE_X_SERVER({.screens = {QSize(1600, 1000)}, .windowManager = true});

namespace {

using ShellTest::StudioWindowTest;
using ShellTest::describe;
using ShellTest::indexIn;
using ShellTest::tabRound;
using Command = StudioMenuCommands::Command;
using StudioDocksPresenter::ChannelKind;

std::vector<std::string> sceneIDs(const StudioViewModel& vm) {
    std::vector<std::string> ids;
    for (const auto& s : vm.scenes()) ids.push_back(s.id());
    return ids;
}


// ---- geometry and the gallery ----------------------------------------------

TEST_F(StudioWindowTest, WorkbenchAndEasyFocusGeometryAtDefaultAndMinimumSizes) {
    auto& window = showWindow();
    EXPECT_EQ(window.objectName(), "studio");
    EXPECT_EQ(window.windowTitle(), "VeskStudio — by Brennark");
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window.minimumSize(), QSize(1240, 760));

    struct Size {
        QSize window;
        int centre, mixer;
    };
    // 1440: 1440 - 2×12 - 264 - 318 - 2×12 = 810 for the centre, 810 - 12 - 340 = 458.
    const Size sizes[] = {{{1440, 880}, 810, 458}, {{1240, 760}, 610, 258}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.window.width());
        resizeWindow(size.window);
        vm_->setInterfaceLayout(StudioInterfaceLayout::proWorkbench);
        settle();
        auto* bench = workspaceAs<StudioWorkbenchView>();
        ASSERT_NE(bench, nullptr);
        EXPECT_EQ(bench->scenesDock()->width(), 264);
        EXPECT_EQ(bench->inspector()->width(), 318);
        EXPECT_EQ(bench->broadcastDock()->width(), 340);
        EXPECT_EQ(bench->centreColumn()->width(), size.centre);
        EXPECT_EQ(bench->mixerDock()->width(), size.mixer);
        EXPECT_EQ(bench->broadcastDock()->height(), bench->mixerDock()->height());
        // 12 from the edges and between the columns.
        EXPECT_EQ(bench->scenesDock()->x(), 12);
        EXPECT_EQ(bench->centreColumn()->x(), 12 + 264 + 12);
        EXPECT_EQ(bench->inspector()->geometry().right(), bench->width() - 12 - 1);
        EXPECT_EQ(bench->stage()->width(), size.centre);
        EXPECT_EQ(bench->stage()->geometry().bottom() + 12 + 1, bench->mixerDock()->y());
        // Every mixer channel name and profile pill shows whole in both languages: a
        // narrow dock wraps them (and grows, the stage giving way) rather than cutting.
        auto* mixer = bench->mixerDock();
        for (const auto language : {VeskLanguage::tr, VeskLanguage::en}) {
            SCOPED_TRACE(static_cast<int>(language));
            testSet(vm_->language, language);
            settle();
            const int inner = mixer->height() - static_cast<int>(mixer->padding());
            for (const auto kind : {ChannelKind::microphone, ChannelKind::desktop, ChannelKind::soundboard}) {
                const auto& channel = mixer->channel(kind);
                const std::string name = channel.title->text().toStdString();
                EXPECT_FALSE(channel.title->isElided()) << name << " " << channel.title->width();
                EXPECT_EQ(channel.title->visibleRegion().boundingRect(), channel.title->rect()) << name;
                // Named by its channel ("Microphone volume"), apart from the toolbar's chip.
                EXPECT_TRUE(channel.slider->accessibleName().startsWith(channel.title->text() + " ")) << name;
                EXPECT_GE(channel.slider->width(), 30) << name;
                // Nothing is cut at the dock's foot.
                EXPECT_LE(channel.meter->mapTo(mixer, QPoint(0, channel.meter->height())).y(), inner) << name;
                EXPECT_EQ(channel.percent->visibleRegion().boundingRect(), channel.percent->rect()) << name;
                // With room, every row keeps its one line.
                if (size.window.width() == 1440) {
                    EXPECT_FALSE(mixer->isChannelWrapped(kind)) << name;
                }
                // The rows wrap together, so their sliders are one length.
                EXPECT_EQ(mixer->isChannelWrapped(kind), mixer->isChannelWrapped(ChannelKind::microphone)) << name;
                if (mixer->isChannelWrapped(kind)) {
                    EXPECT_EQ(channel.slider->width(), mixer->channel(ChannelKind::microphone).slider->width()) << name;
                }
            }
            for (int i = 0; i < 3; ++i) {
                StudioChip* pill = mixer->profilePill(i);
                const std::string name = pill->text().toStdString();
                EXPECT_FALSE(pill->accessibleName().isEmpty());
                EXPECT_GE(pill->width(), StudioChip::widthFor(pill->look(), pill->symbol(), pill->text())) << name;
                EXPECT_EQ(pill->visibleRegion().boundingRect(), pill->rect()) << name;
                EXPECT_GE(pill->height(), pill->sizeHint().height()) << name;
                EXPECT_LE(pill->mapTo(mixer, QPoint(pill->width(), 0)).x(), mixer->width() - mixer->padding()) << name;
                if (size.window.width() == 1440) {
                    EXPECT_EQ(pill->y(), mixer->profilePill(0)->y()) << name;
                }
            }
        }
        // The 1440 window keeps its row height; the minimum one may grow it for wrapped rows.
        if (size.window.width() == 1440) {
            EXPECT_EQ(mixer->height(), 196);
        } else {
            EXPECT_GE(mixer->height(), 196);
        }
        EXPECT_GE(mixer->height(), mixer->heightNeeded());
        EXPECT_EQ(bench->stage()->geometry().bottom() + 12 + 1, mixer->y());
        testSet(vm_->language, VeskLanguage::en);
        settle();
        // Nothing of the workbench is squeezed below what it asks for.
        EXPECT_GE(bench->scenesDock()->height(), bench->scenesDock()->minimumSizeHint().height());
        // The stage's one pane shows its hint at the end of its title row; in studio
        // mode preview and program share the row evenly (the hint gives way).
        auto* single = bench->stage()->findChild<StagePane*>("stagePaneInteractive");
        ASSERT_NE(single, nullptr);
        ASSERT_NE(single->hintLabel(), nullptr);
        EXPECT_TRUE(single->hintLabel()->isVisible());
        EXPECT_EQ(single->hintLabel()->geometry().right(), single->width() - 1);
        EXPECT_GT(single->hintLabel()->width(), single->hintLabel()->fontMetrics().horizontalAdvance(single->hintLabel()->text()));
        testSet(vm_->studioModeEnabled, true);
        settle();
        // The panes are made anew for the row (the old one goes later).
        const auto shownPane = [&](const char* name) -> StagePane* {
            for (auto* pane : bench->stage()->findChildren<StagePane*>(name))
                if (pane->isVisible()) return pane;
            return nullptr;
        };
        auto* preview = shownPane("stagePaneInteractive");
        auto* program = shownPane("stagePaneProgram");
        ASSERT_TRUE(preview && program);
        EXPECT_LE(std::abs(preview->width() - program->width()), 1) << preview->width() << " " << program->width();
        // The panes are as tall as their 16:9 pictures need (title row and margins aside),
        // not tall wells with a small picture in them.
        for (StagePane* pane : {preview, program})
            EXPECT_LE(pane->height(), (pane->width() - 12) * 9 / 16 + 12 + pane->titleLabel()->height() + 16)
                << pane->width() << "×" << pane->height();
        EXPECT_FALSE(preview->hintLabel()->isVisible() &&
                     preview->hintLabel()->geometry().intersects(preview->titleLabel()->geometry()));
        testSet(vm_->studioModeEnabled, false);
        settle();

        vm_->setInterfaceLayout(StudioInterfaceLayout::easyFocus);
        settle();
        auto* easy = workspaceAs<EasyFocusStudioView>();
        ASSERT_NE(easy, nullptr);
        EXPECT_EQ(easy->actionDeckCard()->size(), QSize(440, 112));
        EXPECT_EQ(easy->sceneStripCard()->height(), 112);
        EXPECT_EQ(easy->sceneStripCard()->width() + 12 + 440, easy->width() - 24);
        EXPECT_EQ(easy->stage()->x(), 12);
        EXPECT_EQ(easy->stage()->width(), easy->width() - 24);
        EXPECT_GT(easy->stage()->height(), 300);
        // As first shown, with room, every pill has its label.
        if (size.window.width() == 1440) {
            EXPECT_EQ(easy->pillCompactLevel(), 0);
        }
        // The pill row fits, in both languages, giving up labels rather than cutting the
        // last pill; with room every pill keeps its label.
        for (const auto language : {VeskLanguage::tr, VeskLanguage::en}) {
            testSet(vm_->language, language);
            settle();
            QWidget* last = easy->audioPresetButton();
            // Whole: not cut by the row's edge.
            EXPECT_EQ(last->visibleRegion().boundingRect(), last->rect()) << static_cast<int>(language);
            EXPECT_FALSE(last->accessibleName().isEmpty());
            if (size.window.width() == 1440) {
                EXPECT_EQ(easy->pillCompactLevel(), 0);
            }
        }
        // The header fits: no button is cut (the compact levels take labels away first).
        auto* header = window.shell()->header();
        for (const auto action : {StudioShellPresenter::HeaderAction::camera, StudioShellPresenter::HeaderAction::settings}) {
            QWidget* b = header->actionButton(action);
            EXPECT_GE(b->width(), b->sizeHint().width());
            EXPECT_LE(b->mapTo(&window, QPoint(b->width(), 0)).x(), window.width());
        }
    }
}

// Studio mode's two pictures have the canvas's aspect and take all the room the stage
// gives them: the whole width of their pane or, for a tall canvas, the whole height
// below the toolbar (no tall empty well, no sliver).
TEST_F(StudioWindowTest, StudioModePicturesKeepTheCanvasAspectAndFillTheirRoom) {
    showWindow();
    vm_->setInterfaceLayout(StudioInterfaceLayout::proWorkbench);
    testSet(vm_->studioModeEnabled, true);
    const double margin = StudioStagePresenter::canvasMargin;
    for (const auto preset : {CanvasResolutionPreset::fullHD1080, CanvasResolutionPreset::verticalShorts1080}) {
        testModify(vm_->output, [preset](auto& o) { o.resolution = preset; });
        const double aspect = aspectRatio(preset);
        for (const QSize size : {QSize(1440, 880), QSize(1240, 760)}) {
            SCOPED_TRACE(std::to_string(size.width()) + " " + std::to_string(aspect));
            resizeWindow(size);
            auto* stage = qobject_cast<StudioCanvasStageView*>(workspaceAs<StudioWorkbenchView>()->stage());
            ASSERT_NE(stage, nullptr);
            ASSERT_TRUE(stage->showsStudioRow());
            // The room under the toolbar, inside the stage's padding.
            const int roomTop = stage->toolbar()->geometry().bottom() + 1;
            const int roomBottom = stage->height() - static_cast<int>(stage->padding());
            for (StagePane* pane : {stage->interactivePane(), stage->programPane()}) {
                SCOPED_TRACE(pane->objectName().toStdString());
                const QRect canvas(pane->canvas()->mapTo(stage, QPoint(0, 0)), pane->canvas()->size());
                const QRect well(pane->canvasArea()->mapTo(stage, QPoint(0, 0)), pane->canvasArea()->size());
                EXPECT_NEAR(canvas.width(), canvas.height() * aspect, 1.0) << "the canvas's aspect";
                EXPECT_GE(canvas.height(), 100) << "no sliver";
                EXPECT_TRUE(well.contains(canvas));
                const bool fillsWidth = std::abs(canvas.width() - (pane->width() - 2 * margin)) <= 1;
                const bool fillsHeight = std::abs(canvas.height() - (roomBottom - well.top() - 2 * margin)) <= 1;
                EXPECT_TRUE(fillsWidth || fillsHeight)
                    << canvas.width() << "x" << canvas.height() << " in a pane " << pane->width() << " wide, room to "
                    << roomBottom << " from " << well.top();
                // No dark well above or below the picture.
                EXPECT_LE(well.height() - canvas.height(), 2 * margin + 1);
                EXPECT_GE(pane->mapTo(stage, QPoint(0, 0)).y(), roomTop);
            }
            if (preset == CanvasResolutionPreset::fullHD1080) screenshot("studio-mode-row-" + std::to_string(size.width()));
        }
    }
}

TEST_F(StudioWindowTest, GalleryOfBothLayoutsInEnglishAndTurkishAtBothSizes) {
    showWindow();
    for (const auto language : {VeskLanguage::en, VeskLanguage::tr}) {
        testSet(vm_->language, language);
        for (const auto layout : {StudioInterfaceLayout::easyFocus, StudioInterfaceLayout::proWorkbench}) {
            vm_->setInterfaceLayout(layout);
            for (const QSize size : {QSize(1440, 880), QSize(1240, 760)}) {
                resizeWindow(size);
                const std::string name = std::string("studio-") +
                                         (layout == StudioInterfaceLayout::easyFocus ? "easy" : "workbench") + "-" +
                                         (language == VeskLanguage::en ? "en" : "tr") + "-" +
                                         std::to_string(size.width()) + "x" + std::to_string(size.height());
                screenshot(name);
                // No label of the header was cut to fit.
                auto* header = window_->shell()->header();
                EXPECT_FALSE(header->subtitleLabel()->text().isEmpty());
                for (int i = 0; i < 2; ++i)
                    EXPECT_GE(header->layoutButton(i)->width(), header->layoutButton(i)->sizeHint().width()) << name;
                for (int i = 0; i < 3; ++i)
                    EXPECT_GE(header->personaButton(i)->width(), header->personaButton(i)->sizeHint().width()) << name;
            }
        }
    }
    // Recording, live, studio mode and an export card, for the look of the pills and
    // the card.
    testSet(vm_->language, VeskLanguage::en);
    vm_->setInterfaceLayout(StudioInterfaceLayout::proWorkbench);
    testSet(vm_->studioModeEnabled, true);
    testSet(vm_->isRecording, true);
    testSet(vm_->recordingElapsedSeconds, 3725);
    testModify(vm_->streamSnapshot, [](RTMPStreamSnapshot& s) {
        s.isLive = true;
        s.platformName = "YouTube Live";
    });
    const auto file = VeskPaths::videosDirectory() / "VeskStudio" / "VeskStudio-20250101-101010.mp4";
    vm_->showRecentExportBanner(file, 3725, false, true);
    resizeWindow({1440, 880});
    screenshot("studio-workbench-live-card-en-1440x880");
    testSet(vm_->language, VeskLanguage::tr);
    resizeWindow({1240, 760});
    screenshot("studio-workbench-live-card-tr-1240x760");

    // A stream the server has not accepted yet, and frames lost: the pill says
    // connecting, the telemetry bar counts the losses.
    testModify(vm_->streamSnapshot, [](RTMPStreamSnapshot& s) { s.isConnecting = true; });
    testSet(vm_->healthMetrics, StudioHealthMetrics(28.6, 4, 1, 425, 50, 50, std::nullopt, 0, 0, 0, false, false));
    for (const auto language : {VeskLanguage::en, VeskLanguage::tr}) {
        testSet(vm_->language, language);
        const bool en = language == VeskLanguage::en;
        resizeWindow(en ? QSize(1440, 880) : QSize(1240, 760));
        screenshot(std::string("studio-workbench-connecting-") + (en ? "en-1440x880" : "tr-1240x760"));
    }
}

// What the header and the stage toolbar gave up to fit, and where their parts stand.
std::string compactionOf(StudioMainWindow& window, StageToolbar& bar) {
    std::string out;
    const auto at = [&](QWidget* w) {
        const QPoint p = w->mapTo(&window, QPoint(0, 0));
        return std::to_string(p.x()) + "," + std::to_string(p.y()) + " " + std::to_string(w->width()) + " ";
    };
    auto* header = window.shell()->header();
    out += "header " + std::to_string(header->compactLevel()) + "\n";
    // At the last level, the least the window allows, the header takes what it gets.
    if (header->compactLevel() < 4) {
        out += "subtitle-cut " + std::to_string(header->subtitleLabel()->isElided()) + "\n";
        for (int i = 0; i < 2; ++i) out += "layout " + at(header->layoutButton(i)) + "\n";
        for (int i = 0; i < 3; ++i) out += "persona " + at(header->personaButton(i)) + "\n";
    }
    out += "toolbar rows " + std::to_string(bar.rowCount()) + "\n";
    int index = 0;
    for (VeskGlassButtonStyle* chip : {bar.screenChip(), bar.cameraChip(), bar.styleChip(), bar.microphoneChip(),
                                       bar.zoomChip(), bar.screenDrawChip(), bar.drawChip(), bar.orientationChip()})
        out += "chip " + std::to_string(index++) + " " + (bar.isCollapsed(chip) ? "icon " : "title ") + at(chip) + "\n";
    return out;
}

TEST_F(StudioWindowTest, CompactionIsDecidedByWidthAndLanguageAloneSoNothingJumps) {
    showWindow();
    // A layer put in place directly, so the history starts empty.
    const StudioSourceLayer added = StudioViewModelTesting::layer(StudioSourceKind::lowerThird, "Compaction");
    const std::string id = added.id();
    const std::size_t index = vm_->editableSceneIndex().value_or(0);
    testModify(vm_->scenes, [&](auto& list) { list[index].layers.push_back(added); });
    ASSERT_FALSE(vm_->canUndo());
    for (const auto layout : {StudioInterfaceLayout::easyFocus, StudioInterfaceLayout::proWorkbench}) {
        for (const QSize size : {QSize(1440, 880), QSize(1240, 760)}) {
            for (const auto language : {VeskLanguage::en, VeskLanguage::tr}) {
                SCOPED_TRACE(std::to_string(size.width()) + (language == VeskLanguage::en ? " en" : " tr") +
                             (layout == StudioInterfaceLayout::easyFocus ? " easy" : " workbench"));
                testSet(vm_->language, language);
                vm_->setInterfaceLayout(layout);
                resizeWindow(size);
                auto* bar = window_->shell()->workspace()->findChild<StageToolbar*>();
                ASSERT_NE(bar, nullptr);
                const std::string calm = compactionOf(*window_, *bar);
                // At the default size the header's subtitle shows whole.
                if (size.width() == 1440) {
                    EXPECT_FALSE(window_->shell()->header()->subtitleLabel()->isElided());
                }
                // A first edit (undo appears), drawing on, recording and live.
                vm_->fitLayerToCanvas(id);
                testSet(vm_->annotationDrawingEnabled, true);
                testSet(vm_->isRecording, true);
                testSet(vm_->recordingElapsedSeconds, 3725);
                testModify(vm_->streamSnapshot, [](RTMPStreamSnapshot& s) {
                    s.isLive = true;
                    s.platformName = "Custom RTMP / RTMPS";
                });
                settle();
                ASSERT_TRUE(bar->undoGroup()->isVisible());
                EXPECT_EQ(compactionOf(*window_, *bar), calm);
                vm_->undoSceneEdit();
                testSet(vm_->annotationDrawingEnabled, false);
                testSet(vm_->isRecording, false);
                testModify(vm_->streamSnapshot, [](RTMPStreamSnapshot& s) { s.isLive = false; });
                settle();
                EXPECT_EQ(compactionOf(*window_, *bar), calm);
            }
        }
    }
    testSet(vm_->language, VeskLanguage::en);
}

TEST_F(StudioWindowTest, GalleryOfEverySheetOverTheWindowInBothLanguagesAtBothSizes) {
    showWindow();
    const auto shoot = [&](const std::string& name) {
        settle(500);
        const auto dir = VeskTest::outputDirectory() / "shell";
        std::filesystem::create_directories(dir);
        // As the screen shows it: the sheet over the studio window.
        const QRect frame = window_->geometry();
        const QImage shown = window_->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
        ASSERT_TRUE(shown.save(QString::fromStdString((dir / (name + ".png")).string())));
    };
    struct Sheet {
        const char* name;
        StudioShellSlots::Sheet which;
        StudioPublished<bool>* flag;
    };
    const Sheet sheets[] = {{"veskcam", StudioShellSlots::Sheet::veskCam, &vm_->showVeskCamSheet},
                            {"stream", StudioShellSlots::Sheet::streamAndDeck, &vm_->showStreamAndDeckSheet},
                            {"library", StudioShellSlots::Sheet::library, &vm_->showLibrarySheet},
                            {"settings", StudioShellSlots::Sheet::settings, &vm_->showSettingsSheet}};
    for (const QSize size : {QSize(1440, 880), QSize(1240, 760)}) {
        resizeWindow(size);
        for (const auto language : {VeskLanguage::en, VeskLanguage::tr}) {
            testSet(vm_->language, language);
            settle();
            const std::string tag = std::string(language == VeskLanguage::en ? "en" : "tr") + "-" +
                                    std::to_string(size.width()) + "x" + std::to_string(size.height());
            for (const auto& sheet : sheets) {
                SCOPED_TRACE(std::string(sheet.name) + " " + tag);
                testSet(*sheet.flag, true);
                QPointer<QDialog> dialog = window_->shell()->sheets()->openSheet(sheet.which);
                ASSERT_NE(dialog, nullptr);
                ASSERT_TRUE(VeskTest::waitUntil([&] { return dialog->isVisible(); }, 10));
                shoot("sheet-" + std::string(sheet.name) + "-" + tag);
                testSet(*sheet.flag, false);
                ASSERT_TRUE(VeskTest::waitUntil([&] { return !dialog; }, 10));
            }
            auto* badge = window_->shell()->header()->versionBadge();
            click(badge->badgeButton());
            ASSERT_TRUE(VeskTest::waitUntil([&] { return badge->sheet() && badge->sheet()->isVisible(); }, 10));
            shoot("sheet-version-" + tag);
            badge->dismiss();
            settle();
        }
    }
    testSet(vm_->language, VeskLanguage::en);
}

TEST_F(StudioWindowTest, GalleryOfTheMenus) {
    showWindow();
    const auto shoot = [&](QMenu* menu, const std::string& name) {
        ASSERT_TRUE(VeskTest::waitUntil([&] { return menu->isVisible(); }, 10)) << name;
        settle(300);
        const auto dir = VeskTest::outputDirectory() / "shell";
        std::filesystem::create_directories(dir);
        // As the screen shows it, with the window's ground around it.
        const QRect frame = menu->geometry();
        const QImage shown =
            menu->screen()->grabWindow(0, frame.x() - 24, frame.y() - 24, frame.width() + 48, frame.height() + 48).toImage();
        ASSERT_TRUE(shown.save(QString::fromStdString((dir / (name + ".png")).string())));
        // Dark glass, not the platform's light menu.
        const QColor fill = shown.pixelColor(24 + 2, 24 + frame.height() / 2);
        EXPECT_LT(fill.lightness(), 60) << name << " " << fill.name().toStdString();
        menu->close();
        settle(200);
    };
    for (const auto language : {VeskLanguage::en, VeskLanguage::tr}) {
        testSet(vm_->language, language);
        const std::string tag = language == VeskLanguage::en ? "en" : "tr";
        QMenuBar* bar = window_->menuBar();
        pointTo(bar->mapToGlobal(bar->actionGeometry(bar->actions().at(2)).center()));
        ASSERT_TRUE(server_->click());
        shoot(window_->commands()->productMenuWidget(), "menu-product-" + tag);
        pointTo(bar->mapToGlobal(bar->actionGeometry(bar->actions().at(0)).center()));
        ASSERT_TRUE(server_->click());
        shoot(window_->commands()->fileMenu(), "menu-file-" + tag);
        pointTo(bar->mapToGlobal(bar->actionGeometry(bar->actions().at(1)).center()));
        ASSERT_TRUE(server_->click());
        shoot(window_->commands()->editMenu(), "menu-edit-" + tag);
        auto* telemetry = window_->shell()->telemetryBar();
        click(telemetry->profileMenuButton());
        shoot(telemetry->profileMenu(), "menu-performance-" + tag);
        vm_->setInterfaceLayout(StudioInterfaceLayout::proWorkbench);
        settle();
        auto* dock = qobject_cast<ScenesAndSourcesDockView*>(workspaceAs<StudioWorkbenchView>()->scenesDock());
        click(dock->addSourceButton());
        shoot(dock->addSourceMenu(), "menu-add-source-" + tag);
        // The stage's menus: its capture targets and a layer's own menu.
        auto* toolbar = workspaceAs<StudioWorkbenchView>()->stage()->findChild<StageToolbar*>();
        ASSERT_NE(toolbar, nullptr);
        click(toolbar->targetMenuButton());
        shoot(toolbar->targetMenu(), "menu-capture-" + tag);
        auto* layers = workspaceAs<StudioWorkbenchView>()->stage()->findChild<StageLayerOverlay*>();
        ASSERT_NE(layers, nullptr);
        click(layers, 3);
        ASSERT_TRUE(VeskTest::waitUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }, 10));
        shoot(qobject_cast<QMenu*>(QApplication::activePopupWidget()), "menu-layer-" + tag);
        vm_->setInterfaceLayout(StudioInterfaceLayout::easyFocus);
        settle();
        auto* easy = workspaceAs<EasyFocusStudioView>();
        click(easy->templatesButton());
        shoot(easy->templatesMenu(), "menu-templates-" + tag);
    }
}

// ---- bottom overlay ------------------------------------------------------------

TEST_F(StudioWindowTest, TheCardBeatsTheToastAndTheToastComesBackWhenTheCardGoes) {
    showWindow();
    auto* overlay = window_->shell()->bottomOverlay();
    vm_->showToast("Stream key saved.", false);
    settle(300);
    ASSERT_NE(overlay->shownToast(), nullptr);
    EXPECT_EQ(overlay->shownToast()->message(), "Stream key saved.");

    const auto file = VeskPaths::videosDirectory() / "VeskStudio" / "VeskStudio-20250101-101010.mp4";
    vm_->showRecentExportBanner(file, 65, false, false);
    settle(400);
    ASSERT_NE(overlay->shownCard(), nullptr);
    EXPECT_EQ(overlay->shownToast(), nullptr);   // set, but the card has the place
    EXPECT_TRUE(vm_->toastMessage().has_value());
    QWidget* shell = window_->shell();
    const QRect card(overlay->shownCard()->mapTo(shell, QPoint(0, 0)), overlay->shownCard()->size());
    // Centred on the stage's picture, at its top.
    auto* pane = qobject_cast<StudioCanvasStageView*>(workspaceAs<EasyFocusStudioView>()->stage())->interactivePane();
    const int paneTop = pane->mapTo(shell, QPoint(0, pane->titleLabel()->geometry().bottom() + 1)).y();
    EXPECT_NEAR(card.center().x(), pane->mapTo(shell, pane->rect().center()).x(), 1);
    EXPECT_EQ(card.top() + PostExportActionCard::kShadowMargin - paneTop, StudioBottomOverlay::freeAreaMargin);
    EXPECT_EQ(overlay->shownCard()->button("YT Chapters"), nullptr);   // no sidecars

    // A newer toast while the card shows stays hidden too.
    vm_->showToast("Chapter marked at 00:05", false);
    settle(300);
    EXPECT_EQ(overlay->shownToast(), nullptr);

    click(overlay->shownCard()->button("Dismiss"));
    EXPECT_FALSE(vm_->recentExportBanner().has_value());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return overlay->shownToast() != nullptr; }, 5));
    EXPECT_EQ(overlay->shownToast()->message(), "Chapter marked at 00:05");
    EXPECT_EQ(overlay->shownCard(), nullptr);

    // The toast leaves when the controller clears it (3 s later on its clock).
    clock_.advance(3.1);
    vm_->expireSelfHidingState();
    ASSERT_TRUE(VeskTest::waitUntil([&] { return overlay->shownToast() == nullptr; }, 5));
}

TEST_F(StudioWindowTest, TheCardHidesNoControlInEitherLayoutAtEitherSize) {
    showWindow();
    auto* overlay = window_->shell()->bottomOverlay();
    const auto file = VeskPaths::videosDirectory() / "VeskStudio" / "VeskStudio-20250101-101010.mp4";
    struct Layout {
        StudioInterfaceLayout layout;
        bool studioMode;
        std::string name;
    };
    const Layout layouts[] = {{StudioInterfaceLayout::easyFocus, false, "easy"},
                              {StudioInterfaceLayout::proWorkbench, false, "workbench"},
                              {StudioInterfaceLayout::proWorkbench, true, "studio-mode"}};
    for (const auto& layout : layouts) {
        vm_->setInterfaceLayout(layout.layout);
        testSet(vm_->studioModeEnabled, layout.studioMode);
        for (const auto language : {VeskLanguage::en, VeskLanguage::tr}) {
            testSet(vm_->language, language);
            for (const QSize size : {QSize(1440, 880), QSize(1240, 760)}) {
                const std::string name = layout.name + "-" + (language == VeskLanguage::en ? "en" : "tr") + "-" +
                                         std::to_string(size.width());
                SCOPED_TRACE(name);
                resizeWindow(size);
                // With chapters, the widest card.
                vm_->showRecentExportBanner(file, 3725, false, true);
                settle(500);
                PostExportActionCard* shown = overlay->shownCard();
                ASSERT_NE(shown, nullptr);
                const QRect card = QRect(shown->mapToGlobal(QPoint(0, 0)), shown->size())
                                       .adjusted(PostExportActionCard::kShadowMargin, PostExportActionCard::kShadowMargin,
                                                 -PostExportActionCard::kShadowMargin, -PostExportActionCard::kShadowMargin);
                // No control of the workspace (side columns included) or the telemetry
                // bar lies under the capsule (the stage's own picture may).
                std::vector<QWidget*> controls;
                for (QWidget* root : {window_->shell()->workspace(), static_cast<QWidget*>(window_->shell()->telemetryBar())}) {
                    for (auto* w : root->findChildren<QAbstractButton*>()) controls.push_back(w);
                    for (auto* w : root->findChildren<QAbstractSlider*>()) controls.push_back(w);
                    for (auto* w : root->findChildren<QComboBox*>()) controls.push_back(w);
                }
                int checked = 0;
                for (QWidget* control : controls) {
                    if (!control->isVisible() || control->visibleRegion().isEmpty()) continue;
                    ++checked;
                    const QRect at(control->mapToGlobal(QPoint(0, 0)), control->size());
                    EXPECT_FALSE(at.intersects(card)) << control->metaObject()->className() << " \""
                                                       << control->accessibleName().toStdString() << "\"";
                }
                EXPECT_GT(checked, 10);
                // Every step keeps its label, and the card lies whole inside the window.
                const bool en = language == VeskLanguage::en;
                for (const QString& label : {en ? QString("Play") : QString("Oynat"),
                                            en ? QString("Show in Folder") : QString("Klasörde Göster"),
                                            en ? QString("YT Chapters") : QString("YT Bölümleri"), QString("VeskConvert")}) {
                    QAbstractButton* b = shown->button(label);
                    ASSERT_NE(b, nullptr) << label.toStdString();
                    EXPECT_GE(b->width(), b->sizeHint().width()) << label.toStdString();
                }
                EXPECT_TRUE(QRect(window_->mapToGlobal(QPoint(0, 0)), window_->size()).contains(card));
                if (layout.layout == StudioInterfaceLayout::easyFocus) {
                    QWidget* record = workspaceAs<EasyFocusStudioView>()->recordButton();
                    EXPECT_EQ(QApplication::widgetAt(record->mapToGlobal(record->rect().center())), record);
                }
                screenshot("card-" + name);
                testSet(vm_->recentExportBanner, std::nullopt);
                settle(400);
            }
        }
    }
}

// Whole inside the viewport of `area`.
bool wholeInView(QScrollArea* area, QWidget* child) {
    const QRect at(child->mapTo(area->viewport(), QPoint(0, 0)), child->size());
    return area->viewport()->rect().contains(at);
}

TEST_F(StudioWindowTest, SceneListsScrollAndKeepTheActiveSceneInView) {
    showWindow({1240, 760});
    vm_->setInterfaceLayout(StudioInterfaceLayout::easyFocus);
    settle();
    auto* easy = workspaceAs<EasyFocusStudioView>();
    QScrollArea* strip = easy->sceneStrip();
    ASSERT_NE(strip, nullptr);
    // A new scene becomes active; with more scenes than the strip shows, a bar says so
    // and the new one is scrolled to.
    while (vm_->scenes().size() < 9) vm_->createNewScene();
    settle();
    EXPECT_TRUE(strip->horizontalScrollBar()->isVisible());
    EXPECT_GT(strip->horizontalScrollBar()->maximum(), 0);
    const auto activeCard = [&]() -> QWidget* {
        for (auto* card : easy->sceneCards())
            if (card->card().isActive) return card;
        return nullptr;
    };
    ASSERT_NE(activeCard(), nullptr);
    EXPECT_EQ(activeCard(), easy->sceneCards().back());
    EXPECT_TRUE(wholeInView(strip, activeCard()));
    EXPECT_TRUE(wholeInView(strip, easy->newSceneTile()));
    // Nothing below the strip is cut: the bar sits inside the card.
    EXPECT_LE(strip->mapTo(easy->sceneStripCard(), QPoint(0, strip->height())).y(), easy->sceneStripCard()->height());
    screenshot("scene-strip-scrolls-easy-1240x760");
    // Back to the first by its shortcut: scrolled back.
    vm_->transitionProgramToScene(vm_->scenes().front().id());
    settle();
    EXPECT_EQ(activeCard(), easy->sceneCards().front());
    EXPECT_TRUE(wholeInView(strip, activeCard()));
    EXPECT_EQ(strip->horizontalScrollBar()->value(), 0);

    vm_->setInterfaceLayout(StudioInterfaceLayout::proWorkbench);
    settle();
    auto* dock = qobject_cast<ScenesAndSourcesDockView*>(workspaceAs<StudioWorkbenchView>()->scenesDock());
    ASSERT_NE(dock, nullptr);
    QScrollArea* list = dock->sceneList();
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
    vm_->duplicateScene(vm_->scenes().front().id());
    settle();
    const auto programRow = [&]() -> QWidget* {
        for (auto* row : dock->sceneRows())
            if (row->row().isProgram) return row;
        return nullptr;
    };
    ASSERT_NE(programRow(), nullptr);
    EXPECT_TRUE(wholeInView(list, programRow()));
    vm_->createNewScene();
    settle();
    EXPECT_EQ(programRow(), dock->sceneRows().back());
    EXPECT_TRUE(wholeInView(list, programRow()));
    screenshot("scene-list-scrolls-workbench-1240x760");
    vm_->selectScene(vm_->scenes().front().id());
    settle();
    EXPECT_TRUE(wholeInView(list, programRow()));
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
}

TEST_F(StudioWindowTest, YouTubeChaptersCopiesTheListSavedBesideTheShownRecording) {
    showWindow();
    const auto folder = VeskTest::makeTempDirectory("recordings");
    const auto file = folder / "VeskStudio-20250101-101010.mp4";
    VeskTest::writeFile(file, "not really a movie");
    const std::string list = "00:00 Intro\n00:42 Chapter 1 · Lesson\n01:10 Q&A\n";
    VeskTest::writeFile(ChapterMarkerEngine::sidecarURLs(file).textURL, list);
    VeskDesktop::copyText("something else");

    vm_->showRecentExportBanner(file, 75, false, true);
    settle(400);
    auto* card = window_->shell()->bottomOverlay()->shownCard();
    ASSERT_NE(card, nullptr);
    QAbstractButton* chapters = card->button("YT Chapters");
    ASSERT_NE(chapters, nullptr);
    click(chapters);
    // The controller's own marker list is empty: only the sidecar could say this.
    ASSERT_TRUE(VeskTest::waitUntil([&] { return VeskDesktop::clipboardText() == list; }, 10))
        << VeskDesktop::clipboardText();
    EXPECT_EQ(vm_->toastMessage(), "Copied YouTube chapter list.");
    EXPECT_FALSE(vm_->toastIsError());

    // A sidecar that went away: an error, and the clipboard keeps what it had.
    std::filesystem::remove(ChapterMarkerEngine::sidecarURLs(file).textURL);
    testSet(vm_->toastMessage, std::nullopt);
    click(chapters);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return vm_->toastMessage().has_value(); }, 10));
    EXPECT_TRUE(vm_->toastIsError());
    EXPECT_EQ(VeskDesktop::clipboardText(), list);
}

// ---- menus and shortcuts -----------------------------------------------------

TEST_F(StudioWindowTest, MenuShortcutsReachTheirCommandsByKeyboard) {
    showWindow();
    auto* commands = window_->commands();
    // Every product item carries the shortcut of the table, in the Linux form.
    for (const auto& entry : StudioMenuCommands::productMenu())
        EXPECT_EQ(commands->action(entry.command)->shortcut(), entry.keys) << entry.en;
    EXPECT_EQ(commands->action(Command::toggleRecording)->shortcut().toString(), "Ctrl+Shift+R");
    EXPECT_EQ(commands->productMenuWidget()->title(), "VeskStudio");
    EXPECT_EQ(commands->productMenuWidget()->actions().size(), 12);   // eleven items and one divider

    // The layout switch: easy -> workbench -> easy.
    ASSERT_EQ(vm_->interfaceLayout(), StudioInterfaceLayout::easyFocus);
    key("ctrl+shift+e");
    EXPECT_EQ(vm_->interfaceLayout(), StudioInterfaceLayout::proWorkbench);
    EXPECT_NE(workspaceAs<StudioWorkbenchView>(), nullptr);
    // Studio mode from the workbench, then back to easy turns it off.
    key("ctrl+shift+d");
    EXPECT_TRUE(vm_->studioModeEnabled());
    key("ctrl+shift+e");
    EXPECT_EQ(vm_->interfaceLayout(), StudioInterfaceLayout::easyFocus);
    EXPECT_FALSE(vm_->studioModeEnabled());
    key("ctrl+shift+e");
    EXPECT_FALSE(vm_->studioModeEnabled());   // back in the workbench, still off
    key("ctrl+shift+e");
    // From the easy layout the studio-mode key lands in the workbench with it on; again
    // stays in the workbench with it off.
    key("ctrl+shift+d");
    EXPECT_EQ(vm_->interfaceLayout(), StudioInterfaceLayout::proWorkbench);
    EXPECT_TRUE(vm_->studioModeEnabled());
    key("ctrl+shift+d");
    EXPECT_EQ(vm_->interfaceLayout(), StudioInterfaceLayout::proWorkbench);
    EXPECT_FALSE(vm_->studioModeEnabled());

    // Every toast shown, in order (later ones replace earlier ones on screen).
    std::vector<std::string> toasts;
    QObject watcher;
    vm_->toastSequence.observe(&watcher, [&] { toasts.push_back(vm_->toastMessage().value_or("")); });
    const auto toasted = [&](const std::string& text) {
        return [&toasts, text] { return std::find(toasts.begin(), toasts.end(), text) != toasts.end(); };
    };
    struct Case {
        std::string keys;
        std::function<bool()> happened;
    };
    testSet(vm_->annotations, {StudioCanvasAnnotation(VeskUUID::make(), PresentationOverlayMode::freehandPen, {}, 0xFFFFFF, 4,
                                                 std::nullopt, clock_.now)});
    const Case cases[] = {
        {"ctrl+alt+h", [&] { return vm_->isFloatingPillVisible(); }},
        {"ctrl+alt+z", [&] { return vm_->isCursorZoomEnabled(); }},
        {"ctrl+alt+d", [&] { return vm_->isFullScreenDrawVisible(); }},
        {"ctrl+shift+t", [&] { return vm_->isNotchPrompterVisible(); }},
        {"ctrl+alt+x", [&] { return vm_->annotations().empty(); }},
        {"ctrl+alt+b", toasted("Chapter marked at 00:00")},
        {"ctrl+shift+g", toasted("Activating Screen + VeskCam AI + Microphone...")},
        {"ctrl+shift+r", [&] { return vm_->recordingCountdownRemaining() == 3; }},
    };
    for (const auto& c : cases) {
        key(c.keys);
        EXPECT_TRUE(VeskTest::waitUntil(c.happened, 5)) << c.keys;
    }
    // The record key again cancels the countdown; the toggles toggle back.
    key("ctrl+shift+r");
    EXPECT_EQ(vm_->recordingCountdownRemaining(), 0);
    key("ctrl+alt+h");
    EXPECT_FALSE(vm_->isFloatingPillVisible());
    key("ctrl+shift+t");
    EXPECT_FALSE(vm_->isNotchPrompterVisible());
}

TEST_F(StudioWindowTest, CanvasUndoAndRedoLeaveTheKeysToAFocusedTextEditor) {
    showWindow();
    vm_->setInterfaceLayout(StudioInterfaceLayout::proWorkbench);
    settle();
    auto* commands = window_->commands();
    EXPECT_FALSE(commands->undoAction()->isEnabled());
    EXPECT_FALSE(commands->redoAction()->isEnabled());

    const auto before = vm_->scenes();
    auto* dock = qobject_cast<ScenesAndSourcesDockView*>(workspaceAs<StudioWorkbenchView>()->scenesDock());
    ASSERT_FALSE(dock->sourceRows().empty());
    click(dock->sourceRows().front()->visibilityButton());
    ASSERT_NE(vm_->scenes(), before);
    EXPECT_TRUE(commands->undoAction()->isEnabled());
    EXPECT_FALSE(commands->redoAction()->isEnabled());

    // A text field in the window has the keyboard: Ctrl+Z undoes its typing only.
    auto* field = new QLineEdit(workspaceAs<StudioWorkbenchView>()->inspector());
    field->setGeometry(12, 12, 200, 28);
    field->show();
    click(field);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return field->hasFocus(); }, 5));
    key("a");
    key("b");
    ASSERT_EQ(field->text(), "ab");
    const auto edited = vm_->scenes();
    key("ctrl+z");
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(vm_->scenes(), edited);
    key("ctrl+shift+z");
    EXPECT_EQ(field->text(), "ab");
    EXPECT_EQ(vm_->scenes(), edited);

    // Away from the field the keys belong to the canvas.
    field->clearFocus();
    window_->setFocus();
    settle();
    key("ctrl+z");
    EXPECT_EQ(vm_->scenes(), before);
    EXPECT_FALSE(commands->undoAction()->isEnabled());
    EXPECT_TRUE(commands->redoAction()->isEnabled());
    EXPECT_EQ(vm_->toastMessage(), "Undid last canvas edit (Ctrl+Z).");
    key("ctrl+shift+z");
    EXPECT_EQ(vm_->scenes(), edited);
}

// The product shortcuts and the canvas undo are the application's: a sheet over the
// window (window-modal) and the tray popover take them too; a focused text field in
// the sheet keeps Ctrl+Z.
TEST_F(StudioWindowTest, ProductShortcutsAndCanvasUndoWorkInEveryStudioWindow) {
    showWindow();
    ASSERT_EQ(vm_->interfaceLayout(), StudioInterfaceLayout::easyFocus);
    testSet(vm_->showSettingsSheet, true);
    QDialog* sheet = window_->shell()->sheets()->openSheet(StudioShellSlots::Sheet::settings);
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return sheet->isVisible() && sheet->isActiveWindow(); }, 10));
    settle();
    key("ctrl+shift+e");
    EXPECT_EQ(vm_->interfaceLayout(), StudioInterfaceLayout::proWorkbench) << "from the sheet";

    // A canvas edit undone and redone from the sheet.
    const auto before = vm_->scenes();
    vm_->duplicateLayer(vm_->activeScene()->layers.back().id());
    const auto edited = vm_->scenes();
    ASSERT_NE(edited, before);
    sheet->setFocus();
    settle();
    key("ctrl+z");
    EXPECT_EQ(vm_->scenes(), before);
    key("ctrl+shift+z");
    EXPECT_EQ(vm_->scenes(), edited);

    // A text field in the sheet keeps its own undo.
    auto* field = new QLineEdit(sheet);
    field->setGeometry(12, 60, 200, 28);
    field->show();
    click(field);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return field->hasFocus(); }, 5));
    key("a");
    ASSERT_EQ(field->text(), "a");
    key("ctrl+z");
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(vm_->scenes(), edited);
    sheet->setFocus();
    settle();
    key("ctrl+shift+d");
    EXPECT_TRUE(vm_->studioModeEnabled());
    key("Escape");
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !vm_->showSettingsSheet(); }, 5));
    settle();

    // The tray popover, even with the studio window hidden.
    window_->hide();
    settle();
    MenuBarStudioPopoverView popover(*vm_, [] {});
    popover.popupNear(QRect(600, 0, 24, 24));
    ASSERT_TRUE(VeskTest::waitUntil([&] { return popover.isVisible(); }, 10));
    settle();
    key("ctrl+shift+d");
    EXPECT_TRUE(VeskTest::waitUntil([&] { return !vm_->studioModeEnabled(); }, 5)) << "from the popover";
    key("ctrl+shift+t");
    EXPECT_TRUE(VeskTest::waitUntil([&] { return vm_->isNotchPrompterVisible(); }, 5));
    vm_->hideNotchPrompterOverlay();
}

TEST_F(StudioWindowTest, MenuTitlesFollowTheLanguageButTheProductAndWindowTitlesStay) {
    showWindow();
    auto* commands = window_->commands();
    EXPECT_EQ(commands->editMenu()->title(), "Edit");
    EXPECT_EQ(commands->undoAction()->text(), "Undo Canvas Edit");
    EXPECT_EQ(commands->action(Command::clearAnnotations)->text(), "Clear Canvas Annotations");
    testSet(vm_->language, VeskLanguage::tr);
    EXPECT_EQ(commands->editMenu()->title(), "Düzen");
    EXPECT_EQ(commands->undoAction()->text(), "Sahne Değişikliğini Geri Al");
    EXPECT_EQ(commands->redoAction()->text(), "Sahne Değişikliğini Yinele");
    EXPECT_EQ(commands->action(Command::switchLayout)->text(), "Kolay Mod / Pro Stüdyo Geçişi");
    EXPECT_EQ(commands->productMenuWidget()->title(), "VeskStudio");
    EXPECT_EQ(window_->windowTitle(), "VeskStudio — by Brennark");
    // The menu bar sits in the header band, after the window controls.
    QMenuBar* bar = window_->menuBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->actions().size(), 3);
    EXPECT_LT(bar->mapTo(window_.get(), QPoint(0, 0)).y(), 52);
    // The product menu opens with a click on its title.
    const QRect product = bar->actionGeometry(bar->actions().at(2));
    pointTo(bar->mapToGlobal(product.center()));
    ASSERT_TRUE(server_->click());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return commands->productMenuWidget()->isVisible(); }, 5));
    clickMenuItem(commands->productMenuWidget(), "Yüzen Mini Yayın Çubuğu Aç/Kapat");
    EXPECT_TRUE(vm_->isFloatingPillVisible());
}

// ---- scenes, packs, undo -------------------------------------------------------

TEST_F(StudioWindowTest, AStarterPackFromTemplatesOrTheScenesDockIsOneUndoStep) {
    showWindow();
    // Some edits of the user's own before the pack.
    vm_->createNewScene();
    vm_->createNewScene();
    const auto mine = sceneIDs(*vm_);
    const auto active = vm_->activeSceneID();

    auto* easy = workspaceAs<EasyFocusStudioView>();
    click(easy->templatesButton());
    clickMenuItem(easy->templatesMenu(), "Gamer Pack (4 Scenes)");
    ASSERT_EQ(vm_->personaMode(), StudioPersonaMode::gamer);
    ASSERT_EQ(vm_->scenes().size(), 4u);
    EXPECT_EQ(vm_->toastMessage(), "Loaded Gamer scene pack.");
    // The persona group now shows sound pads.
    ASSERT_EQ(easy->personaPills().size(), 3u);
    EXPECT_EQ(easy->personaPills()[0]->text(), "GG Fanfare");

    key("ctrl+z");
    EXPECT_EQ(sceneIDs(*vm_), mine);
    EXPECT_EQ(vm_->activeSceneID(), active);

    // The same from the scenes dock's pack menu.
    key("ctrl+shift+e");
    auto* dock = qobject_cast<ScenesAndSourcesDockView*>(workspaceAs<StudioWorkbenchView>()->scenesDock());
    click(dock->packMenuButton());
    clickMenuItem(dock->packMenu(), "Load Full Pro Pack (8 Scenes)");
    ASSERT_EQ(vm_->scenes().size(), 8u);
    EXPECT_EQ(dock->sceneRows().size(), 8u);
    // Eight rows scroll in 220.
    EXPECT_EQ(dock->sceneList()->height(), 220);
    key("ctrl+z");
    EXPECT_EQ(sceneIDs(*vm_), mine);
}

TEST_F(StudioWindowTest, AnInvalidPreviewSceneNeverTurnsSourceEditsIntoNothing) {
    showWindow();
    vm_->setInterfaceLayout(StudioInterfaceLayout::proWorkbench);
    testSet(vm_->studioModeEnabled, true);
    testSet(vm_->previewSceneID, VeskUUID::make());   // names no scene (an edited project file)
    settle();
    auto* dock = qobject_cast<ScenesAndSourcesDockView*>(workspaceAs<StudioWorkbenchView>()->scenesDock());
    const auto program = *vm_->activeScene();
    ASSERT_EQ(dock->sourceRows().size(), program.layers.size());

    click(dock->addSourceButton());
    clickMenuItem(dock->addSourceMenu(), "Display Capture");
    const auto after = *vm_->activeScene();
    ASSERT_EQ(after.layers.size(), program.layers.size() + 1);
    EXPECT_EQ(after.layers.back().kind, StudioSourceKind::displayCapture);
    EXPECT_EQ(vm_->selectedLayerID(), after.layers.back().id());
    EXPECT_EQ(dock->sourceRows().front()->row().id, after.layers.back().id());

    click(dock->sourceRows().front()->lockButton());
    EXPECT_TRUE(vm_->activeScene()->layers.back().isLocked);
}

TEST_F(StudioWindowTest, SourceRowsSelectToggleAndMove) {
    showWindow();
    vm_->setInterfaceLayout(StudioInterfaceLayout::proWorkbench);
    settle();
    auto* dock = qobject_cast<ScenesAndSourcesDockView*>(workspaceAs<StudioWorkbenchView>()->scenesDock());
    const auto scene = *vm_->editableScene();
    ASSERT_GE(scene.layers.size(), 3u);

    // A click on a camera row turns the inspector to its camera tab; others to source.
    for (auto* row : dock->sourceRows()) {
        click(row);
        EXPECT_EQ(vm_->selectedLayerID(), row->row().id);
        const bool camera = row->row().symbol == "camera.aperture";
        EXPECT_EQ(vm_->selectedInspectorTab(), camera ? StudioInspectorTab::veskCam : StudioInspectorTab::source);
    }
    EXPECT_TRUE(dock->selectionBar()->isVisible());

    // By keyboard: Tab reaches the rows, Space selects the focused one.
    auto* first = dock->sourceRows().front();
    EXPECT_EQ(first->accessibleName().toStdString(), first->row().name);
    first->setFocus(Qt::OtherFocusReason);
    settle();
    key("Tab");
    key("Tab");
    key("Tab");   // past the first row's eye and lock buttons to the second row
    auto* focused = qobject_cast<StudioSourceRow*>(QApplication::focusWidget());
    ASSERT_NE(focused, nullptr) << describe(QApplication::focusWidget());
    EXPECT_EQ(focused, dock->sourceRows()[1]);
    key("space");
    EXPECT_EQ(vm_->selectedLayerID(), focused->row().id);

    // "Bring Forward" on the top row changes nothing and adds no undo step.
    const bool couldUndo = vm_->canUndo();
    const auto top = dock->sourceRows().front()->row().id;
    vm_->moveLayer(top, 1);
    EXPECT_EQ(vm_->canUndo(), couldUndo);
    EXPECT_EQ(*vm_->editableScene(), scene);

    // Hiding greys the row and takes one checkpoint.
    auto* second = dock->sourceRows()[1];
    click(second->visibilityButton());
    EXPECT_EQ(dock->sourceRows()[1]->row().eyeSymbol, "eye.slash");
    EXPECT_TRUE(vm_->canUndo());

    // Nothing selected: no selection bar.
    testSet(vm_->selectedLayerID, std::nullopt);
    settle();
    EXPECT_FALSE(dock->selectionBar()->isVisible());

    // The transition card writes style and length and saves.
    dock->transitionPicker()->setCurrentIndex(0);
    emit dock->transitionPicker()->activated(0);
    EXPECT_EQ(vm_->transitionStyle(), SceneTransitionStyle::cut);
    testSet(vm_->transitionDurationSeconds, 3.0);   // from an edited file: shown as stored
    settle();
    EXPECT_EQ(dock->transitionDurationLabel()->text(), "3000ms");
    EXPECT_EQ(vm_->transitionDurationSeconds(), 3.0);
}

// ---- meters and refreshes --------------------------------------------------------

TEST_F(StudioWindowTest, MeterTicksMoveMetersAndRebuildNoList) {
    showWindow();
    vm_->setInterfaceLayout(StudioInterfaceLayout::proWorkbench);
    settle();
    auto* bench = workspaceAs<StudioWorkbenchView>();
    auto* dock = qobject_cast<ScenesAndSourcesDockView*>(bench->scenesDock());
    auto* mixer = qobject_cast<AudioMixerDockView*>(bench->mixerDock());
    auto* bar = window_->shell()->telemetryBar();
    const int scenes = dock->sceneRowRebuilds(), sources = dock->sourceRowRebuilds(), bars = bar->refreshCount();
    for (int i = 0; i < 60; ++i)
        testSet(vm_->audioMeters, AudioMeterSnapshot((i % 10) / 10.0, 0, i % 2 == 0, 0.5, 0, 0.2, i % 3 == 0, 1));
    testSet(vm_->audioMeters, AudioMeterSnapshot(1.7, 0, true, -0.2, 0, 0.4, true, 1));
    settle(300);
    EXPECT_EQ(dock->sceneRowRebuilds(), scenes);
    EXPECT_EQ(dock->sourceRowRebuilds(), sources);
    EXPECT_EQ(bar->refreshCount(), bars);
    using StudioDocksPresenter::ChannelKind;
    EXPECT_EQ(mixer->channel(ChannelKind::microphone).meter->fraction(), 1.0);
    EXPECT_EQ(mixer->channel(ChannelKind::desktop).meter->fraction(), 0.0);
    EXPECT_TRUE(mixer->duckingBadge()->isVisible());
    EXPECT_TRUE(VeskTest::waitUntil(
        [&] { return mixer->channel(ChannelKind::microphone).meter->shownFraction() == 1.0; }, 5));

    vm_->setInterfaceLayout(StudioInterfaceLayout::easyFocus);
    settle();
    auto* easy = workspaceAs<EasyFocusStudioView>();
    const int cards = easy->sceneCardRebuilds(), pills = easy->personaPillRebuilds();
    for (int i = 0; i < 30; ++i) testSet(vm_->audioMeters, AudioMeterSnapshot(i / 30.0, 0, false, 0.1, 0, 0, false, 1));
    EXPECT_EQ(easy->sceneCardRebuilds(), cards);
    EXPECT_EQ(easy->personaPillRebuilds(), pills);
    // A muted microphone shows an empty meter whatever the level.
    testModify(vm_->audio, [](AudioMixerSettings& a) { a.micMuted = true; });
    testSet(vm_->audioMeters, AudioMeterSnapshot(0.9, 0, true, 0.1, 0, 0, false, 1));
    EXPECT_EQ(easy->micMeter()->fraction(), 0.0);
}

// ---- check marks -------------------------------------------------------------------

// Choosing the current performance profile or the selected microphone again keeps
// its tick; choosing another moves it.
TEST_F(StudioWindowTest, TheCurrentChoiceStaysTickedInItsMenu) {
    showWindow();
    vm_->setPerformanceMode(StudioPerformanceMode::balanced);
    testSet(vm_->availableMicrophones, {{"mic-a", "Desk Mic"}, {"mic-b", "Headset"}});
    testModify(vm_->audio, [](AudioMixerSettings& a) { a.selectedMicDeviceID = "mic-a"; });
    vm_->setInterfaceLayout(StudioInterfaceLayout::proWorkbench);
    settle();
    const auto ticked = [](QMenu* menu) {
        QStringList texts;
        for (QAction* action : menu->actions())
            if (action->isChecked()) texts << action->text();
        return texts;
    };
    struct Case {
        std::function<QWidget*()> button;
        std::function<QMenu*()> menu;
    };
    auto* bar = window_->shell()->telemetryBar();
    auto* mixer = qobject_cast<AudioMixerDockView*>(workspaceAs<StudioWorkbenchView>()->mixerDock());
    const Case cases[] = {
        {[&] { return bar->profileMenuButton(); }, [&] { return bar->profileMenu(); }},
        {[&] { return mixer->microphonePicker(); }, [&] { return mixer->microphoneMenu(); }},
    };
    for (const Case& c : cases) {
        const QStringList before = ticked(c.menu());
        ASSERT_EQ(before.size(), 1) << before.join("|").toStdString();
        for (int round = 0; round < 2; ++round) {
            click(c.button());
            clickMenuItem(c.menu(), before.front());
            EXPECT_EQ(ticked(c.menu()), before) << "round " << round;
        }
    }
    EXPECT_EQ(vm_->performanceMode(), StudioPerformanceMode::balanced);
    EXPECT_EQ(vm_->audio->selectedMicDeviceID, std::optional<std::string>("mic-a"));
    // Another microphone takes the tick.
    click(mixer->microphonePicker());
    clickMenuItem(mixer->microphoneMenu(), "Headset");
    EXPECT_EQ(ticked(mixer->microphoneMenu()), QStringList{"Headset"});
}

// A profile the controller refuses (while recording or live) leaves the tick on the
// one it keeps; an accepted one moves it. Never two ticks.
TEST_F(StudioWindowTest, TheProfileMenuTicksTheProfileTheControllerHas) {
    showWindow();
    auto* bar = window_->shell()->telemetryBar();
    const auto ticked = [&] {
        QStringList texts;
        for (QAction* action : bar->profileMenu()->actions())
            if (action->isChecked()) texts << action->text();
        return texts;
    };
    const auto choose = [&](const QString& title) {
        click(bar->profileMenuButton());
        clickMenuItem(bar->profileMenu(), title);
    };
    struct Busy {
        const char* what;
        std::function<void(bool)> set;
    };
    const Busy states[] = {
        {"recording", [&](bool on) { testSet(vm_->isRecording, on); }},
        {"live", [&](bool on) { testModify(vm_->streamSnapshot, [on](RTMPStreamSnapshot& s) { s.isLive = on; }); }},
    };
    ASSERT_EQ(vm_->performanceMode(), StudioPerformanceMode::balanced);
    for (const Busy& busy : states) {
        SCOPED_TRACE(busy.what);
        busy.set(true);
        choose("Ultra Turbo (60 FPS)");
        EXPECT_EQ(vm_->performanceMode(), StudioPerformanceMode::balanced);
        EXPECT_TRUE(vm_->toastIsError());
        EXPECT_EQ(ticked(), QStringList{"Balanced (30 FPS)"});
        busy.set(false);
    }
    choose("Ultra Turbo (60 FPS)");
    EXPECT_EQ(vm_->performanceMode(), StudioPerformanceMode::ultra60);
    EXPECT_EQ(ticked(), QStringList{"Ultra Turbo (60 FPS)"});
    choose("Eco (Silent / Low CPU)");
    EXPECT_EQ(ticked(), QStringList{"Eco (Silent / Low CPU)"});
}

// ---- docks by the pointer ----------------------------------------------------------

TEST_F(StudioWindowTest, MixerAndBroadcastDocksByThePointer) {
    showWindow();
    vm_->setInterfaceLayout(StudioInterfaceLayout::proWorkbench);
    settle();
    auto* bench = workspaceAs<StudioWorkbenchView>();
    auto* mixer = qobject_cast<AudioMixerDockView*>(bench->mixerDock());
    auto* broadcast = qobject_cast<BroadcastControlsDockView*>(bench->broadcastDock());
    using StudioDocksPresenter::ChannelKind;

    // Soundboard mute: 0.5 -> 0 -> 0.9, saved each time.
    testModify(vm_->audio, [](AudioMixerSettings& a) { a.soundboardVolume = 0.5; });
    click(mixer->channel(ChannelKind::soundboard).mute);
    EXPECT_EQ(vm_->audio->soundboardVolume, 0.0);
    EXPECT_EQ(mixer->channel(ChannelKind::soundboard).percent->text(), "0%");
    click(mixer->channel(ChannelKind::soundboard).mute);
    EXPECT_EQ(vm_->audio->soundboardVolume, 0.9);
    click(mixer->channel(ChannelKind::microphone).mute);
    EXPECT_TRUE(vm_->audio->micMuted);
    EXPECT_EQ(mixer->channel(ChannelKind::microphone).mute->symbol(), "mic.slash.fill");
    const bool ducking = vm_->audio->autoDuckingEnabled;
    click(mixer->autoDuckBox());
    EXPECT_EQ(vm_->audio->autoDuckingEnabled, !ducking);
    click(mixer->profilePill(2));
    EXPECT_TRUE(vm_->audio->systemAudioMuted);   // Podcast Solo mutes system audio
    EXPECT_EQ(vm_->audio->micGain, 1.25);
    vm_->flushProjectSaves();
    EXPECT_NE(VeskTest::readFile(StudioViewModelTesting::projectFile(options_)).find("\"micGain\": 1.25"),
              std::string::npos);

    // The record button counts down and a second click cancels.
    EXPECT_EQ(broadcast->recordButton()->text(), "Start Recording");
    EXPECT_FALSE(broadcast->pauseButton()->isVisible());
    click(broadcast->recordButton());
    EXPECT_EQ(vm_->recordingCountdownRemaining(), 3);
    EXPECT_EQ(broadcast->recordButton()->text(), "Starting in 3...");
    click(broadcast->recordButton());
    EXPECT_EQ(vm_->recordingCountdownRemaining(), 0);
    EXPECT_EQ(broadcast->recordButton()->text(), "Start Recording");
    // Finalizing: "Saving..." and no presses, by pointer or key (it waits, keeping the
    // focus, rather than being disabled).
    testSet(vm_->isFinalizingRecording, true);
    settle();
    EXPECT_EQ(broadcast->recordButton()->text(), "Saving...");
    EXPECT_TRUE(broadcast->recordButton()->isWaiting());
    click(broadcast->recordButton());
    EXPECT_EQ(vm_->recordingCountdownRemaining(), 0);
    broadcast->recordButton()->setFocus(Qt::TabFocusReason);
    key("space");
    EXPECT_EQ(vm_->recordingCountdownRemaining(), 0);
    EXPECT_FALSE(vm_->isRecording());
    testSet(vm_->isFinalizingRecording, false);
    // The replay buffer switched off: the clip button is disabled.
    testModify(vm_->output, [](BroadcastOutputSettings& o) { o.replayBufferEnabled = false; });
    settle();
    EXPECT_FALSE(broadcast->clipButton()->isEnabled());
    EXPECT_EQ(broadcast->clipButton()->text(), "Clip (0s)");
    // The chapter button counts the markers.
    EXPECT_EQ(broadcast->chapterButton()->text(), "Mark Chapter (0)");
    // The folder button names the real recordings folder.
    EXPECT_EQ(broadcast->folderButton()->toolTip().toStdString(),
              "Open " + StudioShellText::homeRelativePath(StudioVideoRecorder::defaultOutputDirectory()));
    click(broadcast->teleprompterButton());
    EXPECT_TRUE(vm_->isNotchPrompterVisible());
    EXPECT_TRUE(broadcast->teleprompterButton()->isActive());
}

TEST_F(StudioWindowTest, HeaderSwitchesAndButtons) {
    // Watched before the window exists, so these observers see each flag raised
    // before the shell's sheet presenter answers it.
    std::vector<std::string> raised;
    QObject watcher;
    vm_->showStreamAndDeckSheet.observe(&watcher, [&](const bool& on) { if (on) raised.push_back("deck"); });
    vm_->showLibrarySheet.observe(&watcher, [&](const bool& on) { if (on) raised.push_back("library"); });
    vm_->showSettingsSheet.observe(&watcher, [&](const bool& on) { if (on) raised.push_back("settings"); });
    vm_->showVeskCamSheet.observe(&watcher, [&](const bool& on) { if (on) raised.push_back("camera"); });
    showWindow();
    auto* header = window_->shell()->header();
    testSet(vm_->selectedInspectorTab, StudioInspectorTab::source);
    // Each click's result is waited for: on a busy machine the click can take a while
    // to reach the window.
    const auto waitFor = [](auto&& done) { return VeskTest::waitUntil(done, 10); };
    click(header->personaButton(1));   // gamer
    EXPECT_TRUE(waitFor([&] { return vm_->personaMode() == StudioPersonaMode::gamer; }));
    EXPECT_EQ(vm_->selectedInspectorTab(), StudioInspectorTab::gamer);
    const auto scenes = vm_->scenes();
    click(header->personaButton(2));   // hybrid: tab unchanged, no pack loaded
    EXPECT_TRUE(waitFor([&] { return vm_->personaMode() == StudioPersonaMode::hybrid; }));
    EXPECT_EQ(vm_->selectedInspectorTab(), StudioInspectorTab::gamer);
    EXPECT_EQ(vm_->scenes(), scenes);

    click(header->layoutButton(1));
    EXPECT_TRUE(waitFor([&] { return vm_->interfaceLayout() == StudioInterfaceLayout::proWorkbench; }));
    QWidget* studioMode = header->actionButton(StudioShellPresenter::HeaderAction::studioMode);
    ASSERT_TRUE(waitFor([&] { return studioMode->isVisible(); }));
    settle();
    click(studioMode);
    EXPECT_TRUE(waitFor([&] { return vm_->studioModeEnabled(); }));
    click(header->layoutButton(0));
    EXPECT_TRUE(waitFor([&] { return !vm_->studioModeEnabled(); }));
    EXPECT_TRUE(waitFor([&] { return !studioMode->isVisible(); }));

    // The pills come and go with recording and live, recording first.
    testSet(vm_->isRecording, true);
    testSet(vm_->isRecordingPaused, true);
    testSet(vm_->recordingElapsedSeconds, 65.9);
    testModify(vm_->streamSnapshot, [](RTMPStreamSnapshot& s) {
        s.isLive = true;
        s.platformName = "Twitch";
    });
    settle();
    EXPECT_TRUE(header->recordingPill()->isVisible());
    EXPECT_EQ(header->recordingPill()->text(), "PAUSED 01:05");
    EXPECT_TRUE(header->livePill()->isVisible());
    EXPECT_EQ(header->livePill()->text(), "LIVE · Twitch");
    EXPECT_LT(header->recordingPill()->x(), header->livePill()->x());
    testSet(vm_->isRecording, false);
    settle();
    EXPECT_FALSE(header->recordingPill()->isVisible());

    // The sheet buttons raise their flags (the sheets clear them when they close).
    using StudioShellPresenter::HeaderAction;
    using StudioShellSlots::Sheet;
    for (const auto& [action, sheet] : {std::pair{HeaderAction::deck, Sheet::streamAndDeck},
                                        std::pair{HeaderAction::library, Sheet::library},
                                        std::pair{HeaderAction::settings, Sheet::settings},
                                        std::pair{HeaderAction::camera, Sheet::veskCam}}) {
        click(header->actionButton(action));
        // The sheet is window-modal: it goes before the next button is pressed.
        ASSERT_TRUE(waitFor([&] {
            const QDialog* open = window_->shell()->sheets()->openSheet(sheet);
            return open && open->isVisible() && open->isActiveWindow();
        }));
        key("Escape");
        for (auto* flag : {&vm_->showStreamAndDeckSheet, &vm_->showLibrarySheet, &vm_->showSettingsSheet,
                           &vm_->showVeskCamSheet})
            EXPECT_TRUE(VeskTest::waitUntil([&] { return !(*flag)(); }, 10));
        settle();
    }
    EXPECT_EQ(raised, (std::vector<std::string>{"deck", "library", "settings", "camera"}));
}

// ---- keyboard ------------------------------------------------------------------------


// A keyboard user starts on the stage's main action, never on the window's Close (one
// Space closed the studio), and Tab walks the controls as the eye reads them: every
// stop named, the scene strip before the deck beside it, the window's buttons last.
TEST_F(StudioWindowTest, TheKeyboardStartsOnTheMainActionAndTabReadsTheWindowInOrder) {
    for (const auto& [language, size] : {std::pair{VeskLanguage::en, QSize(1440, 880)}, std::pair{VeskLanguage::tr, QSize(1240, 760)}}) {
        testSet(vm_->language, language);
        testSet(vm_->interfaceLayout, StudioInterfaceLayout::easyFocus);
        showWindow(size);
        auto* easy = workspaceAs<EasyFocusStudioView>();
        ASSERT_NE(easy, nullptr);
        ASSERT_FALSE(vm_->allCoreSourcesReady());
        EXPECT_EQ(QApplication::focusWidget(), easy->oneClickButton());

        auto order = tabRound([this](const std::string& k) { key(k); });
        ASSERT_GT(order.size(), 20u);
        ASSERT_NE(order.back(), nullptr);
        // Read from the start of the round: the control after the window's buttons.
        const auto* controls = window_->header()->windowControls();
        const auto close = std::find(order.begin(), order.end(), controls->closeButton());
        ASSERT_NE(close, order.end()) << "Tab never reaches the window's Close";
        std::rotate(order.begin(), std::find_if(close, order.end(), [&](QWidget* w) {
            return !controls->isAncestorOf(w);
        }), order.end());
        for (QWidget* w : order) {
            ASSERT_NE(w, nullptr);
            EXPECT_FALSE(w->accessibleName().trimmed().isEmpty())
                << "a stop with no name: " << w->metaObject()->className();
        }
        // Once round: the window's three buttons close the round, after the telemetry bar.
        const auto n = order.size();
        const std::string walked = describe(order);
        EXPECT_EQ(std::set<QWidget*>(order.end() - 3, order.end()),
                  (std::set<QWidget*>{controls->closeButton(), controls->minimizeButton(), controls->zoomButton()}))
            << walked;
        // The pill row, left to right, then the scene strip, then the deck.
        std::vector<QWidget*> reading{easy->oneClickButton()};
        for (QWidget* pill : easy->effectPills()) reading.push_back(pill);
        for (QWidget* pill : easy->personaPills()) reading.push_back(pill);
        reading.push_back(easy->audioPresetButton());
        reading.push_back(easy->templatesButton());
        // The scene cards are one stop, the active card, as a radio group is.
        std::vector<QWidget*> cardsReached;
        for (StudioSceneCard* card : easy->sceneCards()) {
            if (indexIn(order, card) >= 0) cardsReached.push_back(card);
            if (card->card().isActive) reading.push_back(card);
        }
        EXPECT_EQ(cardsReached.size(), 1u);
        reading.push_back(easy->newSceneTile());
        reading.push_back(easy->micButton());
        reading.push_back(easy->recordButton());
        reading.push_back(easy->liveButton());
        std::ptrdiff_t last = -1;
        for (QWidget* w : reading) {
            const auto at = indexIn(order, w);
            EXPECT_GT(at, last) << "\"" << w->accessibleName().toStdString() << "\" out of reading order";
            last = std::max(last, at);
        }
        EXPECT_LT(last, static_cast<std::ptrdiff_t>(n - 3));
        // The header (its layout switch: one stop, the current layout) and the stage
        // toolbar come before the pill row.
        auto* header = window_->shell()->header();
        EXPECT_GE(indexIn(order, header->layoutButton(0)), 0);
        EXPECT_EQ(indexIn(order, header->layoutButton(1)), -1);
        EXPECT_LT(indexIn(order, header->layoutButton(0)), indexIn(order, easy->oneClickButton()));
        window_.reset();
    }
}

// A scene card's name is cut only when the strip has no room left: spare room goes to
// the cards that need it.
TEST_F(StudioWindowTest, SceneCardsUseTheStripsRoomBeforeCuttingAName) {
    testSet(vm_->interfaceLayout, StudioInterfaceLayout::easyFocus);
    for (const QSize size : {QSize(1440, 880), QSize(1240, 760)}) {
        showWindow(size);
        auto* easy = workspaceAs<EasyFocusStudioView>();
        ASSERT_NE(easy, nullptr);
        const auto& cards = easy->sceneCards();
        ASSERT_GE(cards.size(), 4u);
        bool cut = false;
        int used = easy->newSceneTile()->width();
        for (const StudioSceneCard* card : cards) {
            EXPECT_GE(card->width(), StudioSceneCard::baseWidth);
            cut = cut || card->width() < card->neededWidth();
            used += card->width() + 8;
        }
        if (cut) {
            EXPECT_GE(used, easy->sceneStrip()->viewport()->width() - static_cast<int>(cards.size()))
                << "a name is cut while the strip has room at " << size.width();
        }
        if (size.width() == 1440) {
            EXPECT_FALSE(cut) << "the default scenes' names fit at 1440";
        }
        window_.reset();
    }
}

// The layout switch is one stop whose arrows change the layout; the focus stays on
// the switch through the change (it used to land on the window's Close).
TEST_F(StudioWindowTest, ALayoutSwitchByKeyboardKeepsTheFocusOnTheSwitch) {
    testSet(vm_->interfaceLayout, StudioInterfaceLayout::easyFocus);
    showWindow();
    auto* header = window_->shell()->header();
    for (int i = 0; i < 300 && QApplication::focusWidget() != header->layoutButton(0); ++i) key("Tab");
    ASSERT_EQ(QApplication::focusWidget(), header->layoutButton(0)) << describe(QApplication::focusWidget());
    key("Right");
    ASSERT_TRUE(VeskTest::waitUntil([&] { return vm_->interfaceLayout() == StudioInterfaceLayout::proWorkbench; }, 10));
    settle();
    EXPECT_EQ(QApplication::focusWidget(), header->layoutButton(1)) << describe(QApplication::focusWidget());
    key("Left");
    ASSERT_TRUE(VeskTest::waitUntil([&] { return vm_->interfaceLayout() == StudioInterfaceLayout::easyFocus; }, 10));
    settle();
    EXPECT_EQ(QApplication::focusWidget(), header->layoutButton(0)) << describe(QApplication::focusWidget());
    // Space on the current layout changes nothing and keeps the studio open.
    key("space");
    settle();
    EXPECT_EQ(vm_->interfaceLayout(), StudioInterfaceLayout::easyFocus);
    EXPECT_EQ(QApplication::focusWidget(), header->layoutButton(0)) << describe(QApplication::focusWidget());
    EXPECT_TRUE(window_->isVisible());
}

// Every control of the settings sheet is reached by Tab in the order it is shown; a
// segmented choice is one stop whose arrows change the choice, as a radio group's do.
TEST_F(StudioWindowTest, TabReachesEverySettingInOrderAndArrowsChangeASegmentedChoice) {
    showWindow();
    testSet(vm_->showSettingsSheet, true);
    QPointer<QDialog> dialog;
    ASSERT_TRUE(VeskTest::waitUntil([&] {
        dialog = window_->shell()->sheets()->openSheet(StudioShellSlots::Sheet::settings);
        return dialog && dialog->isActiveWindow();
    }, 10));
    settle(500);
    auto* sheet = qobject_cast<StudioSettingsView*>(dialog.data());
    ASSERT_NE(sheet, nullptr);
    const auto order = tabRound([this](const std::string& k) { key(k); });
    const auto stopIn = [&](const StudioSegmentedPicker* picker) {
        std::vector<std::ptrdiff_t> at;
        for (std::size_t i = 0; i < order.size(); ++i)
            if (order[i] && picker->isAncestorOf(order[i])) at.push_back(static_cast<std::ptrdiff_t>(i));
        return at;
    };
    const auto rate = stopIn(sheet->frameRatePicker()), countdown = stopIn(sheet->countdownPicker());
    ASSERT_EQ(rate.size(), 1u) << "the frame rate is not one tab stop";
    ASSERT_EQ(countdown.size(), 1u) << "the countdown is not one tab stop";
    const std::string walked = describe(order);
    std::ptrdiff_t last = -1;
    for (const auto at : {indexIn(order, sheet->resolutionPicker()), rate.front(), indexIn(order, sheet->codecPicker()),
                          indexIn(order, sheet->performancePicker()), countdown.front(), indexIn(order, sheet->qualityPicker()),
                          indexIn(order, sheet->chaptersToggle()), indexIn(order, sheet->launchAtLoginToggle())}) {
        EXPECT_GT(at, last) << walked;
        last = std::max(last, at);
    }
    // The stop is the chosen segment; Right chooses the next, Left the one before.
    QWidget* chosen = order[static_cast<std::size_t>(rate.front())];
    const auto& segments = sheet->frameRatePicker()->segments();
    const std::int64_t before = vm_->output().fps;
    EXPECT_EQ(chosen, segments[before == 60 ? 1 : 0]);
    chosen->setFocus(Qt::TabFocusReason);
    key(before == 60 ? "Left" : "Right");
    EXPECT_TRUE(VeskTest::waitUntil([&] { return vm_->output().fps != before; }, 10));
    EXPECT_EQ(QApplication::focusWidget(), segments[before == 60 ? 0 : 1]);
    EXPECT_TRUE(segments[before == 60 ? 0 : 1]->isChecked());
    key(before == 60 ? "Right" : "Left");
    EXPECT_TRUE(VeskTest::waitUntil([&] { return vm_->output().fps == before; }, 10));
    testSet(vm_->showSettingsSheet, false);
}

// ---- tray --------------------------------------------------------------------------

TEST_F(StudioWindowTest, WithoutATrayHostTheStudioSaysSoOnceAndKeepsItsWindow) {
    // This server runs no tray.
    ASSERT_FALSE(server_->trayHostRunning());
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    {
        StudioTrayIcon first(*vm_, [] {});
        StudioTrayIcon second(*vm_, [] {});
    }
    const auto log = vm_->logger().currentLogFileURL();
    const std::string needle = "No system tray host";
    std::string text;
    ASSERT_TRUE(VeskTest::waitUntil(
        [&] {
            text = std::filesystem::exists(log) ? VeskTest::readFile(log) : std::string();
            return text.find(needle) != std::string::npos;
        },
        10));
    EXPECT_EQ(text.find(needle), text.rfind(needle));   // once
}

// A tray host that comes after the studio (one started at login before the panel):
// what closing the window does is decided when it is closed. Without a host then, the
// last window closing quits the studio; with one, the studio stays in the tray. (The
// event loop itself is not run here: its end would shut the controller down.)
TEST_F(StudioWindowTest, ClosingTheWindowAsksForATrayHostWhenItCloses) {
    ASSERT_FALSE(server_->trayHostRunning());
    // As the studio starts here: no tray yet.
    QApplication::setQuitOnLastWindowClosed(!QSystemTrayIcon::isSystemTrayAvailable());
    struct RestoreQuitOnClose {
        ~RestoreQuitOnClose() { QApplication::setQuitOnLastWindowClosed(true); }
    } restore;
    ASSERT_TRUE(QApplication::quitOnLastWindowClosed());

    ASSERT_TRUE(server_->startTrayHost());
    const bool trayKnown = VeskTest::waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 15);
    if (trayKnown) {
        showWindow();
        ASSERT_TRUE(window_->close());
        EXPECT_FALSE(window_->isVisible());
        EXPECT_FALSE(QApplication::quitOnLastWindowClosed()) << "the studio stays in the tray";
    }
    server_->stopTrayHost();
    ASSERT_TRUE(trayKnown) << "the tray host that came later was never seen";

    // Gone again by the next close: closing quits.
    ASSERT_TRUE(VeskTest::waitUntil([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }, 15));
    showWindow();
    ASSERT_TRUE(window_->close());
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
}

// ---- sheets ----------------------------------------------------------------------

TEST_F(StudioWindowTest, ASheetShowsWhileItsFlagIsSetAndClosingItClearsTheFlag) {
    // A window of its own: the studio window's presenter would answer the flags too.
    QWidget host;
    host.setGeometry(0, 0, 1200, 800);
    host.show();
    host.activateWindow();
    ASSERT_TRUE(VeskTest::waitUntil([&] { return host.isActiveWindow(); }, 10));
    int made = 0;
    StudioSheetPresenter sheets(*vm_, &host,
                                [&made](StudioShellSlots::Sheet, StudioViewModel&, const QColor&, const QColor&,
                                        QWidget* parent) {
                                    ++made;
                                    auto* dialog = new QDialog(parent);
                                    dialog->setWindowTitle("Test Sheet");
                                    return dialog;
                                });
    testSet(vm_->showSettingsSheet, true);
    QDialog* dialog = sheets.openSheet(StudioShellSlots::Sheet::settings);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_GE(dialog->minimumWidth(), 760);
    EXPECT_GE(dialog->minimumHeight(), 600);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return dialog->isVisible() && dialog->isActiveWindow(); }, 10));
    key("Escape");
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !vm_->showSettingsSheet(); }, 5));
    settle();
    EXPECT_EQ(sheets.openSheet(StudioShellSlots::Sheet::settings), nullptr);
    // The same button opens it again; the controller clearing the flag closes it.
    testSet(vm_->showSettingsSheet, true);
    ASSERT_NE(sheets.openSheet(StudioShellSlots::Sheet::settings), nullptr);
    EXPECT_EQ(made, 2);
    testSet(vm_->showSettingsSheet, false);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return sheets.openSheet(StudioShellSlots::Sheet::settings) == nullptr; }, 5));
}

TEST_F(StudioWindowTest, SheetsFollowTheWindowMoveByTheirHeaderAndKeepEscape) {
    auto& window = showWindow();
    window.move(40, 30);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return window.pos() == QPoint(40, 30); }, 10));
    settle();
    struct Case {
        std::string name;
        std::function<QDialog*()> open;
        std::function<bool()> closed;
    };
    auto* badge = window_->shell()->header()->versionBadge();
    const Case cases[] = {
        {"settings",
         [&] {
             testSet(vm_->showSettingsSheet, true);
             return window_->shell()->sheets()->openSheet(StudioShellSlots::Sheet::settings);
         },
         [&] { return !vm_->showSettingsSheet(); }},
        {"version",
         [&] {
             click(badge->badgeButton());
             return badge->sheet();
         },
         [&] { return !badge->isPresented(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<QDialog> sheet = c.open();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(VeskTest::waitUntil([&] { return sheet->isVisible() && sheet->isActiveWindow(); }, 10));
        settle();
        // Titled, and named by its title.
        EXPECT_FALSE(sheet->windowTitle().isEmpty());
        EXPECT_EQ(sheet->accessibleName(), sheet->windowTitle());
        // One chrome: the window manager draws no frame or title around the sheet.
        const std::string id = std::to_string(sheet->winId());
        const auto extents = server_->xprop({"-id", id, "_NET_FRAME_EXTENTS"});
        EXPECT_NE(extents.output.find("= 0, 0, 0, 0"), std::string::npos) << extents.output;
        EXPECT_TRUE(sheet->windowFlags().testFlag(Qt::FramelessWindowHint));
        // Qt and the X server agree on where the sheet is, shown and moved.
        EXPECT_EQ(server_->windowGeometry(id).topLeft(), sheet->windowHandle()->position());
        EXPECT_EQ(server_->windowGeometry(id).topLeft(), sheet->mapToGlobal(QPoint(0, 0)));
        // Over the window, centred across it.
        EXPECT_NEAR(sheet->frameGeometry().center().x(), window.frameGeometry().center().x(), 2);
        EXPECT_GE(sheet->y(), window.y());
        // The window moves: the sheet comes along.
        const QPoint offset = sheet->pos() - window.pos();
        window.move(window.pos() + QPoint(90, 40));
        ASSERT_TRUE(VeskTest::waitUntil([&] { return sheet->pos() - window.pos() == offset; }, 10))
            << sheet->pos().x() << "," << sheet->pos().y();
        ASSERT_TRUE(VeskTest::waitUntil([&] { return server_->windowGeometry(id).topLeft() == sheet->windowHandle()->position(); }, 10));
        window.move(40, 30);
        ASSERT_TRUE(VeskTest::waitUntil([&] { return sheet->pos() - window.pos() == offset; }, 10));
        // Its header moves it on its own.
        const QPoint before = sheet->pos();
        const QPoint grip = sheet->mapToGlobal(QPoint(sheet->width() / 2 + 40, 30));
        pointTo(grip);
        ASSERT_TRUE(server_->pressButton());
        for (int step = 1; step <= 6; ++step) {
            pointTo(grip + QPoint(step * 10, step * 5));
            settle(60);
        }
        ASSERT_TRUE(server_->releaseButton());
        EXPECT_TRUE(VeskTest::waitUntil([&] { return sheet->pos() != before; }, 5));
        // The window manager activates the blocked window: the sheet takes the keys back.
        ASSERT_TRUE(server_->xdotool({"windowactivate", std::to_string(window.winId())}).ok);
        ASSERT_TRUE(VeskTest::waitUntil([&] { return sheet->isActiveWindow(); }, 10));
        key("Escape");
        EXPECT_TRUE(VeskTest::waitUntil([&] { return c.closed(); }, 10));
        settle();
    }
}

// A pop-up inside a sheet opens at its control, found where the X server has the
// sheet (not where Qt believes it is), and Escape closes the pop-up, then the sheet.
TEST_F(StudioWindowTest, ASheetsPopUpsOpenAtTheirControls) {
    auto& window = showWindow();
    window.move(60, 40);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return window.pos() == QPoint(60, 40); }, 10));
    settle();
    testSet(vm_->showSettingsSheet, true);
    QPointer<QDialog> sheet = window_->shell()->sheets()->openSheet(StudioShellSlots::Sheet::settings);
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return sheet->isVisible() && sheet->isActiveWindow(); }, 10));
    settle();
    QComboBox* combo = nullptr;
    for (auto* c : sheet->findChildren<QComboBox*>())
        if (c->isVisible() && c->visibleRegion().boundingRect() == c->rect()) {
            combo = c;
            break;
        }
    ASSERT_NE(combo, nullptr) << "a combo box in view";
    const QPoint sheetAt = server_->windowGeometry(std::to_string(sheet->winId())).topLeft();
    const QRect control(sheetAt + combo->mapTo(sheet, QPoint(0, 0)), combo->size());
    pointTo(control.center());
    ASSERT_TRUE(server_->click());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return combo->view()->isVisible(); }, 10)) << "the click reached the combo box";
    settle();
    const QRect popup = server_->windowGeometry(std::to_string(combo->view()->window()->winId()));
    EXPECT_NEAR(popup.left(), control.left(), 8) << popup.left() << " vs " << control.left();
    EXPECT_LE(popup.top(), control.bottom() + 8) << popup.top() << " vs " << control.bottom();
    EXPECT_GE(popup.bottom(), control.top() - 8) << popup.bottom() << " vs " << control.top();
    key("Escape");
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !combo->view()->isVisible(); }, 5));
    EXPECT_TRUE(vm_->showSettingsSheet()) << "the first Escape closes the pop-up only";
    key("Escape");
    EXPECT_TRUE(VeskTest::waitUntil([&] { return !vm_->showSettingsSheet(); }, 10));
}

} // namespace
