// Robustness of the stand-in host and of renders through the hud command:
// hostile scene files (found by fuzzing the scene parser) are refused with a
// SceneError naming the place; hostile settings render every frame; a render
// or an edit killed at any moment never leaves a file half-written, and the
// next run over the same files clears the temporaries the killed one left.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "standin/frames/image_io.h"
#include "standin/scene/scene.h"
#include "support/hostile.h"
#include "support/hud.h"
#include "support/paths.h"
#include "support/run.h"
#include "support/tempdir.h"

namespace {

std::string refusal(const std::string &text) {
    try {
        standin::Scene::parse(text, "hostile.json");
    } catch (const standin::SceneError &e) {
        return e.what();
    } catch (const std::exception &e) {
        return std::string("not a SceneError: ") + e.what();
    }
    return "accepted";
}

TEST(HostileScene, NumbersBeyondADoubleAreSceneErrors) {
    const std::string text =
        "{\n \"items\": [\n  {\"name\": \"Jet\", \"type\": \"object\",\n"
        "   \"position\": [0, 801e3080, 0]}\n ]\n}\n";
    const std::string what = refusal(text);
    EXPECT_NE(what.find("hostile.json:4:"), std::string::npos) << what;
    EXPECT_NE(what.find("801e3080"), std::string::npos) << what;
    EXPECT_EQ(what.find("not a SceneError"), std::string::npos) << what;
    EXPECT_EQ(what.find("json.exception"), std::string::npos) << what;

    const std::string negative = refusal("{\"fps\": -1e999}");
    EXPECT_NE(negative.find("hostile.json:1:"), std::string::npos) << negative;
}

}  // namespace

// ---------------------------------------------------------------------------
// Hostile settings rendered through the hud command, and renders killed at
// random moments.

