#include "standin/edit/web_server.h"


#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>

#include "standin/edit/placement.h"
#include "standin/edit/web_page.h"

namespace standin {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

bool same_secret(std::string_view a, std::string_view b) {
    // The lengths are no secret (every token has the same length); the
    // contents are compared without an early exit.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
    return diff == 0;
}

std::string random_hex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    std::size_t got = 0;
    if (std::FILE *f = std::fopen("/dev/urandom", "rb")) {
        got = std::fread(raw.data(), 1, bytes, f);
        std::fclose(f);
    }
    if (got != bytes) {
        std::random_device rd;
        for (auto &c : raw) c = static_cast<char>(rd() & 0xff);
    }
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes * 2);
    for (unsigned char c : raw) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return hex;
}

// ---------------------------------------------------------------- the gate

WebGate::WebGate(int port) : WebGate(port, random_hex(32), random_hex(32)) {}

WebGate::WebGate(int port, std::string token, std::string session)
    : port_(port), token_(std::move(token)), session_(std::move(session)) {}

namespace {

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

bool WebGate::host_allowed(std::string_view host) const {
    const std::string port = ":" + std::to_string(port_);
    if (host.size() <= port.size() || host.substr(host.size() - port.size()) != port) return false;
    const std::string_view name = host.substr(0, host.size() - port.size());
    return name == "127.0.0.1" || iequals(name, "localhost");
}

bool WebGate::origin_allowed(std::string_view origin) const {
    constexpr std::string_view scheme = "http://";
    if (origin.substr(0, scheme.size()) != scheme) return false;
    return host_allowed(origin.substr(scheme.size()));
}

bool WebGate::session_open() const {
    std::lock_guard lock(mutex_);
    return open_;
}

WebGate::Decision WebGate::decide(const Request &r) {
    if (!host_allowed(r.host))
        return {Decision::Forbidden,
                "this editor answers only at 127.0.0.1:" + std::to_string(port_) + " or localhost:" +
                    std::to_string(port_),
                {}};
    if (r.post && !r.origin.empty() && !origin_allowed(r.origin))
        return {Decision::Forbidden, "the request came from another site", {}};
    const std::string open_the_address = "open the address that hud edit printed: it carries the access token";
    const std::string already_open =
        "this HUD editor is already open in another browser window; only one browser session edits at a time. "
        "Use that window, or close it (the edit is then cancelled) and run hud edit again";
    std::lock_guard lock(mutex_);
    switch (r.asks) {
    case Asks::Page:
        // The page is the same for everyone and holds nothing of the edit;
        // a token that is not this editor's is told so at once.
        if (!r.token) return {Decision::Allow, {}, {}};
        if (!same_secret(*r.token, token_)) return {Decision::Forbidden, open_the_address, {}};
        if (open_) return {Decision::Refused, already_open, {}};
        return {Decision::Allow, {}, {}};
    case Asks::Session:
        if (!r.post || !r.token || !same_secret(*r.token, token_)) return {Decision::Forbidden, open_the_address, {}};
        if (open_) return {Decision::Refused, already_open, {}};
        open_ = true;
        return {Decision::Open, {}, session_};
    case Asks::Api:
        if (open_ && same_secret(r.secret, session_)) return {Decision::Allow, {}, {}};
        return {Decision::Forbidden, open_the_address, {}};
    }
    return {Decision::Forbidden, open_the_address, {}};
}

// ---------------------------------------------------------------- the server

namespace {

const char *kind_text(ControlKind kind) {
    switch (kind) {
    case ControlKind::FileButton: return "file";
    case ControlKind::Num: return "num";
    case ControlKind::Float: return "float";
    case ControlKind::MiniRGB: return "rgb";
    case ControlKind::Bool: return "bool";
    case ControlKind::Choice: return "choice";
    case ControlKind::Popup: return "popup";
    case ControlKind::ItemList: return "items";
    }
    return "?";
}

json value_json(const ControlInfo &c) {
    if (c.kind == ControlKind::ItemList) return static_cast<std::uint32_t>(std::get<int>(c.value));
    struct V {
        json operator()(int v) const { return v; }
        json operator()(const Rgb &v) const { return json::array({v[0], v[1], v[2]}); }
        json operator()(double v) const { return v; }
        json operator()(const std::string &v) const { return v; }
    };
    return std::visit(V{}, c.value);
}

json panel_json(const OpenPanel &p) {
    json controls = json::array();
    for (std::size_t i = 0; i < p.info.controls.size(); ++i) {
        const ControlInfo &c = p.info.controls[i];
        json items = json::array();
        for (const auto &item : c.items) items.push_back({{"id", item.id}, {"name", item.name}});
        controls.push_back({{"index", i},
                            {"kind", kind_text(c.kind)},
                            {"label", c.label},
                            {"occurrence", c.occurrence},
                            {"x", c.x},
                            {"y", c.y},
                            {"w", c.w},
                            {"h", c.h},
                            {"label_width", c.label_width},
                            {"value", value_json(c)},
                            {"entries", c.entries},
                            {"items", items},
                            {"has_event", c.has_event}});
    }
    return {{"serial", p.serial},   {"title", p.info.title}, {"width", p.info.width},
            {"height", p.info.height}, {"depth", p.info.depth}, {"controls", controls}};
}

// Integers of JSON that fit an int.
bool json_int(const json &j, int &out) {
    if (!j.is_number_integer()) return false;
    if (j.is_number_unsigned()) {
        const auto v = j.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return false;
        out = static_cast<int>(v);
        return true;
    }
    const auto v = j.get<std::int64_t>();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
    out = static_cast<int>(v);
    return true;
}

// The browser's action as a UserAction, for the panel it names; empty
// message on success.
std::string parse_action(const json &body, const WebSnapshot &snap, std::uint64_t &serial, UserAction &out) {
    if (!body.is_object()) return "the action is not a JSON object";
    if (!body.contains("serial") || !body["serial"].is_number_unsigned()) return "the action names no panel serial";
    serial = body["serial"].get<std::uint64_t>();
    if (!body.contains("kind") || !body["kind"].is_string()) return "the action has no kind";
    const std::string kind = body["kind"];
    if (kind == "ok") return out = UserAction::ok(), "";
    if (kind == "cancel") return out = UserAction::cancel(), "";
    if (kind != "set" && kind != "file") return "unknown action kind \"" + kind + "\"";

    int index = -1;
    if (!body.contains("control") || !json_int(body["control"], index)) return "the action names no control";
    const json value = body.value("value", json());
    if (kind == "file") {
        if (!value.is_string()) return "a file button takes a file name";
        out = UserAction::file(index, value.get<std::string>());
        return "";
    }
    const OpenPanel *panel = nullptr;
    for (const auto &p : snap.panels)
        if (p.serial == serial) panel = &p;
    // A panel that is gone or a control that does not exist: the driver
    // refuses it with the reason.
    if (!panel || index < 0 || index >= static_cast<int>(panel->info.controls.size())) {
        out = UserAction::set(index, 0);
        return "";
    }
    const ControlInfo &c = panel->info.controls[index];
    switch (c.kind) {
    case ControlKind::ItemList: {
        if (!value.is_number_integer()) return "an item list takes an item identifier";
        const auto id = value.is_number_unsigned() ? value.get<std::uint64_t>() : std::uint64_t(-1);
        if (id > std::numeric_limits<std::uint32_t>::max()) return "an item identifier is 0 to 4294967295";
        out = UserAction::set(index, static_cast<int>(static_cast<std::uint32_t>(id)));
        return "";
    }
    case ControlKind::Float:
        if (!value.is_number()) return "\"" + c.label + "\" takes a number";
        out = UserAction::set(index, value.get<double>());
        return "";
    case ControlKind::MiniRGB: {
        Rgb rgb{};
        if (!value.is_array() || value.size() != 3 || !json_int(value[0], rgb[0]) || !json_int(value[1], rgb[1]) ||
            !json_int(value[2], rgb[2]))
            return "\"" + c.label + "\" takes three integers: red, green and blue";
        out = UserAction::set(index, rgb);
        return "";
    }
    case ControlKind::FileButton: return "\"" + c.label + "\" is a file button: press it with a name";
    default: {
        int v = 0;
        if (!json_int(value, v)) return "\"" + c.label + "\" takes an integer";
        out = UserAction::set(index, v);
        return "";
    }
    }
}

// JSON text; bytes that are not UTF-8 (an item name, a file name) become
// U+FFFD instead of failing the answer.
std::string text_of(const json &j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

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

namespace {

json handles_json(const PanelInfo &panel) {
    json out = json::array();
    for (const Handle &h : handles_of(panel))
        out.push_back({{"name", h.name}, {"x", h.x_control}, {"y", h.y_control}, {"toggle", h.toggle}, {"on", h.on}});
    return out;
}

json state_json(const WebSnapshot &s, bool abandoned, const WebOptions &o) {
    json panels = json::array();
    for (const auto &p : s.panels) {
        json panel = panel_json(p);
        panel["handles"] = handles_json(p.info);
        panels.push_back(std::move(panel));
    }
    const std::size_t from = s.notes.size() > 5 ? s.notes.size() - 5 : 0;
    json state{{"version", s.version},
               {"busy", s.busy},
               {"finished", s.finished},
               {"outcome", s.outcome},
               {"abandoned", abandoned},
               {"preview_generation", s.preview_generation},
               {"notes", std::vector<std::string>(s.notes.begin() + from, s.notes.end())},
               {"note_count", s.note_count},
               {"panels", panels},
               {"scene", o.scene_name},
               {"file_folder", o.file_folder},
               {"frames", {{"first", o.first_frame}, {"last", o.last_frame}, {"frame", o.frame}, {"fps", o.fps}}},
               {"size", {o.width, o.height}},
               {"outline", {{"on", o.outline_on}, {"width", o.outline.width}}}};
    if (!s.panels.empty()) {
        const auto [w, h] = base_size(s.panels.front().info);
        state["base"] = {w, h};
    }
    return state;
}

}  // namespace

WebAnswer answer_action(WebDriver &driver, const WebOptions &options, const std::string &text) {
    json body = json::parse(text, nullptr, false);
    WebSnapshot before = driver.snapshot();
    std::uint64_t serial = 0;
    UserAction action;
    std::string problem = body.is_discarded() ? "the action is not JSON" : parse_action(body, before, serial, action);
    WebDriver::Verdict v;
    if (problem.empty()) {
        v = driver.submit(serial, action);
    } else {
        v.kind = WebDriver::Verdict::Invalid;
        v.message = problem;
    }
    static const char *names[] = {"accepted", "stale", "invalid", "finished"};
    static const int codes[] = {200, 409, 422, 410};
    WebSnapshot after = driver.snapshot();
    if (v.kind == WebDriver::Verdict::Accepted) {
        // Answer once the module has played the action and waits for the
        // next one (or the editor has finished).
        after = driver.wait_played(v.version, std::chrono::seconds(20));
    }
    return {codes[v.kind], text_of(json{{"verdict", names[v.kind]},
                                        {"message", v.message},
                                        {"state", state_json(after, driver.abandoned(), options)}})};
}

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
