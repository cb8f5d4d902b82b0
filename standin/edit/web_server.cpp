#include "standin/edit/web_server.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>

#include "standin/edit/web_api.h"
#include "standin/edit/web_page.h"

namespace standin {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

bool parse_int(const std::string &text, int &out) {
    const char *b = text.data(), *e = text.data() + text.size();
    auto r = std::from_chars(b, e, out);
    return !text.empty() && r.ec == std::errc() && r.ptr == e;
}

void security_headers(httplib::Response &res) {
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob:; "
                   "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
}

std::string message_page(const std::string &title, const std::string &text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '&': escaped += "&amp;"; break;
        default: escaped += c;
        }
    }
    return "<!doctype html><meta charset=utf-8><title>" + title + "</title><h1>" + title + "</h1><p>" +
           escaped + ".</p>\n";
}

}  // namespace

struct WebServer::Impl {
    HttpLoopback http;
    explicit Impl(const HttpLimits &limits) : http(limits) {}
    std::mutex mutex;
    int inflight = 0;
    Clock::time_point last_seen = Clock::now();
    std::optional<Clock::time_point> leaving;   // the page's beacon said it is leaving
    std::string leaving_page;                   // ... that page's id
    std::atomic<bool> ended{false};             // the listening loop has returned

    // Counts a request as open while it lives. A request of another page
    // than the one leaving (a reload: the document and its first requests)
    // cancels the leave; one of the leaving page itself, sent just before
    // its beacon and handled after it, does not.
    struct Seen {
        Impl &impl;
        Seen(Impl &i, const httplib::Request &req) : impl(i) {
            const std::string page = req.get_header_value("X-Hud-Page");
            std::lock_guard lock(impl.mutex);
            ++impl.inflight;
            impl.last_seen = Clock::now();
            if (impl.leaving && page != impl.leaving_page) impl.leaving.reset();
        }
        ~Seen() {
            std::lock_guard lock(impl.mutex);
            --impl.inflight;
            impl.last_seen = Clock::now();
        }
    };
};

// The server is its steps: the limits of a request, a port on the loopback,
// the gate every request passes, then the routes, grouped by what they serve.
WebServer::WebServer(WebDriver &driver, WebOptions options)
    : driver_(driver), options_(std::move(options)), impl_(std::make_unique<Impl>(options_.limits)) {
    listen_on_loopback();
    admit_through_the_gate();
    serve_the_page();
    serve_the_panels();
    serve_the_preview();
    serve_the_leaving_beacon();
}

void WebServer::listen_on_loopback() {
    if (options_.port < 0 || options_.port > 65535)
        throw WebError("port " + std::to_string(options_.port) + " is not a TCP port (0 to 65535; 0 picks a free one)");
    port_ = impl_->http.listen(options_.port);
    if (port_ <= 0) {
        if (options_.port == 0) throw WebError("cannot listen on 127.0.0.1: " + std::string(std::strerror(errno)));
        throw WebError("cannot listen on 127.0.0.1:" + std::to_string(options_.port) + ": " + std::strerror(errno) +
                       "; choose another port with --port, or --port 0");
    }
    gate_ = std::make_unique<WebGate>(port_);
}

namespace {

bool is_page(const httplib::Request &req) {
    return req.method == "GET" &&
           (req.path == "/" || req.path == "/app.js" || req.path == "/app.css" || req.path == "/favicon.ico");
}

// A header given once; empty when missing or given more than once.
std::string single_header(const httplib::Request &req, const char *name) {
    return req.get_header_value_count(name) == 1 ? req.get_header_value(name) : "";
}

}  // namespace

