// The web editor's HTTP request parser: arbitrary bytes as what a
// connection has sent so far. Every input must be parsed, in whole and cut
// at a few places, into "more to come", one request or a refusal, within
// the bounds: a request parsed is never longer than the bytes, its head and
// body within their limits, and the same request comes out of exactly its
// own bytes. Nothing may throw or crash.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "standin/edit/http_message.h"

namespace {

constexpr std::size_t kHead = 2048, kLines = 20, kBody = 4096;

[[noreturn]] void broken() { std::abort(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string in(reinterpret_cast<const char *>(data), size);
    const standin::ParsedRequest whole = standin::parse_request(in, kHead, kLines, kBody);
    switch (whole.kind) {
    case standin::ParsedRequest::Complete: {
        if (whole.used == 0 || whole.used > in.size()) broken();
        const auto &req = whole.request;
        if (req.body.size() > kBody || req.headers.size() > kLines || req.path.empty() || req.target[0] != '/')
            broken();
        // Exactly its own bytes give the same request; one byte short, more
        // is to come.
        const std::string own = in.substr(0, whole.used);
        const auto again = standin::parse_request(own, kHead, kLines, kBody);
        if (again.kind != standin::ParsedRequest::Complete || again.used != whole.used ||
            again.request.body != req.body || again.request.path != req.path)
            broken();
        const auto short_one = standin::parse_request(own.substr(0, own.size() - 1), kHead, kLines, kBody);
        if (short_one.kind == standin::ParsedRequest::Complete) broken();
        standin::HttpResponse res;
        res.set_content(req.body, "text/plain");
        const std::string bytes = standin::serialize_response(res, whole.close);
        if (bytes.rfind("HTTP/1.1 200 OK\r\n", 0) != 0 ||
            bytes.find("Content-Length: " + std::to_string(req.body.size()) + "\r\n") == std::string::npos)
            broken();
        break;
    }
    case standin::ParsedRequest::Refused:
        if (whole.status < 400 || whole.status > 599 || whole.why.empty()) broken();
        break;
    case standin::ParsedRequest::NeedMore:
        // More to come only while the head is within its bound.
        if (in.find("\r\n\r\n") == std::string::npos && in.size() > kHead) broken();
        break;
    }
    // The same bytes arriving in parts: every prefix parses too.
    for (std::size_t cut = 1; cut < in.size(); cut += 1 + in.size() / 8)
        (void)standin::parse_request(in.substr(0, cut), kHead, kLines, kBody);
    return 0;
}
