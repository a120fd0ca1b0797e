// The stream and deck sheet over the real controller, phone remote server, keyring
// and RTMP publisher: keys pasted and read back with secret-tool, the QR code read
// by zbarimg, the deck answered over curl, a live stream to the rig's nginx-rtmp
// read by ffprobe; every control clicked or typed into on a private X server.
#include "MediaProbe.h"
#include "RTMPStreamPublisher.h"
#include "StreamAndDeckSheetView.h"
#include "StudioPublishedTestWriter.h"
#include "StudioSheetPresenter.h"
#include "StudioSheetTesting.h"
#include "StudioShellWidgets.h"
#include "VeskAppLogger.h"
#include "VeskDesktop.h"
#include "VeskGlassButtonStyle.h"
#include "VeskKeychainStore.h"
#include "VeskPrimaryButtonStyle.h"
#include "VeskProcessRunner.h"
#include "VeskUUID.h"

#include <QLabel>
#include <QScrollArea>
#include <QLineEdit>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QUrl>
#include <QUrlQuery>

#include <future>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The suite runs on a private X server with one 1600 x 1000 screen and a window manager, so clicks
// and typing go through a real display.
VESK_TEST_PRIVATE_X_SERVER({.screens = {QSize(1600, 1000)}, .windowManager = true});

