// The web editor's HTTP server: serves the page and the API through which a
// browser plays the user's part (web_driver.h), on the loopback interface only.
//
// Access. The server makes a random token and prints one URL carrying it.
// The page itself (its HTML, script and style, the same for everyone) is
// served to any request of the right Host; the page's script then trades
// the token for the session secret (POST /api/session), once: the first
// trade opens the one browser session, a later one (a second browser) gets
// 409 and says why. Every request of the API must bring the secret in an
// X-Hud-Session header (the leaving beacon, which cannot set headers, in its
// body). The secret is never a cookie: browsers send cookies of 127.0.0.1 to
// every port of it, so another local server's page would receive them; a
// header the page's own script sets is seen by no other origin. The page
// keeps the secret in its tab's session storage, so that a reload carries
// on. A request of the API without the secret gets 403. A Host header other
// than 127.0.0.1:PORT or localhost:PORT gets 403 (a page of another site
// that re-points its name at 127.0.0.1 cannot reach the editor), and so
// does a POST whose Origin is not the editor's own. Secrets are compared in
// constant time.
//
// The browser's liveness. The page keeps a long poll open; when no request
// has been seen for `gone_after` while none is open, or the page said it was
// leaving (a beacon on pagehide) and no request of another page followed
// within a short grace (a reload comes back within it), the session is over:
// the driver is abandoned and every open panel cancelled. A page names
// itself in its requests (an X-Hud-Page header, a random id made when it
// loads) and in its beacon, so that a request the leaving page sent just
// before the beacon does not pass for a reload. Only requests that bring the
// secret count.
#ifndef STANDIN_WEB_SERVER_H
#define STANDIN_WEB_SERVER_H

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "standin/edit/http_loopback.h"
#include "standin/edit/preview_process.h"
#include "standin/edit/web_driver.h"

namespace standin {

class WebError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Equal texts, compared in time that depends only on their lengths.
bool same_secret(std::string_view a, std::string_view b);

// `bytes` random bytes as lower-case hex, from /dev/urandom (or
// std::random_device where it cannot be read).
std::string random_hex(std::size_t bytes);

// Who may come in: the token, the one session and the names of the server.
class WebGate {
public:
    // A gate with a fresh random token and session secret.
    explicit WebGate(int port);
    // A gate with given secrets (tests).
    WebGate(int port, std::string token, std::string session);

    const std::string &token() const { return token_; }
    // The header every request of the API brings the secret in.
    static constexpr const char *kSecretHeader = "X-Hud-Session";

    // 127.0.0.1:PORT or localhost:PORT (any letter case for the name).
    bool host_allowed(std::string_view host) const;
    // http://127.0.0.1:PORT or http://localhost:PORT.
    bool origin_allowed(std::string_view origin) const;

    // What a request asks for.
    enum class Asks {
        Page,       // the page, its script or style; `token`: the address's token, if any
        Session,    // the secret in trade for the token (`token`)
        Api,        // anything else: reads or changes the edit; `secret`: what it brought
    };
    struct Request {
        Asks asks = Asks::Api;
        std::string_view host;                  // the Host header (empty: none, or several)
        std::string_view origin;                // the Origin header (empty: none)
        bool post = false;                      // it changes something
        std::optional<std::string_view> token;
        std::string_view secret;
    };
    struct Decision {
        enum Kind { Allow, Open, Forbidden, Refused };
        Kind kind = Forbidden;
        std::string reason;
        std::string secret;   // Open: the session's secret, for the page's script
    };
    // Open means: the token opened the session just now, and the answer
    // gives the page its secret. Refused: the session is open already.
    Decision decide(const Request &request);

    bool session_open() const;

private:
    int port_;
    std::string token_;
    std::string session_;
    mutable std::mutex mutex_;
    bool open_ = false;
};

struct WebOptions {
    int port = 0;                   // 0: a free port chosen by the system
    std::string scene_name;         // shown on the page
    std::string file_folder;        // where relative file names go, shown on the page
    int first_frame = 0, last_frame = 0, frame = 0;
    double fps = 30;
    int width = 640, height = 480;  // of the preview
    // The live preview (preview_process.h): the request carries the frame,
    // the outline and the edit so far. Called on the server's threads.
    std::function<PreviewProcess::Result(PreviewRequest)> preview;
    // The preview's outline: shown at first or not, and its width and colour
    // when the page turns it on (the page chooses the width).
    bool outline_on = false;
    Outline outline;
    std::chrono::milliseconds gone_after{60000};
    std::chrono::milliseconds leave_grace{2500};
    std::chrono::milliseconds poll{2000};   // longest hold of a long poll
    // What one connection may take of the server (http_loopback.h).
    HttpLimits limits;
};

// The answer to an action the browser posts (POST /api/action): its HTTP
// status and JSON text. Any body is answered: one that is not an action for
// an open panel with "invalid" (422) and the reason, an action for a panel no
// longer on top with "stale" (409). An accepted action is answered once the
// module has played it (up to 20 seconds).
struct WebAnswer {
    int status = 200;
    std::string json;
};
WebAnswer answer_action(WebDriver &driver, const WebOptions &options, const std::string &body);

class WebServer {
public:
    // Binds 127.0.0.1 on the port. Throws WebError when it cannot.
    WebServer(WebDriver &driver, WebOptions options);
    ~WebServer();
    WebServer(const WebServer &) = delete;
    WebServer &operator=(const WebServer &) = delete;

    int port() const { return port_; }
    // The one URL to open, with the token.
    std::string url() const;
    WebGate &gate() { return *gate_; }

    // Starts serving on its own threads.
    void start();
    // Lets open requests see the driver's final state (up to a second), then
    // stops serving and joins the threads.
    void stop();

private:
    struct Impl;
    void listen_on_loopback();
    void admit_through_the_gate();
    void serve_the_page();
    void serve_the_panels();
    void serve_the_preview();
    void serve_the_leaving_beacon();
    void watch();

    WebDriver &driver_;
    WebOptions options_;
    int port_ = 0;
    std::unique_ptr<WebGate> gate_;
    std::unique_ptr<Impl> impl_;
    std::thread listener_;
    std::thread watchdog_;
    std::atomic<bool> stopping_{false};
};

}  // namespace standin

#endif
