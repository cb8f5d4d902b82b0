// `hud edit SCENE --web` as a command: its live preview's worker process
// ends with the editor, also when the editor is killed, or Ctrl-C reaches
// them both, while the worker draws a preview.
#include <gtest/gtest.h>

#include <httplib.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "support/paths.h"
#include "support/run.h"
#include "support/web_editor.h"
#include "support/tempdir.h"

namespace {

using namespace std::chrono_literals;

// The address the editor prints on `fd`, or "" after the limit.
std::string address_from(int fd) {
    std::string out;
    const std::regex url(R"(http://127\.0\.0\.1:(\d+)/\?token=[0-9a-f]+)");
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < give_up) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        std::smatch m;
        if (std::regex_search(out, m, url)) return m[0];
    }
    return {};
}

// Gone, or a zombie nobody reaps (a container's first process may not).
bool ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST(WebEditCommand, ThePreviewWorkerEndsWithTheEditorWhileItDraws) {
    hudtest::TempDir dir;
    // The last frame of this scene first processes two billion frames at
    // 1x1: a preview that is still being drawn when the editor goes.
    const std::string scene = dir.write("s.json", R"({"frames": [0, 2000000000], "size": [64, 48],
        "filters": [{"server": "Ovra_HUDBETA"}]})");
    struct Case {
        const char *name;
        int signal;
        bool whole_group;   // Ctrl-C in a terminal reaches every process of the group
    } cases[] = {{"killed", SIGKILL, false}, {"Ctrl-C", SIGINT, true}};
    for (const Case &c : cases) {
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        hudtest::StartOptions how;
        how.out = out[1];
        how.own_group = true;
        const pid_t editor = hudtest::start_hud({"edit", scene, "--web", "--port", "0"}, how);
        ::close(out[1]);
        ASSERT_GT(editor, 0);
        const std::string url = address_from(out[0]);
        ::close(out[0]);
        ASSERT_FALSE(url.empty()) << c.name;
        const int port = std::stoi(url.substr(17, url.find('/', 17) - 17));

        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(60);
        const std::string secret = hudtest::open_web_session(client, url.substr(url.find("?token=") + 7));
        ASSERT_FALSE(secret.empty()) << c.name;
        std::thread asking([&] { client.Get("/api/preview?frame=2000000000", {{"X-Hud-Session", secret}}); });

        std::vector<int> workers;
        for (auto until = std::chrono::steady_clock::now() + 60s; workers.empty() && std::chrono::steady_clock::now() < until;)
            workers = hudtest::children_of(editor), std::this_thread::sleep_for(10ms);
        ASSERT_EQ(workers.size(), 1u) << c.name;
        std::this_thread::sleep_for(200ms);     // well inside the preview

        ::kill(c.whole_group ? -editor : editor, c.signal);
        int status = 0;
        ASSERT_EQ(::waitpid(editor, &status, 0), editor);
        EXPECT_TRUE(WIFSIGNALED(status)) << c.name;
        bool gone = false;
        for (auto until = std::chrono::steady_clock::now() + 30s; !gone && std::chrono::steady_clock::now() < until;)
            gone = ended(workers[0]), std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(gone) << c.name << ": the preview worker " << workers[0] << " outlived the editor";
        if (!gone) ::kill(workers[0], SIGKILL);
        asking.join();
    }
}

}  // namespace

namespace {

// The settings' values of the scene's first filter, or "" when it has none.
std::string settings_of(const std::string &scene_text) {
    const auto j = nlohmann::json::parse(scene_text, nullptr, false);
    if (j.is_discarded() || !j.contains("filters") || !j["filters"][0].contains("settings")) return "";
    return j["filters"][0]["settings"];
}

}  // namespace