namespace {

namespace fs = std::filesystem;
// The keyring service attribute is shared by VeskKeychainStore::remove and the secret-tool lookup,
// so both touch the same entries.
constexpr const char* keyService = "com.brennark.veskstudio.rtmp";

using VeskTest::keyringAvailable;

// What secret-tool (another program on the session bus) finds for a platform.
std::optional<std::string> keyringLookup(const std::string& account) {
    // Running secret-tool as a separate process proves the key reached the session's Secret
    // Service rather than some in-process copy.
    const auto r = VeskProcessRunner::run("/usr/bin/secret-tool", {"lookup", "service", keyService, "account", account},
                                          std::nullopt, std::nullopt, true);
    // A non-zero exit, such as no matching entry, gives nullopt, which is how the tests confirm
    // that a deletion happened.
    if (r.exitCode != 0) return std::nullopt;
    return r.standardOutput;
}

// curl's answer; the main thread keeps turning meanwhile (the deck asks it for the
// state of every request).
int httpStatus(const std::vector<std::string>& arguments) {
    // Options: silent, body discarded, and only the status code printed. The 10-second cap bounds
    // how long get() can block below.
    std::vector<std::string> args{"-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "10"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // The arguments are captured by value so the worker thread owns its copy. Running curl off the
    // main thread lets the deck server keep answering while the test waits.
    auto answer = std::async(std::launch::async, [args] {
        return VeskProcessRunner::run("/usr/bin/curl", args, std::nullopt, std::nullopt, true).standardOutput;
    });
    // The result of the wait is ignored. If it times out, get() still waits for curl, which the
    // 10-second cap limits.
    VeskTest::waitUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20);
    const std::string out = answer.get();
    // No output maps to -1. curl prints 000 when it cannot connect, which atoi turns into 0.
    // Neither value is 200.
    return out.empty() ? -1 : std::atoi(out.c_str());
}

std::string zbarDecode(const QImage& image) {
    // Each call saves into a fresh temporary directory, so successive decodes never read each
    // other's files.
    const fs::path file = VeskTest::makeTempDirectory("qr") / "code.png";
    image.save(QString::fromStdString(file.string()));
    // --raw prints only the decoded data, without a symbology prefix, so the text can be compared
    // directly with a URL.
    const auto r = VeskProcessRunner::run("/usr/bin/zbarimg", {"--quiet", "--raw", file.string()}, std::nullopt,
                                          std::nullopt, true);
    std::string text = r.standardOutput;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The fixture adds keyring cleanup and a stop for any live stream or deck server around each sheet
// test.
class StreamSheetTest : public SheetTest::SheetFixture {
protected:
    void SetUp() override {
        SheetFixture::SetUp();
        // Returns early when the base setup failed or skipped, so the keyring is only touched when
        // the rig is present.
        if (HasFatalFailure() || IsSkipped()) return;
        // Keys left by earlier runs would show the badge or a Delete button too soon, so all three
        // accounts are cleared first.
        for (const char* account : {"youtube", "twitch", "custom"}) VeskKeychainStore::remove(keyService, account);
    }
    void TearDown() override {
        // A test that fails mid-stream would otherwise leave the publisher running. The wait needs
        // both not-live and not-changing before teardown continues.
        if (vm_ && vm_->streamSnapshot->isLive) {
            vm_->toggleLiveStreaming();
            VeskTest::waitUntil([&] { return !vm_->streamSnapshot->isLive && !vm_->isChangingLiveStream(); }, 20);
        }
        // Stopping the deck releases its port for the next test.
        if (vm_ && vm_->isDeckServerRunning()) vm_->toggleDeckServer();
        for (const char* account : {"youtube", "twitch", "custom"}) VeskKeychainStore::remove(keyService, account);
        SheetFixture::TearDown();
    }

    StreamAndDeckSheetView* openSheet() {
        // The slot and the view model's show flag together open the stream and deck sheet.
        return present<StreamAndDeckSheetView>(StudioShellSlots::Sheet::streamAndDeck, vm_->showStreamAndDeckSheet);
    }
    // The sheet's controls live inside its scroll area, so presses go through SheetFixture::press
    // with that area.
    void press(StreamAndDeckSheetView* sheet, QWidget* control) { SheetFixture::press(sheet->scrollArea(), control); }
};

} // namespace

TEST_F(StreamSheetTest, APastedKeyIsSavedTrimmedNeverShownAndTheBadgeFollowsThePlatform) {
    VESK_REQUIRE_RIG_SERVICE(keyringAvailable(), "The Secret Service");
    StreamAndDeckSheetView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    // The badge and Delete checks below assume YouTube, the platform with no stored key at this
    // point.
    ASSERT_EQ(vm_->streamDestination->platform, StreamPlatformPreset::youtube);
    EXPECT_FALSE(sheet->keyBadge()->isVisible());
    EXPECT_FALSE(sheet->deleteKeyButton()->isVisible());
    EXPECT_FALSE(sheet->saveKeyButton()->isEnabled()) << "nothing typed";

    // Only blanks: Save stays off.
    press(sheet, sheet->keyField());
    // Spaces alone leave Save disabled.
    type("   ");
    EXPECT_FALSE(sheet->saveKeyButton()->isEnabled());
    // The field is cleared so the pasted text is not appended to the blanks.
    key("ctrl+a");
    key("BackSpace");

    // Pasted with spaces around it and a line break.
    VeskDesktop::copyText("  live_abcd-1234-efgh  \n");
    key("ctrl+v");
    EXPECT_EQ(sheet->keyField()->echoMode(), QLineEdit::Password);
    ASSERT_TRUE(sheet->saveKeyButton()->isEnabled());
    press(sheet, sheet->saveKeyButton());
    // The field empties at once, but the keyring write finishes later, hence the wait that
    // follows.
    EXPECT_TRUE(sheet->keyField()->text().isEmpty()) << "the field empties at once";
    ASSERT_TRUE(VeskTest::waitUntil([&] { return vm_->hasSavedStreamKey(); }, 15));
    // Surrounding spaces and the line break are gone in what another program reads back.
    EXPECT_EQ(keyringLookup("youtube"), "live_abcd-1234-efgh") << "stored trimmed";
    settle();
    EXPECT_TRUE(sheet->keyBadge()->isVisible());
    EXPECT_EQ(sheet->keyBadge()->text(), "Stored securely in the keyring ✓");
    EXPECT_TRUE(sheet->deleteKeyButton()->isVisible());
    EXPECT_EQ(takeToast(), "Stream key securely saved to the system keyring.");
    // Nothing on screen or in the log holds the key.
    for (auto* field : sheet->findChildren<QLineEdit*>()) EXPECT_FALSE(field->text().contains("live_abcd"));
    // The log file is also read to confirm the key never reached it.
    EXPECT_EQ(VeskTest::readFile(vm_->logger().currentLogFileURL()).find("live_abcd"), std::string::npos);

    // Another platform has its own entry: no badge there; typed text stays.
    press(sheet, sheet->keyField());
    type("half-typed");
    press(sheet, sheet->platformPicker()->segments()[1]);   // Twitch
    EXPECT_EQ(vm_->streamDestination->platform, StreamPlatformPreset::twitch);
    // Twitch has no stored entry, so the saved-key state turns false once the platform switch has
    // taken effect.
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !vm_->hasSavedStreamKey(); }, 15));
    settle();
    EXPECT_FALSE(sheet->keyBadge()->isVisible());
    // Text the user was still typing survives the platform change.
    EXPECT_EQ(sheet->keyField()->text(), "half-typed");
    EXPECT_EQ(sheet->ingestField()->placeholderText().toStdString(), defaultIngestURL(StreamPlatformPreset::twitch));
    // Saves are flushed first so the project file on disk already holds the new platform.
    vm_->flushProjectSaves();
    EXPECT_NE(VeskTest::readFile(StudioViewModelTesting::projectFile(options_)).find("\"platform\": \"twitch\""),
              std::string::npos);

    // Back to YouTube: the badge again; Delete removes the entry.
    press(sheet, sheet->platformPicker()->segments()[0]);
    // The YouTube entry is still in the keyring, so the saved-key state comes back.
    ASSERT_TRUE(VeskTest::waitUntil([&] { return vm_->hasSavedStreamKey(); }, 15));
    settle();
    press(sheet, sheet->deleteKeyButton());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !vm_->hasSavedStreamKey(); }, 15));
    // After Delete, secret-tool no longer finds the YouTube entry.
    EXPECT_FALSE(keyringLookup("youtube").has_value());
    settle();
    EXPECT_FALSE(sheet->deleteKeyButton()->isVisible());
}

