/*
 * Drives the feedback sheet and the feedback buttons through their public accessors and through
 * child widgets found by object name. makeSheet builds a shown sheet with optional close callback,
 * service base URL and language. CountingFeedbackServer listens on a loopback port, reads each
 * request until the headers and the Content-Length body have arrived, and answers after a delay,
 * so tests can act while a send is still running and count how many connections arrived. The
 * button test installs UrlRecorder for https, so opening the web form records the URL instead of
 * starting a browser.
 */
#include "UrlRecorder.h"
#include "VeskFeedbackButton.h"
#include "VeskFeedbackSheet.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <fcntl.h>
#include <unistd.h>

#include <memory>

namespace {

// Every sheet is 640×900 and shown, so isVisible checks on its parts reflect the sheet's own
// state; the defaults give no close callback, no base URL and English.
std::unique_ptr<VeskFeedbackSheet> makeSheet(std::function<void()> onClose = {}, std::optional<std::string> base = std::nullopt,
                                             VeskLanguage language = VeskLanguage::en) {
    auto sheet = std::make_unique<VeskFeedbackSheet>("VeskStudio", VeskAppVersion{"1.4.0", "140"},
                                                     VeskProductPalette::deepViolet, language, base, std::move(onClose));
    sheet->resize(640, 900);
    sheet->show();
    return sheet;
}

// Returns nullptr when no descendant has that object name, which several tests use to prove a
// control does not exist.
template <typename T = QWidget>
T* child(QWidget* root, const char* name) { return root->findChild<T*>(QString::fromLatin1(name)); }

// The file is filled with 'x' bytes only, so its size is exactly the requested count; size checks
// read it, and its content is not a real image.
std::filesystem::path writeSized(const std::filesystem::path& dir, const std::string& name, std::size_t bytes) {
    VeskTest::writeFile(dir / name, std::string(bytes, 'x'));
    return dir / name;
}

void putImageOnClipboard() {
    QImage image(64, 40, QImage::Format_ARGB32);
    image.fill(QColor(200, 40, 90));
    QApplication::clipboard()->setImage(image);
}

// Answers every POST to /api/v1/feedback after a short delay, counting connections.
class CountingFeedbackServer : public QObject {
public:
    explicit CountingFeedbackServer(QByteArray reply, int delayMs = 300) : reply_(std::move(reply)), delay_(delayMs) {
        // Port 0 lets the system pick a free port; baseURL reads back the one it chose.
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                // Counts accepted connections, not requests; tests use it to prove that only one
                // send reached the server.
                ++connections;
                // Each connection gets its own heap buffer, because a request can arrive over
                // several readyRead signals; the disconnected handler frees it.
                auto* buffer = new QByteArray;
                connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                    buffer->append(s->readAll());
                    // Nothing is parsed until the blank line that ends the headers has arrived.
                    const int head = buffer->indexOf("\r\n\r\n");
                    if (head < 0) return;
                    // The search runs on a lowercased copy so any header case matches; 15 is the
                    // length of "content-length:", and the number is read up to the end of that
                    // header line.
                    const int at = buffer->toLower().indexOf("content-length:");
                    const int length = buffer->mid(at + 15, buffer->indexOf("\r\n", at) - at - 15).trimmed().toInt();
                    // Waits for the whole body: the headers end at head + 4, so a body of 1200
                    // bytes after a 300-byte header block needs at least 1504 bytes.
                    if (buffer->size() < head + 4 + length) return;
                    // The socket is the timer's context object, so a delayed answer is dropped if
                    // the socket is destroyed first.
                    QTimer::singleShot(delay_, s, [this, s] {
                        s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                                 QByteArray::number(reply_.size()) + "\r\n\r\n" + reply_);
                        s->disconnectFromHost();
                    });
                });
                // The buffer and the socket are released once the connection closes, from either
                // side.
                connect(s, &QTcpSocket::disconnected, s, [s, buffer] { delete buffer; s->deleteLater(); });
            }
        });
    }
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()); }
    int connections = 0;

