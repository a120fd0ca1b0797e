/*
 * Validates a user's feedback note and uploads it as a multipart form POST to a feedback service,
 * with a fallback that builds the matching web feedback page URL and opens it in the browser. The
 * base address is taken from an explicit override, then an environment variable, then the user
 * defaults, then the built-in default. Both the upload endpoint and the web page pass through
 * sendableURL, which accepts https to any host and http only to a loopback host. submitBlocking
 * does all checks and the request on the calling thread, and both submit overloads run it on
 * another thread. Each error carries a kind plus a number or text, and its description is rendered
 * in either interface language.
 */
#include "VeskFeedbackService.h"

#include "VeskByteFormatter.h"
#include "VeskDefaults.h"
#include "VeskDesktop.h"
#include "VeskHTTPClient.h"
#include "VeskJSON.h"
#include "VeskMainThread.h"
#include "VeskNotificationCenter.h"
#include "VeskText.h"
#include "VeskTextTrim.h"
#include "VeskUUID.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QString>
#include <QTextBoundaryFinder>
#include <QUrl>
#include <QUrlQuery>

#include <sys/utsname.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

namespace {

std::string trimmed(std::string_view text) { return VeskTextTrim::whitespaceAndNewlines(text); }

// User-perceived characters (grapheme clusters).
qsizetype characterCount(const std::string& text) {
    // Counts the boundaries after position 0, so a letter followed by a combining accent counts
    // once; the length checks below rely on this rather than on byte size.
    const QString s = QString::fromStdString(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

std::string stripSlashes(std::string text) {
    const auto first = text.find_first_not_of('/');
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of('/');
    return text.substr(first, last - first + 1);
}

bool isLoopbackHost(const QString& host) { return VeskHTTPClient::isLoopbackHost(host.toStdString()); }

// A URL we may send feedback to: https anywhere, http only to this machine.
std::optional<QUrl> sendableURL(const std::string& text) {
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return url;
    if (scheme == QLatin1String("http") && isLoopbackHost(url.host())) return url;
    return std::nullopt;
}

std::string hostOf(const std::string& url) { return QUrl(QString::fromStdString(url)).host().toStdString(); }

std::string withoutLineBreaks(std::string text) {
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    return text;
}

std::string thankYou(VeskLanguage language) {
    return veskText("Thank you! Your feedback has been received.", "Teşekkürler! Geri bildiriminiz bize ulaştı.",
                    std::nullopt, language);
}

} // namespace

// MARK: - Kind

std::string_view VeskFeedbackKind::rawValue() const {
    // The return after the switch covers a value_ outside the enumerators.
    switch (value_) {
    case bug: return "bug";
    case feature: return "feature";
    case newApp: return "new_app";
    case general: return "general";
    }
    return "general";
}

std::string_view VeskFeedbackKind::symbolName() const {
    switch (value_) {
    case bug: return "ladybug.fill";
    case feature: return "sparkles";
    case newApp: return "lightbulb.fill";
    case general: return "bubble.left.and.bubble.right.fill";
    }
    return "sparkles";
}

std::string VeskFeedbackKind::title(VeskLanguage language) const {
    switch (value_) {
    case bug: return veskText("Bug Report", "Hata Bildirimi", std::nullopt, language);
    case feature: return veskText("Feature & Improvement", "Özellik & İyileştirme", std::nullopt, language);
    case newApp: return veskText("New App Idea", "Yeni Program Fikri", std::nullopt, language);
    case general: return veskText("General Feedback", "Genel Görüş", std::nullopt, language);
    }
    return {};
}

// Linear, case-sensitive search over allCases, so only the exact raw strings such as "new_app"
// match.
std::optional<VeskFeedbackKind> VeskFeedbackKind::fromRawValue(std::string_view raw) {
    for (auto kind : allCases())
        if (kind.rawValue() == raw) return kind;
    return std::nullopt;
}

const std::array<VeskFeedbackKind, 4>& VeskFeedbackKind::allCases() {
    static const std::array<VeskFeedbackKind, 4> all{bug, feature, newApp, general};
    return all;
}

std::string VeskFeedbackScreenshot::formattedSize() const {
    // Size is the byte length of the stored image data.
    return VeskByteFormatter::format(static_cast<std::int64_t>(data.size()));
}

// MARK: - Errors

VeskFeedbackError::VeskFeedbackError(Kind kind, int number, std::string text, std::string host)
    : kind_(kind), number_(number), text_(std::move(text)), host_(std::move(host)) {
    // The description is fixed in the language current at construction, so a later language switch
    // does not change it.
    current_ = description(VeskLanguage::current());
}

// number_ holds the limit itself (a count or megabytes) and is interpolated into the description.
VeskFeedbackError VeskFeedbackError::tooManyScreenshots(int max) { return {Kind::tooManyScreenshots, max, {}, {}}; }
VeskFeedbackError VeskFeedbackError::screenshotTooLarge(int maxMB) { return {Kind::screenshotTooLarge, maxMB, {}, {}}; }
VeskFeedbackError VeskFeedbackError::serverRejected(std::string text) {
    return {Kind::serverRejected, 0, std::move(text), {}};
}
VeskFeedbackError VeskFeedbackError::networkFailure(std::string detail, std::string host) {
    return {Kind::networkFailure, 0, std::move(detail), std::move(host)};
}
VeskFeedbackError VeskFeedbackError::invalidEndpoint() { return {Kind::invalidEndpoint, 0, {}, {}}; }
VeskFeedbackError VeskFeedbackError::invalidEmail() { return {Kind::invalidEmail, 0, {}, {}}; }
VeskFeedbackError VeskFeedbackError::messageTooShort() { return {Kind::messageTooShort, 0, {}, {}}; }

std::string VeskFeedbackError::description(VeskLanguage language) const {
    const std::string n = std::to_string(number_);
    switch (kind_) {
    case Kind::tooManyScreenshots:
        return veskText("You can attach up to " + n + " screenshots.",
                        "En fazla " + n + " ekran görüntüsü ekleyebilirsiniz.", std::nullopt, language);
    case Kind::screenshotTooLarge:
        return veskText("Each screenshot must be smaller than " + n + " MB.",
                        "Her ekran görüntüsü en fazla " + n + " MB olabilir.", std::nullopt, language);
    // Server text is shown as sent, untranslated, whatever language is asked for.
    case Kind::serverRejected: return text_;
    case Kind::networkFailure:
        return veskText("Could not reach " + host_ + " (" + text_ +
                            "). You can open the feedback page in your browser instead.",
                        host_ + " adresine ulaşılamadı (" + text_ +
                            "). Dilerseniz tarayıcıdan göndermeyi deneyebilirsiniz.",
                        std::nullopt, language);
    case Kind::invalidEndpoint:
        return veskText("Feedback server address could not be resolved.", "Geri bildirim sunucu adresi çözümlenemedi.",
                        std::nullopt, language);
    case Kind::invalidEmail:
        return veskText("Please enter a valid email address.", "Lütfen geçerli bir e-posta adresi girin.",
                        std::nullopt, language);
    case Kind::messageTooShort:
        // Matches the 10-character check in submitBlocking; changing one needs the other.
        return veskText("Please write a bit more detail (at least 10 characters).",
                        "Lütfen en az 10 karakterlik kısa bir açıklama yazın.", std::nullopt, language);
    }
    return text_;
}

// MARK: - Addresses and names

namespace VeskFeedbackService {

std::string resolvedBaseURL(const std::optional<std::string>& override) {
    auto pick = [](const std::optional<std::string>& value) -> std::optional<std::string> {
        if (!value) return std::nullopt;
        std::string t = trimmed(*value);
        if (t.empty()) return std::nullopt;
        return stripSlashes(std::move(t));
    };
    if (auto v = pick(override)) return *v;
    if (const char* env = std::getenv(baseURLEnvironmentVariable))
        if (auto v = pick(std::string(env))) return *v;
    if (auto v = pick(VeskDefaults::shared().string(baseURLDefaultsKey))) return *v;
    return defaultBaseURL;
}

std::string normalizedAppSlug(std::string_view name) {
    // Lowercases, then keeps letters, digits and combining marks while dropping spaces and
    // punctuation, e.g. "My App 2!" becomes "myapp2".
    const QString lower = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toLower();
    QString out;
    for (char32_t c : lower.toUcs4()) {
        const auto cat = QChar::category(c);
        const bool keep = QChar::isLetterOrNumber(c) || cat == QChar::Mark_NonSpacing ||
                          cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing;
        if (keep) out += QString::fromUcs4(&c, 1);
    }
    return out.toStdString();
}

std::string resolvedCurrentAppName(const std::string& fallback) {
    // Preference order: GUI display name, then application name, then the kernel's process name,
    // then the caller's fallback; each is trimmed first.
    if (QCoreApplication::instance()) {
        if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            auto display = trimmed(gui->applicationDisplayName().toStdString());
            if (!display.empty()) return display;
        }
        auto name = trimmed(QCoreApplication::applicationName().toStdString());
        if (!name.empty()) return name;
    }
    // The first line of this file holds the process name; if it cannot be read, getline leaves the
    // string empty and the fallback is used.
    std::ifstream comm("/proc/self/comm");
    std::string process;
    std::getline(comm, process);
    process = trimmed(process);
    if (!process.empty()) return process;
    return fallback;
}

std::string currentOSDescription() {
    struct utsname u {};
    // Yields "Linux <release> (<machine>)", or plain "Linux" if uname fails.
    if (uname(&u) != 0) return "Linux";
    return std::string("Linux ") + u.release + " (" + u.machine + ")";
}

std::optional<std::string> endpointURL(const std::string& baseURL) {
    // The upload path is appended to the base as text, so the base must have no trailing slash
    // (resolvedBaseURL strips it).
    auto url = sendableURL(baseURL + uploadPath);
    if (!url) return std::nullopt;
    return url->toString(QUrl::FullyEncoded).toStdString();
}

std::optional<std::string> webFeedbackURL(const std::string& appName, const VeskAppVersion& version,
                                          VeskFeedbackKind kind, VeskLanguage language,
                                          const std::optional<std::string>& baseURL) {
    const std::string base = resolvedBaseURL(baseURL);
    // Turkish uses a localized path; every other language uses "/<raw value>/feedback".
    const std::string path =
        language == VeskLanguage::tr ? std::string("/tr/geri-bildirim") : "/" + std::string(language.rawValue()) + "/feedback";
    auto url = sendableURL(base + path);
    if (!url) return std::nullopt;
    QUrlQuery query;
    auto add = [&query](const char* name, const std::string& value) {
        // Encode everything but unreserved characters, so "+" and "&" stay data.
        query.addQueryItem(QString::fromLatin1(name),
                           QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(value))));
    };
    add("type", std::string(kind.rawValue()));
    add("source", "desktop_app");
    add("os", currentOSDescription());
    // The app and version items are left out when empty rather than sent blank.
    if (auto slug = normalizedAppSlug(appName); !slug.empty()) add("app", slug);
    if (!version.shortVersion.empty()) add("version", version.shortVersion);
    url->setQuery(query);
    return url->toString(QUrl::FullyEncoded).toStdString();
}

