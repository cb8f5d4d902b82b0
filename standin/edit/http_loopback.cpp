/*
 * Serves HTTP on the loopback address from one poll loop that owns the connections. A request read
 * in full passes the gate, then its route's handler runs either on the loop or on a thread of its
 * own. Such a thread never touches a connection: it leaves the finished bytes in a list under the
 * mutex and wakes the loop through an eventfd, and the loop writes them out. A connection goes
 * from reading to (perhaps) answering to writing and back, one request at a time. Call listen(),
 * set_gate() and route() before run(), since the loop reads what they set without a lock.
 */
#include "standin/edit/http_loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace standin {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

struct HttpLoopback::Impl {
    HttpLimits limits;
    int listener = -1;
    int wake = -1;      // an eventfd: stop() and answers made on their own threads
    std::atomic<bool> stopping{false};
    Gate gate;
    struct Route {
        Runs runs;
        Handler handler;
    };
    std::map<std::pair<std::string, std::string>, Route> routes;

    struct Connection {
        int fd = -1;
        enum State { Reading, Answering, Writing } state = Reading;
        std::string in;
        std::string out;
        std::size_t written = 0;
        bool close_after = false;
        Clock::time_point since;    // of the idle time, the request under way or the write
    };
    std::map<std::uint64_t, Connection> connections;   // by id: oldest first
    // Ids are not reused, unlike descriptors, so an answer that comes late cannot reach a newer
    // connection that got the same fd.
    std::uint64_t next_id = 1;

    // Answers made on threads of their own.
    std::mutex mutex;
    // This map and the list below are shared with the answering threads: hold the mutex to touch
    // them. An entry stays until its thread's answer is collected, so its size is what
    // limits.answering is compared with.
    std::map<std::uint64_t, std::thread> answering;
    std::vector<std::pair<std::uint64_t, std::string>> answered;   // the id and the bytes to write

