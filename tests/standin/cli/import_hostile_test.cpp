// `hud import` of hostile input: each row a file made to hang, crash, leak
// another file's bytes or exhaust memory, and the answer promised for it
// (the exit status and the words of the one-line error), with nothing
// written. Every run has a time limit, so that a hang fails the row.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/gltf_fixtures.h"
#include "support/paths.h"
#include "support/run.h"
#include "support/tempdir.h"

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// The Blender shot as a .gltf in `folder` (made), its shot.bin beside it,
// the JSON changed by `edit`; a private file lies outside the folder.
std::string shot_in(const hudtest::TempDir &dir, const std::string &folder, const std::function<void(json &)> &edit) {
    fs::create_directories(dir.file(folder));
    fs::copy_file(hudtest::blender_fixture("shot.bin"), dir.file(folder + "/shot.bin"),
                  fs::copy_options::overwrite_existing);
    dir.write("private.bin", "the private bytes of another file\n");
    json doc = json::parse(hudtest::TempDir::read(hudtest::blender_fixture("shot.gltf")));
    edit(doc);
    return dir.write(folder + "/shot.gltf", doc.dump(1));
}

std::function<void(json &)> buffer_uri(const std::string &uri) {
    return [uri](json &doc) { doc["buffers"][0]["uri"] = uri; };
}

std::string fifo(const hudtest::TempDir &dir, const std::string &name) {
    const std::string path = dir.file(name);
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    return path;
}

// The shot's JSON with `depth` arrays nested in the extras of its first node.
std::string nested_shot(int depth) {
    std::string text = hudtest::TempDir::read(hudtest::blender_fixture("shot.gltf"));
    const std::string nodes = "\"nodes\"";
    const std::size_t at = text.find('{', text.find(nodes)) + 1;
    text.insert(at, "\"extras\": " + std::string(depth, '[') + std::string(depth, ']') + ", ");
    return text;
}

// A .glb of one JSON chunk, its buffers named by URI.
std::string glb_of(std::string json_text) {
    while (json_text.size() % 4) json_text += ' ';
    const auto le32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    };
    return "glTF" + le32(2) + le32(static_cast<std::uint32_t>(20 + json_text.size())) +
           le32(static_cast<std::uint32_t>(json_text.size())) + "JSON" + json_text;
}

std::string base64(const std::string &bytes) {
    static const char *digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += digits[v >> 18 & 63];
        out += digits[v >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[v >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? digits[v & 63] : '=';
    }
    return out;
}

// The shot with its buffer embedded as a data URI, the buffer padded with
// zeros to `size` bytes (a large one is decoded before tinygltf sees it).
std::function<void(json &)> embedded_buffer(std::size_t size) {
    std::string bin = hudtest::TempDir::read(hudtest::blender_fixture("shot.bin"));
    bin.resize(std::max(size, bin.size()), '\0');
    const std::string uri = "data:application/octet-stream;base64," + base64(bin);
    return [uri, size = bin.size()](json &doc) {
        doc["buffers"][0]["uri"] = uri;
        doc["buffers"][0]["byteLength"] = size;
    };
}

struct Case {
    std::string name;
    // Makes the input; returns the arguments after `hud import` (the -o is added).
    std::function<std::vector<std::string>(const hudtest::TempDir &)> make;
    int status;
    std::vector<std::string> messages;      // parts of the one-line error (for 0: of the output)
    std::string folder = "";                // where hud runs, below the test's folder; empty: there
};

hudtest::RunResult import_limited(const std::vector<std::string> &args, const std::string &folder) {
    std::vector<std::string> argv = {"timeout", "-s", "KILL", "120", hudtest::hud_binary(), "import"};
    argv.insert(argv.end(), args.begin(), args.end());
    return hudtest::run_program(argv, folder);
}

// A CSV track of `rows` rows of position and rotation, as a flight log gives them.
std::string flight_rows(int rows) {
    std::string text = "time,x,y,z,heading,pitch,bank\n";
    for (int i = 0; i < rows; ++i)
        text += std::to_string(i / 30.0) + "," + std::to_string(i * 0.5) + ",100," + std::to_string(i * 0.25) + "," +
                std::to_string(i % 360) + ",5," + std::to_string(i * 3 % 90) + "\n";
    return text;
}

// hud import with its address space limited (ulimit -v, KiB), and a time limit.
hudtest::RunResult import_in_memory(const std::vector<std::string> &args, long kib) {
    std::string command = "ulimit -v " + std::to_string(kib) + " && exec timeout -s KILL 120 " + hudtest::hud_binary() +
                          " import";
    for (const std::string &a : args) command += " '" + a + "'";
    return hudtest::run_program({"/bin/bash", "-c", command});
}

// Memory grows with the keys an import writes, and running out of it is a
// one-line error with status 1, never an abort. The sanitizers' run-times
// reserve more address space than any such limit allows.
TEST(ImportHostile, MemoryFollowsTheKeysAndRunningOutIsOneLine) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "address-space limits do not apply under the sanitizers";
#endif
    hudtest::TempDir dir;
    // 100,000 rows: a 5 MB table, a 9 MB scene. Reading the scene back took
    // some 300 MB with every value's place indexed; it fits in 250 MB.
    const std::string csv = dir.write("flight.csv", flight_rows(100000));
    const std::string scene = dir.file("flight.json");
    hudtest::RunResult r = import_in_memory({csv, "-o", scene}, 250 * 1024);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("1 object, frames 0-99999"), std::string::npos) << r.out;

    fs::remove(scene);
    r = import_in_memory({csv, "-o", scene}, 100 * 1024);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("hud import: out of memory while importing " + csv), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_FALSE(fs::exists(scene));
}

