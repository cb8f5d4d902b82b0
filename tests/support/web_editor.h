// `hud edit SCENE --web --port 0` started as a user starts it, and a client
// that drives it over HTTP as its page does: the token traded for the
// session's secret, each action posted for the panel on top, the preview
// fetched.
#ifndef HUD_TESTS_SUPPORT_WEB_EDITOR_H
#define HUD_TESTS_SUPPORT_WEB_EDITOR_H

#include <sys/types.h>

#include <chrono>
#include <httplib.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace hudtest {

class WebEditor {
public:
    // Starts hud with `args` (after "edit"; "--web --port 0" are added) and
    // reads the address it prints. `env`: NAME=value additions.
    explicit WebEditor(const std::vector<std::string> &args, const std::vector<std::string> &env = {});
    // Kills the editor if it still runs.
    ~WebEditor();
    WebEditor(const WebEditor &) = delete;
    WebEditor &operator=(const WebEditor &) = delete;

    bool started() const { return port_ > 0; }
    pid_t pid() const { return pid_; }
    int port() const { return port_; }
    const std::string &token() const { return token_; }

    // Waits for the editor to end and returns its exit status (-1: it did
    // not exit, or was killed after `limit`).
    int finish(std::chrono::seconds limit);
    // Everything it wrote to its standard output and error; whole once
    // finish() returned.
    std::string output() const;

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string token_;
    mutable std::mutex mutex_;
    std::string said_;
    std::thread drain_;
};

// Trades the editor's token for its session's secret as the page's script
// does (POST /api/session); "" when refused.
std::string open_web_session(httplib::Client &client, const std::string &token);

class WebSession {
public:
    WebSession(int port, const std::string &token);

    // The session opened and the module's main panel is open.
    bool ok() const { return state_.is_object(); }
    const nlohmann::json &state() const { return state_; }
    const nlohmann::json &top() const { return state_["panels"].back(); }

    // The index of the control with this label on the panel on top (-1:
    // none), and of an entry of a choice or popup.
    int control(const std::string &label) const;
    int entry(const std::string &label, const std::string &text) const;

    // Plays one action on the panel on top; false when it was not accepted.
    bool act(nlohmann::json action);
    bool set(const std::string &label, const nlohmann::json &value);
    bool press_file(const std::string &label, const std::string &name);
    // True when the preview came as a PNG.
    bool preview();

private:
    httplib::Client client_;
    nlohmann::json state_;
};

}  // namespace hudtest

#endif
