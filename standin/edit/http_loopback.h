// The web editor's HTTP/1.1 server on 127.0.0.1: one thread reads and writes
// every connection under bounds (the size and lines of a request's head, its
// body, the time a request and an idle connection may take, the connections
// open), and each request is answered by its route, on a thread of its own
// where the route may wait.
#ifndef STANDIN_HTTP_LOOPBACK_H
#define STANDIN_HTTP_LOOPBACK_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "standin/edit/http_message.h"

namespace standin {

struct HttpLimits {
    std::size_t head_bytes = 16 * 1024;     // the request line and the headers
    std::size_t header_lines = 100;
    std::size_t body_bytes = 64 * 1024;
    // From a request's first byte to its last; then the connection is closed.
    std::chrono::milliseconds request_time{10000};
    // A connection with no request under way is closed after this.
    std::chrono::milliseconds idle_time{5000};
    // An answer not taken by the reader within this closes the connection.
    std::chrono::milliseconds write_time{10000};
    // Open at once; a new one beyond closes the one idle or reading longest.
    std::size_t connections = 512;
    // Answers being made on their own threads at once; beyond, 503.
    std::size_t answering = 32;
};

class HttpLoopback {
public:
    using Handler = std::function<void(const HttpRequest &, HttpResponse &)>;
    // Sees every request before its route; true: it answered it.
    using Gate = std::function<bool(const HttpRequest &, HttpResponse &)>;
    enum class Runs {
        Inline,     // answers at once: on the connections' thread
        OwnThread,  // may wait (a long poll, an action played, a preview)
    };

    explicit HttpLoopback(HttpLimits limits = {});
    ~HttpLoopback();
    HttpLoopback(const HttpLoopback &) = delete;
    HttpLoopback &operator=(const HttpLoopback &) = delete;

    // Listens on 127.0.0.1:port (0: a free port the system picks). Returns
    // the port, or -1 with errno set.
    int listen(int port);
    void set_gate(Gate gate);
    void route(const std::string &method, const std::string &path, Runs runs, Handler handler);

    // Serves until stop(); returns once every connection is closed and
    // every route's thread has returned.
    void run();
    // From any thread, also before run().
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace standin

#endif
