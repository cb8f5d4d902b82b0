// The editor's HTTP server under a hostile local user: requests too long, too
// many header lines, bodies too large or in chunks, slow and idle
// connections by the hundred. Each is refused or closed, and a request of
// the real page is still answered while they go on.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "standin/edit/http_loopback.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A raw connection to 127.0.0.1:port; every wait is bounded.
class Raw {
public:
    explicit Raw(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
        // A send the server does not take fails after a while instead of
        // blocking the test.
        timeval t{5, 0};
        if (fd_ >= 0) ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
    }
    ~Raw() {
        if (fd_ >= 0) ::close(fd_);
    }
    Raw(Raw &&o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    bool ok() const { return fd_ >= 0; }

    // Sends the text; false once the server took no more (it closed).
    bool send(const std::string &text) {
        std::size_t at = 0;
        while (at < text.size()) {
            const ssize_t n = ::send(fd_, text.data() + at, text.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Everything the server sends until it closes, or until `limit`.
    std::string read_until_closed(std::chrono::milliseconds limit, bool *closed = nullptr) {
        std::string got;
        const auto until = Clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
            char buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                if (closed) *closed = true;
                return got;
            }
            got.append(buf, static_cast<std::size_t>(n));
        }
        if (closed) *closed = false;
        return got;
    }
    // The status of the one answer to a request sent, or -1 after `limit`.
    int status(std::chrono::milliseconds limit) {
        std::string got;
        const auto until = Clock::now() + limit;
        while (got.find("\r\n\r\n") == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            pollfd p{fd_, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return -1;
            char buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return -1;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(got.substr(9, 3)) : -1;
    }

private:
    int fd_ = -1;
};

class HttpLoopbackTest : public ::testing::Test {
protected:
    standin::HttpLimits limits;
    std::unique_ptr<standin::HttpLoopback> http;
    std::thread serving;
    int port = 0;

    void serve() {
        http = std::make_unique<standin::HttpLoopback>(limits);
        port = http->listen(0);
        ASSERT_GT(port, 0);
        http->route("GET", "/", standin::HttpLoopback::Runs::Inline,
                    [](const standin::HttpRequest &, standin::HttpResponse &res) { res.set_content("page", "text/plain"); });
        // An answer that waits, as a long poll does.
        http->route("GET", "/wait", standin::HttpLoopback::Runs::OwnThread,
                    [](const standin::HttpRequest &req, standin::HttpResponse &res) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(req.get_param_value("ms"))));
                        res.set_content("waited " + req.get_param_value("ms"), "text/plain");
                    });
        http->route("POST", "/echo", standin::HttpLoopback::Runs::OwnThread,
                    [](const standin::HttpRequest &req, standin::HttpResponse &res) {
                        res.set_content(req.body + "|" + req.get_header_value("X-Thing") + "|" +
                                            req.get_param_value("a b"),
                                        "text/plain");
                    });
        serving = std::thread([this] { http->run(); });
    }
    void TearDown() override {
        if (http) http->stop();
        if (serving.joinable()) serving.join();
    }
    // The real page's request, answered within a few seconds.
    void the_page_is_answered(const char *while_what) {
        Raw page(port);
        ASSERT_TRUE(page.ok()) << while_what;
        ASSERT_TRUE(page.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n")) << while_what;
        EXPECT_EQ(page.status(5s), 200) << while_what;
    }
};

TEST_F(HttpLoopbackTest, AnswersKeepsTheConnectionAndTakesRequestsSentBehindOthers) {
    serve();
    Raw c(port);
    ASSERT_TRUE(c.ok());
    // Two requests in one write, the second with a body and a query.
    ASSERT_TRUE(c.send("GET /wait?ms=1 HTTP/1.1\r\nHost: x\r\n\r\n"
                       "POST /echo?a+b=c%20d HTTP/1.1\r\nHost: x\r\nx-thing:  v \r\nContent-Length: 5\r\n\r\nhello"
                       "GET /nothing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    bool closed = false;
    const std::string got = c.read_until_closed(10s, &closed);
    EXPECT_TRUE(closed) << "Connection: close is kept";
    const auto first = got.find("waited 1"), second = got.find("hello|v|c d"), third = got.find("HTTP/1.1 404");
    EXPECT_NE(first, std::string::npos) << got;
    EXPECT_NE(second, std::string::npos) << got;
    EXPECT_NE(third, std::string::npos) << got;
    EXPECT_TRUE(first < second && second < third) << "answers in the order asked:\n" << got;
}

// `n` header lines of "a:".
std::string header_lines(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += "a:\r\n";
    return out;
}

// Requests that break a bound or the grammar: the answer, and the
// connection closed after it.
TEST_F(HttpLoopbackTest, RequestsPastTheBoundsAreRefusedAndClosed) {
    serve();
    struct Case {
        const char *what;
        std::string head;           // sent first
        std::string repeat;         // then sent over and over, up to `offered` bytes
        std::size_t offered;
        int status;
    } cases[] = {
        {"a request line of 1000 MB", "GET /", std::string(1 << 20, 'a'), std::size_t(1000) << 20, 431},
        {"100 M header lines", "GET / HTTP/1.1\r\n", header_lines(1 << 14), std::size_t(100'000'000) * 4, 431},
        {"a body of a terabyte", "POST /echo HTTP/1.1\r\nContent-Length: 1000000000000\r\n\r\n", "", 0, 413},
        {"a body in chunks", "POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "", 0, 501},
        {"two lengths", "POST /echo HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", "", 0, 400},
        {"a length that is no number", "POST /echo HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", "", 0, 400},
        {"no version", "GET /\r\n\r\n", "", 0, 400},
        {"a target that is no path", "GET http://x/ HTTP/1.1\r\n\r\n", "", 0, 400},
        {"a header with no colon", "GET / HTTP/1.1\r\nHost x\r\n\r\n", "", 0, 400},
        {"a folded header", "GET / HTTP/1.1\r\nHost: x\r\n y\r\n\r\n", "", 0, 400},
    };
    for (const Case &c : cases) {
        Raw raw(port);
        ASSERT_TRUE(raw.ok()) << c.what;
        bool taken = raw.send(c.head);
        std::size_t sent = c.head.size();
        while (taken && sent < c.offered) {
            taken = raw.send(c.repeat);
            sent += c.repeat.size();
        }
        if (c.offered > 0) {
            EXPECT_LT(sent, c.offered / 4) << c.what << ": the server read far more than its bound";
        }
        bool closed = false;
        const std::string got = raw.read_until_closed(10s, &closed);
        EXPECT_EQ(got.rfind("HTTP/1.1 " + std::to_string(c.status), 0), 0u) << c.what << ":\n" << got.substr(0, 200);
        EXPECT_TRUE(closed) << c.what;
    }
    the_page_is_answered("after them all");
}

// Slow requests (a byte at a time) and hundreds of idle connections: the
// page's request is answered meanwhile; each slow one is closed when its
// time is up, each idle one when its idle time is, and with more open than
// the server keeps, the one idle longest makes room.
TEST_F(HttpLoopbackTest, SlowAndIdleConnectionsHoldNothingBack) {
    limits.request_time = 1500ms;
    limits.idle_time = 1000ms;
    limits.connections = 230;
    serve();
    std::vector<Raw> slow;
    for (int i = 0; i < 20; ++i) {
        slow.emplace_back(port);
        ASSERT_TRUE(slow.back().ok());
        ASSERT_TRUE(slow.back().send("G"));
    }
    std::vector<Raw> idle;
    for (int i = 0; i < 200; ++i) {
        idle.emplace_back(port);
        ASSERT_TRUE(idle.back().ok());
    }
    the_page_is_answered("with 20 slow and 200 idle connections");
    // A byte every 300 ms: the requests never end, their time does.
    bool all_closed = false;
    const auto give_up = Clock::now() + 20s;
    while (!all_closed && Clock::now() < give_up) {
        all_closed = true;
        for (Raw &r : slow) all_closed = !r.send("E") && all_closed;
        std::this_thread::sleep_for(300ms);
        the_page_is_answered("while the slow requests drip");
    }
    EXPECT_TRUE(all_closed) << "a slow request outlived its time";
    // The idle ones are closed too (those that were not made room with).
    for (Raw &r : idle) {
        bool closed = false;
        r.read_until_closed(5s, &closed);
        EXPECT_TRUE(closed);
    }
    // More connections than the server keeps: the ones idle longest make
    // room for the page's.
    std::vector<Raw> flood;
    for (int i = 0; i < 300; ++i) flood.emplace_back(port);
    the_page_is_answered("with more connections than the server keeps");
    flood.clear();
    // An answer that waits does not hold others back either.
    Raw waiting(port);
    ASSERT_TRUE(waiting.send("GET /wait?ms=3000 HTTP/1.1\r\n\r\n"));
    the_page_is_answered("while an answer waits");
    EXPECT_EQ(waiting.status(10s), 200);
}

// A stop while an answer is being made: the answer still goes out (the
// page learns how its last action ended), then the server ends.
TEST_F(HttpLoopbackTest, AStopLetsTheAnswersBeingMadeGoOut) {
    serve();
    Raw c(port);
    ASSERT_TRUE(c.send("GET /wait?ms=300 HTTP/1.1\r\n\r\n"));
    std::this_thread::sleep_for(100ms);   // the answer is being made
    http->stop();
    EXPECT_EQ(c.status(10s), 200);
    serving.join();
}

}  // namespace
