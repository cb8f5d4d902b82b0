// glTF files that cannot be used: each is refused by hud import with exit
// status 2, the file, the place and the reason, and no scene is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "support/gltf_fixtures.h"
#include "support/run.h"
#include "support/tempdir.h"

namespace {

using json = nlohmann::json;

using hudtest::blender_fixture;

// Opened in binary so that no newline translation changes the bytes, since both .glb and .bin data
// pass through here. A file that cannot be opened reads as an empty string, which json::parse then
// rejects by throwing.
std::string bytes_of(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so it is flushed and closed at the end of the statement, and the file
// is complete before anything reads it back. An existing file is replaced.
void write_bytes(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// shot.gltf with its shot.bin copied into a folder, the JSON changed by `edit`.
std::string edited_shot(const hudtest::TempDir &dir, const std::function<void(json &)> &edit) {
    // The buffer goes beside the JSON because shot.gltf names it by a relative URI. With the .bin
    // intact, the edit is the only thing wrong with the pair.
    std::filesystem::copy_file(blender_fixture("shot.bin"), dir.file("shot.bin"), std::filesystem::copy_options::overwrite_existing);
    json doc = json::parse(bytes_of(blender_fixture("shot.gltf")));
    edit(doc);
    write_bytes(dir.file("shot.gltf"), doc.dump(1));
    return dir.file("shot.gltf");
}

// shot.gltf with 4 bytes of shot.bin replaced: at `offset` into the data of
// the accessor that `accessor` picks from the document.
std::string patched_shot(const hudtest::TempDir &dir, const std::function<int(json &)> &accessor, std::size_t offset,
                         const std::string &four_bytes) {
    // The empty edit puts an untouched pair in the folder first, so the patch below changes the
    // copy and not the shared fixture.
    const std::string file = edited_shot(dir, [](json &) {});
    json doc = json::parse(bytes_of(file));
    const int view = doc["accessors"][accessor(doc)]["bufferView"];
    std::string bin = bytes_of(dir.file("shot.bin"));
    // The offset counts from the start of the accessor's buffer view; a byteOffset on the accessor
    // itself is not added. Four bytes replace four, so the buffer keeps its length and the changed
    // value is the only difference.
    bin.replace(doc["bufferViews"][view]["byteOffset"].get<std::size_t>() + offset, 4, four_bytes);
    write_bytes(dir.file("shot.bin"), bin);
    return file;
}

// The camera's rotation sampler's output accessor.
json &rotation_output(json &doc) { return doc["accessors"][doc["animations"][0]["samplers"][1]["output"].get<int>()]; }

// One way to spoil a file. The loop calls make with a fresh folder, and messages are looked for
// separately in the error, in no set order, so the folder's path need not be known.
struct Case {
    std::string name;
    std::function<std::string(const hudtest::TempDir &)> make;      // returns the file to import
    std::vector<std::string> messages;                              // parts of the error
};

TEST(GltfBadInput, RefusedWithFilePlaceAndReasonAndNothingWritten) {
    const std::vector<Case> cases = {
        {"not glTF", [](const hudtest::TempDir &d) { return d.write("notes.gltf", "these are not the files you want\n"); },
         {"notes.gltf: not a glTF file"}},
        {"invalid JSON", [](const hudtest::TempDir &d) { return d.write("broken.gltf", "{\"asset\": {\"version\": \"2.0\"},\n  \"nodes\": [}\n"); },
         {"broken.gltf:2:", "invalid JSON"}},
        {"truncated .glb",
         [](const hudtest::TempDir &d) {
             // The first 3000 bytes still include the .glb header, so the length it declares can
             // be compared with the length found.
             write_bytes(d.file("cut.glb"), bytes_of(blender_fixture("shot.glb")).substr(0, 3000));
             return d.file("cut.glb");
         },
         {"cut.glb: the file is cut short: its header gives 7668 bytes, the file has 3000"}},
        {"buffer view past its buffer",
         [](const hudtest::TempDir &d) {
             // 100000 bytes cannot fit in a buffer of 4484, wherever the view starts.
             return edited_shot(d, [](json &doc) { doc["bufferViews"][9]["byteLength"] = 100000; });
         },
         {"shot.gltf:", "bufferViews[9]: bytes", "reach past the end of buffers[0] (4484 bytes)"}},
        {"accessor past its view",
         [](const hudtest::TempDir &d) { return edited_shot(d, [](json &doc) { rotation_output(doc)["byteOffset"] = 16; }); },
         {"accessors[9]: 61 elements of 16 bytes from byte 16 (values of animations[0].samplers[1]) reach past the end"}},
        {"wrong accessor type",
         [](const hudtest::TempDir &d) { return edited_shot(d, [](json &doc) { rotation_output(doc)["type"] = "VEC3"; }); },
         {"accessors[9]: of type VEC3 (values of animations[0].samplers[1]), where VEC4 is needed"}},
        {"wrong accessor count",
         [](const hudtest::TempDir &d) { return edited_shot(d, [](json &doc) { rotation_output(doc)["count"] = 60; }); },
         {"accessors[9]: a count of 60", "where 61 are needed"}},
        {"huge count",
         [](const hudtest::TempDir &d) {
             // The count needs a 64-bit literal. It is wrong for the 61 keys too, but the error
             // expected is the one about the upper limit.
             return edited_shot(d, [](json &doc) { rotation_output(doc)["count"] = 4000000000000LL; });
         },
         {"accessors[9]: a count of 4000000000000", "more than the 10000000"}},
        {"not a number",
         [](const hudtest::TempDir &d) {
             const float nan = std::numeric_limits<float>::quiet_NaN();
             // A VEC4 of floats takes 16 bytes, so 16 * 5 + 8 = 88 is the third component of
             // element 5, the element named in the message. The string is built with an explicit
             // length because the bytes of a NaN can include zeros.
             return patched_shot(
                 d, [](json &doc) { return doc["animations"][0]["samplers"][1]["output"].get<int>(); }, 16 * 5 + 8,
                 std::string(reinterpret_cast<const char *>(&nan), 4));
         },
         {"accessors[9]: element 5 holds nan", "not a finite number"}},
        {"key times out of order",
         [](const hudtest::TempDir &d) {
             // Key times are 4-byte floats, so key 3 starts at byte 12. Its new value, 1/30 s,
             // prints as 0.0333333.
             const float earlier = 1.0f / 30;
             return patched_shot(d, [](json &) { return 7; }, 4 * 3, std::string(reinterpret_cast<const char *>(&earlier), 4));
         },
         {"accessors[7]: key 3 at 0.0333333 s does not come after key 2"}},
        {"unknown interpolation",
         [](const hudtest::TempDir &d) {
             return edited_shot(d, [](json &doc) { doc["animations"][0]["samplers"][0]["interpolation"] = "SMOOTH"; });
         },
         {"animations[0].samplers[0].interpolation: unknown interpolation \"SMOOTH\""}},
        {"missing buffer file",
         [](const hudtest::TempDir &d) {
             const std::string file = edited_shot(d, [](json &) {});
             std::filesystem::remove(d.file("shot.bin"));
             return file;
         },
         {"shot.gltf: not a glTF 2.0 file that can be read"}},
        {"shear in a node matrix",
         [](const hudtest::TempDir &d) {
             return edited_shot(d, [](json &doc) {
                 // glTF does not allow a matrix together with a translation on one node, so the
                 // translation goes first. The matrix is listed by columns: the first two are (1,
                 // 0, 0) and (1, 1, 0), whose dot product is 1 and not 0.
                 doc["nodes"][1].erase("translation");
                 doc["nodes"][1]["matrix"] = {1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
             });
         },
         {"nodes[1].matrix: cannot be taken apart", "not at right angles"}},
        {"a cycle of children",
         [](const hudtest::TempDir &d) {
             return edited_shot(d, [](json &doc) {
                 // The three edits close a loop: 3 leads to 2, 2 to 4, and 4 back to 3. A braced
                 // list with a single number becomes a JSON array, as children must be.
                 doc["nodes"][3]["children"] = {2};
                 doc["nodes"][2]["children"] = {4};
                 doc["nodes"][4]["children"] = {3};
             });
         },
         {"shot.gltf:", "nodes[2]: the node is its own ancestor (a cycle of children)"}},
        {"an animation that is not there", [](const hudtest::TempDir &) { return blender_fixture("shot.glb") + " --animation Roll"; },
         {"animations: no animation is named \"Roll\"; the file has \"CockpitAction\", \"Target3Action\""}},
    };
    for (const Case &c : cases) {
        hudtest::TempDir dir;
        std::string file = c.make(dir);
        std::vector<std::string> args = {"import"};
        // A case may append an option to the path it returns. The text before the first " --" is
        // the file and the word after the last space is the animation's name, so neither may break
        // that pattern, and --animation is the only option passed on.
        const auto option = file.find(" --");
        if (option != std::string::npos) {
            args.push_back(file.substr(0, option));
            args.push_back("--animation");
            args.push_back(file.substr(file.rfind(' ') + 1));
        } else {
            args.push_back(file);
        }
        args.insert(args.end(), {"-o", dir.file("scene.json")});
        const hudtest::RunResult r = hudtest::run_hud(args);
        EXPECT_EQ(r.status, 2) << c.name << ": " << r.err;
        for (const std::string &m : c.messages) EXPECT_NE(r.err.find(m), std::string::npos) << c.name << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("scene.json"))) << c.name;
        // The first newline must also be the last character, so an error spread over several lines
        // fails.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.name << ": one line: " << r.err;
    }
}

}  // namespace