// Another program writes the scene while the page has it open; OK then keeps
// both: the scene as that program left it, the edit in a new file beside it,
// named in the terminal and on the page, status 1. With nothing in between,
// OK writes the scene itself.
TEST(WebEditCommand, OkKeepsAnotherProgramsWriteAndSavesTheEditBesideIt) {
    const std::string original = R"({"frames": [0, 2], "size": [64, 48], "filters": [{"server": "Ovra_HUDBETA"}]})"
                                 "\n";
    struct Case {
        const char *what;
        std::function<void(hudtest::TempDir &, const std::string &scene)> meanwhile;
        const char *copy;   // the edit's file; null: the scene itself
    } cases[] = {
        {"nothing", [](hudtest::TempDir &, const std::string &) {}, nullptr},
        {"hud import",
         [](hudtest::TempDir &dir, const std::string &scene) {
             dir.write("jet.csv", "time,x,z\n0,0,0\n1,10,100\n");
             const auto r = hudtest::run_program(
                 {"timeout", "60", hudtest::hud_binary(), "import", dir.file("jet.csv"), "-o", scene, "--fps", "10"});
             ASSERT_EQ(r.status, 0) << r.err;
         },
         "scene.edited.json"},
        {"a plain write of the same length",
         [](hudtest::TempDir &dir, const std::string &) {
             std::string text = hudtest::TempDir::read(dir.file("scene.json"));
             text.replace(text.find("[0, 2]"), 6, "[0, 1]");
             dir.write("scene.json", text);
         },
         "scene.edited.json"},
        {"the scene removed, the first copy's name taken",
         [](hudtest::TempDir &dir, const std::string &scene) {
             ::unlink(scene.c_str());
             dir.write("scene.edited.json", "someone's file\n");
         },
         "scene.edited-2.json"},
    };
    for (const Case &c : cases) {
        hudtest::TempDir dir;
        const std::string scene = dir.write("scene.json", original);
        hudtest::WebEditor editor({scene});
        ASSERT_TRUE(editor.started()) << c.what << ": " << editor.output();
        {
            hudtest::WebSession web(editor.port(), editor.token());
            ASSERT_TRUE(web.ok()) << c.what;
            ASSERT_TRUE(web.set("Horizon Height :", 45)) << c.what;
            c.meanwhile(dir, scene);
            if (::testing::Test::HasFatalFailure()) return;
            const std::string between = ::access(scene.c_str(), F_OK) == 0 ? hudtest::TempDir::read(scene) : "";
            EXPECT_TRUE(web.act({{"kind", "ok"}})) << c.what;
            const int status = editor.finish(std::chrono::seconds(30));
            const std::string said = editor.output();
            if (!c.copy) {
                EXPECT_EQ(status, 0) << c.what << ": " << said;
                EXPECT_NE(settings_of(hudtest::TempDir::read(scene)), "") << c.what;
                continue;
            }
            EXPECT_EQ(status, 1) << c.what << ": " << said;
            // The other program's write stands, byte for byte.
            if (between.empty()) {
                EXPECT_NE(::access(scene.c_str(), F_OK), 0) << c.what;
            } else {
                EXPECT_EQ(hudtest::TempDir::read(scene), between) << c.what;
            }
            // The edit is in the copy: the scene as the editor read it, with
            // the new settings.
            const std::string copy = dir.file(c.copy);
            const std::string kept = hudtest::TempDir::read(copy);
            EXPECT_NE(settings_of(kept), "") << c.what;
            EXPECT_NE(kept.find("\"frames\": [0, 2]"), std::string::npos) << c.what << ": " << kept;
            EXPECT_NE(said.find("changed by another program while it was being edited"), std::string::npos)
                << c.what << ": " << said;
            EXPECT_NE(said.find("saved to " + copy), std::string::npos) << c.what << ": " << said;
            if (std::string(c.copy) != "scene.edited.json") {
                EXPECT_EQ(hudtest::TempDir::read(dir.file("scene.edited.json")), "someone's file\n") << c.what;
            }
        }
    }
}

