// The settings sheet over the real controller: microphones that are sources of the
// rig's sound server, read-outs, the autostart entry on disk, the permission help,
// a format change refused during a real recording; clicked on a private X server.
#include "StudioPublishedTestWriter.h"
#include "StudioRenderPipelineEngine.h"
#include "StudioSettingsView.h"
#include "StudioSheetPresenter.h"
#include "StudioSheetTesting.h"
#include "StudioShellWidgets.h"
#include "VeskGlassTokens.h"
#include "VeskLanguagePicker.h"
#include "VeskProcessRunner.h"
#include "VeskVersionAndLogsView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <sys/stat.h>

// The sheet is clicked on a private X server with one 1600×1000 screen and a window manager
// running. The frame-extents check in the permission-help test reads what that window manager
// reports.
VESK_TEST_PRIVATE_X_SERVER({.screens = {QSize(1600, 1000)}, .windowManager = true});

namespace {

namespace fs = std::filesystem;

// Reports whether `pactl info` exits with 0. The microphone test checks this through
// VESK_REQUIRE_RIG_SERVICE before it loads any module into the sound server.
bool soundServerAnswers() {
    return VeskProcessRunner::run("/usr/bin/pactl", {"info"}, std::nullopt, std::nullopt, true).exitCode == 0;
}

// A microphone of the rig's sound server made from a null sink: the sink's monitor
// remapped as a source of its own (a monitor itself is not a microphone). Unloaded
// when the test ends.
struct TestMicrophone {
    // Module ids as pactl printed them, kept in load order: the null sink first, then the remapped
    // source.
    std::vector<std::string> modules;
    // The null sink is named name_sink, and the remapped source takes the bare name. So the id the
    // picker stores is exactly the name passed in, which the test compares with
    // selectedMicDeviceID. The description becomes device.description, which is the text the
    // picker lists.
    TestMicrophone(const std::string& name, const std::string& description) {
        load({"module-null-sink", "sink_name=" + name + "_sink"});
        load({"module-remap-source", "master=" + name + "_sink.monitor", "source_name=" + name,
              "source_properties=device.description=" + description});
    }
    // Unloads in reverse order, so the remapped source goes before the sink whose monitor it
    // reads. Each unload runs whatever the result of the one before.
    ~TestMicrophone() {
        for (auto it = modules.rbegin(); it != modules.rend(); ++it)
            VeskProcessRunner::run("/usr/bin/pactl", {"unload-module", *it}, std::nullopt, std::nullopt, true);
    }
    // True when both loads gave an id. A failed first load does not stop the second from running,
    // so a count of one means one of the two modules is missing.
    bool ok() const { return modules.size() == 2; }

private:
    // Puts load-module in front of the arguments and runs pactl. It then strips trailing newlines
    // and spaces from the output, which leaves the new module's id. The id is kept when pactl
    // exited with 0 and printed something; otherwise nothing is recorded and ok() turns false.
    void load(std::vector<std::string> args) {
        args.insert(args.begin(), "load-module");
        const auto r = VeskProcessRunner::run("/usr/bin/pactl", args, std::nullopt, std::nullopt, true);
        std::string id = r.standardOutput;
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        if (r.exitCode == 0 && !id.empty()) modules.push_back(id);
    }
};

// Supplies a fixed free-space figure of 45'000'000'000 bytes through diskSpace, so every test sees
// the same disk status.
class SettingsSheetTest : public SheetTest::SheetFixture {
protected:
    void adjustOptions(StudioViewModelOptions& o) override {
        o.diskSpace = [] { return DiskSpaceStatus(45'000'000'000); };
    }
    // A test that ends while recording, for instance on a failed assert, is stopped here. It is
    // given up to 30 s to finish both recording and finalizing before the base fixture tears the
    // controller down.
    void TearDown() override {
        if (vm_ && vm_->isRecording()) {
            vm_->stopRecording();
            VeskTest::waitUntil([&] { return !vm_->isRecording() && !vm_->isFinalizingRecording(); }, 30);
        }
        SheetFixture::TearDown();
    }

    // Presents the settings sheet in its shell slot, tied to showSettingsSheet. Each test asserts
    // the result is not null before using it.
    StudioSettingsView* openSheet() {
        return present<StudioSettingsView>(StudioShellSlots::Sheet::settings, vm_->showSettingsSheet);
    }
    // Both helpers hand the sheet's scroll area to the base fixture, which acts on controls inside
    // that scrolled page.
    void press(StudioSettingsView* sheet, QWidget* control) { SheetFixture::press(sheet->scrollArea(), control); }
    void choose(StudioSettingsView* sheet, QComboBox* combo, const QString& text) {
        SheetFixture::choose(sheet->scrollArea(), combo, text);
    }
};

} // namespace

TEST_F(SettingsSheetTest, TwoMicrophonesOfTheSoundServerAreListedAndChosen) {
    VESK_REQUIRE_RIG_SERVICE(soundServerAnswers(), "The rig's PulseAudio");
    // The process id in the names keeps two runs on one sound server from clashing over sink and
    // source names.
    const std::string tag = std::to_string(::getpid());
    TestMicrophone a("vesk_sheet_mic_a_" + tag, "SheetMicA"), b("vesk_sheet_mic_b_" + tag, "SheetMicB");
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    StudioSettingsView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    // Asks the controller to list sources again, because both microphones were loaded after the
    // sheet opened. It then waits up to 15 s for both descriptions to appear.
    vm_->refreshShareableSources();
    ASSERT_TRUE(VeskTest::waitUntil([&] {
        return sheet->microphonePicker()->findText("SheetMicA") >= 0 && sheet->microphonePicker()->findText("SheetMicB") >= 0;
    }, 15));
    EXPECT_TRUE(sheet->microphonePicker()->isVisible());
    // Entry 0 is System Default and stands for no stored device, which is why it is current at the
    // start.
    EXPECT_EQ(sheet->microphonePicker()->itemText(0), "System Default");
    EXPECT_EQ(sheet->microphonePicker()->currentIndex(), 0);

    choose(sheet, sheet->microphonePicker(), "SheetMicB");
    // Choosing by description stores the source's name, which is the bare name given to
    // TestMicrophone.
    EXPECT_EQ(vm_->audio->selectedMicDeviceID, "vesk_sheet_mic_b_" + tag);
    EXPECT_EQ(takeToast(), "Microphone: SheetMicB");
    choose(sheet, sheet->microphonePicker(), "SheetMicA");
    EXPECT_EQ(vm_->audio->selectedMicDeviceID, "vesk_sheet_mic_a_" + tag);
    // The flush writes the project file now, so the stored id can be read back from disk.
    vm_->flushProjectSaves();
    EXPECT_NE(VeskTest::readFile(StudioViewModelTesting::projectFile(options_)).find("vesk_sheet_mic_a_" + tag),
              std::string::npos);
    choose(sheet, sheet->microphonePicker(), "System Default");
    // System Default clears the optional rather than storing a name.
    EXPECT_FALSE(vm_->audio->selectedMicDeviceID.has_value());
    EXPECT_EQ(takeToast(), "Microphone: System Default");

    // A stored microphone that is not there: no entry is chosen.
    vm_->updateAudioSettings([](AudioMixerSettings& s) { s.selectedMicDeviceID = "unplugged"; });
    // After settling, the picker shows index -1 for an id no source has, so neither System Default
    // nor any device is shown as chosen.
    settle();
    EXPECT_EQ(sheet->microphonePicker()->currentIndex(), -1);
}

TEST_F(SettingsSheetTest, ReadOutsFollowTheStoredValuesAndTheSliders) {
    StudioSettingsView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    // In the last case the stored 0.25 and 0.9 lie past the sliders' ends. There the knobs stand
    // at 0.15 and 0.85 while the read-outs keep the stored text.
    struct Case {
        double gate, ducking;
        std::string gateText, duckingText;
        double gateKnob, duckingKnob;   // where the knob stands (held to the slider)
    };
    const Case cases[] = {
        {0, 0.2, "0.000", "-20%", 0, 0.2},
        {0.15, 0.85, "0.150", "-85%", 0.15, 0.85},
        {0.018, 0.55, "0.018", "-55%", 0.018, 0.55},
        {0.25, 0.9, "0.250", "-90%", 0.15, 0.85},   // stored beyond the sliders: shown as stored
    };
    for (const auto& c : cases) {
        vm_->updateAudioSettings([&](AudioMixerSettings& a) {
            a.micNoiseGateThreshold = c.gate;
            a.autoDuckingReduction = c.ducking;
        });
        // Gives the sheet 100 ms to take up the new settings before the read-outs are compared.
        settle(100);
        EXPECT_EQ(sheet->gateValue()->text().toStdString(), c.gateText);
        EXPECT_EQ(sheet->duckingValue()->text().toStdString(), c.duckingText);
        EXPECT_NEAR(sheet->gateSlider()->doubleValue(), c.gateKnob, 1e-3);
        EXPECT_NEAR(sheet->duckingSlider()->doubleValue(), c.duckingKnob, 1e-3);
        // Putting a knob at a slider's end must not write that clamped value back into the mixer.
        EXPECT_EQ(vm_->audio->micNoiseGateThreshold, c.gate) << "showing it rewrote nothing";
    }

    // Moving the slider stores a value within its range, in the mixer too.
    StudioSlider* gate = sheet->gateSlider();
    sheet->scrollArea()->ensureWidgetVisible(gate);
    settle();
    // A click at a tenth of the gate slider's width moves the value low. Anything up to 0.15, the
    // slider's top, passes, and the read-out must equal gateText of whatever was stored.
    click(gate, QPoint(gate->width() / 10, gate->height() / 2));
    EXPECT_LE(vm_->audio->micNoiseGateThreshold, 0.15);
    EXPECT_EQ(sheet->gateValue()->text().toStdString(), SettingsSheetPresenter::gateText(vm_->audio->micNoiseGateThreshold));

    // The countdown: a stored 4 chooses no segment; a click stores 5.
    testSet(vm_->recordingCountdownSeconds, 4);
    settle();
    EXPECT_EQ(sheet->countdownPicker()->currentIndex(), -1);
    press(sheet, sheet->countdownPicker()->segments()[2]);
    EXPECT_EQ(vm_->recordingCountdownSeconds(), 5);

    // 60 FPS keeps the profile; Eco then brings the rate back to 30.
    press(sheet, sheet->frameRatePicker()->segments()[1]);
    EXPECT_EQ(vm_->output->fps, 60);
    choose(sheet, sheet->performancePicker(), "Eco (Silent / Low CPU)");
    EXPECT_EQ(vm_->performanceMode(), StudioPerformanceMode::ecoLowCPU);
    EXPECT_EQ(vm_->output->fps, 30);
    EXPECT_EQ(sheet->frameRatePicker()->currentIndex(), 0);

    choose(sheet, sheet->codecPicker(), "HEVC (H.265 · Smaller Files)");
    EXPECT_EQ(vm_->output->codec, VideoCodecOption::hevc);
    choose(sheet, sheet->qualityPicker(), "Ultra Gamer (24–32 Mbps)");
    EXPECT_EQ(vm_->output->quality, RecordingQualityPreset::ultra);
    // The chapters toggle flips whatever value it started from, so the value is read before the
    // press.
    const bool chapters = vm_->output->exportYouTubeChapters;
    press(sheet, sheet->chaptersToggle());
    EXPECT_EQ(vm_->output->exportYouTubeChapters, !chapters);
    // The auto-chapter toggle is checked on disk: after the flush the saved project must hold
    // autoChapterOnSceneSwitch false, and the codec as hevc.
    press(sheet, sheet->autoChapterToggle());
    vm_->flushProjectSaves();
    const std::string project = VeskTest::readFile(StudioViewModelTesting::projectFile(options_));
    EXPECT_NE(project.find("\"codec\": \"hevc\""), std::string::npos);
    EXPECT_NE(project.find("\"autoChapterOnSceneSwitch\": false"), std::string::npos);
}

// The current profile's title names the rate the frame clock runs at, also when the
// Frame Rate control has moved it away from the profile's own.
TEST_F(SettingsSheetTest, TheProfileNamesTheRateThePipelineRunsAt) {
    StudioSettingsView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    // The rate is what renderPipeline() reports, and the title is the performance picker's current
    // text.
    struct Step {
        const char* what;
        std::function<void()> act;
        int rate;   // the pipeline's
        std::string title;
    };
    const Step steps[] = {
        {"Ultra Turbo", [&] { choose(sheet, sheet->performancePicker(), "Ultra Turbo (60 FPS)"); }, 60,
         "Ultra Turbo (60 FPS)"},
        {"30 FPS under Ultra Turbo", [&] { press(sheet, sheet->frameRatePicker()->segments()[0]); }, 30,
         "Ultra Turbo (30 FPS)"},
        {"60 FPS again", [&] { press(sheet, sheet->frameRatePicker()->segments()[1]); }, 60, "Ultra Turbo (60 FPS)"},
        {"Balanced", [&] { choose(sheet, sheet->performancePicker(), "Balanced (30 FPS)"); }, 30, "Balanced (30 FPS)"},
        {"60 FPS under Balanced", [&] { press(sheet, sheet->frameRatePicker()->segments()[1]); }, 60,
         "Balanced (60 FPS)"},
    };
    // SCOPED_TRACE names the step in any failure. The settle lets the pipeline take up the change
    // before frameRate() is read.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        settle();
        EXPECT_EQ(vm_->renderPipeline().frameRate(), step.rate);
        EXPECT_EQ(sheet->performancePicker()->currentText().toStdString(), step.title);
    }
}

TEST_F(SettingsSheetTest, TheWheelScrollsThePageOverSlidersAndMovesOnlyAFocusedOne) {
    StudioSettingsView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    // Both values lie inside the sliders' ranges, so any knob the wheel moved would show as a
    // changed setting.
    vm_->updateAudioSettings([](AudioMixerSettings& a) {
        a.micNoiseGateThreshold = 0.015;
        a.autoDuckingReduction = 0.55;
    });
    settle(100);
    QScrollBar* page = sheet->scrollArea()->verticalScrollBar();
    for (StudioSlider* slider : {sheet->gateSlider(), sheet->duckingSlider()}) {
        SCOPED_TRACE(slider->accessibleName().toStdString());
        // The slider in the middle of the page, the pointer on it, the page able to go on.
        page->setValue(std::max(0, slider->mapTo(sheet->scrollArea()->widget(), QPoint()).y() -
                                       sheet->scrollArea()->viewport()->height() / 2));
        settle(150);
        ASSERT_LT(page->value(), page->maximum());
        const int before = page->value();
        pointTo(slider->mapToGlobal(slider->rect().center()));
        ASSERT_FALSE(slider->hasFocus());
        // Button 5 is a wheel step down on X. With the pointer over an unfocused slider, the page
        // must scroll, neither setting may change, and the slider must stay without focus.
        ASSERT_TRUE(server_->click(5));
        settle(150);
        EXPECT_GT(page->value(), before) << "the page scrolls";
        EXPECT_EQ(vm_->audio->micNoiseGateThreshold, 0.015);
        EXPECT_EQ(vm_->audio->autoDuckingReduction, 0.55);
        EXPECT_FALSE(slider->hasFocus()) << "the wheel gives no focus";
    }
    // A focused slider takes the wheel and the page stays.
    StudioSlider* gate = sheet->gateSlider();
    // The margins 8 and 120 keep the gate slider well inside the viewport before it takes focus.
    sheet->scrollArea()->ensureWidgetVisible(gate, 8, 120);
    settle(150);
    gate->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return gate->hasFocus(); }, 5));
    const int before = page->value();
    pointTo(gate->mapToGlobal(gate->rect().center()));
    // Button 4 is a wheel step up. The focused slider takes it, so the page value stays put and
    // the gate leaves 0.015.
    ASSERT_TRUE(server_->click(4));
    settle(150);
    EXPECT_EQ(page->value(), before);
    EXPECT_NE(vm_->audio->micNoiseGateThreshold, 0.015);
}