private:
    QTcpServer server_;
    QByteArray reply_;
    int delay_;
};

TEST(FeedbackSheet, StartsFreshWithTheFeatureKind) {
    auto sheet = makeSheet();
    EXPECT_EQ(sheet->kind(), VeskFeedbackKind::feature);
    EXPECT_TRUE(sheet->screenshots().empty());
    // A fresh sheet has no error, no hint, no receipt and no send in progress.
    EXPECT_FALSE(sheet->errorMessage() || sheet->statusHint() || sheet->receipt() || sheet->isSubmitting());
    EXPECT_TRUE(sheet->emailField()->text().isEmpty());
    EXPECT_TRUE(sheet->sendButton()->isEnabled());
    EXPECT_EQ(sheet->sendButton()->text(), "Send Feedback");
    EXPECT_FALSE(child(sheet.get(), "errorBanner")->isVisible());
    // Kind buttons are found as "kind-" followed by the kind's name.
    QTest::mouseClick(child(sheet.get(), "kind-bug"), Qt::LeftButton);
    EXPECT_EQ(sheet->kind(), VeskFeedbackKind::bug);
}

TEST(FeedbackSheet, PastesClipboardImagesUpToTheLimit) {
    auto sheet = makeSheet();
    QApplication::clipboard()->setText("no picture");
    QTest::mouseClick(child(sheet.get(), "pasteButton"), Qt::LeftButton);
    // A clipboard with text only gives a status hint and not an error.
    EXPECT_EQ(sheet->statusHint().value_or(""), "No image found on the clipboard right now. Take a screenshot first, then click Paste.");
    EXPECT_FALSE(sheet->errorMessage());

    putImageOnClipboard();
    // Pasting the same image twice adds two screenshots with distinct ids, so duplicates are not
    // merged.
    sheet->pasteFromClipboard();
    sheet->pasteFromClipboard();
    ASSERT_EQ(sheet->screenshots().size(), 2u);
    EXPECT_NE(sheet->screenshots()[0].id, sheet->screenshots()[1].id);
    EXPECT_EQ(sheet->statusHint().value_or(""), "Screenshot pasted from clipboard.");
    EXPECT_EQ(sheet->findChildren<QWidget*>("thumbnail").size(), 2);
    EXPECT_EQ(sheet->findChildren<QWidget*>("thumbnailImage").size(), 2);

    const std::string kept = sheet->screenshots()[1].id;
    // Removing by id takes out only that screenshot and keeps the other in place.
    sheet->removeScreenshot(sheet->screenshots()[0].id);
    ASSERT_EQ(sheet->screenshots().size(), 1u);
    EXPECT_EQ(sheet->screenshots()[0].id, kept);

    // One remaining plus four more makes 5, the limit.
    for (int i = 0; i < 4; ++i) sheet->pasteFromClipboard();
    ASSERT_EQ(sheet->screenshots().size(), 5u);
    QApplication::clipboard()->setText("changed");
    // At the limit the paste is refused before the clipboard is read: the error appears, while the
    // hint from the last successful paste stays even though the clipboard now holds no image.
    sheet->pasteFromClipboard();
    EXPECT_EQ(sheet->screenshots().size(), 5u);
    EXPECT_EQ(sheet->errorMessage().value_or(""), "You can attach up to 5 screenshots.");
    EXPECT_EQ(sheet->statusHint().value_or(""), "Screenshot pasted from clipboard.");   // the clipboard was not read
    EXPECT_EQ(child<QLabel>(sheet.get(), "errorText")->text(), "You can attach up to 5 screenshots.");
}