TEST_F(StreamSheetTest, TheDeckAddressAndItsQRCodeCarryThePairingTokenThatTheServerAccepts) {
    // A free loopback port keeps this test off any port another process holds.
    testSet(vm_->deckServerPort, VeskTest::freeLoopbackPort());
    StreamAndDeckSheetView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);

    // Stopped: the address the server will have, its QR code, "OFFLINE".
    EXPECT_EQ(sheet->addressLabel()->text().toStdString(), vm_->deckServerURL());
    ASSERT_TRUE(sheet->qrCode().has_value());
    // Even while stopped, the QR code decodes to the address the server will use.
    EXPECT_EQ(zbarDecode(*sheet->qrCode()), vm_->deckServerURL());
    EXPECT_EQ(sheet->qrCaption()->text(), "OFFLINE");
    EXPECT_FALSE(sheet->openButton()->isVisible());
    // The code is made once per address: other changes and refreshes reuse it.
    const std::size_t encodings = sheet->qrCache().encodings();
    vm_->updateOutputSettings([](BroadcastOutputSettings& o) { o.streamBitrateKbps = 8000; });
    for (int i = 0; i < 5; ++i) sheet->refresh();
    EXPECT_EQ(sheet->qrCache().encodings(), encodings);

    press(sheet, sheet->deckButton());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return vm_->isDeckServerRunning(); }, 15));
    settle();
    const std::string url = vm_->deckServerURL();
    const QUrl parsed(QString::fromStdString(url));
    // The token is read from the running address's query string. Starting the server changes the
    // address, which is why exactly one new encoding is expected.
    const std::string token = QUrlQuery(parsed).queryItemValue(QStringLiteral("token")).toStdString();
    ASSERT_EQ(token.size(), 32u) << url;
    EXPECT_EQ(sheet->qrCache().encodings(), encodings + 1) << "a new address, a new code";
    EXPECT_EQ(sheet->addressLabel()->text().toStdString(), url);
    EXPECT_EQ(sheet->qrCaption()->text(), "LIVE QR");
    EXPECT_TRUE(sheet->openButton()->isVisible());
    EXPECT_EQ(sheet->deckButton()->text(), "Stop VeskDeck Server");
    // The picture on screen decodes to the address with its token.
    EXPECT_EQ(zbarDecode(sheet->qrImage()->grab().toImage()), url);

    // A browser's request (with an Origin) needs the token: with it 200, without 403.
    const std::string port = std::to_string(parsed.port());
    // The Origin header makes curl's request look like a browser's, which the token rule applies
    // to.
    const std::string origin = "Origin: http://127.0.0.1:" + port;
    const std::string state = "http://127.0.0.1:" + port + "/api/state";
    EXPECT_EQ(httpStatus({"-H", origin, state + "?token=" + token}), 200);
    EXPECT_EQ(httpStatus({"-H", origin, state}), 403);
    EXPECT_EQ(httpStatus({"-H", origin, state + "?token=" + std::string(32, '0')}), 403);

    // Copy puts the address on the clipboard.
    press(sheet, sheet->copyButton());
    EXPECT_EQ(VeskDesktop::clipboardText(), url);

    // Stop.
    press(sheet, sheet->deckButton());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !vm_->isDeckServerRunning(); }, 15));
    settle();
    EXPECT_EQ(sheet->qrCaption()->text(), "OFFLINE");
    // After the stop, curl cannot connect, giving 0 or -1, never 200.
    EXPECT_NE(httpStatus({state}), 200);
}

