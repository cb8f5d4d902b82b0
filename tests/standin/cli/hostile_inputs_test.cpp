// Hostile inputs to the hud command, one table per area, each row the input
// and the promised answer (exit status and message): files that are not
// regular files, files too big to be real, links and read-only files in
// folders another local user shares (that user played by uid 65534 through
// setpriv), and scene texts built to crash, mislead or flood the reader.
// Every hud runs under a time limit: a hang fails its row instead of the
// suite.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/paths.h"
#include "support/run.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

// Runs the hud binary on awkward files and scene texts and compares what it answers with what is
// promised. Each table test builds its rows and hands them to play, which gives every row a fresh
// folder, runs the row's setup, starts hud through run_row and then looks at the exit status,
// standard error and the row's own check. Rows are written before their folder exists, so they say
// $D, and expand puts the real path in when the row runs. The out-of-memory test at the end goes
// round the table because it needs a shell to set a limit.
constexpr uid_t kOtherUser = 65534;

// Also the yardstick for "untouched": checks compare a file's bytes with this text. It holds
// neither "settings" nor "items", so finding either word in a file shows that hud wrote it.
const char *kScene = R"({"frames": [0, 1], "size": [64, 48], "filters": [{"server": "Ovra_HUDBETA"}]})";
const char *kEdit = "set \"Horizon Height :\" 45\nok\n";

// Rows are filled in by position, so a new or moved field changes the meaning of every row below.
// A nullptr for setup or check becomes an empty function, which play tests for before calling.
struct Row {
    const char *name;
    std::vector<std::string> args;       // $D: the case's folder
    // Runs as the test's own user, after scene.json and edit.txt are in place and before hud
    // starts.
    std::function<void(const hudtest::TempDir &)> setup;
    bool other_user;                     // run as uid 65534
    int status;
    // Each part is looked for on its own, in no particular order; with an empty list standard
    // error is not examined.
    std::vector<std::string> says;       // parts of standard error ($D expanded)
    std::function<void(const hudtest::TempDir &, const hudtest::RunResult &)> check;
};

// Replaces the first $D until none is left: with /tmp/a, "$D/out/f.%04d.png" becomes
// "/tmp/a/out/f.%04d.png". The search starts again from the front each time, so the folder's path
// must not itself contain $D, or the loop would not end.
std::string expand(std::string s, const std::string &d) {
    for (std::size_t at; (at = s.find("$D")) != std::string::npos;) s.replace(at, 2, d);
    return s;
}

// hud with the arguments, in the folder, under a time limit; as another
// user through setpriv when asked.
hudtest::RunResult run_row(const Row &row, const hudtest::TempDir &dir) {
    // After 60 s timeout sends TERM, and 5 s later KILL. Its own status is then 124 or 137, which
    // no row expects, so a hang shows up as a wrong status.
    std::vector<std::string> argv = {"timeout", "-k", "5", "60"};
    // setpriv stands inside timeout, so timeout keeps the test's rights and can still signal the
    // other user's process. Clearing the groups matters too: a supplementary group left over from
    // root could open files this user should not reach.
    if (row.other_user)
        argv.insert(argv.end(), {"setpriv", "--reuid=" + std::to_string(kOtherUser),
                                 "--regid=" + std::to_string(kOtherUser), "--clear-groups"});
    argv.push_back(hudtest::hud_binary());
    for (const std::string &a : row.args) argv.push_back(expand(a, dir.path().string()));
    return hudtest::run_program(argv, dir.path().string());
}

// Uses EXPECT rather than ASSERT, so one failing row does not hide the rows after it; the trace
// names the row.
void play(const std::vector<Row> &rows) {
    const bool root = ::geteuid() == 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.other_user && !root) continue;      // another user is there only for root to become
        hudtest::TempDir dir;
        ::chmod(dir.path().c_str(), 0777);          // the other user works in it too
        // Written before setup runs, so a row can rely on both files, and its setup may change or
        // replace them.
        dir.write("scene.json", kScene);
        dir.write("edit.txt", kEdit);
        if (row.setup) row.setup(dir);
        const hudtest::RunResult r = run_row(row, dir);
        EXPECT_EQ(r.status, row.status) << r.err;
        for (const std::string &part : row.says) {
            const std::string want = expand(part, dir.path().string());
            EXPECT_NE(r.err.find(want), std::string::npos) << "missing \"" << want << "\" in: " << r.err;
        }
        if (row.check) row.check(dir, r);
    }
}