// Every request first: the security headers, then the gate's decision. The
// leaving beacon brings its secret in its body: its route asks the gate.
void WebServer::admit_through_the_gate() {
    impl_->http.set_gate([this](const httplib::Request &req, httplib::Response &res) {
        security_headers(res);
        const std::string host = single_header(req, "Host"), origin = req.get_header_value("Origin");
        const std::string token = req.path == "/api/session" ? single_header(req, "X-Hud-Token")
                                                              : req.get_param_value("token");
        const std::string secret = single_header(req, WebGate::kSecretHeader);
        WebGate::Request ask;
        ask.host = host;
        ask.origin = origin;
        ask.post = req.method == "POST";
        if (is_page(req)) {
            ask.asks = WebGate::Asks::Page;
            if (req.path == "/" && req.has_param("token")) ask.token = token;
        } else if (req.path == "/api/session") {
            ask.asks = WebGate::Asks::Session;
            if (!token.empty()) ask.token = token;
        } else if (req.path == "/api/bye" && ask.post) {
            // Host and Origin only here; the route checks the secret.
            if (gate_->host_allowed(host) && (origin.empty() || gate_->origin_allowed(origin)))
                return false;
        } else {
            ask.secret = secret;
        }
        const auto d = gate_->decide(ask);
        switch (d.kind) {
        case WebGate::Decision::Allow: return false;
        case WebGate::Decision::Open: {
            Impl::Seen seen(*impl_, req);
            res.set_content(text_of(json{{"session", d.secret}}), "application/json");
            return true;
        }
        case WebGate::Decision::Refused:
            res.status = 409;
            res.set_content(message_page("HUD editor already open", d.reason), "text/html; charset=utf-8");
            return true;
        case WebGate::Decision::Forbidden:
            break;
        }
        res.status = 403;
        res.set_content(message_page("Forbidden", d.reason), "text/html; charset=utf-8");
        return true;
    });
}

// The page, its script and its style, compiled in.
void WebServer::serve_the_page() {
    auto &http = impl_->http;
    // Served to anyone who names the editor by its Host: they hold nothing
    // of the edit, so they do not count as the page being alive either.
    using Runs = HttpLoopback::Runs;
    http.route("GET", "/", Runs::Inline, [](const httplib::Request &, httplib::Response &res) {
        res.set_content(web_page_html(), "text/html; charset=utf-8");
    });
    http.route("GET", "/app.js", Runs::Inline, [](const httplib::Request &, httplib::Response &res) {
        res.set_content(web_page_js(), "text/javascript; charset=utf-8");
    });
    http.route("GET", "/app.css", Runs::Inline, [](const httplib::Request &, httplib::Response &res) {
        res.set_content(web_page_css(), "text/css; charset=utf-8");
    });
    // Browsers ask for an icon; there is none.
    http.route("GET", "/favicon.ico", Runs::Inline, [](const httplib::Request &, httplib::Response &res) { res.status = 204; });
}

// The panels as they stand (a long poll) and the user's actions on them.
void WebServer::serve_the_panels() {
    auto &http = impl_->http;
    using Runs = HttpLoopback::Runs;
    http.route("GET", "/api/state", Runs::OwnThread, [this](const httplib::Request &req, httplib::Response &res) {
        Impl::Seen seen(*impl_, req);
        WebSnapshot s;
        std::uint64_t since = 0;
        const std::string text = req.get_param_value("since");
        auto r = std::from_chars(text.data(), text.data() + text.size(), since);
        if (!text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size() && !stopping_)
            s = driver_.wait_for_change(since, options_.poll);
        else
            s = driver_.snapshot();
        res.set_content(text_of(state_json(s, driver_.abandoned(), options_)), "application/json");
    });

    http.route("POST", "/api/action", Runs::OwnThread, [this](const httplib::Request &req, httplib::Response &res) {
        Impl::Seen seen(*impl_, req);
        const WebAnswer answer = answer_action(driver_, options_, req.body);
        res.status = answer.status;
        res.set_content(answer.json, "application/json");
    });
}

