// Robustness of the stand-in host and of renders through the hud command:
// hostile scene files (found by fuzzing the scene parser) are refused with a
// SceneError naming the place; hostile settings render every frame; a render
// killed at any moment never leaves a frame half-written.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>

#include "image_io.h"
#include "scene.h"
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

// Starts `hud render scene -o pattern` and returns its process id.
pid_t start_render(const std::string &scene, const std::string &pattern) {
    const std::string binary = hudtest::hud_binary();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0) ::_exit(127);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(binary.c_str(), binary.c_str(), "render", scene.c_str(), "-o", pattern.c_str(),
                static_cast<char *>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// A render killed at any moment leaves every output frame either as it was
// before (from an earlier, complete render) or as the new render makes it,
// never cut short (what it was writing stays under a temporary name); the
// next render over the same pattern brings every frame up to date.
TEST(KillRender, OutputFramesAreOldOrNewNeverHalfWritten) {
    hudtest::TempDir dir;
    const std::pair<int, int> frames{0, 23};
    const std::pair<int, int> size{320, 240};
    auto old_settings = [](ovra::hudinst &r) { r.radar_sa = 3; };
    auto new_settings = [](ovra::hudinst &r) { r.radar_sa = 11; r.pixel = 1; };
    const std::string old_scene = hostile_scene(dir, "old.json", old_settings, 0, frames, size);
    const std::string new_scene = hostile_scene(dir, "new.json", new_settings, 1, frames, size);

    // The complete old and new renders, for comparison.
    ASSERT_EQ(hudtest::run_hud({"render", old_scene, "-o", dir.file("old/f.%04d.png")}).status, 0);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(hudtest::run_hud({"render", new_scene, "-o", dir.file("new/f.%04d.png")}).status, 0);
    // Kills fall anywhere within the time a whole render takes here.
    const auto full_us = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now() - started).count();
    const auto old_files = folder_files(dir.file("old"));
    const auto new_files = folder_files(dir.file("new"));
    ASSERT_EQ(old_files.size(), 24u);
    ASSERT_EQ(new_files.size(), 24u);
    for (const auto &[name, bytes] : old_files) ASSERT_NE(bytes, new_files.at(name)) << name;

    std::mt19937 random(20261222);
    std::uniform_int_distribution<long long> delay_us(0, full_us);
    int killed_midway = 0;
    for (int round = 0; round < 12; ++round) {
        const std::string out = dir.file("out" + std::to_string(round));
        fs::create_directories(out);
        for (const auto &[name, bytes] : old_files) {
            std::FILE *f = std::fopen((out + "/" + name).c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        // Even rounds kill after a random time; odd ones once a random number
        // of frames has been replaced (a frame renamed into place has a new
        // inode), so that some kills surely fall in the middle of a render.
        const long long delay = delay_us(random);
        const int replaced_wanted = 1 + static_cast<int>(delay % 23);
        const auto inodes_before = inodes(out);
        const pid_t pid = start_render(new_scene, out + "/f.%04d.png");
        ASSERT_GT(pid, 0);
        if (round % 2 == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
        } else {
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (replaced(inodes_before, inodes(out)) < replaced_wanted &&
                   std::chrono::steady_clock::now() < give_up && ::waitpid(pid, nullptr, WNOHANG) == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);

        int now_new = 0, frames_found = 0;
        for (const auto &[name, bytes] : folder_files(out)) {
            if (is_temporary(name)) continue;
            ASSERT_TRUE(old_files.count(name)) << "round " << round << ": unexpected file " << name;
            ++frames_found;
            const bool is_old = bytes == old_files.at(name), is_new = bytes == new_files.at(name);
            EXPECT_TRUE(is_old || is_new) << "round " << round << " (killed after " << delay
                                          << " us): " << name << " is neither the old nor the new frame ("
                                          << bytes.size() << " bytes)";
            now_new += is_new;
        }
        EXPECT_EQ(frames_found, 24) << "round " << round << ": a frame went missing";
        if (WIFSIGNALED(status) && now_new > 0 && now_new < 24) ++killed_midway;

        // Rendering again completes every frame and leaves no temporary.
        if (round % 4 == 0) {
            const hudtest::RunResult again = hudtest::run_hud({"render", new_scene, "-o", out + "/f.%04d.png"});
            EXPECT_EQ(again.status, 0) << again.err;
            auto frames_now = folder_files(out);
            std::erase_if(frames_now, [](const auto &f) { return is_temporary(f.first); });
            EXPECT_EQ(frames_now, new_files) << "round " << round;
        }
    }
    // The delays reach into the middle of a render at least once, or the
    // test proves nothing.
    EXPECT_GT(killed_midway, 0);
}

}  // namespace

namespace {

// Starts `hud edit scene --script script` and returns its process id.
pid_t start_edit(const std::string &scene, const std::string &script) {
    const std::string binary = hudtest::hud_binary();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0) ::_exit(127);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(binary.c_str(), binary.c_str(), "edit", scene.c_str(), "--script", script.c_str(),
                static_cast<char *>(nullptr));
        ::_exit(127);
    }
    return pid;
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

        // A kill while the scene was being written leaves its temporary
        // beside it: the scene's next edit clears it. (The module's "Save
        // HUD" names its temporaries "preset.hud.tmpN", without the writer's
        // id: nothing can tell a dead writer's from a running one's, so they
        // are left where they are.)
        bool scene_temporary = false, hud_temporary = false;
        for (const auto &[name, bytes] : folder_files(folder)) {
            scene_temporary |= name.rfind(".scene.json.tmp-", 0) == 0;
            hud_temporary |= name.rfind("preset.hud.tmp", 0) == 0;
        }
        hud_temporaries += hud_temporary;
        if (!scene_temporary) continue;
        ++scene_temporaries;
        const hudtest::RunResult again =
            hudtest::run_hud({"edit", folder + "/scene.json", "--script", folder + "/edit.hudscript"});
        EXPECT_EQ(again.status, 0) << "round " << round << ", editing again: " << again.err;
        EXPECT_EQ(hudtest::TempDir::read(folder + "/scene.json"), new_scene) << "round " << round;
        for (const auto &[name, bytes] : folder_files(folder))
            EXPECT_NE(name.rfind(".scene.json.tmp-", 0), 0u) << "round " << round << ": the next edit left " << name;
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
