/*
 * Turns the bytes of one connection into a request, and an answer back into bytes, without reading
 * or writing a socket. parse_request keeps nothing between calls: it starts again at the first
 * byte of its input each time and gives NeedMore until the whole message is there. It checks the
 * bounds on the head first, then the request line, the query, the headers and the length of the
 * body. A caller has to drop `used` bytes after a Complete request, since the next request may
 * already follow it.
 */
#include "standin/edit/http_message.h"

#include <charconv>
#include <string_view>

#include "standin/frames/percent_decode.h"

namespace standin {

namespace {

const char *reason_of(int status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 303: return "See Other";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 422: return "Unprocessable Content";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

}  // namespace

// The length and the connection's fate are decided here, from the body and `close`. Fields of
// those names in the answer's headers are passed over, or the reader would get them twice. A
// negative status stands for one never set.
std::string serialize_response(const HttpResponse &res, bool close) {
    const int status = res.status < 0 ? 200 : res.status;
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason_of(status) + "\r\n";
    for (const auto &[name, value] : res.headers)
        if (name != "Content-Length" && name != "Connection") out += name + ": " + value + "\r\n";
    out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
    out += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    out += res.body;
    return out;
}

namespace {

bool token_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The result is a view into the same bytes, so it lives no longer than they do. A value of blanks
// alone comes out empty.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}


ParsedRequest refused(int status, std::string why) {
    ParsedRequest p;
    p.kind = ParsedRequest::Refused;
    p.status = status;
    p.why = std::move(why);
    return p;
}

}  // namespace

// Each early return is either NeedMore, with nothing filled in, or a refusal with `used` at 0. The
// request is handed over only when Complete.
ParsedRequest parse_request(const std::string &in, std::size_t head_bytes, std::size_t header_lines,
                            std::size_t body_bytes) {
    const std::size_t head_end = in.find("\r\n\r\n");
    // Without the blank line yet, everything received counts as head, so an endless head is
    // refused while it is still arriving.
    const std::size_t head_size = head_end == std::string::npos ? in.size() : head_end;
    // Lines count as they arrive, so that a head of a million short lines
    // is refused after the limit, not after the million.
    std::size_t lines = 0;
    // The line break at head_end is not below head_size and is not counted, which makes up for the
    // request line. In "GET / HTTP/1.1", "Host: a" and a blank line, the breaks are at 14 and 23,
    // head_end is 23, and the count is 1: one header line.
    for (std::size_t at = in.find("\r\n"); at != std::string::npos && at < head_size; at = in.find("\r\n", at + 2))
        ++lines;
    if (head_size > head_bytes)
        return refused(431, "the request's line and headers are longer than " + std::to_string(head_bytes) +
                                " bytes");
    if (lines > header_lines)
        return refused(431, "the request has more than " + std::to_string(header_lines) + " header lines");
    if (head_end == std::string::npos) return {};

    ParsedRequest p;
    HttpRequest &req = p.request;
    // The views below point into `in`; what the request keeps is copied into strings of its own.
    std::string_view head(in.data(), head_end);
    const std::size_t first_end = head.find("\r\n");
    const std::string_view line = head.substr(0, first_end);
    // The first and the last space divide the line: in "GET / HTTP/1.1" they are at 3 and 5,
    // leaving "/" as the target. A single space makes both positions equal, so a part is missing.
    const std::size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1) return refused(400, "the request line is not METHOD TARGET HTTP/1.x");
    const std::string_view method = line.substr(0, sp1), target = line.substr(sp1 + 1, sp2 - sp1 - 1),
                           version = line.substr(sp2 + 1);
    if (method.empty() || target.empty() || target.front() != '/' || version.substr(0, 7) != "HTTP/1.")
        return refused(400, "the request line is not METHOD TARGET HTTP/1.x");
    for (char c : method)
        if (!token_char(c)) return refused(400, "the request's method is not a word");
    req.method = std::string(method);
    req.target = std::string(target);
    req.version = std::string(version);
    // The target is split at '?' before decoding, so an encoded question mark stays part of the
    // path.
    const std::size_t q = target.find('?');
    req.path = percent_decoded(target.substr(0, q), false);
    if (q != std::string_view::npos) {
        std::string_view query = target.substr(q + 1);
        while (!query.empty()) {
            // Pairs are cut at '&' and '=' before they are decoded, so encoded ones stay inside a
            // name or value. "a=1&&b" gives a as "1" and b as empty; the empty pair between them
            // is skipped.
            const std::size_t amp = query.find('&');
            const std::string_view pair = query.substr(0, amp);
            query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
            if (pair.empty()) continue;
            const std::size_t eq = pair.find('=');
            req.params.emplace(percent_decoded(pair.substr(0, eq), true),
                               eq == std::string_view::npos ? "" : percent_decoded(pair.substr(eq + 1), true));
        }
    }

    std::string_view rest = first_end == std::string_view::npos ? std::string_view{} : head.substr(first_end + 2);
    while (!rest.empty()) {
        const std::size_t end = rest.find("\r\n");
        const std::string_view h = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
        const std::size_t colon = h.find(':');
        // A line that begins with a blank, the old way to continue a header, is refused too: it
        // has no colon, or its name fails token_char.
        if (colon == std::string_view::npos || colon == 0) return refused(400, "a header line is not NAME: VALUE");
        for (char c : h.substr(0, colon))
            if (!token_char(c)) return refused(400, "a header's name is not a word");
        req.headers.emplace(std::string(h.substr(0, colon)), std::string(trimmed(h.substr(colon + 1))));
    }

    // This comes before the length is looked at, so that Content-Length alone decides where the
    // body ends.
    if (req.has_header("Transfer-Encoding"))
        return refused(501, "a body in chunks is not taken: send it with a Content-Length");
    std::size_t length = 0;
    // Repeated lengths must agree as text: "5" and "05" are refused. from_chars has to consume the
    // whole value, so "12a", a sign or a number too large for size_t is refused as well. Without
    // the header the length is 0.
    if (const std::size_t n = req.get_header_value_count("Content-Length"); n > 0) {
        const std::string text = req.get_header_value("Content-Length");
        for (std::size_t i = 1; i < n; ++i)
            if (req.get_header_value("Content-Length", i) != text) return refused(400, "two Content-Lengths differ");
        auto r = std::from_chars(text.data(), text.data() + text.size(), length);
        if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size())
            return refused(400, "the Content-Length is not a number");
    }
    // The announced length is enough to refuse, before the body has arrived. The check also keeps
    // the sum below small.
    if (length > body_bytes)
        return refused(413, "the request's body is longer than " + std::to_string(body_bytes) + " bytes");
    // The 4 is the blank line's "\r\n\r\n": with head_end 23 and a length of 5 the request takes
    // 32 bytes.
    const std::size_t total = head_end + 4 + length;
    if (in.size() < total) return {};
    req.body = in.substr(head_end + 4, length);
    const std::string connection = req.get_header_value("Connection");
    const bool keep_asked = connection.find("keep-alive") != std::string::npos ||
                            connection.find("Keep-Alive") != std::string::npos;
    // "close" wins over keep-alive. With neither, HTTP/1.0 closes and later versions stay open.
    p.close = connection.find("close") != std::string::npos || (req.version == "HTTP/1.0" && !keep_asked);
    p.used = total;
    p.kind = ParsedRequest::Complete;
    return p;
}


}  // namespace standin
