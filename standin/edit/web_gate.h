// Who may come into the web editor: the printed token, traded once for the
// one browser session's secret, and the names the server answers to.
#ifndef STANDIN_WEB_GATE_H
#define STANDIN_WEB_GATE_H

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace standin {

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

    std::string token() const;
    // A new token and secret in place of the old ones: the session is
    // closed (the page that had it is shut out) until the new token is
    // traded. For a user whose browser went without closing the session.
    void renew();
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

}  // namespace standin

#endif