// Nothing ever opens the other end, so a plain open for reading would block for good; that is the
// hang these rows provoke. A failed ASSERT leaves only this helper, and play still goes on to run
// hud.
void fifo(const hudtest::TempDir &d, const std::string &name) {
    ASSERT_EQ(::mkfifo(d.file(name).c_str(), 0666), 0);
}

// A file of `bytes` bytes that takes no room: a hole.
void sparse(const hudtest::TempDir &d, const std::string &name, std::uintmax_t bytes) {
    // The temporary stream is closed at the end of this statement, so the file exists with its one
    // byte before it is stretched. The rest reads as zeros. 600 << 20 gives the 629145600 bytes in
    // the scene row's message, above the limit of 512 << 20; 100 << 20 gives the script's
    // 104857600, above 64 << 20.
    std::ofstream(d.file(name)) << "{";
    fs::resize_file(d.file(name), bytes);
}

std::string text_of(const std::string &path) { return hudtest::TempDir::read(path); }

// The statuses follow a pattern: 2 when a scene or script is refused on reading, 1 when a write or
// a HUD file load fails, 0 when the work is done.
TEST(HostileFiles, EachIsRefusedOrWrittenAsPromised) {
    const std::vector<Row> rows = {
        {"a scene that is a named pipe, listed", {"items", "$D/pipe.json"},
         [](const hudtest::TempDir &d) { fifo(d, "pipe.json"); }, false, 2,
         {"scene $D/pipe.json: is a named pipe (FIFO), not a regular file"}, nullptr},
        {"a scene that is a named pipe, rendered", {"render", "$D/pipe.json", "-o", "$D/out/f.%04d.png"},
         [](const hudtest::TempDir &d) { fifo(d, "pipe.json"); }, false, 2, {"scene $D/pipe.json: is a named pipe"},
         nullptr},
        {"a scene that is a named pipe, edited", {"edit", "$D/pipe.json", "--script", "$D/edit.txt"},
         [](const hudtest::TempDir &d) { fifo(d, "pipe.json"); }, false, 2, {"scene $D/pipe.json: is a named pipe"},
         nullptr},
        {"a scene that is a device", {"items", "/dev/zero"}, nullptr, false, 2,
         {"scene /dev/zero: is a character device"}, nullptr},
        {"a scene that is a folder", {"items", "$D"}, nullptr, false, 2, {"scene $D: is a folder"}, nullptr},
        {"a scene larger than any scene", {"items", "$D/huge.json"},
         [](const hudtest::TempDir &d) { sparse(d, "huge.json", std::uintmax_t{600} << 20); }, false, 2,
         {"scene $D/huge.json: has 629145600 bytes, more than the 536870912"}, nullptr},
        {"a script that is a named pipe", {"edit", "$D/scene.json", "--script", "$D/pipe"},
         [](const hudtest::TempDir &d) { fifo(d, "pipe"); }, false, 2, {"script $D/pipe: is a named pipe"},
         [](const hudtest::TempDir &d, const hudtest::RunResult &) { EXPECT_EQ(text_of(d.file("scene.json")), kScene); }},
        {"a script that is endless zeros", {"edit", "$D/scene.json", "--script", "/dev/zero"}, nullptr, false, 2,
         {"script /dev/zero: is a character device"}, nullptr},
        {"a script larger than any script", {"edit", "$D/scene.json", "--script", "$D/huge.txt"},
         [](const hudtest::TempDir &d) { sparse(d, "huge.txt", std::uintmax_t{100} << 20); }, false, 2,
         {"script $D/huge.txt: has 104857600 bytes, more than the 67108864"}, nullptr},
        {"a HUD file that is a named pipe, loaded",
         {"edit", "$D/scene.json", "--script", "$D/load.txt"},
         [](const hudtest::TempDir &d) {
             fifo(d, "preset.hud");
             // The script goes on to ok after the load, yet the row expects status 1: a failed
             // load must still count at the end.
             d.write("load.txt", "file \"Load HUD\" preset.hud\nok\n");
         },
         false, 1, {"Nope - Load didn't work", "\"Load HUD\" failed on the file"}, nullptr},
        {"a scene that is the user's link to a shared scene", {"edit", "$D/mine/shot.json", "--script", "$D/edit.txt"},
         [](const hudtest::TempDir &d) {
             fs::create_directory(d.file("mine"));
             fs::create_directory(d.file("shared"));
             d.write("shared/shot.json", kScene);
             // Set outright so that the umask has no say; the check below expects exactly this
             // mode after the save.
             fs::permissions(d.file("shared/shot.json"), fs::perms(0664));
             // The target is relative to the link's own folder, mine, and not to the folder hud
             // runs in.
             fs::create_symlink("../shared/shot.json", d.file("mine/shot.json"));
         },
         false, 0, {},
         [](const hudtest::TempDir &d, const hudtest::RunResult &) {
             // Renaming a new file over the path given would turn the link into a plain file and
             // leave the shared scene as it was.
             EXPECT_TRUE(fs::is_symlink(fs::symlink_status(d.file("mine/shot.json"))));
             EXPECT_NE(text_of(d.file("shared/shot.json")).find("settings"), std::string::npos);
             // A save that puts a new file in place of the old one has to carry the mode over, or
             // others sharing the scene could lose access.
             EXPECT_EQ(fs::status(d.file("shared/shot.json")).permissions(), fs::perms(0664));
             // No temporary file may stay beside the link's target.
             EXPECT_EQ(hudtest::TempDir::names_in(d.file("shared")), std::vector<std::string>{"shot.json"});
         }},
        {"an import over the user's link to a shared scene", {"import", "$D/jet.csv", "-o", "$D/link.json"},
         [](const hudtest::TempDir &d) {
             d.write("jet.csv", "time,x\n0,0\n1,10\n");
             d.write("shared.json", kScene);
             fs::create_symlink("shared.json", d.file("link.json"));
         },
         false, 0, {},
         [](const hudtest::TempDir &d, const hudtest::RunResult &) {
             EXPECT_TRUE(fs::is_symlink(fs::symlink_status(d.file("link.json"))));
             // The starting scene has no items, so this word can only have come through the link
             // from the import.
             EXPECT_NE(text_of(d.file("shared.json")).find("\"items\""), std::string::npos);
         }},
        {"another user's link planted in a shared folder", {"edit", "$D/shot.json", "--script", "$D/edit.txt"},
         [](const hudtest::TempDir &d) {
             d.write("private/victim.json", kScene);
             ::chmod(d.path().c_str(), 01777);
             // lchown below changes the owner of the link itself; chown would follow it and give
             // away the victim's scene instead. The folder's sticky bit makes it like /tmp, where
             // anyone may add names.
             fs::create_symlink(d.file("private/victim.json"), d.file("shot.json"));
             ::lchown(d.file("shot.json").c_str(), kOtherUser, kOtherUser);
         },
         false, 1, {"is a symbolic link of another user (uid 65534)", "it is not followed"},
         [](const hudtest::TempDir &d, const hudtest::RunResult &) {
             EXPECT_EQ(text_of(d.file("private/victim.json")), kScene);
         }},
        {"a read-only scene, edited by its owner", {"edit", "$D/ro.json", "--script", "$D/edit.txt"},
         [](const hudtest::TempDir &d) {
             // The folder is open to all, so its owner could replace this file by a rename
             // whatever its mode. The refusal therefore has to come from hud heeding the mode.
             // Root passes over mode bits, hence the other user.
             d.write("ro.json", kScene);
             ::chown(d.file("ro.json").c_str(), kOtherUser, kOtherUser);
             ::chmod(d.file("ro.json").c_str(), 0444);
         },
         true, 1, {"scene file $D/ro.json: cannot write it: Permission denied (mode 0444)"},
         [](const hudtest::TempDir &d, const hudtest::RunResult &r) {
             EXPECT_EQ(text_of(d.file("ro.json")), kScene);
             // The edit must be refused before any panel is shown, not after the user has typed
             // changes that cannot be saved.
             EXPECT_EQ(r.out.find("=="), std::string::npos) << "the panels opened: " << r.out;
         }},
        {"a read-only scene, imported over by its owner", {"import", "$D/jet.csv", "-o", "$D/ro.json"},
         [](const hudtest::TempDir &d) {
             d.write("jet.csv", "time,x\n0,0\n1,10\n");
             d.write("ro.json", kScene);
             ::chown(d.file("ro.json").c_str(), kOtherUser, kOtherUser);
             ::chmod(d.file("ro.json").c_str(), 0444);
         },
         true, 1, {"file $D/ro.json: cannot write it: Permission denied (mode 0444)"},
         [](const hudtest::TempDir &d, const hudtest::RunResult &) {
             EXPECT_EQ(text_of(d.file("ro.json")), kScene);
             // The mode must survive as well: making the file writable to get the import through
             // would be no answer.
             EXPECT_EQ(fs::status(d.file("ro.json")).permissions(), fs::perms(0444));
         }},
        {"the user's scene in a folder they may not write in", {"edit", "$D/closed/shot.json", "--script", "$D/edit.txt"},
         [](const hudtest::TempDir &d) {
             // Here the file belongs to the other user and only the folder is closed to them, so
             // the message has to name the folder.
             d.write("closed/shot.json", kScene);
             ::chown(d.file("closed/shot.json").c_str(), kOtherUser, kOtherUser);
         },
         true, 1, {"$D/closed/shot.json: cannot write in its folder $D/closed: Permission denied"},
         [](const hudtest::TempDir &, const hudtest::RunResult &r) {
             EXPECT_EQ(r.out.find("=="), std::string::npos) << "the panels opened: " << r.out;
         }},
        {"another user's scene in a shared folder", {"edit", "$D/theirs.json", "--script", "$D/edit.txt"},
         [](const hudtest::TempDir &d) { d.write("theirs.json", kScene); }, true, 1,
         {"$D/theirs.json: cannot write it: Permission denied"},
         [](const hudtest::TempDir &d, const hudtest::RunResult &) { EXPECT_EQ(text_of(d.file("theirs.json")), kScene); }},
    };
    play(rows);
}

