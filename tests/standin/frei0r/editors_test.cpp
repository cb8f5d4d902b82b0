// Kdenlive's and Shotcut's own project files (tests/data/editors/, saved by
// the programs), rendered by melt and by Kdenlive's renderer: each clip's
// frames are hud render's of the source frames the clip shows, whatever its
// trim or its place on the timeline, a source used twice and a scene
// starting at 1001 included. And Shotcut lists the filter from the panel
// where cmake --install puts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/frei0r.h"
#include "support/paths.h"
#include "support/run.h"

namespace {

namespace fs = std::filesystem;

// The folder the fixtures were saved in; their paths are moved to the
// test's own folder.
constexpr const char *kSavedIn = "/tmp/ovra-editors";

void replace_all(std::string &text, const std::string &from, const std::string &to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// One clip of a fixture's timeline: the timeline frames it covers, the
// source frame at its start, and the scene whose HUD it carries.
struct Clip {
    int timeline_first, timeline_last;
    int source_first;
    bool scene_from_1001;
};

// A fixture's timeline: clip.mkv (48 frames, 320x240 at 30 fps) twice on
// one track, trimmed at the head, the first with scene.json (frames 0 to
// 47), the second with scene1001.json (frames 1001 to 1048).
struct Timeline {
    const char *fixture;
    int frames;
    std::vector<Clip> clips;
};
// Kdenlive's: the first trimmed by 13 and placed at frame 40, the second
// trimmed by 5 at 114, black between them.
const Timeline kKdenlive{"kdenlive-trims.kdenlive", 157, {{40, 74, 13, false}, {114, 156, 5, true}}};
// Shotcut's: 5 frames of black, then the first trimmed by 18, the second by
// 13 right after it. Shotcut's timeline clips are chains, each filter's in
// and out those of its clip's entry.
const Timeline kShotcut{"shotcut-trims.mlt", 70, {{5, 34, 18, false}, {35, 69, 13, true}}};

// The footage of the fixtures, in a folder laid out as the projects name it.
struct ProjectFolder {
    std::unique_ptr<hudtest::Footage> from_0, from_1001;     // the same input frames, two scenes
    std::string folder;

    ProjectFolder() {
        hudtest::FootageOptions o;
        o.opaque = true;
        from_0 = hudtest::make_footage(o);
        o.first = 1001;
        from_1001 = hudtest::make_footage(o);
        folder = from_0->dir.path().string();
        EXPECT_TRUE(hudtest::make_lossless_clip(*from_0, folder + "/clip.mkv"));
        fs::copy_file(from_1001->scene, folder + "/scene1001.json");
    }

    // The fixture with its paths in this folder, written into it.
    std::string project(const std::string &fixture, const std::string &extra_after_profile = "") const {
        std::string text = hudtest::TempDir::read(hudtest::data_dir() + "/editors/" + fixture);
        replace_all(text, kSavedIn, folder);
        if (!extra_after_profile.empty()) {
            const std::size_t profile_end = text.find("/>", text.find("<profile")) + 2;
            text.insert(profile_end, "\n " + extra_after_profile);
        }
        return from_0->dir.write(fixture, text);
    }

    // What the timeline's clips must show, frame by frame (black between
    // them is not compared).
    void expect_clips(const Timeline &timeline, const std::string &rendered, const std::string &how) const {
        const std::size_t frame = from_0->frame_bytes();
        ASSERT_EQ(rendered.size(), timeline.frames * frame) << how;
        for (const Clip &clip : timeline.clips) {
            const hudtest::Footage &f = clip.scene_from_1001 ? *from_1001 : *from_0;
            const int count = clip.timeline_last - clip.timeline_first + 1;
            const std::string expected = f.reference.substr(clip.source_first * frame, count * frame);
            EXPECT_EQ(hudtest::differing_frames(rendered.substr(clip.timeline_first * frame, count * frame),
                                                expected, frame),
                      std::vector<int>{})
                << how << ": the clip at timeline frame " << clip.timeline_first << " (frames counted from there)";
        }
    }
};

bool sanitizer_preloaded() { return !std::string(HUD_SANITIZER_PRELOAD).empty(); }

// The editors keep the stock frei0r effects on the path: their projects
// composite tracks with frei0r.cairoblend (the frames are the same without
// it: the clips are opaque). With the sanitizers' run-time preloaded melt
// hangs while loading the stock effects, so the sanitizer build leaves them
// out.
std::vector<std::string> editor_env() {
    std::vector<std::string> env = hudtest::frei0r_peer_env();
    if (sanitizer_preloaded()) return env;
    for (std::string &e : env)
        if (e.rfind("FREI0R_PATH=", 0) == 0) e += ":/usr/lib/frei0r-1";
    return env;
}

const std::string kRawConsumer[] = {"f=rawvideo", "vcodec=rawvideo", "pix_fmt=rgba", "an=1"};

// The timeline's frames as melt renders the project. Kdenlive's projects
// run far past their last clip (a black track of 16 minutes): melt is given
// the timeline's last frame, as Kdenlive's renderer is.
std::string melt_render(const ProjectFolder &p, const Timeline &timeline, const std::string &project,
                        const std::string &run_in) {
    const std::string out = p.folder + "/melt.rgba";
    std::vector<std::string> argv{"melt",       "-quiet", project, "out=" + std::to_string(timeline.frames - 1),
                                  "-consumer", "avformat:" + out};
    argv.insert(argv.end(), std::begin(kRawConsumer), std::end(kRawConsumer));
    argv.push_back("real_time=-2");
    const auto melt = hudtest::run_melt(hudtest::time_limited(argv), out, run_in, editor_env());
    EXPECT_EQ(melt.status, 0) << melt.err;
    EXPECT_EQ(melt.err.find("ovrahud"), std::string::npos) << melt.err;
    std::string rendered = hudtest::TempDir::read(out);
    fs::remove(out);
    return rendered;
}

// Kdenlive saves the scene relative to the project's folder (as
// "resource", which MLT resolves against it); the renders run elsewhere,
// as Kdenlive's renderer runs in Kdenlive's own working folder. melt is
// given the project as saved; Kdenlive's renderer the project with the
// <consumer> element Kdenlive adds to the copy it hands it.
TEST(Frei0rInEditors, KdenlivesProjectRendersEachClipOnItsSourceFrames) {
    if (hudtest::run_shell("command -v melt && command -v kdenlive_render && command -v ffmpeg") != 0)
        GTEST_SKIP() << "melt, kdenlive_render or ffmpeg is not installed (scripts/setup.sh installs them)";
    const ProjectFolder p;
    const hudtest::TempDir elsewhere;
    const std::string saved = p.project(kKdenlive.fixture);
    EXPECT_NE(hudtest::TempDir::read(saved).find("<property name=\"resource\">scene.json</property>"),
              std::string::npos)
        << "the fixture names the scene relative to the project's folder";
    p.expect_clips(kKdenlive, melt_render(p, kKdenlive, saved, elsewhere.path().string()), "melt");

    const std::string out = p.folder + "/kdenlive.rgba";
    std::string consumer = "<consumer mlt_service=\"avformat\" target=\"" + out + "\"";
    for (const std::string &c : kRawConsumer) {
        const auto eq = c.find('=');
        consumer += " " + c.substr(0, eq) + "=\"" + c.substr(eq + 1) + "\"";
    }
    consumer += " real_time=\"-2\" in=\"0\" out=\"" + std::to_string(kKdenlive.frames - 1) + "\"/>";
    const std::string script = p.project(kKdenlive.fixture, consumer);
    std::vector<std::string> env = editor_env();
    env.push_back("QT_QPA_PLATFORM=offscreen");
    const auto render = hudtest::run_melt(
        hudtest::time_limited({"kdenlive_render", "/usr/bin/melt", script, out, "-out",
                               std::to_string(kKdenlive.frames - 1)}),
        out, elsewhere.path().string(), env);
    ASSERT_EQ(render.status, 0) << render.err;
    EXPECT_EQ(render.err.find("ovrahud"), std::string::npos) << render.err;
    p.expect_clips(kKdenlive, hudtest::TempDir::read(out), "kdenlive_render");
}

// Shotcut puts the filter on the clip's chain with the clip's in and out
// points (as times: "00:00:00.433"), and the scene as a file URL.
TEST(Frei0rInEditors, ShotcutsProjectRendersEachClipOnItsSourceFrames) {
    if (hudtest::run_shell("command -v melt && command -v ffmpeg") != 0)
        GTEST_SKIP() << "melt or ffmpeg is not installed (scripts/setup.sh installs them)";
    const ProjectFolder p;
    const hudtest::TempDir elsewhere;
    const std::string saved = p.project(kShotcut.fixture);
    EXPECT_NE(hudtest::TempDir::read(saved).find("<filter id=\"filter0\" in=\"00:00:00.600\""), std::string::npos);
    p.expect_clips(kShotcut, melt_render(p, kShotcut, saved, elsewhere.path().string()), "melt");
}

// Shotcut reads panels from share/shotcut/qml/filters beside its program's
// folder (Debian's: /usr/share/shotcut/qml/filters, where the install with
// prefix /usr puts ours). Here a copy of the program in a folder of its
// own, the stock panels linked in and ours from an install's tree, as the
// per-user way does; Shotcut under Xvfb logs the filters it adds.
TEST(Frei0rInEditors, ShotcutListsTheFilterFromTheInstalledPanel) {
    if (hudtest::run_shell("command -v shotcut && command -v xvfb-run && test -d /usr/share/shotcut/qml/filters") != 0)
        GTEST_SKIP() << "shotcut or xvfb-run is not installed (scripts/setup.sh installs them)";
    if (sanitizer_preloaded())
        GTEST_SKIP() << "Shotcut, built without the sanitizers, cannot load the instrumented plug-in";
    const hudtest::TempDir dir;
    const std::string prefix = dir.file("prefix"), shotcut = dir.file("shotcut");
    std::string err;
    ASSERT_EQ(hudtest::run_shell("timeout 120 cmake --install '" + hudtest::build_dir() + "' --prefix '" + prefix +
                                     "' >/dev/null",
                                 &err),
              0)
        << err;
    const std::string panel = prefix + "/share/shotcut/qml/filters/ovra_hud";
    ASSERT_TRUE(fs::is_regular_file(panel + "/meta.qml")) << panel;
    const std::string script = R"SH(
set -e
S=')SH" + shotcut + R"SH('
mkdir -p "$S/bin" "$S/share/shotcut/qml/filters" "$S/home"
cp "$(command -v shotcut)" "$S/bin/"
ln -s /usr/share/shotcut/translations "$S/share/shotcut/"
for d in /usr/share/shotcut/qml/*; do [ "${d##*/}" = filters ] || ln -s "$d" "$S/share/shotcut/qml/"; done
for d in /usr/share/shotcut/qml/filters/*; do ln -s "$d" "$S/share/shotcut/qml/filters/"; done
cp -r ')SH" + panel + R"SH(' "$S/share/shotcut/qml/filters/"
export HOME="$S/home" XDG_RUNTIME_DIR="$S/home" FREI0R_PATH=')SH" +
                               prefix + R"SH(/lib/frei0r-1:/usr/lib/frei0r-1'
xvfb-run -a sh -c '"$0/bin/shotcut" --noupgrade >"$0/log" 2>&1 & pid=$!
  for i in $(seq 120); do grep -q "added filter \"Ovra HUD\"" "$0/log" && break; sleep 0.5; done
  kill $pid; wait $pid || true' "$S"
)SH";
    const std::string script_file = dir.write("shotcut.sh", script);
    const int status = hudtest::run_shell("timeout -k 5 100 bash '" + script_file + "'", &err);
    ASSERT_EQ(status, 0) << err;
    const std::string log = hudtest::TempDir::read(shotcut + "/log");
    EXPECT_NE(log.find("install dir = \"" + shotcut + "/bin\""), std::string::npos) << log.substr(0, 2000);
    EXPECT_NE(log.find("reading filter metadata \"ovra_hud\""), std::string::npos) << log.substr(0, 2000);
    EXPECT_NE(log.find("added filter \"Ovra HUD\""), std::string::npos) << log.substr(0, 4000);
}

}  // namespace