TEST(FeedbackSheet, AddsChosenFilesBySizeTypeAndLimit) {
    const auto dir = VeskTest::makeTempDirectory("picked");
    // Files of exactly this many bytes are accepted, and one byte more is refused.
    const std::size_t limit = VeskFeedbackService::maxScreenshotBytes;
    struct Case {
        const char* name;
        int alreadyAttached;
        std::vector<std::filesystem::path> files;
        std::vector<std::string> added;   // file names, in order
        std::optional<std::string> error;
    };
    // ftruncate makes a sparse file whose reported size is 40 GB, so the size check is exercised
    // without writing that data.
    const auto sparse = dir / "huge.png";
    {
        // 40 GB that occupy no disk: reading it would take minutes, measuring it none.
        const int fd = ::open(sparse.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_EQ(::ftruncate(fd, 40LL * 1024 * 1024 * 1024), 0);
        ::close(fd);
    }
    // Three attached plus a limit of 5 lets only a.png and b.png in. The oversized file is refused
    // with an error while the files after it are still added. The sparse file is refused by size
    // alone. Zero-byte, missing and folder entries are skipped with no error.
    const Case cases[] = {
        {"four files with three attached", 3,
         {writeSized(dir, "a.png", 10), writeSized(dir, "b.png", 10), writeSized(dir, "c.png", 10), writeSized(dir, "d.png", 10)},
         {"a.png", "b.png"}, "You can attach up to 5 screenshots."},
        {"exactly the limit, one over, then the next", 0,
         {writeSized(dir, "exact.png", limit), writeSized(dir, "over.png", limit + 1), writeSized(dir, "next.gif", 5)},
         {"exact.png", "next.gif"}, "Each screenshot must be smaller than 5 MB."},
        {"refused from its size alone", 0, {sparse, writeSized(dir, "small.webp", 3)}, {"small.webp"},
         "Each screenshot must be smaller than 5 MB."},
        {"empty, missing and folder skipped silently", 0,
         {writeSized(dir, "empty.png", 0), dir / "missing.png", dir, writeSized(dir, "ok.JPG", 4)}, {"ok.JPG"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sheet = makeSheet();
        // pre.png is rewritten on each pass, and each call attaches it again as a separate
        // screenshot.
        for (int i = 0; i < c.alreadyAttached; ++i) sheet->addScreenshotFiles({writeSized(dir, "pre.png", 1)});
        sheet->addScreenshotFiles(c.files);
        std::vector<std::string> names;
        // Only the screenshots after the pre-attached ones are compared, in the order they were
        // added.
        for (std::size_t i = c.alreadyAttached; i < sheet->screenshots().size(); ++i) names.push_back(sheet->screenshots()[i].filename);
        EXPECT_EQ(names, c.added);
        EXPECT_EQ(sheet->errorMessage(), c.error);
        // Adding files sets no status hint in any of these cases, even when some were refused.
        EXPECT_FALSE(sheet->statusHint());
    }
    // Extensions match regardless of case; any other extension, or none, falls back to image/png.
    const std::pair<const char*, const char*> types[] = {
        {"x.JPG", "image/jpeg"}, {"x.jpeg", "image/jpeg"}, {"x.webp", "image/webp"}, {"x.GIF", "image/gif"},
        {"x.png", "image/png"},  {"x.bmp", "image/png"},   {"noext", "image/png"},
    };
    for (const auto& [file, type] : types) EXPECT_EQ(VeskFeedbackSheet::mimeTypeForPath(file), type) << file;
}

TEST(FeedbackSheet, FailedSendShowsTheServiceErrorAndKeepsTheForm) {
    // The email field is left empty: the send still starts, with the button disabled and reading
    // "Sending…", and ends with the email error while the message text is kept.
    auto sheet = makeSheet();
    sheet->messageEditor()->setPlainText("The preview froze after a scene change.");
    QTest::mouseClick(sheet->sendButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet->isSubmitting());
    EXPECT_FALSE(sheet->sendButton()->isEnabled());
    EXPECT_EQ(sheet->sendButton()->text(), "Sending…");
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !sheet->isSubmitting(); }));
    EXPECT_EQ(sheet->errorMessage().value_or(""), "Please enter a valid email address.");
    EXPECT_TRUE(sheet->sendButton()->isEnabled());
    EXPECT_EQ(sheet->messageEditor()->toPlainText(), "The preview froze after a scene change.");
    sheet->grab().save(QString::fromStdString((VeskTest::outputDirectory() / "feedback-sheet.png").string()));
}

