/*
 * Tests the feedback service against a loopback HTTP server that answers with a fixed reply and
 * records the request head and body. The tests cover the exact multipart upload, header
 * sanitizing, how replies become receipts or rejections, input checks made before sending, network
 * error texts, and callback delivery on the main thread. They also check base-address resolution,
 * app slugs, the browser form address, localized texts and reading screenshots from the clipboard.
 * Tests that change environment variables or stored defaults remove them again at the end.
 */
#include "LoopbackHTTPServer.h"
#include "VeskDefaults.h"
#include "VeskFeedbackService.h"
#include "VeskMainThread.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>
#include <QUrlQuery>

#include <sys/utsname.h>

#include <cstdlib>
#include <thread>

namespace {

// The os_info text the service is expected to send: "Linux <release> (<machine>)" from uname.
std::string kernelDescription() {
    struct utsname u {};
    uname(&u);
    return std::string("Linux ") + u.release + " (" + u.machine + ")";
}

// A submission that passes every check against the given base, so each test changes only the field
// under test.
VeskFeedbackSubmission validSubmission(const std::string& baseURL) {
    VeskFeedbackSubmission s;
    s.appName = "VeskStudio";
    s.version = {"1.4.0", "140"};
    s.kind = VeskFeedbackKind::bug;
    s.email = "me@example.org";
    s.message = "The preview froze after a scene change.";
    s.subject = "Frozen preview";
    s.language = VeskLanguage::en;
    s.baseURL = baseURL;
    return s;
}

// Every test screenshot carries the same fixed id, and the MIME type defaults to image/png.
VeskFeedbackScreenshot shot(std::string filename, std::string data, std::string mime = "image/png") {
    return {"00000000-0000-0000-0000-000000000001", std::move(filename), std::move(mime), std::move(data)};
}

TEST(FeedbackUpload, SendsTheMultipartRequestByteForByte) {
    LoopbackHTTPServer server({200, "application/json", R"({"reference_code":"FB-42","attachments_count":2,"message":"ok"})"});
    // The spaces and trailing slash are trimmed from the base, and /api/v1/feedback is appended
    // without a doubled slash.
    VeskFeedbackSubmission s = validSubmission(" " + server.baseURL() + "/ ");
    s.kind = VeskFeedbackKind::feature;
    s.appName = "Vesk Studio";
    // The e-mail is trimmed, and an empty sender name adds no field. The two-character subject is
    // replaced by "<appName> — <kind title>", while the seven-character "A three" in the next test
    // is kept.
    s.email = "  a@b.co \n";
    s.senderName = "";
    s.subject = " ab ";
    // After trimming, "Ten chars!" is exactly ten characters.
    s.message = "\nTen chars!\n";
    // The quote, CR and LF are stripped from the filename. The PNG bytes contain CR LF and a NUL,
    // so the length constructor is used, and they must reach the body unchanged.
    s.screenshots = {shot("we\"ird\r\nname.png", std::string("\x89PNG\r\n\0\x01", 8)),
                     shot("photo.jpg", "JPEGDATA", "image/jpeg")};

    const VeskFeedbackReceipt receipt = VeskFeedbackService::submitBlocking(s);
    EXPECT_EQ(receipt, (VeskFeedbackReceipt{"FB-42", 2, "ok"}));

    const std::string head = server.head();
    EXPECT_EQ(head.substr(0, head.find("\r\n")), "POST /api/v1/feedback HTTP/1.1");
    EXPECT_EQ(server.header("Accept"), "application/json");
    EXPECT_EQ(server.header("User-Agent"), "Brennark/Vesk Studio VeskKit");
    // header() returns "<absent>" for a missing header, so no Expect header is sent.
    EXPECT_EQ(server.header("Expect"), "<absent>");
    const std::string contentType = server.header("Content-Type");
    const std::string prefix = "multipart/form-data; boundary=VeskFeedback-";
    ASSERT_EQ(contentType.substr(0, prefix.size()), prefix);
    // The boundary is "VeskFeedback-" followed by a 36-character upper-case UUID, fresh for each
    // request.
    const std::string uuid = contentType.substr(prefix.size());
    ASSERT_EQ(uuid.size(), 36u);
    EXPECT_EQ(uuid.find_first_not_of("0123456789ABCDEF-"), std::string::npos);
    const std::string b = "VeskFeedback-" + uuid;

    auto field = [&](const std::string& name, const std::string& value) {
        return "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    };
    // The fields appear in a fixed order. The slug is the lower-cased name without spaces, and
    // app_version carries the version string without the build number. The screenshot parts follow
    // in the given order, then the closing boundary.
    const std::string expected =
        field("type", "feature") + field("program_slug", "veskstudio") + field("program_name", "Vesk Studio") +
        field("email", "a@b.co") + field("subject", "Vesk Studio — Feature & Improvement") +
        field("message", "Ten chars!") + field("app_version", "1.4.0") + field("os_info", kernelDescription()) +
        field("locale", "en") + field("source", "desktop_app") + "--" + b +
        "\r\nContent-Disposition: form-data; name=\"screenshots[]\"; filename=\"weirdname.png\"\r\n"
        "Content-Type: image/png\r\n\r\n" + std::string("\x89PNG\r\n\0\x01", 8) + "\r\n--" + b +
        "\r\nContent-Disposition: form-data; name=\"screenshots[]\"; filename=\"photo.jpg\"\r\n"
        "Content-Type: image/jpeg\r\n\r\nJPEGDATA\r\n--" + b + "--\r\n";
    EXPECT_EQ(server.body(), expected);
    // Content-Length equals the full body size, so the body is sent in one declared length.
    EXPECT_EQ(server.header("Content-Length"), std::to_string(expected.size()));
}

TEST(FeedbackUpload, NewAppIdeasAlwaysCarryTheirSlugAndNameBreaksNeverReachTheHeader) {
    LoopbackHTTPServer server({200, "application/json", ""});
    VeskFeedbackSubmission s = validSubmission(server.baseURL());
    s.kind = VeskFeedbackKind::newApp;
    // The CR LF is removed from the User-Agent, so no separate X-Injected header line appears. The
    // remaining text stays in the agent string.
    s.appName = "!!!\r\nX-Injected: 1";
    s.subject = "A three";
    VeskFeedbackService::submitBlocking(s);
    EXPECT_EQ(server.header("X-Injected"), "<absent>");
    EXPECT_EQ(server.header("User-Agent"), "Brennark/!!!X-Injected: 1 VeskKit");
    // A new-app idea always gets the slug new_app, whatever the app name is.
    EXPECT_NE(server.body().find("name=\"program_slug\"\r\n\r\nnew_app\r\n"), std::string::npos);
    EXPECT_NE(server.body().find("name=\"subject\"\r\n\r\nA three\r\n"), std::string::npos);
}

// Each case expects either a receipt or the rejection text, which must read the same in English
// and Turkish.
struct ReplyCase {
    const char* name;
    int status;
    const char* contentType;
    std::string body;
    std::optional<VeskFeedbackReceipt> receipt;   // none: a serverRejected error
    std::string rejection;
};

TEST(FeedbackUpload, TurnsRepliesIntoReceiptsOrRejections) {
    const std::string thanks = "Thank you! Your feedback has been received.";
    // An empty or blank 2xx reply gives "VESK-FB-OK", 1 attachment and the thank-you text. In a
    // JSON object, a non-string reference_code falls back to "VESK-FB-OK" and a non-integer
    // attachments_count falls back to 1 here, where one screenshot is attached. An empty message
    // is kept as it is. A 2xx reply that is not a JSON object is rejected as "HTTP 200". Error
    // replies use the server's non-empty message, otherwise "HTTP <status>".
    const ReplyCase cases[] = {
        {"empty 200", 200, "application/json", "", VeskFeedbackReceipt{"VESK-FB-OK", 1, thanks}, ""},
        {"blank 204-like", 202, "text/plain", " \n", VeskFeedbackReceipt{"VESK-FB-OK", 1, thanks}, ""},
        {"full object", 201, "application/json", R"({"reference_code":"R-9","attachments_count":7,"message":"Got it"})",
         VeskFeedbackReceipt{"R-9", 7, "Got it"}, ""},
        {"count as text", 200, "application/json", R"({"reference_code":"R-1","attachments_count":"3"})",
         VeskFeedbackReceipt{"R-1", 1, thanks}, ""},
        {"empty message kept", 200, "application/json", R"({"reference_code":5,"message":""})",
         VeskFeedbackReceipt{"VESK-FB-OK", 1, ""}, ""},
        {"captive portal page", 200, "text/html", "<html><body>Sign in to the hotel Wi-Fi</body></html>",
         std::nullopt, "HTTP 200"},
        {"JSON but not an object", 200, "application/json", "[1,2]", std::nullopt, "HTTP 200"},
        {"server message", 500, "application/json", R"({"message":"Database is down"})", std::nullopt,
         "Database is down"},
        {"empty server message", 422, "application/json", R"({"message":""})", std::nullopt, "HTTP 422"},
        {"HTML error", 502, "text/html", "<html>Bad gateway</html>", std::nullopt, "HTTP 502"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHTTPServer server({c.status, c.contentType, c.body});
        VeskFeedbackSubmission s = validSubmission(server.baseURL());
        s.screenshots = {shot("a.png", "PNGBYTES")};
        if (c.receipt) {
            EXPECT_EQ(VeskFeedbackService::submitBlocking(s), *c.receipt);
        } else {
            try {
                VeskFeedbackService::submitBlocking(s);
                ADD_FAILURE() << "the reply was taken as a success";
            } catch (const VeskFeedbackError& e) {
                EXPECT_EQ(e.kind(), VeskFeedbackError::Kind::serverRejected);
                EXPECT_EQ(e.description(VeskLanguage::en), c.rejection);
                EXPECT_EQ(e.description(VeskLanguage::tr), c.rejection);
            }
        }
    }
}

// The thank-you text follows the submission's language, not the current interface language.
TEST(FeedbackUpload, TheThankYouFollowsTheSubmitLanguage) {
    LoopbackHTTPServer server({200, "application/json", ""});
    VeskFeedbackSubmission s = validSubmission(server.baseURL());
    s.language = VeskLanguage::tr;
    EXPECT_EQ(VeskFeedbackService::submitBlocking(s).message, "Teşekkürler! Geri bildiriminiz bize ulaştı.");
}

struct InputCase {
    const char* name;
    std::function<void(VeskFeedbackSubmission&)> change;
    std::optional<VeskFeedbackError::Kind> error;   // none: the request goes out
};

// The e-mail needs at least five characters after trimming and a dot, and the message at least ten
// characters, counted as characters, not bytes. Up to five screenshots are allowed, each at most
// maxScreenshotBytes, and the count is checked before any size. Plain http is accepted only for
// loopback; other schemes, unparseable addresses and addresses with credentials are refused.
TEST(FeedbackUpload, ChecksTheInputBeforeAnythingIsSent) {
    using K = VeskFeedbackError::Kind;
    // A screenshot exactly at the limit passes, and one byte more is refused.
    const std::string big(VeskFeedbackService::maxScreenshotBytes, 'x');
    const InputCase cases[] = {
        {"empty e-mail", [](auto& s) { s.email = ""; }, K::invalidEmail},
        {"four characters", [](auto& s) { s.email = "a@b."; }, K::invalidEmail},
        {"five characters", [](auto& s) { s.email = " a@b.c "; }, std::nullopt},
        {"no dot", [](auto& s) { s.email = "me@localhost"; }, K::invalidEmail},
        {"nine characters in newlines", [](auto& s) { s.message = "\n123456789\n"; }, K::messageTooShort},
        {"ten characters", [](auto& s) { s.message = "1234567890"; }, std::nullopt},
        {"ten accented letters", [](auto& s) { s.message = "çğıöşüÇĞİÖ"; }, std::nullopt},
        {"five screenshots at the limit", [&](auto& s) { s.screenshots.assign(5, shot("s.png", big)); }, std::nullopt},
        {"a sixth screenshot before any size check",
         [](auto& s) { s.screenshots.assign(6, shot("s.png", std::string(6'000'000, 'x'))); }, K::tooManyScreenshots},
        {"one byte over", [&](auto& s) { s.screenshots = {shot("s.png", big + "x")}; }, K::screenshotTooLarge},
        {"plain http to another host", [](auto& s) { s.baseURL = "http://feedback.example.com"; }, K::invalidEndpoint},
        {"another scheme", [](auto& s) { s.baseURL = "file:///etc"; }, K::invalidEndpoint},
        {"not an address", [](auto& s) { s.baseURL = "::not a url::"; }, K::invalidEndpoint},
        {"credentials in the address", [](auto& s) { s.baseURL = "https://user:pw@example.com"; }, K::invalidEndpoint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHTTPServer server({200, "application/json", ""});
        VeskFeedbackSubmission s = validSubmission(server.baseURL());
        c.change(s);
        if (!c.error) {
            EXPECT_NO_THROW(VeskFeedbackService::submitBlocking(s));
            // A non-empty recorded body proves that the accepted request really went out.
            EXPECT_FALSE(server.body().empty());
            continue;
        }
        try {
            VeskFeedbackService::submitBlocking(s);
            ADD_FAILURE() << "accepted";
        } catch (const VeskFeedbackError& e) {
            EXPECT_EQ(e.kind(), *c.error);
        }
    }
}

TEST(FeedbackUpload, NetworkFailuresNameTheHostThatWasContacted) {
    int port;
    {
        LoopbackHTTPServer probe({200, "", ""});
        // The probe's free port is known here and nothing listens there after the block closes, so
        // connecting is refused.
        port = probe.port();   // closed again at the end of this block: nothing listens there
    }
    struct Case {
        const char* name;
        std::string base;
        double timeout;
        std::unique_ptr<LoopbackHTTPServer> server;
    };
    // Its reply carries 5.0, while this case sets a 0.4 time-out. slowBase is read before the
    // pointer is moved into the case array, which keeps the server alive through the loop.
    auto slow = std::make_unique<LoopbackHTTPServer>(LoopbackHTTPServer::Reply{200, "application/json", "", 5.0});
    const std::string slowBase = slow->baseURL();
    Case cases[] = {
        {"refused connection", "http://127.0.0.1:" + std::to_string(port), 5.0, nullptr},
        {"slow server past the time-out", slowBase, 0.4, std::move(slow)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        VeskFeedbackSubmission s = validSubmission(c.base);
        s.timeoutSeconds = c.timeout;
        try {
            VeskFeedbackService::submitBlocking(s);
            ADD_FAILURE() << "succeeded";
        } catch (const VeskFeedbackError& e) {
            EXPECT_EQ(e.kind(), VeskFeedbackError::Kind::networkFailure);
            // host() names the host of the base address, and it appears first in both the English
            // and the Turkish descriptions.
            EXPECT_EQ(e.host(), "127.0.0.1");
            const std::string en = e.description(VeskLanguage::en);
            EXPECT_EQ(en.rfind("Could not reach 127.0.0.1 (", 0), 0u) << en;
            EXPECT_NE(en.find("). You can open the feedback page in your browser instead."), std::string::npos);
            EXPECT_EQ(e.description(VeskLanguage::tr).rfind("127.0.0.1 adresine ulaşılamadı (", 0), 0u);
        }
    }
}

TEST(FeedbackUpload, DeliversTheOutcomeOnTheMainThread) {
    LoopbackHTTPServer server({200, "application/json", R"({"reference_code":"MAIN"})"});
    std::optional<VeskFeedbackService::VeskFeedbackOutcome> outcome;
    bool onMain = false;
    // Submits asynchronously. The callback runs on the main thread and receives the receipt.
    VeskFeedbackService::submit(validSubmission(server.baseURL()), [&](VeskFeedbackService::VeskFeedbackOutcome o) {
        onMain = VeskMainThread::isMainThread();
        outcome = std::move(o);
    });
    ASSERT_TRUE(VeskTest::waitUntil([&] { return outcome.has_value(); }, 10));
    EXPECT_TRUE(onMain);
    ASSERT_TRUE(std::holds_alternative<VeskFeedbackReceipt>(*outcome));
    EXPECT_EQ(std::get<VeskFeedbackReceipt>(*outcome).referenceCode, "MAIN");

    std::optional<VeskFeedbackService::VeskFeedbackOutcome> failed;
    auto bad = validSubmission(server.baseURL());
    bad.email = "";
    // A validation failure is also delivered through the callback, as a VeskFeedbackError
    // alternative, rather than thrown.
    VeskFeedbackService::submit(bad, [&](auto o) { failed = std::move(o); });
    ASSERT_TRUE(VeskTest::waitUntil([&] { return failed.has_value(); }, 10));
    ASSERT_TRUE(std::holds_alternative<VeskFeedbackError>(*failed));
    EXPECT_EQ(std::get<VeskFeedbackError>(*failed).kind(), VeskFeedbackError::Kind::invalidEmail);
}

TEST(FeedbackAddresses, BaseAddressComesFromTheFirstNonBlankSource) {
    ::unsetenv(VeskFeedbackService::baseURLEnvironmentVariable);
    VeskDefaults::shared().remove(VeskFeedbackService::baseURLDefaultsKey);
    // Resolution order: a non-blank argument, then the environment variable, then the stored
    // default, then defaultBaseURL. A blank argument counts as absent. Each value is trimmed and
    // loses all trailing slashes, so "//" goes too.
    EXPECT_EQ(VeskFeedbackService::resolvedBaseURL("  https://a.example/  "), "https://a.example");
    EXPECT_EQ(VeskFeedbackService::resolvedBaseURL("   "), VeskFeedbackService::defaultBaseURL);
    VeskDefaults::shared().set(VeskFeedbackService::baseURLDefaultsKey, "https://stored.example//");
    EXPECT_EQ(VeskFeedbackService::resolvedBaseURL(" \n"), "https://stored.example");
    ::setenv(VeskFeedbackService::baseURLEnvironmentVariable, " https://env.example/ ", 1);
    EXPECT_EQ(VeskFeedbackService::resolvedBaseURL(std::nullopt), "https://env.example");
    EXPECT_EQ(VeskFeedbackService::resolvedBaseURL("https://override.example"), "https://override.example");
    ::unsetenv(VeskFeedbackService::baseURLEnvironmentVariable);
    VeskDefaults::shared().remove(VeskFeedbackService::baseURLDefaultsKey);
}

TEST(FeedbackAddresses, SlugsKeepLettersMarksAndDigitsOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"VeskStudio", "veskstudio"}, {"Vesk Studio 2!", "veskstudio2"}, {"!!! ---", ""},
        {"Çalışkan Ürün", "çalışkanürün"}, {"e\xCC\x81t\xC3\xA9", "e\xCC\x81t\xC3\xA9"}, {"Vesk🎥Cam", "veskcam"},
    };
    // Letters are lower-cased, including Turkish ones. Letters, combining marks and digits are
    // kept, while spaces, punctuation and emoji are dropped. Pure punctuation gives an empty slug.
    for (const auto& [in, out] : cases) EXPECT_EQ(VeskFeedbackService::normalizedAppSlug(in), out) << in;
}

TEST(FeedbackAddresses, WebFormAddressForEachLanguageAndName) {
    struct Case {
        VeskLanguage language;
        std::string appName, version, base, path;
        std::vector<std::pair<QString, QString>> query;
    };
    const QString os = QString::fromStdString(kernelDescription());
    // Each language has its own path, and the query always starts with type, source and os. With
    // "..." and an empty version, both app and version are absent. "A+B&C" becomes the slug abc,
    // and the query is compared fully decoded.
    const Case cases[] = {
        {VeskLanguage::en, "VeskStudio", "1.4.0", "https://f.example/", "/en/feedback",
         {{"type", "bug"}, {"source", "desktop_app"}, {"os", os}, {"app", "veskstudio"}, {"version", "1.4.0"}}},
        {VeskLanguage::tr, "...", "", "https://f.example", "/tr/geri-bildirim",
         {{"type", "bug"}, {"source", "desktop_app"}, {"os", os}}},
        {VeskLanguage::de, "A+B&C", "2.0", "http://127.0.0.1:9", "/de/feedback",
         {{"type", "bug"}, {"source", "desktop_app"}, {"os", os}, {"app", "abc"}, {"version", "2.0"}}},
    };
    for (const auto& c : cases) {
        auto url = VeskFeedbackService::webFeedbackURL(c.appName, {c.version, "1"}, VeskFeedbackKind::bug, c.language, c.base);
        ASSERT_TRUE(url.has_value());
        const QUrl parsed(QString::fromStdString(*url));
        EXPECT_EQ(parsed.path().toStdString(), c.path);
        std::vector<std::pair<QString, QString>> items;
        for (const auto& [k, v] : QUrlQuery(parsed).queryItems(QUrl::FullyDecoded)) items.emplace_back(k, v);
        EXPECT_EQ(items, c.query) << *url;
    }
    // Plain http to a non-loopback host, or an unparseable base, gives no address at all.
    EXPECT_FALSE(VeskFeedbackService::webFeedbackURL("X", {}, VeskFeedbackKind::bug, VeskLanguage::en, "http://evil.example"));
    EXPECT_FALSE(VeskFeedbackService::webFeedbackURL("X", {}, VeskFeedbackKind::bug, VeskLanguage::en, "not a url at all"));
}

TEST(FeedbackTexts, KindsAndErrorDescriptions) {
    // Raw values match the wire form new_app exactly. The case name newApp is not accepted.
    EXPECT_EQ(VeskFeedbackKind::fromRawValue("new_app"), VeskFeedbackKind::newApp);
    EXPECT_FALSE(VeskFeedbackKind::fromRawValue("newApp"));
    EXPECT_EQ(VeskFeedbackKind(VeskFeedbackKind::general).title(VeskLanguage::tr), "Genel Görüş");
    EXPECT_EQ(VeskFeedbackError::tooManyScreenshots(5).description(VeskLanguage::en), "You can attach up to 5 screenshots.");
    EXPECT_EQ(VeskFeedbackError::screenshotTooLarge(5).description(VeskLanguage::tr), "Her ekran görüntüsü en fazla 5 MB olabilir.");
    EXPECT_EQ(VeskFeedbackError::networkFailure("timed out", "f.example").description(VeskLanguage::en),
              "Could not reach f.example (timed out). You can open the feedback page in your browser instead.");
}

TEST(FeedbackClipboard, ReadsPNGBytesUnchangedOrEncodesAnImage) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // An empty clipboard and a text-only clipboard both yield no screenshot.
    EXPECT_FALSE(VeskFeedbackService::readScreenshotFromPasteboard());
    clipboard->setText("just text");
    EXPECT_FALSE(VeskFeedbackService::readScreenshotFromPasteboard());

    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(QColor(10, 200, 30));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    auto* mime = new QMimeData;
    mime->setData("image/png", png);
    // The clipboard takes ownership of the QMimeData, so it is not deleted here.
    clipboard->setMimeData(mime);
    auto fromBytes = VeskFeedbackService::readScreenshotFromPasteboard();
    ASSERT_TRUE(fromBytes);
    // Existing PNG data is returned byte for byte, named "clipboard-….png".
    EXPECT_EQ(fromBytes->data, png.toStdString());
    EXPECT_EQ(fromBytes->mimeType, "image/png");
    EXPECT_EQ(fromBytes->filename.rfind("clipboard-", 0), 0u);
    EXPECT_EQ(fromBytes->filename.substr(fromBytes->filename.size() - 4), ".png");

    clipboard->setImage(image);
    // An image without PNG bytes is encoded to PNG, and it decodes back to the same size and
    // colour. Each read gets a new id.
    auto encoded = VeskFeedbackService::readScreenshotFromPasteboard();
    ASSERT_TRUE(encoded);
    QImage back;
    ASSERT_TRUE(back.loadFromData(QByteArray::fromStdString(encoded->data), "PNG"));
    EXPECT_EQ(back.size(), QSize(40, 30));
    EXPECT_EQ(back.pixelColor(5, 5), QColor(10, 200, 30));
    EXPECT_NE(encoded->id, fromBytes->id);
}

} // namespace
