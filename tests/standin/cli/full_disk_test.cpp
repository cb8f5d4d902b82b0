// A full disk: a render to image files, a scene written back by `hud edit`,
// a scene written by `hud import` and a HUD file saved by the module through
// `hud edit`'s script and its web editor, each onto a small tmpfs that fills
// up. Each ends with exit status 1 and a message naming the file; no file
// under its final name is short or half written, and what was there before
// is intact.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/run.h"
#include "support/small_disk.h"
#include "support/tempdir.h"
#include "support/web_editor.h"

namespace {

namespace fs = std::filesystem;
using hudtest::RunResult;
using hudtest::SmallDisk;
using hudtest::TempDir;

std::string write_text(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The names in a folder, without the filler that takes the disk's space.
std::set<std::string> names_in(const std::string &folder) {
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(folder))
        if (e.path().filename() != ".filler") names.insert(e.path().filename().string());
    return names;
}

// A tmpfs for one test, in a folder of its own; the test skips when none can
// be mounted here.
class FullDisk : public testing::Test {
protected:
    void mount(int kib) {
        fs::create_directory(work.file("disk"));
        disk = std::make_unique<SmallDisk>(work.file("disk"), kib);
        if (!disk->ok()) GTEST_SKIP() << "no small disk for a full-disk test: " << disk->why();
    }

    TempDir work;
    std::unique_ptr<SmallDisk> disk;
};

std::string frame_name(int n, const std::string &extension) {
    char name[32];
    std::snprintf(name, sizeof name, "frame.%04d.", n);
    return name + extension;
}

// Frames 0-9 of the built-in demo, with the default worker count and one by
// one, as PNG and as SGI (a format that cannot encode into a buffer, so it
// goes through a memory file). The disk holds an old frame 5 and a file of
// the user's, and room for a few frames only.
TEST_F(FullDisk, ARenderToImageFilesStopsNamingTheFrameAndLeavesOnlyWholeFrames) {
    struct Case {
        const char *extension;
        std::vector<std::string> jobs;
    };
    const Case cases[] = {{"png", {}}, {"png", {"--jobs", "1"}}, {"sgi", {"--jobs", "1"}}};
    const std::vector<std::string> frames = {"render", "-q", "--size", "160x120", "--frames", "0-9"};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.extension) + (c.jobs.empty() ? ", default jobs" : ", --jobs 1"));
        const std::string ext = c.extension;
        TempDir reference;
        std::vector<std::string> args = frames;
        args.insert(args.end(), {"--jobs", "1", "-o", reference.file("frame.%04d." + ext)});
        ASSERT_EQ(hudtest::run_hud(args).status, 0);

        mount(256);
        if (IsSkipped()) return;
        write_text(disk->path(frame_name(5, ext)), "old frame five");
        write_text(disk->path("notes.txt"), "the user's notes");
        disk->fill_leaving(12 * 1024);

        args = frames;
        args.insert(args.end(), c.jobs.begin(), c.jobs.end());
        args.insert(args.end(), {"-o", disk->path("frame.%04d." + ext)});
        const RunResult r = hudtest::run_hud(args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(std::regex_search(r.err, std::regex(R"(image \S+/disk/frame\.\d{4}\.)" + ext +
                                                        ": cannot write it: No space left on device")))
            << r.err;

        // Every frame is absent, the whole new frame or (frame 5) the old one.
        int whole = 0;
        for (int n = 0; n <= 9; ++n) {
            SCOPED_TRACE(frame_name(n, ext));
            const std::string path = disk->path(frame_name(n, ext));
            if (!fs::exists(path)) {
                EXPECT_NE(n, 5) << "the old frame 5 is gone";
                continue;
            }
            const std::string bytes = TempDir::read(path);
            if (n == 5 && bytes == "old frame five") continue;
            EXPECT_EQ(bytes, TempDir::read(reference.file(frame_name(n, ext)))) << "a frame not written whole";
            ++whole;
        }
        EXPECT_LT(whole, 10);
        EXPECT_EQ(TempDir::read(disk->path("notes.txt")), "the user's notes");
        for (const auto &name : names_in(disk->path()))
            EXPECT_TRUE(name == "notes.txt" || std::regex_match(name, std::regex(R"(frame\.\d{4}\.)" + ext)))
                << "left behind: " << name;
        disk.reset();
    }
}

const char *const kScene =
    "{\n  \"frames\": [0, 2],\n  \"size\": [64, 48],\n"
    "  \"filters\": [{\"server\": \"Ovra_HUDBETA\"}]\n}\n";