TEST_F(SettingsSheetTest, LaunchAtLoginWritesAndRemovesTheAutostartEntryAndRevertsWhenItCannot) {
    StudioSettingsView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    // Autostart entries are looked for in the autostart folder under XDG_CONFIG_HOME.
    const fs::path autostart = fs::path(std::getenv("XDG_CONFIG_HOME")) / "autostart";
    // Lists the folder's entries. A missing folder gives an empty list, because the error_code
    // overload reports the error instead of throwing.
    const auto entries = [&] {
        std::vector<fs::path> found;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(autostart, ec)) found.push_back(e.path());
        return found;
    };
    ASSERT_FALSE(sheet->launchAtLoginToggle()->isChecked());
    press(sheet, sheet->launchAtLoginToggle());
    EXPECT_TRUE(vm_->launchAtLogin());
    EXPECT_TRUE(sheet->launchAtLoginToggle()->isChecked());
    // Turning the toggle on writes exactly one entry, which must be a desktop entry holding the
    // path of the running executable.
    ASSERT_EQ(entries().size(), 1u);
    const std::string entry = VeskTest::readFile(entries().front());
    EXPECT_NE(entry.find("[Desktop Entry]"), std::string::npos);
    EXPECT_NE(entry.find(fs::read_symlink("/proc/self/exe").string()), std::string::npos);

    press(sheet, sheet->launchAtLoginToggle());
    EXPECT_FALSE(vm_->launchAtLogin());
    EXPECT_TRUE(entries().empty());

    // The folder cannot be made (a file stands in its place): the toggle comes back
    // and the toast says why.
    fs::remove_all(autostart);
    VeskTest::writeFile(autostart, "not a folder");
    press(sheet, sheet->launchAtLoginToggle());
    EXPECT_FALSE(vm_->launchAtLogin());
    EXPECT_FALSE(sheet->launchAtLoginToggle()->isChecked());
    EXPECT_TRUE(vm_->toastIsError());
    EXPECT_NE(takeToast().find("autostart entry could not be written"), std::string::npos);
    fs::remove(autostart);
}