    // An eventfd takes 8-byte writes and adds them up, so several signals before the loop wakes
    // are cleared by one read.
    void signal() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
    }

    // Ends the life of the iterator and of any Connection reference taken from it; callers must
    // not use either afterwards.
    void close_connection(std::map<std::uint64_t, Connection>::iterator it) {
        ::close(it->second.fd);
        connections.erase(it);
    }

    // Only queues the bytes; write_to sends them once poll finds the socket writable. A close
    // asked for earlier is kept, even when this call does not ask for one.
    void write_answer(Connection &c, std::string bytes, bool close) {
        c.out = std::move(bytes);
        c.written = 0;
        c.close_after = c.close_after || close;
        c.state = Connection::Writing;
        c.since = Clock::now();
    }

    void refuse(Connection &c, int status, const std::string &why) {
        HttpResponse res;
        res.status = status;
        res.set_content(why + "\n", "text/plain; charset=utf-8");
        // Where the next request would begin is unknown after a refused one, so the rest of the
        // input is dropped and the connection closes after the answer.
        c.in.clear();
        write_answer(c, serialize_response(res, true), true);
    }

    // A new connection; with the most open, the one idle or reading
    // longest makes room (one being answered is left alone).
    void accept_one() {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors, the waiting connection stays in the queue; closing a reading one
            // frees a descriptor for the next try.
            if (errno == EMFILE || errno == ENFILE) make_room();
            return;
        }
        if (connections.size() >= limits.connections && !make_room()) {
            ::close(fd);
            return;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Connection c;
        c.fd = fd;
        c.since = Clock::now();
        connections.emplace(next_id++, std::move(c));
    }

    bool make_room() {
        // Ids grow with each accept, so the first reading connection found is the one accepted
        // earliest.
        for (auto it = connections.begin(); it != connections.end(); ++it)
            if (it->second.state == Connection::Reading) {
                close_connection(it);
                return true;
            }
        return false;
    }

    // Reads what the connection has; a request read in full goes to the
    // gate and its route.
    bool read_from(std::uint64_t id, Connection &c) {
        char buf[16384];
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n == 0) return false;
        // Nothing to read yet, or a signal, is no failure: the connection stays and poll reports
        // it again.
        if (n < 0) return errno == EAGAIN || errno == EINTR;
        // The time is set at the first bytes and not at later ones, so a request sent in small
        // pieces must still be complete within request_time.
        if (c.in.empty()) c.since = Clock::now();   // a request begins: its time runs
        c.in.append(buf, static_cast<std::size_t>(n));
        take_request(id, c);
        return true;
    }

    void take_request(std::uint64_t id, Connection &c) {
        // The buffer is parsed from its start at each call; with NeedMore it is left whole until
        // more bytes come.
        ParsedRequest p = parse_request(c.in, limits.head_bytes, limits.header_lines, limits.body_bytes);
        if (p.kind == ParsedRequest::NeedMore) return;
        if (p.kind == ParsedRequest::Refused) {
            refuse(c, p.status, p.why);
            return;
        }
        // Bytes behind this request stay in the buffer; write_to takes them up once this answer is
        // out, which keeps answers in the order of their requests.
        c.in.erase(0, p.used);
        c.close_after = p.close;
        HttpResponse res;
        // A gate that returns true has made the answer itself, and no route is looked up.
        // Otherwise what it put into res goes on to the handler.
        if (gate && gate(p.request, res)) {
            write_answer(c, serialize_response(res, c.close_after), c.close_after);
            return;
        }
        const auto route = routes.find({p.request.method, p.request.path});
        if (route == routes.end()) {
            res.status = 404;
            res.set_content("nothing is served at " + p.request.path + "\n", "text/plain; charset=utf-8");
            write_answer(c, serialize_response(res, c.close_after), c.close_after);
            return;
        }
        // An inline handler runs on the loop's thread, so every other connection waits until it
        // returns.
        if (route->second.runs == Runs::Inline) {
            answer(route->second.handler, p.request, res);
            write_answer(c, serialize_response(res, c.close_after), c.close_after);
            return;
        }
        // Held until the thread is in the map: a quick handler cannot add its answer before then,
        // so collect_answers finds the thread that belongs to it.
        std::lock_guard lock(mutex);
        if (answering.size() >= limits.answering) {
            res.status = 503;
            res.set_content("the editor is answering too many requests; try again\n", "text/plain; charset=utf-8");
            write_answer(c, serialize_response(res, true), true);
            return;
        }
        c.state = Connection::Answering;
        const bool close = c.close_after;
        // The thread gets its own handler copy, request and response, and the id in place of the
        // Connection, which belongs to the loop.
        answering.emplace(id, std::thread([this, id, close, handler = route->second.handler,
                                           request = std::move(p.request), res = std::move(res)]() mutable {
            answer(handler, request, res);
            std::string bytes;
            try {
                bytes = serialize_response(res, close);
            } catch (const std::bad_alloc &) {
                // No bytes at all tell collect_answers to close the connection without an answer.
                bytes.clear();
            }
            {
                std::lock_guard lock(mutex);
                answered.emplace_back(id, std::move(bytes));
            }
            signal();
        }));
    }

    static void answer(const Handler &handler, const HttpRequest &req, HttpResponse &res) {
        try {
            handler(req, res);
        } catch (const std::exception &e) {
            // Starts afresh, so that nothing of a half-made answer goes out with the 500.
            res = HttpResponse{};
            res.status = 500;
            try {
                res.set_content(std::string("the editor could not answer: ") + e.what() + "\n",
                                "text/plain; charset=utf-8");
            } catch (...) {
            }
        }
    }

    // Answers made on their own threads go out; their threads are joined.
    void collect_answers() {
        std::vector<std::pair<std::uint64_t, std::string>> done;
        std::vector<std::thread> finished;
        {
            std::lock_guard lock(mutex);
            done.swap(answered);
            for (auto &[id, bytes] : done) {
                auto t = answering.find(id);
                if (t != answering.end()) {
                    finished.push_back(std::move(t->second));
                    answering.erase(t);
                }
            }
        }
        // Joined with the mutex free, so other threads can hand in their answers meanwhile. These
        // have already added theirs and have little more than the signal left to do.
        for (auto &t : finished) t.join();
        for (auto &[id, bytes] : done) {
            auto it = connections.find(id);
            if (it == connections.end()) continue;
            if (bytes.empty()) {
                close_connection(it);
                continue;
            }
            write_answer(it->second, std::move(bytes), it->second.close_after);
        }
    }

    // Writes what the reader takes; false when the connection is done.
    bool write_to(std::uint64_t id, Connection &c) {
        while (c.written < c.out.size()) {
            const ssize_t n = ::send(c.fd, c.out.data() + c.written, c.out.size() - c.written, MSG_NOSIGNAL);
            // A full socket buffer keeps the connection; written marks where the next call goes
            // on.
            if (n < 0) return errno == EAGAIN || errno == EINTR;
            c.written += static_cast<std::size_t>(n);
        }
        if (c.close_after) return false;
        c.out.clear();
        c.out.shrink_to_fit();
        c.state = Connection::Reading;
        c.since = Clock::now();
        // A request sent behind the last one is taken now.
        if (!c.in.empty()) take_request(id, c);
        return true;
    }

    // Idle time counts while no byte of a request is there, request time from its first bytes.
    // Write time covers the whole answer, since sending a part does not restart it. A handler may
    // take as long as it needs.
    bool timed_out(const Connection &c, Clock::time_point now) const {
        switch (c.state) {
        case Connection::Reading: return now - c.since > (c.in.empty() ? limits.idle_time : limits.request_time);
        case Connection::Writing: return now - c.since > limits.write_time;
        case Connection::Answering: return false;
        }
        return false;
    }

    void loop() {
        std::vector<pollfd> fds;
        std::vector<std::uint64_t> ids;
        while (!stopping) {
            fds.clear();
            ids.clear();
            fds.push_back({wake, POLLIN, 0});
            fds.push_back({listener, POLLIN, 0});
            for (const auto &[id, c] : connections) {
                // Not polled while its handler runs: input waiting there is not read, so poll
                // would return at once again and again.
                if (c.state == Connection::Answering) continue;
                fds.push_back({c.fd, static_cast<short>(c.state == Connection::Writing ? POLLOUT : POLLIN), 0});
                ids.push_back(id);
            }
            // The 100 ms bound lets the time limits be checked even when nothing happens on any
            // socket.
            if (::poll(fds.data(), fds.size(), 100) < 0 && errno != EINTR) break;
            if (fds[0].revents & POLLIN) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t n = ::read(wake, &count, sizeof count);
            }
            collect_answers();
            for (std::size_t i = 0; i < ids.size(); ++i) {
                // The first two entries are the eventfd and the listener, so ids[i] belongs to
                // fds[i + 2].
                if (fds[i + 2].revents == 0) continue;
                auto it = connections.find(ids[i]);
                if (it == connections.end()) continue;
                Connection &c = it->second;
                bool keep = true;
                try {
                    // A hang-up alone is not treated as an error here: recv still gets the bytes
                    // sent before it, then returns 0, which closes the connection.
                    if (c.state == Connection::Reading)
                        keep = !(fds[i + 2].revents & (POLLERR | POLLNVAL)) && read_from(it->first, c);
                    else if (c.state == Connection::Writing)
                        keep = !(fds[i + 2].revents & (POLLERR | POLLNVAL)) && write_to(it->first, c);
                } catch (const std::bad_alloc &) {
                    // No memory for this connection's request: it goes,
                    // the editor stays.
                    keep = false;
                }
                if (!keep && c.state != Connection::Answering) close_connection(it);
            }
            if (fds[1].revents & POLLIN) {
                try {
                    // At most 16 a turn, so that a burst of new connections does not hold up the
                    // open ones. An unchanged count ends it early: nobody was waiting, or the
                    // newcomer took the place of another.
                    for (int k = 0; k < 16 && !stopping; ++k) {
                        const std::size_t before = connections.size();
                        accept_one();
                        if (connections.size() == before) break;
                    }
                } catch (const std::bad_alloc &) {
                }
            }
            const auto now = Clock::now();
            for (auto it = connections.begin(); it != connections.end();)
                if (timed_out(it->second, now)) {
                    // Stepped on before the erase, which invalidates the iterator to the closed
                    // connection.
                    auto gone = it++;
                    close_connection(gone);
                } else {
                    ++it;
                }
        }
        // The end: every route's thread returns, the answers made go out
        // (for a second at most: the page sees how its last action ended),
        // then every connection goes.
        std::vector<std::thread> left;
        {
            std::lock_guard lock(mutex);
            // Moved out and joined without the mutex, because each thread needs it to hand in its
            // answer; joining under it would deadlock. The loop therefore ends only after the
            // running handlers return.
            for (auto &[id, t] : answering) left.push_back(std::move(t));
        }
        for (auto &t : left) t.join();
        {
            std::lock_guard lock(mutex);
            // The entries left are empty threads, and joining one throws; they must be gone before
            // collect_answers looks for them.
            answering.clear();
        }
        try {
            collect_answers();
        } catch (const std::bad_alloc &) {
        }
        const auto give_up = Clock::now() + std::chrono::seconds(1);
        while (Clock::now() < give_up) {
            fds.clear();
            ids.clear();
            for (const auto &[id, c] : connections)
                if (c.state == Connection::Writing) {
                    fds.push_back({c.fd, POLLOUT, 0});
                    ids.push_back(id);
                }
            if (fds.empty() || ::poll(fds.data(), fds.size(), 100) < 0) break;
            for (std::size_t i = 0; i < ids.size(); ++i) {
                if (fds[i].revents == 0) continue;
                auto it = connections.find(ids[i]);
                Connection &c = it->second;
                // Makes write_to return false once the answer is out, so the connection closes
                // here instead of going back to reading.
                c.close_after = true;   // nothing more is read
                if (!(fds[i].revents & (POLLERR | POLLNVAL)) && write_to(it->first, c)) continue;
                close_connection(it);
            }
        }
        for (auto &[id, c] : connections) ::close(c.fd);
        connections.clear();
    }
};

