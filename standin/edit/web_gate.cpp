/*
 * Decides which HTTP requests are let through to the editor. decide checks the Host first, then
 * the Origin of a request that changes something, then the token or secret that its kind calls
 * for. Trading the token opens the session and hands out the secret that API requests must bring,
 * until renew replaces both and closes the session. One mutex guards token, secret and open flag,
 * which change together.
 */
#include "standin/edit/web_gate.h"

#include <cctype>
#include <cstdio>
#include <random>

namespace standin {

bool same_secret(std::string_view a, std::string_view b) {
    // The lengths are no secret (every token has the same length); the
    // contents are compared without an early exit.
    if (a.size() != b.size()) return false;
    // Gathers every differing bit: "ab" against "ac" gives 0, then 0x62 ^ 0x63 = 1, so the result
    // is not 0.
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
    // An unopened file leaves got at 0. After a short read too, the whole buffer is filled again,
    // not just the missing part.
    if (got != bytes) {
        std::random_device rd;
        for (auto &c : raw) c = static_cast<char>(rd() & 0xff);
    }
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes * 2);
    // The unsigned type keeps the shift from giving a negative index for bytes above 127. Byte
    // 0xa5 becomes "a5".
    for (unsigned char c : raw) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return hex;
}

// 32 bytes make 64 hex digits; the two are drawn separately, so knowing the token does not tell
// the secret.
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
    // The size test also refuses an empty name and keeps the subtraction from wrapping. For port
    // 8080, "localhost:8080" leaves "localhost", while "localhost" and ":8080" fail.
    if (host.size() <= port.size() || host.substr(host.size() - port.size()) != port) return false;
    const std::string_view name = host.substr(0, host.size() - port.size());
    return name == "127.0.0.1" || iequals(name, "localhost");
}

bool WebGate::origin_allowed(std::string_view origin) const {
    constexpr std::string_view scheme = "http://";
    if (origin.substr(0, scheme.size()) != scheme) return false;
    // The rest must be exactly a host and port, so even a trailing slash is refused.
    return host_allowed(origin.substr(scheme.size()));
}

std::string WebGate::token() const {
    std::lock_guard lock(mutex_);
    return token_;
}

void WebGate::renew() {
    std::string token = random_hex(32), session = random_hex(32);
    // The new values are drawn before locking; all three fields then change under one lock, so
    // decide cannot see a mix of old and new.
    std::lock_guard lock(mutex_);
    token_ = std::move(token);
    session_ = std::move(session);
    open_ = false;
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
    // Held from the test of open_ to its setting: of two trades arriving together, one gets Open
    // and the other Refused.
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
        // The token is checked before open_, so a caller without it does not learn that a session
        // is open.
        if (!r.post || !r.token || !same_secret(*r.token, token_)) return {Decision::Forbidden, open_the_address, {}};
        if (open_) return {Decision::Refused, already_open, {}};
        open_ = true;
        return {Decision::Open, {}, session_};
    case Asks::Api:
        // The secret counts only while the session is open, so it is refused before the trade.
        if (open_ && same_secret(r.secret, session_)) return {Decision::Allow, {}, {}};
        return {Decision::Forbidden, open_the_address, {}};
    }
    return {Decision::Forbidden, open_the_address, {}};
}

}  // namespace standin