TEST_F(SettingsSheetTest, CanvasFrameRateAndProfileAreRefusedWhileRecording) {
    // A countdown of 0 makes startRecording begin at once, so isRecording is true straight after
    // the call.
    testSet(vm_->recordingCountdownSeconds, 0);
    StudioSettingsView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    // The output settings and the profile are copied before recording, so each refused change can
    // be compared with them.
    const BroadcastOutputSettings before = vm_->output();
    const StudioPerformanceMode profile = vm_->performanceMode();
    vm_->startRecording();
    ASSERT_TRUE(vm_->isRecording()) << takeToast();
    // Clears the recording's start toast, so the next takeToast returns the refusal.
    takeToast();

    choose(sheet, sheet->resolutionPicker(), "1080×1920 (Shorts 9:16)");
    EXPECT_TRUE(vm_->toastIsError());
    EXPECT_EQ(takeToast(), "Stop recording/stream before changing the canvas or frame rate.");
    EXPECT_EQ(vm_->output(), before);
    // After the refusal the picker shows the stored resolution's label again.
    EXPECT_EQ(sheet->resolutionPicker()->currentText().toStdString(), label(before.resolution)) << "the picker goes back";

    // Presses whichever rate is not current, so the press is a real change: segment 1 when fps is
    // 30, otherwise segment 0.
    press(sheet, sheet->frameRatePicker()->segments()[before.fps == 30 ? 1 : 0]);
    EXPECT_EQ(takeToast(), "Stop recording/stream before changing the canvas or frame rate.");
    EXPECT_EQ(vm_->output->fps, before.fps);
    EXPECT_EQ(sheet->frameRatePicker()->currentIndex(), before.fps == 30 ? 0 : 1);

    choose(sheet, sheet->performancePicker(), "Ultra Turbo (60 FPS)");
    EXPECT_TRUE(vm_->toastIsError());
    takeToast();
    EXPECT_EQ(vm_->performanceMode(), profile);
    EXPECT_EQ(sheet->performancePicker()->currentText().toStdString(), labelEN(profile));

    // What the recording does not depend on still applies.
    choose(sheet, sheet->qualityPicker(), "High Studio (12–18 Mbps)");
    // Quality is not refused while recording, unlike canvas, rate and profile.
    EXPECT_EQ(vm_->output->quality, RecordingQualityPreset::high);

    vm_->stopRecording();
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !vm_->isRecording() && !vm_->isFinalizingRecording(); }, 30));
    // Once finalizing is over, the same kind of canvas change goes through.
    choose(sheet, sheet->resolutionPicker(), "1280×720 (HD 16:9)");
    EXPECT_EQ(vm_->output->resolution, CanvasResolutionPreset::hd720);
}

