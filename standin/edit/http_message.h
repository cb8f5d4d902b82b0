// HTTP/1.1 messages as bytes: a request parsed from what has arrived so far,
// under bounds of its head and body; an answer written out.
#ifndef STANDIN_HTTP_MESSAGE_H
#define STANDIN_HTTP_MESSAGE_H

#include <httplib.h>

#include <cstddef>
#include <string>

namespace standin {

// A request, and an answer, as cpp-httplib's types (their accessors:
// get_header_value, get_param_value, set_content...); of a request only
// method, target, path, params, headers, version and body are filled.
using HttpRequest = httplib::Request;
using HttpResponse = httplib::Response;

// What the bytes read so far make of a request.
struct ParsedRequest {
    enum Kind { NeedMore, Complete, Refused } kind = NeedMore;
    int status = 0;             // Refused: the answer's status
    std::string why;            // ... and its text
    std::size_t used = 0;       // Complete: bytes of the request
    HttpRequest request;
    bool close = false;         // the client asked to close after it
};

// The request at the start of `in`. Refused (with 431, 413, 501 or 400)
// as soon as the bytes break a bound or the grammar: a head longer than
// `head_bytes` or of more than `header_lines` lines, a body longer than
// `body_bytes` or sent in chunks; so a request is never read further than
// its bounds.
ParsedRequest parse_request(const std::string &in, std::size_t head_bytes, std::size_t header_lines,
                            std::size_t body_bytes);

// The answer's bytes: status line, headers, Content-Length, Connection
// (close or keep-alive) and body. A status never set is 200.
std::string serialize_response(const HttpResponse &res, bool close);

}  // namespace standin

#endif
