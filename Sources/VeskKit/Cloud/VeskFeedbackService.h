#pragma once

#include "VeskAppVersion.h"
#include "VeskLanguage.h"

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// What a piece of feedback is about. The raw value is what the service and the web
// form receive ("bug", "feature", "new_app", "general").
class VeskFeedbackKind {
public:
    enum Value { bug, feature, newApp, general };

    constexpr VeskFeedbackKind(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    // The symbol-table name drawn on the kind's tile.
    std::string_view symbolName() const;
    std::string title(VeskLanguage language) const;

    static std::optional<VeskFeedbackKind> fromRawValue(std::string_view raw);
    static const std::array<VeskFeedbackKind, 4>& allCases();

private:
    Value value_;
};

// One attachment. `data` holds the file's bytes unchanged.
struct VeskFeedbackScreenshot {
    std::string id;         // upper-case UUID
    std::string filename;
    std::string mimeType;
    std::string data;

    // The size in decimal units ("12.3 KB").
    std::string formattedSize() const;
};

struct VeskFeedbackReceipt {
    std::string referenceCode;
    std::int64_t attachmentsCount = 0;
    std::string message;
    bool operator==(const VeskFeedbackReceipt&) const = default;
};

// A failed submission. what() is the description in the process's interface
// language at the time the error was made.
class VeskFeedbackError : public std::exception {
public:
    enum class Kind { tooManyScreenshots, screenshotTooLarge, serverRejected, networkFailure, invalidEndpoint,
                      invalidEmail, messageTooShort };

    static VeskFeedbackError tooManyScreenshots(int max);
    static VeskFeedbackError screenshotTooLarge(int maxMB);
    static VeskFeedbackError serverRejected(std::string text);
    // `host` is the host the request tried to reach; `detail` says what went wrong.
    static VeskFeedbackError networkFailure(std::string detail, std::string host);
    static VeskFeedbackError invalidEndpoint();
    static VeskFeedbackError invalidEmail();
    static VeskFeedbackError messageTooShort();

    Kind kind() const { return kind_; }
    int number() const { return number_; }
    const std::string& text() const { return text_; }
    const std::string& host() const { return host_; }

    std::string description(VeskLanguage language) const;
    const char* what() const noexcept override { return current_.c_str(); }

private:
    VeskFeedbackError(Kind kind, int number, std::string text, std::string host);
    Kind kind_;
    int number_ = 0;
    std::string text_;
    std::string host_;
    std::string current_;
};

// Everything one upload carries. The texts are passed as typed; the service trims
// and checks them.
struct VeskFeedbackSubmission {
    std::string appName;
    VeskAppVersion version;
    VeskFeedbackKind kind = VeskFeedbackKind::feature;
    std::string email;
    std::string senderName;
    std::string subject;
    std::string message;
    std::vector<VeskFeedbackScreenshot> screenshots;
    VeskLanguage language = VeskLanguage::en;
    std::optional<std::string> baseURL;
    double timeoutSeconds = 25;
};

// Client of the maker's feedback web service: the multipart upload, the web form
// address and clipboard screenshots.
namespace VeskFeedbackService {

inline constexpr const char* defaultBaseURL = "https://feedback.brennark.com";
inline constexpr const char* baseURLDefaultsKey = "com.brennark.feedbackBaseURL";
inline constexpr const char* baseURLEnvironmentVariable = "BRENNARK_FEEDBACK_BASE_URL";
inline constexpr int maxScreenshots = 5;
inline constexpr std::int64_t maxScreenshotBytes = 5'242'880;
inline constexpr const char* uploadPath = "/api/v1/feedback";

// The override, then $BRENNARK_FEEDBACK_BASE_URL, then the stored default, then
// defaultBaseURL; the first non-blank wins and is trimmed of blanks and slashes.
std::string resolvedBaseURL(const std::optional<std::string>& override = std::nullopt);

// Lower-cased letters, marks and digits only ("Vesk Studio!" -> "veskstudio").
std::string normalizedAppSlug(std::string_view name);

// The application's display name, then its name, then the process name, then fallback.
std::string resolvedCurrentAppName(const std::string& fallback);

// "Linux <kernel release> (<machine>)", e.g. "Linux 6.1.0-18-amd64 (x86_64)".
std::string currentOSDescription();

// The upload address for a base, or none when it is not a URL we may send to:
// https, or plain http to a loopback host only.
std::optional<std::string> endpointURL(const std::string& baseURL);

// The web form for a kind and language, with its query items; none when the base
// does not make a URL.
std::optional<std::string> webFeedbackURL(const std::string& appName, const VeskAppVersion& version,
                                          VeskFeedbackKind kind, VeskLanguage language,
                                          const std::optional<std::string>& baseURL = std::nullopt);
// Opens webFeedbackURL in the default browser (main thread). A desktop may have no
// browser, or xdg-open may start and open nothing, so the address also goes on the
// clipboard and veskFeedbackFormOpened is posted (userInfo: "url", and "opened",
// false when no handler could be started) for the application to say so.
inline constexpr const char* veskFeedbackFormOpened = "VeskFeedbackFormOpened";
void openInBrowser(const std::string& appName, const VeskAppVersion& version, VeskFeedbackKind kind,
                   VeskLanguage language, const std::optional<std::string>& baseURL = std::nullopt);

// The clipboard's image as a PNG attachment ("clipboard-<unix seconds>.png"), or
// none (main thread).
std::optional<VeskFeedbackScreenshot> readScreenshotFromPasteboard();

std::string buildMultipartBody(const std::string& boundary,
                               const std::vector<std::pair<std::string, std::string>>& fields,
                               const std::vector<VeskFeedbackScreenshot>& screenshots);

// Validates and uploads on the calling thread, waiting for the reply; throws
// VeskFeedbackError. Do not call on the UI thread.
VeskFeedbackReceipt submitBlocking(const VeskFeedbackSubmission& submission);

// The same on a worker thread.
std::future<VeskFeedbackReceipt> submit(VeskFeedbackSubmission submission);

// The same, with the outcome delivered on the main thread.
using VeskFeedbackOutcome = std::variant<VeskFeedbackReceipt, VeskFeedbackError>;
void submit(VeskFeedbackSubmission submission, std::function<void(VeskFeedbackOutcome)> completion);

} // namespace VeskFeedbackService