TEST_F(SettingsSheetTest, PermissionButtonsShowWhatTheProbesFoundAndExplainLinux) {
    StudioSettingsView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    // The permission probes' results come later; waits up to 20 s for them.
    ASSERT_TRUE(VeskTest::waitUntil([&] { return sheet->permissionStates().has_value(); }, 20));
    const auto states = *sheet->permissionStates();
    EXPECT_TRUE(states[0]) << "this X server has MIT-SHM and Composite";
    EXPECT_FALSE(states[1]) << "the test's device folder holds no camera";
    auto* camera = sheet->permissionButton(SettingsSheetPresenter::Permission::camera);
    EXPECT_EQ(camera->text(), "Camera");
    // The camera found nothing, so its button shows the warning dot; screen recording passed, so
    // its button shows the success dot.
    EXPECT_EQ(camera->look().dot, VeskGlassTokens::warning());
    EXPECT_EQ(sheet->permissionButton(SettingsSheetPresenter::Permission::screenRecording)->look().dot,
              VeskGlassTokens::success());

    press(sheet, camera);
    StudioPermissionHelpDialog* help = nullptr;
    ASSERT_TRUE(VeskTest::waitUntil([&] { return (help = sheet->findChild<StudioPermissionHelpDialog*>()) != nullptr; }, 10));
    ASSERT_TRUE(VeskTest::waitUntil([&] { return help->isVisible(); }, 10));
    EXPECT_NE(help->bodyLabel()->text().indexOf(QStringLiteral("\"video\" group")), -1);
    EXPECT_EQ(help->statusLabel()->text(), "No camera device could be opened.");
    settle(300);
    screenshot(help, "settings-permission-help-en");
    // One chrome: no window-manager frame, and its title moves it.
    const std::string id = std::to_string(help->winId());
    // A frame extent of zero on every side means the window manager draws no frame around the
    // dialog. Its X geometry must also start at the dialog's own global origin.
    const auto extents = server_->xprop({"-id", id, "_NET_FRAME_EXTENTS"});
    EXPECT_NE(extents.output.find("= 0, 0, 0, 0"), std::string::npos) << extents.output;
    EXPECT_EQ(server_->windowGeometry(id).topLeft(), help->mapToGlobal(QPoint(0, 0)));
    const QPoint before = help->pos();
    // The grip sits 28 px down in the middle of the dialog. Six moves of 8×4 px with the button
    // held, then a release, must change the dialog's position.
    const QPoint grip = help->mapToGlobal(QPoint(help->width() / 2, 28));
    pointTo(grip);
    ASSERT_TRUE(server_->pressButton());
    for (int step = 1; step <= 6; ++step) {
        pointTo(grip + QPoint(step * 8, step * 4));
        settle(60);
    }
    ASSERT_TRUE(server_->releaseButton());
    EXPECT_TRUE(VeskTest::waitUntil([&] { return help->pos() != before; }, 5));
    // The QPointer turns null once the dialog is deleted, which shows that OK closed it.
    QPointer<QDialog> open = help;
    click(SheetTest::SheetFixture::find(help, std::string("OK")));
    EXPECT_TRUE(VeskTest::waitUntil([&] { return open.isNull(); }, 10));
}