void openInBrowser(const std::string& appName, const VeskAppVersion& version, VeskFeedbackKind kind,
                   VeskLanguage language, const std::optional<std::string>& baseURL) {
    const auto url = webFeedbackURL(appName, version, kind, language, baseURL);
    // An unusable base address does nothing at all: nothing is copied and no notification is
    // posted.
    if (!url) return;
    // The URL is copied before opening, so it is on the clipboard even when openUrl fails; the
    // notification reports both the URL and whether opening worked.
    VeskDesktop::copyText(*url);
    const bool opened = QDesktopServices::openUrl(QUrl(QString::fromStdString(*url), QUrl::StrictMode));
    VeskNotificationCenter::shared().post(veskFeedbackFormOpened, {{"url", *url}, {"opened", opened}});
}

std::optional<VeskFeedbackScreenshot> readScreenshotFromPasteboard() {
    // Needs a QGuiApplication, since the clipboard is only available there.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return std::nullopt;
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime) return std::nullopt;
    QByteArray png;
    // Raw PNG bytes are taken as they are; only when absent is an image re-encoded as PNG.
    if (mime->hasFormat(QStringLiteral("image/png"))) png = mime->data(QStringLiteral("image/png"));
    if (png.isEmpty() && mime->hasImage()) {
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        if (!image.isNull()) {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            // A failed encode clears the partial bytes so the function returns nullopt.
            if (!image.save(&buffer, "PNG")) png.clear();
        }
    }
    if (png.isEmpty()) return std::nullopt;
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The file name uses seconds since the epoch, so two pastes in the same second share a name
    // while keeping distinct ids.
    return VeskFeedbackScreenshot{VeskUUID::make(), "clipboard-" + std::to_string(seconds) + ".png", "image/png",
                                  png.toStdString()};
}

