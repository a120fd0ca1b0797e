/*
 * Runs HTTP exchanges on libcurl, one easy handle per hop, and turns every failure into a
 * VeskHTTPError. perform first checks the start URL through origin and rejects line breaks in
 * headers, user agent and method before any handle exists. Each hop's reply goes into a Sink whose
 * callback enforces maxReplyBytes. A 3xx reply is followed only on 307 or 308, while hops remain,
 * and when the Location has the same origin as the first URL; otherwise that reply comes back with
 * its location. isLoopbackHost and origin are pure helpers, and runDetached gives a call its own
 * thread.
 */
#include "VeskHTTPClient.h"

#include <QString>
#include <QUrl>

#include <arpa/inet.h>
#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <thread>

namespace {

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// Shared between perform and appendCapped through CURLOPT_WRITEDATA; overflow tells a write
// stopped by the cap apart from any other curl failure.
struct Sink {
    std::string* body;
    std::size_t cap;
    bool overflow = false;
};

size_t appendCapped(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    // A chunk that lands exactly on the cap is kept: with cap 10 and 8 bytes held, 2 more fit, but
    // 3 (total 11) set overflow.
    if (sink->body->size() + n > sink->cap) {
        sink->overflow = true;
        return 0;   // makes curl stop with a write error
    }
    sink->body->append(data, n);
    return n;
}

// A NUL is rejected too, because curl is handed c_str() copies and would read such a value only up
// to that byte.
bool hasLineBreak(const std::string& s) { return s.find_first_of("\r\n", 0) != std::string::npos || s.find('\0') != std::string::npos; }

} // namespace

namespace VeskHTTPClient {

bool isLoopbackHost(const std::string& host) {
    const QString h = QString::fromStdString(host);
    if (h.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

std::optional<VeskURLOrigin> origin(const std::string& text) {
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    // User info is rejected, so a URL carrying credentials never yields an origin and perform
    // refuses it as invalidURL.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
    VeskURLOrigin o;
    o.scheme = scheme.toStdString();
    o.host = url.host().toLower().toStdString();
    o.port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    return o;
}

VeskHTTPResponse perform(const VeskHTTPRequest& request) {
    // A function-local static, so curl_global_init runs once, on the first call, and concurrent
    // first calls wait for it.
    static CurlGlobal global;
    const auto start = origin(request.url);
    if (!start) throw VeskHTTPError(VeskHTTPError::Kind::invalidURL, "not an http or https address");
    for (const auto& h : request.headers)
        if (hasLineBreak(h)) throw VeskHTTPError(VeskHTTPError::Kind::invalidHeader, "a header holds a line break");
    if (hasLineBreak(request.userAgent) || hasLineBreak(request.method))
        throw VeskHTTPError(VeskHTTPError::Kind::invalidHeader, "a header holds a line break");

    std::string url = request.url;
    // hop counts the redirects already followed; with maxRedirects 5, hops 0 to 4 may follow, so
    // up to six requests go out, and 0 follows none.
    for (int hop = 0;; ++hop) {
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
        if (!curl) throw VeskHTTPError(VeskHTTPError::Kind::transport, "could not start the HTTP client");
        struct curl_slist* list = nullptr;
        for (const auto& h : request.headers) list = curl_slist_append(list, h.c_str());
        list = curl_slist_append(list, "Expect:");   // the body at once, no 100-continue round trip
        std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, curl_slist_free_all);

        VeskHTTPResponse response;
        Sink sink{&response.body, request.maxReplyBytes};
        char errorBuffer[CURL_ERROR_SIZE] = {0};
        CURL* h = curl.get();
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        // CURLOPT_POSTFIELDS does not copy, so request.body is read in place during
        // curl_easy_perform; GET sends no body even when one is set.
        if (request.method == "POST") {
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        } else if (request.method != "GET") {
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
            if (!request.body.empty()) {
                curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
                curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            }
        }
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(h, CURLOPT_USERAGENT, request.userAgent.c_str());
        // 25 seconds becomes 25000 ms; to libcurl a value of 0 means no overall time limit.
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutSeconds * 1000.0));
        if (request.connectTimeoutSeconds > 0)
            curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeoutSeconds * 1000.0));
        // "*" matches every host, so any proxy from the environment is bypassed.
        if (!request.useProxy) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
        // Keeps libcurl from using signals for its time-outs, which it needs when handles run on
        // several threads.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendCapped);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
        // An empty string makes libcurl offer every encoding it was built with and decode the
        // reply before appendCapped sees it.
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
        // OpenSSL's own variable for another trust store (a company or test CA);
        // libcurl otherwise uses its built-in bundle path and ignores it.
        if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle && *bundle)
            curl_easy_setopt(h, CURLOPT_CAINFO, bundle);   // gzip and deflate; the cap counts decoded bytes

        const CURLcode rc = curl_easy_perform(h);
        // Checked before rc because a capped write also ends in a curl write error, and the caller
        // should get replyTooLarge, not transport.
        if (sink.overflow)
            throw VeskHTTPError(VeskHTTPError::Kind::replyTooLarge,
                                "the reply is larger than " + std::to_string(request.maxReplyBytes) + " bytes");
        if (rc != CURLE_OK)
            throw VeskHTTPError(VeskHTTPError::Kind::transport,
                                errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(rc)));
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.statusCode);
        response.url = url;
        if (response.statusCode < 300 || response.statusCode > 399) return response;

        char* location = nullptr;
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
        if (location) response.location = std::string(location);
        // Only a same-origin redirect that keeps the method and body is followed.
        const bool keepsMethod = response.statusCode == 307 || response.statusCode == 308;
        // The Location is compared with the first URL's origin, not the previous hop's; a non-http
        // Location yields no origin and so is never followed.
        if (!location || !keepsMethod || hop >= request.maxRedirects || origin(location) != start) return response;
        url = location;
    }
}

// Nothing joins the thread, so work must own or outlive everything it touches.
void runDetached(std::function<void()> work) { std::thread(std::move(work)).detach(); }

} // namespace VeskHTTPClient