// A buffer embedded as a large data URI gives the scene its file gives.
TEST(ImportHostile, ALargeEmbeddedBufferReadsAsItsFile) {
    hudtest::TempDir dir;
    const std::string from_file = shot_in(dir, "file", [](json &) {});
    const std::string embedded = shot_in(dir, "embedded", embedded_buffer(200000));
    ASSERT_GT(hudtest::TempDir::read(embedded).size(), 200000u);
    ASSERT_EQ(import_limited({from_file, "-o", dir.file("file.json")}, "").status, 0);
    const hudtest::RunResult r = import_limited({embedded, "-o", dir.file("embedded.json")}, "");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(hudtest::TempDir::read(dir.file("embedded.json")), hudtest::TempDir::read(dir.file("file.json")));
}

TEST(ImportHostile, EachInputGetsItsPromisedAnswer) {
    const std::vector<Case> cases = {
        // Anything but a regular file is refused before it is opened for reading.
        {"a CSV file that is a named pipe", [](const hudtest::TempDir &d) { return std::vector{fifo(d, "track.csv")}; },
         2, {"CSV file ", "track.csv: is a named pipe (FIFO), not a regular file"}},
        {"a glTF file that is a named pipe", [](const hudtest::TempDir &d) { return std::vector{fifo(d, "shot.glb")}; },
         2, {"glTF file ", "shot.glb: is a named pipe (FIFO), not a regular file"}},
        {"a buffer file that is a named pipe",
         [](const hudtest::TempDir &d) {
             const std::string file = shot_in(d, "shot", [](json &) {});
             fs::remove(d.file("shot/shot.bin"));
             fifo(d, "shot/shot.bin");
             return std::vector{file};
         },
         2, {"shot/shot.gltf: a file it names: ", "shot/shot.bin: is a named pipe (FIFO)"}},
        {"a CSV file that is a link to a device",
         [](const hudtest::TempDir &d) {
             fs::create_symlink("/dev/zero", d.file("zero.csv"));
             return std::vector{d.file("zero.csv")};
         },
         2, {"zero.csv: is a character device, not a regular file"}},
        {"a CSV file that is a folder",
         [](const hudtest::TempDir &d) {
             fs::create_directory(d.file("tracks.csv"));
             return std::vector{d.file("tracks.csv")};
         },
         2, {"tracks.csv: is a folder"}},

        // Buffer and image files stay inside the glTF file's folder.
        {"a buffer URI climbing out with ..",
         [](const hudtest::TempDir &d) { return std::vector{shot_in(d, "shot", buffer_uri("../private.bin"))}; },
         2, {"shot/shot.gltf:", "buffers[0].uri: \"../private.bin\" is not read: its \"..\" climbs out"}},
        {"a buffer URI climbing out with escaped dots",
         [](const hudtest::TempDir &d) { return std::vector{shot_in(d, "shot", buffer_uri("sub/%2E%2e/%2e%2E/private.bin"))}; },
         2, {"buffers[0].uri: \"sub/%2E%2e/%2e%2E/private.bin\" is not read: its \"..\" climbs out"}},
        {"an absolute buffer URI",
         [](const hudtest::TempDir &d) {
             return std::vector{shot_in(d, "shot", buffer_uri(d.file("private.bin")))};
         },
         2, {"buffers[0].uri: \"/", "private.bin\" is not read: it is an absolute path"}},
        {"an absolute buffer URI, the glTF file in the current folder",
         [](const hudtest::TempDir &d) {
             shot_in(d, "shot", buffer_uri(d.file("private.bin")));
             return std::vector<std::string>{"shot.gltf"};
         },
         2, {"shot.gltf:", "it is an absolute path"}, "shot"},
        {"a buffer URI through a symbolic link out of the folder",
         [](const hudtest::TempDir &d) {
             const std::string file = shot_in(d, "shot", buffer_uri("link.bin"));
             fs::create_symlink("../private.bin", d.file("shot/link.bin"));
             return std::vector{file};
         },
         2, {"buffers[0].uri: \"link.bin\" is not read: it leads through a symbolic link to ", "private.bin, outside"}},
        {"a buffer URI through a linked folder",
         [](const hudtest::TempDir &d) {
             const std::string file = shot_in(d, "shot", buffer_uri("up/private.bin"));
             fs::create_directory_symlink("..", d.file("shot/up"));
             return std::vector{file};
         },
         2, {"\"up/private.bin\" is not read: it leads through a symbolic link"}},
        {"an image URI climbing out",
         [](const hudtest::TempDir &d) {
             return std::vector{shot_in(d, "shot", [](json &doc) { doc["images"] = {{{"uri", "../private.bin"}}}; })};
         },
         2, {"images[0].uri: \"../private.bin\" is not read"}},
        {"a buffer missing beside the glTF file is not looked for in the current folder",
         [](const hudtest::TempDir &d) {
             const std::string file = shot_in(d, "shot", [](json &) {});
             fs::rename(d.file("shot/shot.bin"), d.file("shot.bin"));
             return std::vector{file};
         },
         2, {"shot/shot.gltf: not a glTF 2.0 file that can be read: File not found"}},
        // Nesting that would exhaust a parser's stack.
        {"a .gltf of 40 KB with 20,000 nested arrays",
         [](const hudtest::TempDir &d) {
             fs::copy_file(hudtest::blender_fixture("shot.bin"), d.file("shot.bin"));
             return std::vector{d.write("deep.gltf", nested_shot(20000))};
         },
         2, {"deep.gltf:", ": arrays and objects nested more than 512 deep"}},
        {"a .glb whose JSON chunk nests 20,000 objects",
         [](const hudtest::TempDir &d) {
             std::string deep = "{\"asset\": {\"version\": \"2.0\"}, \"extras\": ";
             for (int i = 0; i < 20000; ++i) deep += "{\"a\":";
             deep += "0" + std::string(20000, '}') + "}";
             return std::vector{d.write("deep.glb", glb_of(deep))};
         },
         2, {"deep.glb: the JSON chunk, line 1 column ", "nested more than 512 deep"}},
        {"nesting of 500 is read",
         [](const hudtest::TempDir &d) {
             fs::copy_file(hudtest::blender_fixture("shot.bin"), d.file("shot.bin"));
             return std::vector{d.write("shot.gltf", nested_shot(500))};
         },
         0, {"1 camera, 1 light, 3 objects"}},

        // Values that overflow once scaled or turned are refused where they stand.
        {"a position overflowing under --distance-scale",
         [](const hudtest::TempDir &d) {
             return std::vector<std::string>{d.write("far.csv", "time,x,z\n0,1,2\n1,3,1.5e308\n"),
                                             "--distance-scale", "10"};
         },
         2, {"far.csv:3:5: column \"z\": \"1.5e308\" multiplied by the distance scale 10 is beyond the range"}},
        {"a heading unwrapped past the range of a number",
         [](const hudtest::TempDir &d) {
             return std::vector{d.write("spin.csv", "time,heading\n0,-1.7e308\n1,1.7e308\n")};
         },
         2, {"spin.csv:3:3: column \"heading\": \"1.7e308\" taken next to the angle of the row before"}},
        {"radians turned into degrees past the range of a number",
         [](const hudtest::TempDir &d) {
             return std::vector<std::string>{d.write("rad.csv", "time,bank\n0,1e307\n"), "--radians"};
         },
         2, {"rad.csv:2:3: column \"bank\": \"1e307\" turned into degrees"}},
        {"a time overflowing at the frame rate",
         [](const hudtest::TempDir &d) {
             return std::vector<std::string>{d.write("late.csv", "time,x\n0,1\n1e300,2\n"), "--fps", "1e10",
                                             "--frames", "0-5"};
         },
         2, {"late.csv:3: time 1e+300 at 1e+10 frames per second is beyond the range of a number"}},
        {"a value beyond a double in the file",
         [](const hudtest::TempDir &d) { return std::vector{d.write("huge.csv", "time,x\n0,1e400\n")}; },
         2, {"huge.csv:2:3: column \"x\": \"1e400\" is not a finite number"}},

        // Large embedded buffers are decoded before tinygltf sees them.
        {"a large embedded buffer that is not base64",
         [](const hudtest::TempDir &d) {
             return std::vector{shot_in(d, "shot", [](json &doc) {
                 embedded_buffer(100000)(doc);
                 doc["buffers"][0]["uri"] = doc["buffers"][0]["uri"].get<std::string>().replace(5000, 1, "*");
             })};
         },
         2, {"shot/shot.gltf:", "buffers[0].uri: embedded data that is not base64"}},
        {"a large embedded buffer shorter than its byteLength",
         [](const hudtest::TempDir &d) {
             return std::vector{shot_in(d, "shot", [](json &doc) {
                 embedded_buffer(100000)(doc);
                 doc["buffers"][0]["byteLength"] = 100003;
             })};
         },
         2, {"buffers[0].uri: embedded data of 100000 bytes, where the buffer's byteLength gives 100003"}},
        {"a syntax error after a large embedded buffer is placed in the file itself",
         [](const hudtest::TempDir &d) {
             std::string text = shot_in(d, "shot", embedded_buffer(100000));
             std::string doc = hudtest::TempDir::read(text);
             doc.insert(doc.rfind('}'), ",\n \"oops\": ]");
             return std::vector{d.write("shot/shot.gltf", doc)};
         },
         2, {"shot/shot.gltf:", "invalid JSON"}},

        {"buffer URIs inside the folder, through .. and a link that stay in it",
         [](const hudtest::TempDir &d) {
             const std::string file = shot_in(d, "shot", buffer_uri("parts/../parts/bin.link"));
             fs::create_directory(d.file("shot/parts"));
             fs::create_symlink("../shot.bin", d.file("shot/parts/bin.link"));
             return std::vector{file};
         },
         0, {"1 camera, 1 light, 3 objects"}},
    };
    for (const Case &c : cases) {
        hudtest::TempDir dir;
        std::vector<std::string> args = c.make(dir);
        args.insert(args.end(), {"-o", dir.file("scene.json")});
        const hudtest::RunResult r = import_limited(args, c.folder.empty() ? dir.path().string() : dir.file(c.folder));
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        const std::string &said = c.status == 0 ? r.out : r.err;
        for (const std::string &m : c.messages) EXPECT_NE(said.find(m), std::string::npos) << c.name << ": " << said;
        if (c.status == 0) continue;
        EXPECT_FALSE(fs::exists(dir.file("scene.json"))) << c.name;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.name << ": one line: " << r.err;
    }
}

}  // namespace