namespace {

// Connects to 127.0.0.1:port and sends `head`, then `block` over and over
// until `offered` bytes or the server takes no more; returns the bytes sent.
std::size_t stream_at(int port, const std::string &head, const std::string &block, std::size_t offered) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval t{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
    std::size_t sent = 0;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
        for (const std::string *part = &head; sent < offered; part = &block) {
            const ssize_t n = ::send(fd, part->data(), part->size(), MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    return sent;
}

long status_field_kib(pid_t pid, const std::string &field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

}  // namespace

// Another local user, without the secret, sends the editor a request line
// of 1000 MB and 100 M header lines while it runs under a memory limit: the
// editor refuses them at its bounds, keeps its memory, and the real page's
// edit goes on to its OK.
TEST(WebEditCommand, EndlessRequestsNeitherEndTheEditNorTakeItsMemory) {
    hudtest::TempDir dir;
    const std::string scene =
        dir.write("scene.json", R"({"frames": [0, 2], "size": [64, 48], "filters": [{"server": "Ovra_HUDBETA"}]})");
    hudtest::WebEditor editor({scene});
    ASSERT_TRUE(editor.started()) << editor.output();
    // The sanitizers reserve address space by the terabyte: no limit there.
    const bool sanitized = std::string(HUD_SANITIZER_PRELOAD) != "";
    const long size_kib = status_field_kib(editor.pid(), "VmSize");
    ASSERT_GT(size_kib, 0);
    if (!sanitized) {
        const std::string limit = std::to_string((size_kib + 512 * 1024) * 1024);
        const auto r = hudtest::run_program(
            {"timeout", "30", "prlimit", "--pid", std::to_string(editor.pid()), "--as=" + limit + ":" + limit});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    hudtest::WebSession web(editor.port(), editor.token());
    ASSERT_TRUE(web.ok());

    std::string lines;
    for (int i = 0; i < (1 << 14); ++i) lines += "a:\r\n";
    struct Case {
        const char *what;
        std::string head, block;
        std::size_t offered;
    } cases[] = {
        {"a request line of 1000 MB", "GET /", std::string(1 << 20, 'a'), std::size_t(1000) << 20},
        {"100 M header lines", "GET / HTTP/1.1\r\n", lines, std::size_t(100'000'000) * 4},
    };
    std::vector<std::thread> attackers;
    std::vector<std::size_t> sent(std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        attackers.emplace_back([&, i] { sent[i] = stream_at(editor.port(), cases[i].head, cases[i].block, cases[i].offered); });
    for (auto &t : attackers) t.join();
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_LT(sent[i], cases[i].offered / 4) << cases[i].what << ": the editor read far more than its bound";
    if (!sanitized) {
        const long peak = status_field_kib(editor.pid(), "VmHWM");
        EXPECT_LT(peak, 400 * 1024) << "the editor's resident memory peaked at " << peak << " KiB";
    }

    ASSERT_TRUE(web.set("Horizon Height :", 45)) << editor.output();
    EXPECT_TRUE(web.act({{"kind", "ok"}}));
    EXPECT_EQ(editor.finish(std::chrono::seconds(30)), 0) << editor.output();
    EXPECT_NE(settings_of(hudtest::TempDir::read(scene)), "");
}

// Enter at the terminal prints a new address: the old token no longer opens
// the session, the new one does; the edit goes on to its OK.
TEST(WebEditCommand, EnterAtTheTerminalGivesANewAddress) {
    hudtest::TempDir dir;
    const std::string scene =
        dir.write("scene.json", R"({"frames": [0, 2], "size": [64, 48], "filters": [{"server": "Ovra_HUDBETA"}]})");
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    const int typed = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(typed, 0);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    hudtest::StartOptions how;
    how.in = typed;
    how.out = out[1];
    const pid_t editor = hudtest::start_hud({"edit", scene, "--web", "--port", "0"}, how);
    ::close(out[1]);
    ::close(typed);
    ASSERT_GT(editor, 0);
    const std::string first = address_from(out[0]);
    ASSERT_FALSE(first.empty());
    const int port = std::stoi(first.substr(17, first.find('/', 17) - 17));
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30);
    const std::string old_secret = hudtest::open_web_session(client, first.substr(first.find("?token=") + 7));
    ASSERT_FALSE(old_secret.empty());

    ASSERT_EQ(::write(terminal, "\n", 1), 1);
    const std::string second = address_from(out[0]);
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second, first);
    auto shut = client.Get("/api/state", {{"X-Hud-Session", old_secret}});
    ASSERT_TRUE(shut);
    EXPECT_EQ(shut->status, 403);
    {
        hudtest::WebSession web(port, second.substr(second.find("?token=") + 7));
        ASSERT_TRUE(web.ok());
        ASSERT_TRUE(web.set("Horizon Height :", 45));
        EXPECT_TRUE(web.act({{"kind", "ok"}}));
    }
    int status = -1;
    for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
        if (::waitpid(editor, &status, WNOHANG) == editor) break;
        std::this_thread::sleep_for(20ms);
    }
    if (!WIFEXITED(status)) {
        ::kill(editor, SIGKILL);
        ::waitpid(editor, &status, 0);
    }
    ::close(out[0]);
    ::close(terminal);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(settings_of(hudtest::TempDir::read(scene)), "");
}
