/*
 * Tests the LAN HTTP helpers. isCompleteRequest decides whether enough bytes have arrived, and
 * parseRequest splits a request into method, path, query, headers and body. parseHeaders and
 * parseQuery handle those parts, parseDecimal reads a signed number, and VeskLANResponse writes an
 * answer whose fixed header lines come from a policy type. Parsing is lenient about partial or odd
 * data from the peer but strict about the request line, UTF-8 in the head and a 64 KiB limit.
 * TestLines is the policy used here.
 */
#include "VeskLANHTTP.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

struct TestLines {
    // Each line ends in CRLF because serialized puts this text verbatim between Content-Length and
    // Connection.
    static constexpr std::string_view fixedLines = "Cache-Control: no-store\r\nX-Test: 1\r\n";
};

TEST(LANHTTP, Completeness) {
    struct Case { const char* name; std::string bytes; bool complete; };
    // The head ends at the earliest blank line, in CRLF or LF form. Content-Length is matched
    // without regard to case, with spaces and tabs around name and value, and the last one counts.
    // A length of +5 still waits for five bytes. A zero, negative, empty, malformed or
    // out-of-range length lets the head alone complete, and so does a head that is not UTF-8, so
    // the parser can then refuse it.
    const Case cases[] = {
        {"no terminator yet", "GET / HTTP/1.1\r\nHost: x\r\n", false},
        {"CRLF head", "GET / HTTP/1.1\r\n\r\n", true},
        {"LF-only head", "GET / HTTP/1.1\nHost: x\n\n", true},
        {"body short of Content-Length", "POST /api/command HTTP/1.1\r\nContent-Length: 5\r\n\r\nabc", false},
        {"body reaches Content-Length", "POST /api/command HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcde", true},
        {"field name in capitals", "POST / HTTP/1.1\r\nCONTENT-LENGTH: 5\r\n\r\nabc", false},
        {"length with a plus sign", "POST / HTTP/1.1\r\nContent-Length: +5\r\n\r\nabc", false},
        {"length zero", "POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", true},
        {"negative length", "POST / HTTP/1.1\r\nContent-Length: -4\r\n\r\n", true},
        {"length not a number", "POST / HTTP/1.1\r\nContent-Length: abc\r\n\r\n", true},
        {"head not UTF-8", "GET /\xff HTTP/1.1\r\nContent-Length: 9\r\n\r\n", true},
        {"LF head with a CRLF pair in the body",
         "POST / HTTP/1.1\nContent-Length: 6\n\nab\r\n\r\n", true},
        {"spaces around name and value, short", "POST / HTTP/1.1\r\nCONTENT-LENGTH :  12  \r\n\r\n12345678901", false},
        {"spaces around name and value, whole", "POST / HTTP/1.1\r\nCONTENT-LENGTH :  12  \r\n\r\n123456789012", true},
        {"the last Content-Length decides (short)", "POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 5\r\n\r\nabc", false},
        {"the last Content-Length decides (met)", "POST / HTTP/1.1\r\nContent-Length: 9\r\nContent-Length: 3\r\n\r\nabc", true},
        {"empty length", "POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", true},
        {"two numbers", "POST / HTTP/1.1\r\nContent-Length: 1 2\r\n\r\n", true},
        {"beyond 64 bits is no number", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", true},
        // Only spaces and tabs surround a field value, as in HTTP.
        {"no-break space is not trimmed", "POST / HTTP/1.1\r\nContent-Length:\xC2\xA0" "3\xC2\xA0\r\n\r\nab", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VeskLANHTTP::isCompleteRequest(c.bytes), c.complete);
    }
}

TEST(LANHTTP, Parsing) {
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        std::string method, path, body;
        std::map<std::string, std::string> query;
    };
    // The method is upper-cased and the version is optional. The body is cut to Content-Length,
    // kept whole when shorter, and emptied by a zero length; a negative or malformed length keeps
    // all of it. The path is not percent-decoded but query values are. The first '?' splits path
    // from query, and a later '?' belongs to the key. A one-word request line, an empty first
    // line, an empty input or a non-UTF-8 head gives nullopt.
    const Case cases[] = {
        {"state with a query", "GET /api/state?x=1 HTTP/1.1\r\n\r\n", true, "GET", "/api/state", "", {{"x", "1"}}},
        {"method upper-cased", "get / HTTP/1.1\r\n\r\n", true, "GET", "/", "", {}},
        {"runs of spaces, no version", "POST    /api/command\r\n\r\n", true, "POST", "/api/command", "", {}},
        {"LF-only head", "GET /index.html HTTP/1.1\nHost: a\n\n", true, "GET", "/index.html", "", {}},
        {"body cut to Content-Length",
         "POST /api/command HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcdefgh", true, "POST", "/api/command", "abcde", {}},
        {"shorter body kept whole", "POST /x HTTP/1.1\r\nContent-Length: 100\r\n\r\nshort", true, "POST", "/x", "short", {}},
        {"length zero gives an empty body", "POST /x HTTP/1.1\r\nContent-Length: 0\r\n\r\nrest", true, "POST", "/x", "", {}},
        {"negative length keeps everything", "POST /x HTTP/1.1\r\nContent-Length: -4\r\n\r\nrest", true, "POST", "/x", "rest", {}},
        {"bad length keeps everything", "POST /x HTTP/1.1\r\nContent-Length: abc\r\n\r\nrest", true, "POST", "/x", "rest", {}},
        {"LF head, CRLF pair inside the body",
         "POST /x HTTP/1.1\nContent-Length: 6\n\nab\r\n\r\n", true, "POST", "/x", "ab\r\n\r\n", {}},
        {"path not percent-decoded", "GET /a%20b?q=%41 HTTP/1.1\r\n\r\n", true, "GET", "/a%20b", "", {{"q", "A"}}},
        {"one-word request line", "GET\r\n\r\n", false, "", "", "", {}},
        {"empty first line", "\r\nGET / HTTP/1.1\r\n\r\n", false, "", "", "", {}},
        {"terminator alone", "\r\n\r\n", false, "", "", "", {}},
        // The peer stopped sending before the empty line: what came is the head.
        {"no terminator", "GET / HTTP/1.1\r\n", true, "GET", "/", "", {}},
        {"no terminator, no version", "GET /api/state", true, "GET", "/api/state", "", {}},
        {"body without a length kept whole", "POST /x HTTP/1.1\r\n\r\nBODY-longer", true, "POST", "/x", "BODY-longer", {}},
        {"query alone", "GET ?x=1 HTTP/1.1\r\n\r\n", true, "GET", "", "", {{"x", "1"}}},
        {"question mark alone", "GET ? HTTP/1.1\r\n\r\n", true, "GET", "", "", {}},
        {"second question mark in the query", "GET /a?b?c HTTP/1.1\r\n\r\n", true, "GET", "/a", "", {{"b?c", ""}}},
        {"encoded slash kept", "GET /api%2Fstate HTTP/1.1\r\n\r\n", true, "GET", "/api%2Fstate", "", {}},
        {"preview with a cache breaker", "GET /api/preview.jpg?t=1700000000000 HTTP/1.1\r\n\r\n", true, "GET",
         "/api/preview.jpg", "", {{"t", "1700000000000"}}},
        {"empty", "", false, "", "", "", {}},
        {"head not UTF-8", "GET /\xff HTTP/1.1\r\n\r\n", false, "", "", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = VeskLANHTTP::parseRequest(c.bytes);
        ASSERT_EQ(r.has_value(), c.ok);
        if (!r) continue;
        EXPECT_EQ(r->method, c.method);
        EXPECT_EQ(r->path, c.path);
        EXPECT_EQ(r->body, c.body);
        EXPECT_EQ(r->query, c.query);
    }
}

TEST(LANHTTP, SizeLimit) {
    // Builds a request of exactly total bytes by padding the body with 'x'.
    auto padded = [](size_t total) {
        std::string head = "POST /api/command HTTP/1.1\r\n\r\n";
        return head + std::string(total - head.size(), 'x');
    };
    // 65,536 bytes in all are accepted and one more is refused, so the limit counts head and body
    // together.
    EXPECT_TRUE(VeskLANHTTP::parseRequest(padded(65'536)).has_value());
    EXPECT_FALSE(VeskLANHTTP::parseRequest(padded(65'537)).has_value());
}

TEST(LANHTTP, Headers) {
    // Names are lower-cased, values are trimmed of spaces and tabs, and only the first colon
    // splits, so "a:b:c" stays whole. Lines without a colon are dropped and a later duplicate
    // wins; here even the line after the blank line is read, so x-thing ends as "later".
    auto h = VeskLANHTTP::parseHeaders(
        "GET / HTTP/1.1\r\nHost:  example:8791 \r\nX-Thing:\ta:b:c\t\r\nno colon here\r\n\r\nx-thing: later");
    EXPECT_EQ(h, (std::map<std::string, std::string>{{"host", "example:8791"}, {"x-thing", "later"}}));
    EXPECT_TRUE(VeskLANHTTP::parseHeaders("GET / HTTP/1.1").empty());

    auto r = VeskLANHTTP::parseRequest("get /api/state?x=1 HTTP/1.1\r\nHost:  a:1 \r\nX-A: 1\r\nx-a: 2\r\nnocolon\r\n: empty\r\n\r\n");
    ASSERT_TRUE(r);
    // A line starting with a colon keeps an empty name.
    EXPECT_EQ(r->headers, (std::map<std::string, std::string>{{"host", "a:1"}, {"x-a", "2"}, {"", "empty"}}));
}

TEST(LANHTTP, QueryDecoding) {
    struct Case { const char* query; std::map<std::string, std::string> expected; };
    // A percent escape is decoded only when it is valid hex and the result is valid UTF-8: %C3%BC
    // decodes, while %FF, %ZZ and a cut %4 stay raw. '+' is not turned into a space, a pair splits
    // at its first '=', empty pairs are skipped, the last duplicate wins, and keys are
    // case-sensitive.
    const Case cases[] = {
        {"a=%ZZ&b=%41", {{"a", "%ZZ"}, {"b", "A"}}},
        {"q=a+b", {{"q", "a+b"}}},
        {"a=1=2&flag", {{"a", "1=2"}, {"flag", ""}}},
        {"&&x=1&&x=2&", {{"x", "2"}}},
        {"K=1&k=2", {{"K", "1"}, {"k", "2"}}},
        {"t=%C3%BC&bad=%FF", {{"t", "ü"}, {"bad", "%FF"}}},
        {"cut=%4", {{"cut", "%4"}}},
        {"=lead", {{"lead", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(VeskLANHTTP::parseQuery(c.query), c.expected);
    }
}

TEST(LANHTTP, AnswerHeads) {
    using Response = VeskLANResponse<TestLines>;
    // The head is, in order: status line, Content-Type, Content-Length, the policy's lines,
    // Connection: close, then a blank line.
    EXPECT_EQ((Response{204, "No Content", "application/json", ""}).serialized(),
              "HTTP/1.1 204 No Content\r\nContent-Type: application/json\r\nContent-Length: 0\r\n"
              "Cache-Control: no-store\r\nX-Test: 1\r\nConnection: close\r\n\r\n");
    // The length is given explicitly so the embedded NUL byte stays in the body.
    const Response picture{200, "OK", "image/jpeg", std::string("\xFF\xD8\0x", 4)};
    // serialized is serializedHead for the body's length followed by the body bytes unchanged.
    EXPECT_EQ(picture.serialized(), picture.serializedHead(4) + std::string("\xFF\xD8\0x", 4));
    EXPECT_NE(picture.serializedHead(4).find("\r\nContent-Length: 4\r\n"), std::string::npos);
    // parseDecimal takes one optional sign followed by digits only, and refuses empty input, a
    // sign alone, two signs, trailing space, hex and values beyond 64 bits.
    EXPECT_EQ(VeskLANHTTP::parseDecimal("+12"), 12);
    EXPECT_EQ(VeskLANHTTP::parseDecimal("-5"), -5);
    for (const char* bad : {"", "+", "+-1", "1 ", "0x1", "99999999999999999999"}) EXPECT_FALSE(VeskLANHTTP::parseDecimal(bad)) << bad;
}

} // namespace