TEST_F(StreamSheetTest, ABusyPortLeavesTheDeckStoppedWithAnErrorToast) {
    // Holding the port makes the deck server's bind fail.
    const VeskTest::HeldPort holder;
    ASSERT_TRUE(holder.ok());
    testSet(vm_->deckServerPort, holder.port());

    StreamAndDeckSheetView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    press(sheet, sheet->deckButton());
    // The test waits for an error toast specifically, not just any message.
    ASSERT_TRUE(VeskTest::waitUntil([&] { return vm_->toastMessage().has_value() && vm_->toastIsError(); }, 20));
    EXPECT_EQ(takeToast(), "Address already in use");
    settle();
    EXPECT_FALSE(vm_->isDeckServerRunning());
    EXPECT_EQ(sheet->deckButton()->text(), "Start VeskDeck Server");
    EXPECT_EQ(sheet->qrCaption()->text(), "OFFLINE");
}

TEST_F(StreamSheetTest, GoesLiveToACustomIngestThatFFprobeReads) {
    // The base ingest URL comes from the rig. Without it, or without a keyring, the test is
    // skipped.
    const char* base = std::getenv("VESK_TEST_RTMP_URL");
    VESK_REQUIRE_RIG_SERVICE(base != nullptr && keyringAvailable(), "nginx-rtmp and the Secret Service");
    StreamAndDeckSheetView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    // ffmpeg detection finishes asynchronously, so the chip and tip are checked only after it
    // reports.
    ASSERT_TRUE(VeskTest::waitUntil([&] { return sheet->ffmpegFound().has_value(); }, 10));
    EXPECT_EQ(sheet->ffmpegChip()->text(), "ffmpeg ✓");
    EXPECT_FALSE(sheet->ffmpegTip()->isVisible());

    // Segment 4 is the custom platform, whose ingest field takes the rig's URL.
    press(sheet, sheet->platformPicker()->segments()[4]);   // custom
    press(sheet, sheet->ingestField());
    type(base);
    EXPECT_EQ(vm_->streamDestination->customIngestURL, base);
    // A fresh UUID gives each run its own stream path on the server.
    const std::string key = "sheet-" + VeskUUID::make();
    press(sheet, sheet->keyField());
    type(key);
    press(sheet, sheet->saveKeyButton());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return vm_->hasSavedStreamKey(); }, 15));

    press(sheet, sheet->liveButton());
    // Any toast is printed on failure, since it explains why going live did not happen.
    ASSERT_TRUE(VeskTest::waitUntil([&] { return vm_->streamSnapshot->isLive; }, 30)) << takeToast();
    settle();
    EXPECT_EQ(sheet->liveButton()->text(), "Stop Live Stream");
    // The published stream is read back at the ingest URL plus "/" plus the key.
    const auto probed = MediaProbe::probeLive(std::string(base) + "/" + key);
    ASSERT_FALSE(probed.contains("error")) << probed.dump();
    EXPECT_EQ(MediaProbe::stream(probed, "video").value("codec_name", ""), "h264") << probed.dump();

    press(sheet, sheet->liveButton());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !vm_->streamSnapshot->isLive && !vm_->isChangingLiveStream(); }, 20));
    settle();
    EXPECT_EQ(sheet->liveButton()->text(), "Go Live Now");
}