TEST(FeedbackSheet, SendsOnceShowsTheReceiptAndStartsOver) {
    // The reply's reference code, attachment count and message must come back as the sheet's
    // receipt.
    CountingFeedbackServer server(R"({"reference_code":"FB-7","attachments_count":1,"message":"Received, thanks."})");
    auto sheet = makeSheet({}, server.baseURL());
    QTest::mouseClick(child(sheet.get(), "kind-bug"), Qt::LeftButton);
    QTest::keyClicks(sheet->emailField(), "me@example.org");
    QTest::keyClicks(sheet->nameField(), "Ada");
    QTest::keyClicks(sheet->subjectField(), "Preview");
    sheet->messageEditor()->setPlainText("The preview froze after a scene change.");
    putImageOnClipboard();
    sheet->pasteFromClipboard();

    QTest::mouseClick(sheet->sendButton(), Qt::LeftButton);
    // This call comes while the first send is still running, and the server must count only one
    // connection.
    sheet->submitFeedback();   // a second send while the first runs does nothing
    ASSERT_TRUE(VeskTest::waitUntil([&] { return sheet->receipt().has_value(); }, 15));
    // The extra wait gives a second connection time to arrive before the count is checked.
    QTest::qWait(200);
    EXPECT_EQ(server.connections, 1);
    EXPECT_EQ(*sheet->receipt(), (VeskFeedbackReceipt{"FB-7", 1, "Received, thanks."}));
    EXPECT_FALSE(child(sheet.get(), "composer")->isVisible());
    // The reference chip is created after the receipt arrives, so the test polls for it.
    ASSERT_TRUE(VeskTest::waitUntil([&] { return child<QLabel>(sheet.get(), "referenceChip") != nullptr; }));
    EXPECT_EQ(child<QLabel>(sheet.get(), "referenceChip")->text(), "Reference: FB-7");
    EXPECT_EQ(child<QLabel>(sheet.get(), "attachmentCount")->text(), "📷 1");
    // Without a close callback the receipt view offers no Done button.
    EXPECT_EQ(child(sheet.get(), "doneButton"), nullptr);   // no close action, no Done
    QTest::qWait(30);
    sheet->grab().save(QString::fromStdString((VeskTest::outputDirectory() / "feedback-sheet-receipt.png").string()));

    // "Send another" clears subject, message and screenshots, and keeps kind, email and name; the
    // status hint from the earlier paste stays.
    QTest::mouseClick(child(sheet.get(), "sendAnotherButton"), Qt::LeftButton);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !sheet->receipt().has_value(); }));
    EXPECT_TRUE(child(sheet.get(), "composer")->isVisible());
    EXPECT_EQ(sheet->kind(), VeskFeedbackKind::bug);
    EXPECT_EQ(sheet->emailField()->text(), "me@example.org");
    EXPECT_EQ(sheet->nameField()->text(), "Ada");
    EXPECT_TRUE(sheet->subjectField()->text().isEmpty());
    EXPECT_TRUE(sheet->messageEditor()->toPlainText().isEmpty());
    EXPECT_TRUE(sheet->screenshots().empty());
    EXPECT_EQ(sheet->statusHint().value_or(""), "Screenshot pasted from clipboard.");
}

TEST(FeedbackSheet, ClosingDuringAnUploadIsHarmless) {
    // The 400 ms delay means the sheet is destroyed while the request is still pending; the test
    // passes as long as the late answer, awaited for 800 ms, causes no crash.
    CountingFeedbackServer server(R"({"reference_code":"LATE"})", 400);
    auto sheet = makeSheet({}, server.baseURL());
    QTest::keyClicks(sheet->emailField(), "me@example.org");
    sheet->messageEditor()->setPlainText("Long enough message");
    sheet->submitFeedback();
    sheet.reset();
    ASSERT_TRUE(VeskTest::waitUntil([&] { return server.connections == 1; }));
    QTest::qWait(800);   // the answer arrives after the sheet is gone
}