TEST_F(SettingsSheetTest, LanguagePickerTurnsTheSheetTurkishGalleryAndEscape) {
    StudioSettingsView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleLabel()->text(), "VeskStudio Settings");
    QComboBox* languages = sheet->languagePicker()->comboBox();
    // Finds the language entry whose text contains Turkish, giving -1 when there is none.
    const int turkish = [&] {
        for (int i = 0; i < languages->count(); ++i)
            if (languages->itemText(i).contains(QStringLiteral("Turkish"))) return i;
        return -1;
    }();
    ASSERT_GE(turkish, 0);
    choose(sheet, languages, languages->itemText(turkish));
    EXPECT_EQ(vm_->language(), VeskLanguage::tr);
    // The title changes straight away while the sheet stays open, with no reopening.
    EXPECT_EQ(sheet->titleLabel()->text(), "VeskStudio Ayarları");
    EXPECT_TRUE(sheet->isVisible()) << "the sheet stays open";
    EXPECT_NE(sheet->versionView(), nullptr);

    // For each language, waits for the probes, then takes a gallery at 980×900 and at the sheet's
    // minimum size. It then scrolls to the camera button at each size and takes a screenshot there
    // as well.
    for (const VeskLanguage language : {VeskLanguage::en, VeskLanguage::tr}) {
        testSet(vm_->language, language);
        ASSERT_TRUE(VeskTest::waitUntil([&] { return sheet->permissionStates().has_value(); }, 20));
        const std::string code = language == VeskLanguage::en ? "en" : "tr";
        const std::vector<QSize> sizes{QSize(980, 900), StudioSheetPresenter::minimumSize(StudioShellSlots::Sheet::settings)};
        sheet->scrollArea()->ensureVisible(0, 0);
        gallery(sheet, "settings-" + code, sizes);
        // The lower cards too.
        for (const QSize size : sizes) {
            resizeTo(sheet, size);
            sheet->scrollArea()->ensureWidgetVisible(sheet->permissionButton(SettingsSheetPresenter::Permission::camera));
            screenshot(sheet, "settings-" + code + "-" + std::to_string(size.width()) + "x" +
                                  std::to_string(size.height()) + "-permissions");
        }
    }
    // Goes back to English before the Escape check.
    testSet(vm_->language, VeskLanguage::en);
    escapeCloses(sheet, vm_->showSettingsSheet);
}