TEST_F(StreamSheetTest, BitrateSliderStoresStepsOf500AndShowsAStoredValueOutsideIt) {
    // 25000 is set directly, bypassing the slider, to see how the sheet shows a stored value.
    testModify(vm_->output, [](BroadcastOutputSettings& o) { o.streamBitrateKbps = 25000; });
    StreamAndDeckSheetView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->bitrateLabel()->text(), "25000 kbps");
    EXPECT_EQ(sheet->bitrateSlider()->value(), sheet->bitrateSlider()->maximum());
    // Opening the sheet must not write the slider's value back over the stored one.
    EXPECT_EQ(vm_->output->streamBitrateKbps, 25000) << "showing it rewrote nothing";

    // A click on the track moves a step; whatever it stores is a multiple of 500.
    QSlider* slider = sheet->bitrateSlider();
    sheet->scrollArea()->ensureWidgetVisible(slider);
    settle();
    // The click lands a quarter of the way along the track. The result must drop below 15000 and
    // land on a multiple of 500.
    click(slider, QPoint(slider->width() / 4, slider->height() / 2));
    EXPECT_LT(vm_->output->streamBitrateKbps, 15000);
    EXPECT_EQ(vm_->output->streamBitrateKbps % 500, 0);
    EXPECT_EQ(sheet->bitrateLabel()->text().toStdString(),
              std::to_string(vm_->output->streamBitrateKbps) + " kbps");
    // Saves are flushed so the project file reflects the clicked bitrate.
    vm_->flushProjectSaves();
    EXPECT_NE(VeskTest::readFile(StudioViewModelTesting::projectFile(options_))
                  .find("\"streamBitrateKbps\": " + std::to_string(vm_->output->streamBitrateKbps)),
              std::string::npos);
}

TEST_F(StreamSheetTest, GalleryInBothLanguagesAndEscapeCloses) {
    for (const VeskLanguage language : {VeskLanguage::en, VeskLanguage::tr}) {
        testSet(vm_->language, language);
        StreamAndDeckSheetView* sheet = openSheet();
        ASSERT_NE(sheet, nullptr);
        // The sheet waits for ffmpeg detection so the chip shows its final state in the pictures.
        ASSERT_TRUE(VeskTest::waitUntil([&] { return sheet->ffmpegFound().has_value(); }, 10));
        settle(400);
        const std::string code = language == VeskLanguage::en ? "en" : "tr";
        // Shots are taken at 980 x 820 and at the presenter's minimum size for this sheet.
        gallery(sheet, "stream-deck-" + code,
                {QSize(980, 820), StudioSheetPresenter::minimumSize(StudioShellSlots::Sheet::streamAndDeck)});
        escapeCloses(sheet, vm_->showStreamAndDeckSheet);
        // Dropping the presenter makes the next language open a fresh sheet.
        presenter_.reset();
    }
}