TEST(FeedbackSheet, CloseControlsOnlyWithACloseActionAndMirroredForRTL) {
    auto plain = makeSheet();
    EXPECT_EQ(child(plain.get(), "closeButton"), nullptr);
    // Escape does not close a sheet that has no close callback.
    QTest::keyClick(plain.get(), Qt::Key_Escape);
    EXPECT_TRUE(plain->isVisible());

    int closes = 0;
    auto closable = makeSheet([&] { ++closes; });
    QTest::mouseClick(child(closable.get(), "closeButton"), Qt::LeftButton);
    EXPECT_EQ(closes, 1);

    // Arabic, Hebrew and Persian must lay out right to left; Turkish and German left to right.
    const std::pair<VeskLanguage, Qt::LayoutDirection> directions[] = {
        {VeskLanguage::ar, Qt::RightToLeft}, {VeskLanguage::he, Qt::RightToLeft}, {VeskLanguage::fa, Qt::RightToLeft},
        {VeskLanguage::tr, Qt::LeftToRight}, {VeskLanguage::de, Qt::LeftToRight}};
    for (const auto& [language, direction] : directions) {
        auto sheet = makeSheet({}, std::nullopt, language);
        EXPECT_EQ(sheet->layoutDirection(), direction) << language.rawValue();
    }
    auto turkish = makeSheet({}, std::nullopt, VeskLanguage::tr);
    EXPECT_EQ(turkish->sendButton()->text(), "Geri Bildirimi Gönder");
}

TEST(FeedbackButtons, OpenTheWebFormForTheirKindAndLanguage) {
    // Records every https URL for the life of this object instead of launching a browser.
    UrlRecorder browser("https");
    struct Case {
        VeskFeedbackButtonStyle style;
        VeskLanguage language;
        std::optional<std::string> base;
        const char* tooltip;
        const char* url;
    };
    // With no base the default feedback site is used; with a custom base that ends in a slash, the
    // language and the localised path follow it with no doubled slash.
    const Case cases[] = {
        {VeskFeedbackButtonStyle::compactIcon, VeskLanguage::en, std::nullopt,
         "Listening to you — Report a bug or share an idea", "https://feedback.brennark.com/en/feedback"},
        {VeskFeedbackButtonStyle::labeledPill, VeskLanguage::tr, "https://form.example/",
         "Sizi dinliyoruz — Hata bildir veya fikir paylaş", "https://form.example/tr/geri-bildirim"},
    };
    for (const auto& c : cases) {
        browser.opened.clear();
        VeskFeedbackButton button("VeskStudio", {"1.4.0", "140"}, VeskFeedbackKind::feature, c.language, c.style, c.base);
        button.show();
        EXPECT_EQ(button.toolTip().toStdString(), c.tooltip);
        QTest::mouseClick(&button, Qt::LeftButton);
        ASSERT_EQ(browser.opened.size(), 1);
        const QUrl url = browser.opened.front();
        EXPECT_EQ(url.adjusted(QUrl::RemoveQuery).toString().toStdString(), c.url);
        // The type parameter comes from the button's kind, and app is the app name in lowercase:
        // "VeskStudio" becomes "veskstudio".
        EXPECT_EQ(QUrlQuery(url).queryItemValue("type"), "feature");
        EXPECT_EQ(QUrlQuery(url).queryItemValue("app"), "veskstudio");
        if (c.style == VeskFeedbackButtonStyle::compactIcon) {
            EXPECT_EQ(button.accessibleName(), button.toolTip());
            const QSize natural = button.size();
            // After squeezing, the compact icon must still report a Fixed horizontal policy and a
            // minimum size hint equal to its shown size.
            button.resize(2, 2);   // a squeezed header cannot shrink it below its hint
            EXPECT_EQ(button.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
            EXPECT_EQ(button.minimumSizeHint(), natural);
        } else {
            EXPECT_EQ(button.text(), "Geri Bildirim & Fikir Gönder");
        }
    }
}

} // namespace
