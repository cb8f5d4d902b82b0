/*
 * Runs hud's web editor as a child process and talks to it over HTTP. WebEditor reads the child's
 * output through a pipe until the address line gives the port and token, then leaves the rest to a
 * drain thread, which shares said_ with output() under the mutex. WebSession trades that token for
 * a session secret, sends it with each later request and keeps the latest state the editor
 * returned. Its lookups and actions work on the last panel of that state, so ok() must hold before
 * they are used.
 */
#include "support/web_editor.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "support/run.h"

namespace hudtest {

using json = nlohmann::json;

WebEditor::WebEditor(const std::vector<std::string> &args, const std::vector<std::string> &env) {
    int out[2];
    // O_CLOEXEC keeps stray copies of the pipe out of started programs; a leftover write end would
    // keep the drain thread from seeing the end of the output.
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    StartOptions how;
    how.out = out[1];
    how.err = out[1];
    how.env = env;
    std::vector<std::string> argv{"edit"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"--web", "--port", "0"});
    pid_ = start_hud(argv, how);
    ::close(out[1]);
    if (pid_ <= 0) {
        ::close(out[0]);
        return;
    }
    // The address line: http://127.0.0.1:PORT/?token=TOKEN.
    std::smatch address;
    // The newline is part of the pattern so that a token split over two reads is not taken half
    // finished.
    const std::regex address_line(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+)\n)");
    char buf[512];
    for (ssize_t n; !std::regex_search(said_, address, address_line) && (n = ::read(out[0], buf, sizeof buf)) > 0;)
        said_.append(buf, static_cast<std::size_t>(n));
    // The match points into said_, so port and token are copied before the drain thread starts
    // appending to it. If the output ended without an address, port_ stays 0 and started() is
    // false.
    if (!address.empty()) {
        port_ = std::stoi(address[1]);
        token_ = address[2];
    }
    // Reading on keeps the editor from blocking on a full pipe. The thread ends once every write
    // end is closed.
    drain_ = std::thread([this, fd = out[0]] {
        char b[512];
        for (ssize_t n; (n = ::read(fd, b, sizeof b)) > 0;) {
            std::lock_guard lock(mutex_);
            said_.append(b, static_cast<std::size_t>(n));
        }
        ::close(fd);
    });
}

WebEditor::~WebEditor() {
    if (pid_ > 0) finish(std::chrono::seconds(0));
    if (drain_.joinable()) drain_.join();
}

// Polls every 20 ms and kills the editor at the limit; a limit of 0, as the destructor gives,
// still collects one that has already ended.
int WebEditor::finish(std::chrono::seconds limit) {
    if (pid_ <= 0) return -1;
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= until) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The process has been reaped and its id may be reused, so it must not be signalled again.
    pid_ = -1;
    if (drain_.joinable()) drain_.join();
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string WebEditor::output() const {
    std::lock_guard lock(mutex_);
    return said_;
}

std::string open_web_session(httplib::Client &client, const std::string &token) {
    const auto opened = client.Post("/api/session", {{"X-Hud-Token", token}}, "", "text/plain");
    if (!opened || opened->status != 200) return {};
    // Without exceptions a malformed body becomes a discarded value, which is not an object and so
    // gives "".
    const json answer = json::parse(opened->body, nullptr, false);
    return answer.is_object() && answer.contains("session") ? answer["session"].get<std::string>() : "";
}

WebSession::WebSession(int port, const std::string &token) : client_("127.0.0.1", port) {
    client_.set_connection_timeout(10);
    client_.set_read_timeout(60);
    const std::string secret = open_web_session(client_, token);
    if (secret.empty()) return;
    client_.set_default_headers({{"X-Hud-Session", secret}});
    // The page may come before the module has opened its main panel: wait
    // for a panel as the page's long poll does (60 s at most).
    std::string ask = "/api/state";
    // Each further request names the version last seen. On a failed request, or after 30 answers
    // without a panel, state_ stays null and ok() is false.
    for (int polls = 0; polls < 30; ++polls) {
        const auto state = client_.Get(ask);
        if (!state || state->status != 200) return;
        json now = json::parse(state->body, nullptr, false);
        if (!now.is_object()) return;
        if (!now["panels"].empty()) {
            state_ = std::move(now);
            return;
        }
        ask = "/api/state?since=" + std::to_string(now["version"].get<std::uint64_t>());
    }
}

int WebSession::control(const std::string &label) const {
    for (const auto &c : top()["controls"])
        if (c["label"] == label) return c["index"].get<int>();
    return -1;
}

int WebSession::entry(const std::string &label, const std::string &text) const {
    const int c = control(label);
    if (c < 0) return -1;
    // The control's "index" serves here as its position in the controls array.
    const auto &entries = top()["controls"][c]["entries"];
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i] == text) return static_cast<int>(i);
    return -1;
}

bool WebSession::act(json action) {
    // The serial ties the action to the panel as last seen.
    action["serial"] = top()["serial"];
    const auto r = client_.Post("/api/action", action.dump(), "application/json");
    if (!r || r->status != 200) return false;
    const json answer = json::parse(r->body);
    // The state is replaced after a refusal too, so indices and references taken before the call
    // no longer count.
    state_ = answer["state"];
    return answer["verdict"] == "accepted";
}

bool WebSession::set(const std::string &label, const json &value) {
    return act({{"kind", "set"}, {"control", control(label)}, {"value", value}});
}

bool WebSession::press_file(const std::string &label, const std::string &name) {
    return act({{"kind", "file"}, {"control", control(label)}, {"value", name}});
}

bool WebSession::preview() {
    const auto r = client_.Get("/api/preview");
    // rfind from position 0 tests only the start of the body, here for the PNG signature's first
    // four bytes.
    return r && r->status == 200 && r->body.rfind("\x89PNG", 0) == 0;
}

}  // namespace hudtest