HttpLoopback::HttpLoopback(HttpLimits limits) : impl_(std::make_unique<Impl>()) {
    impl_->limits = limits;
    impl_->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

// run() must have returned before this, since the loop uses the descriptors closed here and the
// Impl that goes with them.
HttpLoopback::~HttpLoopback() {
    stop();
    if (impl_->listener >= 0) ::close(impl_->listener);
    if (impl_->wake >= 0) ::close(impl_->wake);
}

// Returns the port in use, or -1 with errno set. For port 0 the system picks a free one, which
// getsockname reads back.
int HttpLoopback::listen(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        // close() may change errno, so the cause of the failure is kept across it.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    impl_->listener = fd;
    return ntohs(address.sin_port);
}

void HttpLoopback::set_gate(Gate gate) { impl_->gate = std::move(gate); }

void HttpLoopback::route(const std::string &method, const std::string &path, Runs runs, Handler handler) {
    impl_->routes[{method, path}] = {runs, std::move(handler)};
}

void HttpLoopback::run() {
    if (impl_->listener < 0 || impl_->wake < 0) return;
    impl_->loop();
}

// The flag is set before the signal, so the loop woken by it sees the flag; run() then still
// finishes the answers under way.
void HttpLoopback::stop() {
    impl_->stopping = true;
    if (impl_->wake >= 0) impl_->signal();
}

}  // namespace standin
