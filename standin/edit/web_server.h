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
#include "standin/edit/web_driver.h"
#include "standin/edit/web_gate.h"
#include "standin/edit/web_options.h"

namespace standin {

class WebError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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
    // A new URL, with a new token (WebGate::renew): the page open before,
    // if any, is shut out; the edit goes on in the page that opens it.
    std::string renew_url();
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