std::string buildMultipartBody(const std::string& boundary,
                               const std::vector<std::pair<std::string, std::string>>& fields,
                               const std::vector<VeskFeedbackScreenshot>& screenshots) {
    static constexpr const char* crlf = "\r\n";
    std::string body;
    for (const auto& [name, value] : fields) {
        // Empty fields are omitted, so optional values such as the sender name or version are
        // simply absent from the form.
        if (value.empty()) continue;
        body += "--" + boundary + crlf;
        body += "Content-Disposition: form-data; name=\"" + name + "\"" + crlf + crlf;
        body += value + crlf;
    }
    for (const auto& shot : screenshots) {
        std::string safeName = shot.filename;
        // Quotes and line breaks are removed because the name sits inside a quoted header value.
        std::erase_if(safeName, [](char c) { return c == '"' || c == '\r' || c == '\n'; });
        body += "--" + boundary + crlf;
        body += "Content-Disposition: form-data; name=\"screenshots[]\"; filename=\"" + safeName + "\"" + crlf;
        body += "Content-Type: " + shot.mimeType + crlf + crlf;
        body += shot.data;
        body += crlf;
    }
    // The closing delimiter has a trailing "--" and ends the body.
    body += "--" + boundary + "--" + crlf;
    return body;
}

// MARK: - Upload