// The live preview of a frame as the edit stands, with or without the
// outline (outline=N: N pixels wide; 0: none).
void WebServer::serve_the_preview() {
    impl_->http.route("GET", "/api/preview", HttpLoopback::Runs::OwnThread, [this](const httplib::Request &req, httplib::Response &res) {
        Impl::Seen seen(*impl_, req);
        int frame = options_.frame, outline = 0;
        if ((req.has_param("frame") && !parse_int(req.get_param_value("frame"), frame)) ||
            (req.has_param("outline") && !parse_int(req.get_param_value("outline"), outline))) {
            res.status = 400;
            res.set_content("the frame and the outline's width are whole numbers", "text/plain; charset=utf-8");
            return;
        }
        if (!options_.preview) {
            res.status = 404;
            res.set_content("no preview", "text/plain; charset=utf-8");
            return;
        }
        frame = std::clamp(frame, options_.first_frame, options_.last_frame);
        PreviewRequest request;
        request.frame = frame;
        if (outline > 0) {
            request.outline = options_.outline;
            request.outline->width = std::min(outline, Outline::kMaxWidth);
        }
        WebDriver::EditSoFar edit = driver_.edit_so_far();
        request.base = std::move(edit.base);
        request.script = std::move(edit.script);
        const PreviewProcess::Result shown = options_.preview(std::move(request));
        res.set_header("X-Preview-Generation", std::to_string(edit.generation));
        switch (shown.kind) {
        case PreviewProcess::Result::Done:
            // The replay's settings stand for the edit so far: later
            // previews start from them.
            if (edit.at_rest && !shown.settings.empty()) driver_.rest(edit.actions, shown.settings);
            res.set_header("X-Frame-Number", std::to_string(frame));
            res.set_content(shown.png, "image/png");
            return;
        case PreviewProcess::Result::Dropped: res.status = 204; return;
        case PreviewProcess::Result::Failed:
            res.status = 500;
            res.set_content("the preview of frame " + std::to_string(frame) + " failed for this value: " + shown.why,
                            "text/plain; charset=utf-8");
            return;
        }
    });
}

// The page says it is leaving (pagehide), with the id it sends with its
// requests; its body is the session's secret (a beacon sets no headers).
void WebServer::serve_the_leaving_beacon() {
    impl_->http.route("POST", "/api/bye", HttpLoopback::Runs::Inline, [this](const httplib::Request &req, httplib::Response &res) {
        WebGate::Request ask;
        const std::string host = single_header(req, "Host");
        ask.host = host;
        ask.post = true;
        ask.secret = req.body;
        if (const auto d = gate_->decide(ask); d.kind != WebGate::Decision::Allow) {
            res.status = 403;
            res.set_content(message_page("Forbidden", d.reason), "text/html; charset=utf-8");
            return;
        }
        std::lock_guard lock(impl_->mutex);
        impl_->last_seen = Clock::now();
        impl_->leaving = impl_->last_seen;
        impl_->leaving_page = req.get_param_value("page");
        res.status = 204;
    });
}

WebServer::~WebServer() { stop(); }

std::string WebServer::url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + gate_->token();
}

std::string WebServer::renew_url() {
    gate_->renew();
    {
        std::lock_guard lock(impl_->mutex);
        impl_->leaving.reset();
        impl_->last_seen = Clock::now();
    }
    return url();
}

void WebServer::start() {
    if (listener_.joinable()) return;
    listener_ = std::thread([this] {
        impl_->http.run();
        impl_->ended = true;
    });
    watchdog_ = std::thread([this] { watch(); });
}

void WebServer::watch() {
    while (!stopping_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!gate_->session_open()) continue;
        std::string why;
        {
            std::lock_guard lock(impl_->mutex);
            const auto now = Clock::now();
            if (impl_->leaving && now - *impl_->leaving > options_.leave_grace)
                why = "the browser page was closed; every open panel was cancelled";
            else if (impl_->inflight == 0 && now - impl_->last_seen > options_.gone_after)
                why = "the browser page stopped answering; every open panel was cancelled";
        }
        if (!why.empty() && !driver_.abandoned() && !driver_.snapshot().finished) driver_.abandon(why);
    }
}

void WebServer::stop() {
    if (stopping_.exchange(true)) {
        if (listener_.joinable()) listener_.join();
        if (watchdog_.joinable()) watchdog_.join();
        return;
    }
    // Give the page's open requests a moment to carry the final state.
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    while (Clock::now() < deadline) {
        {
            std::lock_guard lock(impl_->mutex);
            if (impl_->inflight == 0) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    impl_->http.stop();
    if (listener_.joinable()) listener_.join();
    if (watchdog_.joinable()) watchdog_.join();
}

}  // namespace standin
