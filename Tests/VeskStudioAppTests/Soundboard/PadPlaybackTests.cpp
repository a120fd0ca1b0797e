// The pads the presenter's operations play, heard where they go: the rig's null sink,
// recorded from its monitor. (This suite runs alone among the sound tests.)
#include "StudioViewModelSceneStudio.h"

#include "AudioMixerEngine.h"
#include "StudioPublishedTestWriter.h"
#include "VeskChildProcess.h"
#include "VeskProcessRunner.h"
#include "VeskSystemPermissions.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <unistd.h>

using namespace StudioViewModelTesting;
namespace fs = std::filesystem;

namespace {

// Records the null sink's monitor (parec) and keeps the loudest sample heard.
class SinkListener {
public:
    // Starts parec on the null sink's monitor as raw mono 16-bit little-endian samples at 48 kHz,
    // with its error output discarded, and hands the output pipe to a reader thread that runs
    // until the pipe ends.
    SinkListener() {
        VeskChildProcess::Options o;
        o.argv = {"/usr/bin/parec", "--device=vesk_null.monitor", "--raw", "--format=s16le", "--channels=1",
                  "--rate=48000", "--latency-msec=20"};
        o.error = VeskChildProcess::Stream::null;
        process_ = std::make_unique<VeskChildProcess>(o);
        // The descriptor is moved out of the child's pipes so that the listener owns it for the
        // reader thread's whole life.
        fd_ = std::move(process_->pipes().output);
        reader_ = std::thread([this] {
            std::int16_t samples[2048];
            for (;;) {
                // A read of 0 (end of stream) or less (error) ends the thread; closing parec in
                // the destructor is what makes this happen.
                const ssize_t n = ::read(fd_.get(), samples, sizeof samples);
                if (n <= 0) return;
                // n counts bytes, and each sample is two bytes, so a full read of 4096 bytes gives
                // 2048 samples; an odd trailing byte is not examined.
                for (ssize_t i = 0; i < n / 2; ++i) {
                    // The magnitude is taken in int, so -32768 gives 32768 and peak() can reach
                    // exactly 1.0.
                    const int v = std::abs(static_cast<int>(samples[i]));
                    if (v > peak_) peak_ = v;
                }
                // Only the byte count tells recording() that parec delivers data; silence still
                // counts, because it arrives as zero samples.
                bytes_ += n;
            }
        });
    }
    // Ends parec so that the blocking read returns and the thread can be joined. The join must
    // come before the members go, because destroying a joinable std::thread terminates the
    // program.
    ~SinkListener() {
        process_->terminate(1);
        reader_.join();
    }
    // Peak since the last reset, 0...1.
    double peak() const { return peak_ / 32768.0; }
    bool recording() const { return bytes_ > 0; }
    // After a reset, peak() covers only the samples read from then on. The tests' thresholds are
    // 0.01 (about 328 of 32768) for a sound and 0.001 (about 33) for quiet.
    void reset() { peak_ = 0; }

private:
    std::unique_ptr<VeskChildProcess> process_;
    VeskFileDescriptor fd_;
    std::thread reader_;
    std::atomic<int> peak_{0};
    std::atomic<long> bytes_{0};
};

bool soundServerAnswers() { return VeskPermissionCenter::isAudioCaptureAvailable(); }

// A few seconds of quiet first: an earlier sound may still be on its way out.
void awaitSilence(SinkListener& sink) {
    // Waits up to 10 s for parec's first bytes, so that a silent listener is not mistaken for a
    // quiet sink.
    ASSERT_TRUE(VeskTest::waitUntil([&] { return sink.recording(); }, 10)) << "parec records nothing";
    // Up to 40 windows of a quarter second each, about 10 s in all. Each window resets the peak
    // and waits with a predicate that never holds, and it counts as quiet when the peak stays
    // below 0.001.
    for (int i = 0; i < 40; ++i) {
        sink.reset();
        VeskTest::waitUntil([] { return false; }, 0.25);
        if (sink.peak() < 0.001) return;
    }
    FAIL() << "the null sink never went quiet";
}

// The file dialog importCustomSoundPad() opened.
QFileDialog* openPadPicker(StudioViewModel& vm) {
    // Polls the top-level widgets for up to 10 s and keeps the last visible file dialog found. It
    // returns null when none appears.
    vm.importCustomSoundPad();
    QFileDialog* dialog = nullptr;
    VeskTest::waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
        return dialog != nullptr;
    }, 10);
    return dialog;
}

} // namespace

TEST(PadPlayback, TheCountdownChimesAtZero) {
    VESK_REQUIRE_RIG_SERVICE(soundServerAnswers(), "the sound server");
    SceneStudio s;
    SinkListener sink;
    awaitSilence(sink);
    // With 1 s left preset, the test expects the count to reach 0 well inside the 30 s wait,
    // whatever duration the toggle is given.
    testSet(s.vm.countdownRemainingSeconds, 1);
    s.vm.toggleCountdownTimer(300);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return s.vm.countdownRemainingSeconds() == 0; }, 30));
    // The chime belongs to the countdown stopping, not to the display reaching 0, so the sink must
    // still be quiet at this point.
    EXPECT_LT(sink.peak(), 0.001) << "showing 0 plays nothing yet";
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !s.vm.isCountdownRunning(); }, 30));
    EXPECT_TRUE(VeskTest::waitUntil([&] { return sink.peak() > 0.01; }, 10)) << "the quiz chime reached the speakers";
}