// The settings go between the quotes as they are, so they must not hold quotes, backslashes or
// line breaks. The scene is a single line, which is why messages say x.json:1, and its single
// frame renders as f.0000.png.
std::string scene_with_settings(const std::string &settings) {
    return R"({"frames": [0, 0], "size": [64, 48], "filters": [{"server": "Ovra_HUDBETA", "settings": ")" + settings +
           "\"}]}";
}

TEST(HostileSceneText, EachIsRefusedOrShownAsPromised) {
    // The brackets balance, so depth is the only thing wrong with them. A parser that recurses
    // without a limit uses stack for each level.
    const std::string deep = "{\"items\": [{\"name\": \"A\", \"type\": \"object\", \"position\": " +
                             std::string(20000, '[') + std::string(20000, ']') + "}]}";
    // 1 << 20 is the 1048576 bytes the messages quote. The checks on the size of standard error
    // make sure the key is cut short there rather than printed whole.
    const std::string long_key(1 << 20, 'k');
    // Settings fields are counted from 1: in "100 0 x 0" the x is field 3, and in "100 0 0 0 0 30
    // 30 ..." the dots are field 8. The setups capture the long texts by reference, which holds
    // because play runs them before this test returns.
    const std::vector<Row> rows = {
        {"20,000 nested brackets, listed", {"items", "$D/deep.json"},
         [&](const hudtest::TempDir &d) { d.write("deep.json", deep); }, false, 2,
         {"scene $D/deep.json:1:", "nested more than 256 levels deep"}, nullptr},
        {"20,000 nested brackets, rendered", {"render", "$D/deep.json", "-o", "$D/f.%04d.png"},
         [&](const hudtest::TempDir &d) { d.write("deep.json", deep); }, false, 2,
         {"scene $D/deep.json:1:", "nested more than 256 levels deep"}, nullptr},
        {"20,000 nested brackets, edited", {"edit", "$D/deep.json", "--script", "$D/edit.txt"},
         [&](const hudtest::TempDir &d) { d.write("deep.json", deep); }, false, 2,
         {"scene $D/deep.json:1:", "nested more than 256 levels deep"}, nullptr},
        {"a settings value that is not a number", {"render", "$D/x.json", "-o", "$D/f.%04d.png"},
         [](const hudtest::TempDir &d) { d.write("x.json", scene_with_settings("100 0 x 0")); }, false, 2,
         {"scene $D/x.json:1: filters[0].settings: field 3 (digits): \"x\" is not a number"},
         [](const hudtest::TempDir &d, const hudtest::RunResult &) { EXPECT_FALSE(fs::exists(d.file("f.0000.png"))); }},
        {"the documentation's old placeholder", {"render", "$D/x.json", "-o", "$D/f.%04d.png"},
         [](const hudtest::TempDir &d) { d.write("x.json", scene_with_settings("100 0 0 0 0 30 30 ...")); }, false, 2,
         {"field 8 (line_on[0]): \"...\" is not a number"}, nullptr},
        {"a decimal where a whole number belongs", {"items", "$D/x.json"},
         [](const hudtest::TempDir &d) { d.write("x.json", scene_with_settings("100 12.5")); }, false, 2,
         {"field 2 (pixel): \"12.5\" is not a whole number"}, nullptr},
        {"a whole number beyond an int", {"items", "$D/x.json"},
         [](const hudtest::TempDir &d) { d.write("x.json", scene_with_settings("100 0 99999999999")); }, false, 2,
         {"field 3 (digits): \"99999999999\" is beyond the range"}, nullptr},
        {"a line that stops early, and the module's own inf divisor", {"render", "$D/x.json", "-o", "$D/f.%04d.png"},
         [](const hudtest::TempDir &d) {
             std::string line = "100";
             // Adds 171 zeros to the leading 100, making 172 values, so the -inf appended next is
             // field 173 and the line ends there.
             for (int i = 1; i < 172; ++i) line += " 0";
             d.write("x.json", scene_with_settings(line + " -inf"));
         },
         false, 0, {}, [](const hudtest::TempDir &d, const hudtest::RunResult &) { EXPECT_TRUE(fs::exists(d.file("f.0000.png"))); }},
        {"a field name of a megabyte", {"items", "$D/key.json"},
         [&](const hudtest::TempDir &d) { d.write("key.json", "{\"" + long_key + "\": 1}"); }, false, 2,
         {"unknown field \"kkkk", "...\" (1048576 bytes)"},
         [](const hudtest::TempDir &, const hudtest::RunResult &r) { EXPECT_LT(r.err.size(), 2000u) << r.err.size(); }},
        {"a field name of a megabyte given twice", {"items", "$D/key.json"},
         [&](const hudtest::TempDir &d) { d.write("key.json", "{\"" + long_key + "\": 1,\n\"" + long_key + "\": 2}"); },
         false, 2, {"is given twice (first on line 1)", "...\" (1048576 bytes)"},
         [](const hudtest::TempDir &, const hudtest::RunResult &r) { EXPECT_LT(r.err.size(), 2000u) << r.err.size(); }},
        {"a name holding a line break, listed", {"items", "$D/names.json"},
         [](const hudtest::TempDir &d) {
             // In a raw string the backslashes reach the JSON text, so its parser makes a real
             // line break and a real escape character of them. The parent must repeat the first
             // name exactly to refer to it.
             d.write("names.json", R"({"items": [{"name": "Jet\nid 9 camera Fake", "type": "object"},
                                                {"name": "Tail\u001b[2J", "type": "object", "parent": "Jet\nid 9 camera Fake"}]})");
         },
         false, 0, {},
         [](const hudtest::TempDir &, const hudtest::RunResult &r) {
             EXPECT_NE(r.out.find("Jet\\nid 9 camera Fake"), std::string::npos) << r.out;
             EXPECT_NE(r.out.find("Tail\\x1b[2J"), std::string::npos) << r.out;
             // A line break printed raw would add a line that looks like another item, here a
             // camera with id 9, and the count would pass 3.
             EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << r.out;   // the header and two rows
         }},
    };
    play(rows);
}