namespace {

namespace fs = std::filesystem;

// The hostile scene with a background and one filter carrying the settings
// line of a record with every element on and the case's edit; `frames` and
// `size` as given.
std::string hostile_scene(const hudtest::TempDir &dir, const std::string &name,
                          const std::function<void(ovra::hudinst &)> &edit, int toalpha,
                          std::pair<int, int> frames, std::pair<int, int> size) {
    hudtest::Hud hud;
    hudtest::hostile::all_on(hud.inst(), hudtest::hostile::kTarget);
    edit(hud.inst());
    hud.inst().toalpha = toalpha;
    nlohmann::json scene = nlohmann::json::parse(hudtest::hostile::kScene);
    scene["frames"] = {frames.first, frames.second};
    scene["size"] = {size.first, size.second};
    scene["background"] = {{"color", {30, 60, 90, 128}}};
    scene["filters"] = {{{"server", "Ovra_HUDBETA"}, {"settings", hud.save()}}};
    return dir.write(name, scene.dump(1));
}

TEST(HostileRender, EveryFrameOfEveryHostileCaseCompletes) {
    hudtest::TempDir dir;
    int n = 0;
    for (const auto &c : hudtest::hostile::cases()) {
        const int toalpha = n % 2;
        const std::string tag = "case" + std::to_string(n++);
        const std::string scene = hostile_scene(dir, tag + ".json", c.edit, toalpha, {0, 2}, {c.width, c.height});
        const std::string out = dir.file(tag + "/f.%04d.png");
        const hudtest::RunResult r = hudtest::run_hud({"render", scene, "-o", out});
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        for (int f = 0; f <= 2; ++f) {
            char name[32];
            std::snprintf(name, sizeof name, "/f.%04d.png", f);
            const std::string file = dir.file(tag) + name;
            ASSERT_TRUE(fs::exists(file)) << c.name << ": " << file;
            const standin::Frame frame = standin::read_image(file);
            EXPECT_EQ(frame.width(), c.width) << c.name;
            EXPECT_EQ(frame.height(), c.height) << c.name;
        }
    }
}

// Frame numbers at both ends of the int range render like any other.
TEST(HostileRender, FramesAtTheEndsOfTheIntRange) {
    hudtest::TempDir dir;
    const std::pair<int, int> ranges[] = {{2147483645, 2147483647}, {-2147483647, -2147483645}};
    int n = 0;
    for (auto range : ranges) {
        const std::string tag = "range" + std::to_string(n++);
        const std::string scene = hostile_scene(dir, tag + ".json", [](ovra::hudinst &) {}, 1, range, {16, 12});
        const hudtest::RunResult r = hudtest::run_hud({"render", scene, "-o", dir.file(tag + "/f.%d.png")});
        EXPECT_EQ(r.status, 0) << range.first << ".." << range.second << ": " << r.err;
        for (long long f = range.first; f <= range.second; ++f)
            EXPECT_TRUE(fs::exists(dir.file(tag + "/f." + std::to_string(f) + ".png"))) << f;
    }
}

// Every file in a folder by name, with its bytes.
std::map<std::string, std::string> folder_files(const std::string &folder) {
    std::map<std::string, std::string> files;
    if (!fs::exists(folder)) return files;
    for (const auto &e : fs::directory_iterator(folder))
        files[e.path().filename().string()] = hudtest::TempDir::read(e.path().string());
    return files;
}

// The inode of every file in a folder, by name.
std::map<std::string, ino_t> inodes(const std::string &folder) {
    std::map<std::string, ino_t> found;
    for (const auto &e : fs::directory_iterator(folder)) {
        struct stat st {};
        if (::stat(e.path().c_str(), &st) == 0) found[e.path().filename().string()] = st.st_ino;
    }
    return found;
}

int replaced(const std::map<std::string, ino_t> &before, const std::map<std::string, ino_t> &now) {
    int n = 0;
    for (const auto &[name, ino] : before) {
        const auto it = now.find(name);
        n += it != now.end() && it->second != ino;
    }
    return n;
}

bool is_temporary(const std::string &name) { return name.find(".tmp-") != std::string::npos; }

// A process as /proc shows it.
struct Process {
    pid_t pid = 0;
    char state = '?';
    pid_t parent = 0;
    pid_t group = 0;
    bool running() const { return state != 'Z' && state != 'X'; }   // not ended and waiting to be reaped
};

std::vector<Process> processes() {
    std::vector<Process> found;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(it->path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;    // it ended meanwhile
        // "pid (command) state parent group ...": the command may hold spaces.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        Process p;
        long parent = 0, group = 0;
        if (!(rest >> p.state >> parent >> group)) continue;
        p.pid = std::stoi(name);
        p.parent = static_cast<pid_t>(parent);
        p.group = static_cast<pid_t>(group);
        found.push_back(p);
    }
    return found;
}

std::vector<pid_t> running_children(pid_t parent) {
    std::vector<pid_t> kids;
    for (const Process &p : processes())
        if (p.parent == parent && p.running()) kids.push_back(p.pid);
    return kids;
}

std::vector<pid_t> running_members(pid_t group) {
    std::vector<pid_t> members;
    for (const Process &p : processes())
        if (p.group == group && p.running()) members.push_back(p.pid);
    return members;
}

std::string pid_list(const std::vector<pid_t> &pids) {
    std::string s;
    for (pid_t p : pids) s += (s.empty() ? "" : ", ") + std::to_string(p);
    return s;
}

// True once the child has ended. It is not reaped (WNOWAIT), so its id stays
// its own until the test kills or reaps it.
bool has_ended(pid_t pid) {
    siginfo_t info {};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Reaps a child and returns its wait status. One still there after the
// generous limit fails the test and is killed with its process group.
int reap(pid_t pid) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = 0;
    for (;;) {
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) return status;
        if (got < 0 && errno != EINTR) {
            ADD_FAILURE() << "cannot wait for process " << pid << ": " << std::strerror(errno);
            return -1;
        }
        if (std::chrono::steady_clock::now() > give_up) {
            ADD_FAILURE() << "process " << pid << " did not end within 120 s";
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Waits until no process of the group runs any more; returns those that
// still run when the (generous) limit is reached.
std::vector<pid_t> wait_for_group_end(pid_t group) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        const std::vector<pid_t> members = running_members(group);
        if (members.empty() || std::chrono::steady_clock::now() > give_up) return members;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Starts `hud render scene -o pattern` with further arguments as the leader
// of a process group of its own, which its workers join; returns its id,
// which is the group's id too.
pid_t start_render(const std::string &scene, const std::string &pattern, const std::vector<std::string> &more = {}) {
    std::vector<std::string> args{"render", scene, "-o", pattern};
    args.insert(args.end(), more.begin(), more.end());
    hudtest::StartOptions how;
    how.err = -1;
    how.own_group = true;
    return hudtest::start_hud(args, how);
}

// Waits until `wanted` frames of the folder were replaced (a frame renamed
// into place has a new inode) or the render ended.
void wait_for_replaced(const std::string &folder, const std::map<std::string, ino_t> &before, int wanted, pid_t pid) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (replaced(before, inodes(folder)) < wanted && std::chrono::steady_clock::now() < give_up && !has_ended(pid))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

std::vector<std::string> names_of(const std::map<std::string, std::string> &files) {
    std::vector<std::string> names;
    for (const auto &f : files) names.push_back(f.first);
    return names;
}

// A complete old and a complete new render of the same frames, to compare
// the frames of killed renders with.
struct KillRenders {
    hudtest::TempDir dir;
    std::string old_scene, new_scene;
    std::map<std::string, std::string> old_files, new_files;
    int frames = 0;
    long long full_us = 0;      // how long the complete new render took

    // `more`: further arguments of every render (--jobs).
    void make(int count, std::pair<int, int> size, const std::vector<std::string> &more) {
        frames = count;
        auto old_settings = [](ovra::hudinst &r) { r.radar_sa = 3; };
        auto new_settings = [](ovra::hudinst &r) { r.radar_sa = 11; r.pixel = 1; };
        old_scene = hostile_scene(dir, "old.json", old_settings, 0, {0, count - 1}, size);
        new_scene = hostile_scene(dir, "new.json", new_settings, 1, {0, count - 1}, size);
        std::vector<std::string> old_args{"render", old_scene, "-o", dir.file("old/f.%04d.png")};
        std::vector<std::string> new_args{"render", new_scene, "-o", dir.file("new/f.%04d.png")};
        old_args.insert(old_args.end(), more.begin(), more.end());
        new_args.insert(new_args.end(), more.begin(), more.end());
        ASSERT_EQ(hudtest::run_hud(old_args).status, 0);
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(hudtest::run_hud(new_args).status, 0);
        full_us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started)
                      .count();
        old_files = folder_files(dir.file("old"));
        new_files = folder_files(dir.file("new"));
        ASSERT_EQ(old_files.size(), static_cast<std::size_t>(count));
        ASSERT_EQ(new_files.size(), static_cast<std::size_t>(count));
        for (const auto &[name, bytes] : old_files) ASSERT_NE(bytes, new_files.at(name)) << name;
    }

    // A folder holding the old frames.
    std::string old_folder(const std::string &name) const {
        const std::string out = dir.file(name);
        fs::create_directories(out);
        for (const auto &[file, bytes] : old_files) {
            std::FILE *f = std::fopen((out + "/" + file).c_str(), "wb");
            EXPECT_NE(f, nullptr) << out << "/" << file;
            if (!f) continue;
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return out;
    }

    // After a kill: every frame is there, each the old or the new one, and
    // nothing else but temporaries. Returns how many frames are new.
    int check_old_or_new(const std::string &folder, const std::string &context) const {
        int now_new = 0, found = 0;
        for (const auto &[name, bytes] : folder_files(folder)) {
            if (is_temporary(name)) continue;
            if (!old_files.count(name)) {
                ADD_FAILURE() << context << ": unexpected file " << name;
                continue;
            }
            ++found;
            const bool is_old = bytes == old_files.at(name), is_new = bytes == new_files.at(name);
            EXPECT_TRUE(is_old || is_new) << context << ": " << name << " is neither the old nor the new frame ("
                                          << bytes.size() << " bytes)";
            now_new += is_new;
        }
        EXPECT_EQ(found, frames) << context << ": a frame went missing";
        return now_new;
    }

    // The next complete render over the folder brings every frame up to date
    // and leaves no temporary behind (what the killed one left is cleared).
    void check_render_again(const std::string &folder, const std::vector<std::string> &more,
                            const std::string &context) const {
        std::vector<std::string> args{"render", new_scene, "-o", folder + "/f.%04d.png"};
        args.insert(args.end(), more.begin(), more.end());
        const hudtest::RunResult again = hudtest::run_hud(args);
        EXPECT_EQ(again.status, 0) << context << ", rendering again: " << again.err;
        const auto now = folder_files(folder);
        EXPECT_EQ(names_of(now), names_of(new_files)) << context << ", after rendering again";
        for (const auto &[name, bytes] : new_files) {
            const auto it = now.find(name);
            EXPECT_TRUE(it != now.end() && it->second == bytes) << context << ": " << name
                                                                << " is not the new frame after rendering again";
        }
    }
};

// A render killed at any moment leaves every output frame either as it was
// before (from an earlier, complete render) or as the new render makes it,
// never cut short (what it was writing stays under a temporary name); the
// next render over the same pattern brings every frame up to date and
// clears the temporaries.
TEST(KillRender, OutputFramesAreOldOrNewNeverHalfWritten) {
    KillRenders renders;
    ASSERT_NO_FATAL_FAILURE(renders.make(24, {320, 240}, {}));

    std::mt19937 random(20261222);
    // Kills fall anywhere within the time a whole render takes here.
    std::uniform_int_distribution<long long> delay_us(0, renders.full_us);
    int killed_midway = 0;
    for (int round = 0; round < 12; ++round) {
        const std::string out = renders.old_folder("out" + std::to_string(round));
        // Even rounds kill after a random time; odd ones once a random number
        // of frames has been replaced, so that some kills surely fall in the
        // middle of a render.
        const long long delay = delay_us(random);
        const int replaced_wanted = 1 + static_cast<int>(delay % 23);
        const auto inodes_before = inodes(out);
        const pid_t pid = start_render(renders.new_scene, out + "/f.%04d.png");
        ASSERT_GT(pid, 0);
        if (round % 2 == 0) std::this_thread::sleep_for(std::chrono::microseconds(delay));
        else wait_for_replaced(out, inodes_before, replaced_wanted, pid);
        ::kill(pid, SIGKILL);
        const int status = reap(pid);
        const std::string context = "round " + std::to_string(round) + " (killed after " + std::to_string(delay) + " us)";
        // Its workers (as many as there are cores) end with it, each after
        // at most the frame in hand.
        const std::vector<pid_t> survivors = wait_for_group_end(pid);
        EXPECT_TRUE(survivors.empty()) << context << ": workers still run: " << pid_list(survivors);
        if (!survivors.empty()) ::kill(-pid, SIGKILL);

        const int now_new = renders.check_old_or_new(out, context);
        if (WIFSIGNALED(status) && now_new > 0 && now_new < renders.frames) ++killed_midway;
        if (round % 4 == 0) renders.check_render_again(out, {}, context);
    }
    // The delays reach into the middle of a render at least once, or the
    // test proves nothing.
    EXPECT_GT(killed_midway, 0);
}

// A render with worker processes killed in three ways: the parent alone
// (its workers must end with it, each writing at most the frames it passed),
// one worker (the others finish their frames and the parent fails the
// render), and the whole process group at once. Each kill leaves every frame
// old or new, and the next complete render leaves every frame new and no
// temporary.
TEST(KillRender, JobsRendersKilledInTheParentAWorkerOrTheWholeGroup) {
    constexpr int kFrames = 24;
    KillRenders renders;
    // Frames large enough that each takes longer than a killed parent takes
    // to end (its workers learn of it only then: 10 to 20 ms for a parent
    // under AddressSanitizer on an idle machine, more on a busy one; small
    // frames under it took a few ms each, and the workers finished them all).
    ASSERT_NO_FATAL_FAILURE(renders.make(kFrames, {640, 480}, {"--jobs", "1"}));

    enum class Victim { Parent, Worker, Group };
    const struct {
        const char *name;
        Victim victim;
        int jobs;
    } cases[] = {
        {"the parent alone", Victim::Parent, 3},
        {"one worker", Victim::Worker, 4},
        {"the process group", Victim::Group, 3},
    };
    std::mt19937 random(8);
    int round = 0;
    for (const auto &c : cases) {
        const std::vector<std::string> jobs_args{"--jobs", std::to_string(c.jobs)};
        // A kill that came after the render had (nearly) finished shows
        // little: such a round is tried again, a few times at most.
        bool midway = false;
        for (int attempt = 0; attempt < 4 && !midway; ++attempt, ++round) {
            const std::string out = renders.old_folder("jobs" + std::to_string(round));
            const int wanted = std::uniform_int_distribution<int>(0, kFrames / 2)(random);
            const auto inodes_before = inodes(out);
            const pid_t pid = start_render(renders.new_scene, out + "/f.%04d.png", jobs_args);
            ASSERT_GT(pid, 0);
            // Every worker started (a worker prerolls the frames before its
            // chunk, so the first may be done before the last begins) and
            // `wanted` frames replaced.
            std::set<pid_t> seen;
            std::vector<pid_t> workers;
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (std::chrono::steady_clock::now() < give_up && !has_ended(pid)) {
                workers = running_children(pid);
                seen.insert(workers.begin(), workers.end());
                if (static_cast<int>(seen.size()) >= c.jobs && replaced(inodes_before, inodes(out)) >= wanted) break;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            std::string context = std::string(c.name) + ", --jobs " + std::to_string(c.jobs) + ", round " +
                                  std::to_string(round) + " (killed after " + std::to_string(wanted) +
                                  " frames replaced)";
            const int replaced_at_kill = replaced(inodes_before, inodes(out));
            switch (c.victim) {
            case Victim::Parent:
                ::kill(pid, SIGKILL);
                break;
            case Victim::Worker:
                if (!workers.empty()) {
                    const pid_t worker = workers[random() % workers.size()];
                    context += ", worker " + std::to_string(worker);
                    ::kill(worker, SIGKILL);
                }
                break;
            case Victim::Group:
                ::kill(-pid, SIGKILL);
                break;
            }
            const int status = reap(pid);
            // With the parent gone no worker runs on (and so writes) for long.
            const std::vector<pid_t> survivors = wait_for_group_end(pid);
            EXPECT_TRUE(survivors.empty()) << context << ": processes of the render still run 30 s after the kill: "
                                           << pid_list(survivors);
            if (!survivors.empty()) {
                ::kill(-pid, SIGKILL);
                wait_for_group_end(pid);
            }
            const int now_new = renders.check_old_or_new(out, context);
            const bool failed = !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            switch (c.victim) {
            case Victim::Parent:
                // Once its parent is gone a worker passes no more frames and
                // writes those it has passed: at most its two output frames
                // (one being written, one passed after it), and perhaps one
                // was landing while the frames were counted. Workers left
                // running would render the rest of their chunks, at least
                // half the frames (12), more than the 9 of three workers.
                EXPECT_LE(replaced(inodes_before, inodes(out)) - replaced_at_kill, 3 * c.jobs)
                    << context << ": the workers went on rendering after their parent was killed";
                midway = WIFSIGNALED(status) && now_new < kFrames;
                break;
            case Victim::Worker:
                // The killed worker's frames are missing and the render
                // fails; with no worker left to kill it succeeded whole.
                midway = failed;
                if (!failed) {
                    EXPECT_EQ(now_new, kFrames) << context;
                }
                // The parent cleared what the killed worker was writing.
                for (const auto &[name, bytes] : folder_files(out))
                    EXPECT_FALSE(is_temporary(name)) << context << ": left " << name;
                break;
            case Victim::Group:
                midway = WIFSIGNALED(status) && now_new < kFrames;
                break;
            }
            renders.check_render_again(out, jobs_args, context);
        }
        EXPECT_TRUE(midway) << c.name << ": no kill fell in the middle of a render in 4 tries";
    }
}

}  // namespace

namespace {

// Starts `hud edit scene --script script` and returns its process id.
pid_t start_edit(const std::string &scene, const std::string &script) {
    hudtest::StartOptions how;
    how.err = -1;
    return hudtest::start_hud({"edit", scene, "--script", script}, how);
}

// `hud edit` killed at any moment: the scene file it writes back and the HUD
// file its "Save HUD" button writes are each the old complete file or the
// new complete one.
TEST(KillEdit, SceneAndHudFilesAreOldOrNewNeverHalfWritten) {
    hudtest::TempDir dir;
    const std::string scene_text =
        hudtest::TempDir::read(hostile_scene(dir, "template.json", [](ovra::hudinst &) {}, 0, {0, 1}, {32, 24}));
    std::string old_hud;
    {
        hudtest::Hud hud;
        hud.inst().hz_height = 7;
        old_hud = hud.save_raw();
    }
    ASSERT_EQ(old_hud.size(), 4096u);
    const std::string script = "set \"Horizon Height :\" 45\nfile \"Save HUD\" preset.hud\n"
                               "set \"Horizon Width :\" 55\nok\n";

    auto prepare = [&](const std::string &folder) {
        fs::create_directories(folder);
        std::FILE *f = std::fopen((folder + "/preset.hud").c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(old_hud.data(), 1, old_hud.size(), f);
            std::fclose(f);
        }
        f = std::fopen((folder + "/scene.json").c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(scene_text.data(), 1, scene_text.size(), f);
            std::fclose(f);
        }
        f = std::fopen((folder + "/edit.hudscript").c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(script.data(), 1, script.size(), f);
            std::fclose(f);
        }
    };

    // One complete edit gives the new files.
    const std::string whole = dir.file("whole");
    prepare(whole);
    const auto started = std::chrono::steady_clock::now();
    const hudtest::RunResult r =
        hudtest::run_hud({"edit", whole + "/scene.json", "--script", whole + "/edit.hudscript"});
    const auto full_us = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string new_scene = hudtest::TempDir::read(whole + "/scene.json");
    const std::string new_hud = hudtest::TempDir::read(whole + "/preset.hud");
    ASSERT_NE(new_scene, scene_text);
    ASSERT_NE(new_hud, old_hud);
    ASSERT_EQ(new_hud.size(), 4096u);

    // The files are written at the end of an edit: the kills fall from
    // halfway through a whole edit's time to past its end.
    std::mt19937 random(4096);
    std::uniform_int_distribution<long long> delay_us(full_us / 2, full_us * 3 / 2);
    int scenes_new = 0, huds_new = 0, scene_temporaries = 0, hud_temporaries = 0;
    for (int round = 0; round < 16; ++round) {
        const std::string folder = dir.file("round" + std::to_string(round));
        prepare(folder);
        const long long delay = delay_us(random);
        const pid_t pid = start_edit(folder + "/scene.json", folder + "/edit.hudscript");
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        ::kill(pid, SIGKILL);
        ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);

        const std::string scene_now = hudtest::TempDir::read(folder + "/scene.json");
        const std::string hud_now = hudtest::TempDir::read(folder + "/preset.hud");
        EXPECT_TRUE(scene_now == scene_text || scene_now == new_scene)
            << "round " << round << " (killed after " << delay << " us): the scene file is neither old nor new ("
            << scene_now.size() << " bytes)";
        EXPECT_TRUE(hud_now == old_hud || hud_now == new_hud)
            << "round " << round << " (killed after " << delay << " us): the HUD file is neither old nor new ("
            << hud_now.size() << " bytes)";
        scenes_new += scene_now == new_scene;
        huds_new += hud_now == new_hud;

        // A kill while the scene or the HUD file was being written leaves its
        // temporary beside it, named for the killed process: the next edit
        // (which saves the HUD file again) clears both.
        bool scene_temporary = false, hud_temporary = false;
        for (const auto &[name, bytes] : folder_files(folder)) {
            scene_temporary |= name.rfind(".scene.json.tmp-", 0) == 0;
            hud_temporary |= name.rfind(".preset.hud.tmp-", 0) == 0;
        }
        scene_temporaries += scene_temporary;
        hud_temporaries += hud_temporary;
        if (!scene_temporary && !hud_temporary) continue;
        const hudtest::RunResult again =
            hudtest::run_hud({"edit", folder + "/scene.json", "--script", folder + "/edit.hudscript"});
        EXPECT_EQ(again.status, 0) << "round " << round << ", editing again: " << again.err;
        EXPECT_EQ(hudtest::TempDir::read(folder + "/scene.json"), new_scene) << "round " << round;
        for (const auto &[name, bytes] : folder_files(folder)) {
            EXPECT_NE(name.rfind(".scene.json.tmp-", 0), 0u) << "round " << round << ": the next edit left " << name;
            EXPECT_NE(name.rfind(".preset.hud.tmp-", 0), 0u) << "round " << round << ": the next edit left " << name;
        }
    }
    std::printf("hud edit kills: %d of 16 left the new scene, %d the new HUD file, %d a scene temporary, "
                "%d a HUD file temporary\n", scenes_new, huds_new, scene_temporaries, hud_temporaries);
}

// The rule by which `hud edit` clears what a killed edit left: only files
// named as its own temporaries of that scene file, and only those whose
// writer is gone; another edit of the scene that still runs keeps its own.
TEST(KillEdit, TheNextEditClearsTheSceneTemporariesOfWritersThatAreGone) {
    hudtest::TempDir dir;
    dir.write("scene.json", hudtest::TempDir::read(
                                hostile_scene(dir, "template.json", [](ovra::hudinst &) {}, 0, {0, 1}, {32, 24})));
    const std::string script = dir.write("edit.hudscript", "set \"Horizon Height :\" 45\nok\n");
    // A process that has ended and been reaped: its id is free.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string dead = std::to_string(child), alive = std::to_string(::getpid());
    const std::vector<std::pair<std::string, bool>> files = {
        {".scene.json.tmp-" + dead + "-0", false},   // a killed edit's
        {".scene.json.tmp-" + alive + "-1", true},   // a running writer's
        {".scene.json.tmp-notes", true},            // not a name of ours
        {"scene.json.tmp-" + dead + "-0", true},
        {".template.json.tmp-" + dead + "-0", true}, // another file's
        {"preset.hud.tmp0", true},                  // the module's
    };
    for (const auto &f : files) dir.write(f.first, "half a file");
    const hudtest::RunResult r = hudtest::run_hud({"edit", dir.file("scene.json"), "--script", script});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("wrote"), std::string::npos) << r.out;
    for (const auto &[name, stays] : files) EXPECT_EQ(fs::exists(dir.file(name)), stays) << name;
}

}  // namespace