TEST_F(FullDisk, ASceneSaveFailsNamingTheSceneAndKeepsIt) {
    mount(64);
    if (IsSkipped()) return;
    const std::string scene = write_text(disk->path("scene.json"), kScene);
    const std::string script = work.write("edit.hudscript", "set \"Horizon Height :\" 45\nok\n");
    disk->fill_leaving(0);

    const RunResult r = hudtest::run_hud({"edit", scene, "--script", script});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(scene + ": cannot write it: No space left on device"), std::string::npos) << r.err;
    EXPECT_EQ(TempDir::read(scene), kScene);
    EXPECT_EQ(names_in(disk->path()), std::set<std::string>{"scene.json"});
}

// An import writes its scene onto the full disk: a new one stays absent, an
// existing one (a re-import keeps its filters) keeps its bytes.
TEST_F(FullDisk, AnImportFailsNamingTheSceneAndKeepsTheOldOne) {
    mount(64);
    if (IsSkipped()) return;
    const std::string track = work.write("jet.csv", "time,x,z,bank\n0,0,0,0\n1,10,100,45\n");
    const std::string existing = write_text(disk->path("shot.json"), kScene);
    disk->fill_leaving(0);
    for (const std::string name : {"shot.json", "new.json"}) {
        SCOPED_TRACE(name);
        const std::string scene = disk->path(name);
        const RunResult r = hudtest::run_hud({"import", track, "-o", scene});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(scene), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
        EXPECT_EQ(names_in(disk->path()), std::set<std::string>{"shot.json"});
    }
    EXPECT_EQ(TempDir::read(existing), kScene);
}

// The scene lies on a disk with room; the HUD files on the full one: one
// that exists (it keeps its bytes) and one that does not (it stays absent).
TEST_F(FullDisk, ASaveHudFailsNamingTheHudFileAndKeepsTheOldOne) {
    mount(64);
    if (IsSkipped()) return;
    const std::string old_hud(4096, '7');
    const std::string existing = write_text(disk->path("wide.hud"), old_hud);
    const std::string scene = work.write("scene.json", kScene);
    for (const std::string name : {"wide.hud", "new.hud"}) {
        SCOPED_TRACE(name);
        const std::string hud_file = disk->path(name);
        const std::string script =
            work.write("save.hudscript", "file \"Save HUD\" \"" + hud_file + "\"\nok\n");
        disk->fill_leaving(0);

        const RunResult r = hudtest::run_hud({"edit", scene, "--script", script});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(hud_file), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Nope - Your save didn't work..."), std::string::npos) << r.err;
        EXPECT_EQ(TempDir::read(existing), old_hud);
        EXPECT_EQ(names_in(disk->path()), std::set<std::string>{"wide.hud"});
    }
    EXPECT_EQ(TempDir::read(scene), kScene);
}

// The same through the web editor: the page gets a note naming the button
// and the file, the terminal too, and the edit ends with status 1 (the
// settings edited are still written back).
TEST_F(FullDisk, ASaveHudFromTheWebEditorFailsNamingTheHudFile) {
    mount(64);
    if (IsSkipped()) return;
    const std::string scene = work.write("scene.json", kScene);
    const std::string hud_file = disk->path("new.hud");
    disk->fill_leaving(0);
    hudtest::WebEditor editor({scene});
    ASSERT_TRUE(editor.started()) << editor.output();
    {
        hudtest::WebSession web(editor.port(), editor.token());
        ASSERT_TRUE(web.ok());
        ASSERT_TRUE(web.set("Horizon Height :", 45));
        ASSERT_TRUE(web.press_file("Save HUD", hud_file));
        const auto &notes = web.state()["notes"];
        ASSERT_FALSE(notes.empty()) << web.state().dump();
        const std::string note = notes.back();
        EXPECT_NE(note.find("\"Save HUD\" failed on the file " + hud_file), std::string::npos) << note;
        EXPECT_NE(note.find("Nope - Your save didn't work..."), std::string::npos) << note;
        EXPECT_TRUE(web.act({{"kind", "ok"}}));
    }
    EXPECT_EQ(editor.finish(std::chrono::seconds(30)), 1) << editor.output();
    EXPECT_NE(editor.output().find("hud edit: \"Save HUD\" failed on the file " + hud_file), std::string::npos)
        << editor.output();
    EXPECT_NE(TempDir::read(scene), kScene);     // the height typed is saved
    EXPECT_EQ(names_in(disk->path()), std::set<std::string>{});
}

}  // namespace