// Memory that runs out while a scene is read ends the command with one line
// and status 1, never an abort.
TEST(HostileSceneText, OutOfMemoryIsOneLineAndStatusOne) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#else
    hudtest::TempDir dir;
    // 40 MB of numbers that take some 16 bytes each once parsed.
    std::string text = "{\"items\": [{\"name\": \"A\", \"type\": \"object\", \"position\": [[0, [0, 0, 0]]], \"x\": [";
    // Room for the whole text up front, so that the loop does not move it as it grows. At two
    // bytes a number, 40 MiB hold about 21 million numbers, some 336 MB once parsed.
    text.reserve(42u << 20);
    while (text.size() < (40u << 20)) text += "0,";
    // The last 0 follows the final comma and the brackets are closed, so the text is valid JSON
    // and cannot be refused for its syntax instead.
    text += "0]}]}";
    dir.write("big.json", text);
    for (const std::string command : {"items", "edit"}) {
        SCOPED_TRACE(command);
        // The shell splits this string unquoted, so the folder's path must hold no spaces or other
        // characters special to it.
        std::string args = command + " " + dir.file("big.json");
        if (command == "edit") args += " --script " + dir.write("edit.txt", kEdit);
        // ulimit counts in KiB, so hud gets about 410 MB for the text, the parsed numbers and
        // itself. The shell limits only itself, and exec turns it into hud, which keeps the limit
        // and hands its own status back.
        const hudtest::RunResult r = hudtest::run_program(
            {"timeout", "-k", "5", "60", "/bin/bash", "-c", "ulimit -v 400000 && exec " + hudtest::hud_binary() + " " + args});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("out of memory"), std::string::npos) << r.err;
        // Exactly one line break: a second message, such as one from the runtime on an uncaught
        // exception, would fail here.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
#endif
}

}  // namespace