TEST(PadPlayback, APhoneTriggersAPadAndSampleAlertsPlayTheirs) {
    VESK_REQUIRE_RIG_SERVICE(soundServerAnswers(), "the sound server");
    SceneStudio s;
    SinkListener sink;
    awaitSilence(sink);
    s.vm.handleDeckCommand(StudioDeckCommand::triggerSound(SoundPadItem::defaultPads()[1].id()));
    EXPECT_TRUE(VeskTest::waitUntil([&] { return sink.peak() > 0.01; }, 10)) << "the hype horn";

    awaitSilence(sink);
    // A well-formed id that names no pad. After a plain 1 s wait the sink must still be quiet.
    s.vm.handleDeckCommand(StudioDeckCommand::triggerSound("00000000-0000-4000-8000-000000000000"));
    VeskTest::waitUntil([] { return false; }, 1.0);
    EXPECT_LT(sink.peak(), 0.001) << "a pad that does not exist plays nothing";

    // No wait for silence is needed here, because the sink was just found quiet.
    s.vm.triggerSampleAlert(AlertStyleKind::subscriber);
    EXPECT_TRUE(VeskTest::waitUntil([&] { return sink.peak() > 0.01; }, 10)) << "the fanfare";

    // Without pads the alert still shows, silently.
    awaitSilence(sink);
    // With the pad list emptied, the alert is still added to activeAlerts, but nothing is heard.
    testSet(s.vm.soundPads, {});
    s.vm.triggerSampleAlert(AlertStyleKind::question);
    EXPECT_EQ(s.vm.activeAlerts().back().kind(), AlertStyleKind::question);
    VeskTest::waitUntil([] { return false; }, 1.0);
    EXPECT_LT(sink.peak(), 0.001);
}

TEST(PadPlayback, ACustomPadIsPickedAddedSavedAndHeard) {
    VESK_REQUIRE_RIG_SERVICE(soundServerAnswers(), "the sound server");
    const fs::path dir = VeskTest::makeTempDirectory("pads");
    const fs::path jingle = dir / "Intro Jingle.mp3";
    // Makes 1.5 s of a 660 Hz stereo tone as an MP3, a real sound file to import.
    const auto made = VeskProcessRunner::run(
        "/usr/bin/ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=660:duration=1.5", "-ac", "2", "-b:a",
                            "128k", jingle.string()},
        std::nullopt, std::nullopt, true);
    ASSERT_EQ(made.exitCode, 0) << made.stderrString();
    // A text file that carries a .wav extension.
    VeskTest::writeFile(dir / "notes.wav", "these are notes, not sound");

    SceneStudio s;
    const std::size_t before = s.vm.soundPads().size();
    // The picker: a real file dialog; the test chooses as a user would.
    const auto pick = [&](const fs::path& file) {
        QFileDialog* dialog = openPadPicker(s.vm);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        EXPECT_TRUE(dialog->nameFilters().join(" ").contains("*.m4a"));
        dialog->selectFile(QString::fromStdString(file.string()));
        // QFileDialog::accept is not public. Calling it through QDialog still reaches it by
        // virtual dispatch, and it takes the selected file as the Open button would.
        static_cast<QDialog*>(dialog)->accept();   // the Open button
    };

    pick(jingle);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return s.vm.soundPads().size() == before + 1; }, 20))
        << s.vm.toastMessage().value_or("");
    // The new pad is appended at the end. Both titles are the file name without its extension, and
    // the pad keeps the file's full path.
    const SoundPadItem pad = s.vm.soundPads().back();
    EXPECT_EQ(pad.titleEN, "Intro Jingle");
    EXPECT_EQ(pad.titleTR, "Intro Jingle");
    EXPECT_EQ(pad.effect, BuiltInSoundEffect::customFile);
    EXPECT_EQ(pad.symbolName, "waveform.circle.fill");
    EXPECT_EQ(pad.colorHex, 0x38E8FFu);
    EXPECT_EQ(pad.customAudioPath, jingle.string());
    EXPECT_EQ(s.takeToast(), "Added sound pad: Intro Jingle");
    // The pad is written into the saved project as well as held in the view model.
    EXPECT_EQ(s.savedProject().soundPads.back(), pad);

    SinkListener sink;
    awaitSilence(sink);
    s.vm.playSoundPad(pad);
    EXPECT_TRUE(VeskTest::waitUntil([&] { return sink.peak() > 0.01; }, 10)) << "the jingle itself";

    // A file that only calls itself audio: said, and no pad.
    testSet(s.vm.language, VeskLanguage::tr);
    pick(dir / "notes.wav");
    ASSERT_TRUE(VeskTest::waitUntil([&] { return s.vm.toastMessage().has_value(); }, 20));
    EXPECT_TRUE(s.vm.toastIsError());
    EXPECT_NE(s.takeToast().find("Ses pedi eklenemedi: notes.wav"), std::string::npos);
    // The rejected file leaves the pad count where the good file left it.
    EXPECT_EQ(s.vm.soundPads().size(), before + 1);

    // Cancelling adds nothing.
    QFileDialog* dialog = openPadPicker(s.vm);
    ASSERT_TRUE(dialog);
    dialog->reject();
    VeskTest::waitUntil([] { return false; }, 0.3);
    EXPECT_EQ(s.vm.soundPads().size(), before + 1);
    // The earlier toast was taken, so no toast at all means the cancel reported nothing.
    EXPECT_FALSE(s.vm.toastMessage());
}
