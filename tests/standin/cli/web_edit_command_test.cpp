// `hud edit SCENE --web` as a command: its live preview's worker process
// ends with the editor, also when the editor is killed, or Ctrl-C reaches
// them both, while the worker draws a preview.
#include <gtest/gtest.h>

#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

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