VeskFeedbackReceipt submitBlocking(const VeskFeedbackSubmission& s) {
    const std::string email = trimmed(s.email);
    if (email.find('@') == std::string::npos || email.find('.') == std::string::npos || characterCount(email) < 5)
        throw VeskFeedbackError::invalidEmail();
    const std::string message = trimmed(s.message);
    if (characterCount(message) < 10) throw VeskFeedbackError::messageTooShort();
    if (s.screenshots.size() > static_cast<std::size_t>(maxScreenshots))
        throw VeskFeedbackError::tooManyScreenshots(maxScreenshots);
    for (const auto& shot : s.screenshots)
        if (static_cast<std::int64_t>(shot.data.size()) > maxScreenshotBytes)
            throw VeskFeedbackError::screenshotTooLarge(static_cast<int>(maxScreenshotBytes / (1024 * 1024)));
    const auto endpoint = endpointURL(resolvedBaseURL(s.baseURL));
    if (!endpoint) throw VeskFeedbackError::invalidEndpoint();

    // A fresh boundary per request separates the parts of the body.
    const std::string boundary = "VeskFeedback-" + VeskUUID::make();
    std::string subject = trimmed(s.subject);
    // A subject under three characters is replaced by "<app name> — <kind title>".
    if (characterCount(subject) < 3) subject = s.appName + " — " + s.kind.title(s.language);

    const std::vector<std::pair<std::string, std::string>> fields{
        {"type", std::string(s.kind.rawValue())},
        {"program_slug", s.kind == VeskFeedbackKind::newApp ? std::string("new_app") : normalizedAppSlug(s.appName)},
        {"program_name", s.appName},
        {"email", email},
        {"sender_name", trimmed(s.senderName)},
        {"subject", subject},
        {"message", message},
        {"app_version", s.version.shortVersion},
        {"os_info", currentOSDescription()},
        {"locale", std::string(s.language.rawValue())},
        {"source", "desktop_app"},
    };
    const std::string body = buildMultipartBody(boundary, fields, s.screenshots);
    const std::string host = hostOf(*endpoint);

    // The name goes into a header line: line breaks in it must not start a new header.
    VeskHTTPRequest request;
    request.url = *endpoint;
    request.method = "POST";
    request.headers = {"Content-Type: multipart/form-data; boundary=" + boundary, "Accept: application/json"};
    request.body = body;
    request.userAgent = "Brennark/" + withoutLineBreaks(s.appName) + " VeskKit";
    request.timeoutSeconds = s.timeoutSeconds;
    request.maxReplyBytes = 1u << 20;   // a receipt is a few hundred bytes
    VeskHTTPResponse response;
    try {
        response = VeskHTTPClient::perform(request);
    } catch (const VeskHTTPError& e) {
        throw VeskFeedbackError::networkFailure(e.what(), host);
    }
    const long status = response.statusCode;
    const std::string& reply = response.body;
    // A status below 100, such as 0, means no real HTTP reply arrived.
    if (status < 100) throw VeskFeedbackError::networkFailure("Invalid HTTP response", host);

    const std::int64_t sent = static_cast<std::int64_t>(s.screenshots.size());
    // Parsing does not throw; invalid JSON gives a discarded value that is not an object, so the
    // checks below treat it as absent.
    const nlohmann::json parsed = nlohmann::json::parse(reply, nullptr, false);
    if (status >= 200 && status <= 299) {
        // An empty 2xx body counts as success with the local screenshot count and the localized
        // thanks.
        if (trimmed(reply).empty()) return {"VESK-FB-OK", sent, thankYou(s.language)};
        // Anything else than a JSON object did not come from the feedback service (a
        // captive portal's login page answers 200 too): the note was not delivered.
        if (!parsed.is_object()) throw VeskFeedbackError::serverRejected("HTTP " + std::to_string(status));
        // Each default is replaced only when the server sends that key with the expected type; the
        // server's attachment count overrides the local one.
        VeskFeedbackReceipt receipt{"VESK-FB-OK", sent, thankYou(s.language)};
        if (auto it = parsed.find("reference_code"); it != parsed.end() && it->is_string())
            receipt.referenceCode = it->get<std::string>();
        if (auto it = parsed.find("attachments_count"); it != parsed.end() && it->is_number_integer())
            receipt.attachmentsCount = it->get<std::int64_t>();
        if (auto it = parsed.find("message"); it != parsed.end() && it->is_string())
            receipt.message = it->get<std::string>();
        return receipt;
    }
    // For non-2xx replies a non-empty server message is shown as is; otherwise the status alone,
    // e.g. "HTTP 503".
    if (parsed.is_object())
        if (auto it = parsed.find("message"); it != parsed.end() && it->is_string() && !it->get<std::string>().empty())
            throw VeskFeedbackError::serverRejected(it->get<std::string>());
    throw VeskFeedbackError::serverRejected("HTTP " + std::to_string(status));
}

std::future<VeskFeedbackReceipt> submit(VeskFeedbackSubmission submission) {
    // The submission is moved into the task; the future rethrows any error submitBlocking throws.
    return std::async(std::launch::async, [s = std::move(submission)] { return submitBlocking(s); });
}

void submit(VeskFeedbackSubmission submission, std::function<void(VeskFeedbackOutcome)> completion) {
    // The thread is detached and owns the submission and the completion, so the caller need not
    // keep either alive.
    std::thread([s = std::move(submission), completion = std::move(completion)]() mutable {
        std::optional<VeskFeedbackOutcome> outcome;
        try {
            outcome.emplace(submitBlocking(s));
        } catch (const VeskFeedbackError& error) {
            outcome.emplace(error);
        } catch (const std::exception& error) {
            // Any other std::exception is reported as a network failure against the host of the
            // resolved base address.
            outcome.emplace(VeskFeedbackError::networkFailure(error.what(), hostOf(resolvedBaseURL(s.baseURL))));
        }
        // The outcome is delivered on the main thread; an empty completion is skipped.
        VeskMainThread::post([completion = std::move(completion), o = std::move(*outcome)]() mutable {
            if (completion) completion(std::move(o));
        });
    }).detach();
}

} // namespace VeskFeedbackService
