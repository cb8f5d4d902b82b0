// Scene storage through the loaded module and the scene writer: settings go
// in as a 4096-byte buffer, come out without trailing zeros, and are written
// back into the scene file changing nothing else.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstring>

#include "standin/frames/atomic_file.h"
#include "standin/render/render.h"
#include "standin/scene/scene_writer.h"
#include "support/hud.h"
#include "support/tempdir.h"

namespace {

using ovra::hudinst;

// Both arguments are copies, so clearing blink_phase here leaves the callers' live instances as
// they were. Every other byte of the record must match.
bool same_saved_fields(hudinst a, hudinst b) {
    std::memset(a.blink_phase, 0, sizeof a.blink_phase);
    std::memset(b.blink_phase, 0, sizeof b.blink_phase);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Trimming may drop padding only. The stored text holds no zero byte, and the raw buffer past its
// length is nothing but zeros.
TEST(Storage, SaveIsOneFullBufferStoredWithoutItsZeros) {
    standin::Services services;
    auto module = standin::Module::open(hudtest::module_path());
    standin::Filter a(module, services, "Ovra_HUDBETA");
    const std::string raw = a.save_raw();
    EXPECT_EQ(raw.size(), standin::kSettingsBytes);
    const std::string stored = a.save();
    EXPECT_EQ(stored.find('\0'), std::string::npos);
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(raw.substr(stored.size()), std::string(raw.size() - stored.size(), '\0'));

    // A reference into the live instance, not a copy: the assignments below change what the next
    // a.save() writes. They mix small and large integers, a fraction and a negative number, so
    // that each form has to survive the trip through text into b.
    auto &rec = *static_cast<hudinst *>(a.instance());
    rec.pixel = 3;
    rec.hz_item = 805306369;
    rec.radar_range = 2.5;
    rec.box_rgb[1] = -7;
    rec.toalpha = 1;
    standin::Filter b(module, services, "Ovra_HUDBETA");
    b.load(a.save());
    EXPECT_TRUE(same_saved_fields(rec, *static_cast<hudinst *>(b.instance())));
}

// In the first load the 3 sits at offset 4096, the first byte past the buffer, so the module reads
// two values and digits stays 0.
TEST(Storage, TextBeyond4096BytesIsCutBeforeTheModuleSeesIt) {
    hudtest::Hud hud;
    // "100 7" ends at byte 4095; " 3" lies beyond the buffer.
    hud.load(std::string(4090, ' ') + "100 7 3");
    EXPECT_EQ(hud.inst().rgbmix, 100);
    EXPECT_EQ(hud.inst().pixel, 7);
    EXPECT_EQ(hud.inst().digits, 0);
    // The same text after 4000 spaces is 4007 bytes and fits whole. The 3 now arrives, which shows
    // that the cut, not the leading blanks, kept it out before.
    hud.load(std::string(4000, ' ') + "100 7 3");
    EXPECT_EQ(hud.inst().digits, 3);
}

// The uneven spacing matters, since the expected texts repeat it byte for byte and a writer that
// reformatted the JSON would fail. The first filter has a settings value to replace; the second
// has none, so its member must be inserted.
const char *kScene = "{\n"
                     "  \"frames\": [0, 2],   \"size\": [4, 4],\n"
                     "  \"filters\": [\n"
                     "    { \"server\": \"Ovra_HUDBETA\", \"settings\": \"1 2 3\" },\n"
                     "    {\"server\":\"Ovra_HUDBETA\"   }\n"
                     "  ]\n"
                     "}\n";

TEST(SceneWriter, ChangesOnlyTheSettingsValues) {
    const standin::Scene s = standin::Scene::parse(kScene, "w.json");
    // An empty list and a list of nullopts both leave the text as it was.
    EXPECT_EQ(standin::scene_text_with_settings(s, {}), kScene);
    EXPECT_EQ(standin::scene_text_with_settings(s, {std::nullopt, std::nullopt}), kScene);
    const std::string both = standin::scene_text_with_settings(s, {std::string("9 \"q\" \\"), std::string("4 5")});
    EXPECT_EQ(both, "{\n"
                    "  \"frames\": [0, 2],   \"size\": [4, 4],\n"
                    "  \"filters\": [\n"
                    "    { \"server\": \"Ovra_HUDBETA\", \"settings\": \"9 \\\"q\\\" \\\\\" },\n"
                    "    {\"server\":\"Ovra_HUDBETA\", \"settings\": \"4 5\"   }\n"
                    "  ]\n"
                    "}\n");
    // The text stored is the text given, quotes and backslash escaped...
    const nlohmann::json again = nlohmann::json::parse(both);
    EXPECT_EQ(again["filters"][0]["settings"], "9 \"q\" \\");
    EXPECT_EQ(again["filters"][1]["settings"], "4 5");
    // ...though a HUD's line with a value that is not a number is not read.
    EXPECT_THROW(standin::Scene::parse(both, "w.json"), standin::SceneError);
    // The bytes ff fe are not valid UTF-8 and so cannot stand in a JSON string.
    EXPECT_THROW(standin::scene_text_with_settings(s, {std::string("\xff\xfe")}), standin::SceneError);
    // Three entries for two filters are refused, even though none of them asks for a change.
    EXPECT_THROW(standin::scene_text_with_settings(s, {std::nullopt, std::nullopt, std::nullopt}),
                 standin::SceneError);
}

TEST(SceneWriter, WritesTheFileAtomicallyKeepingItsPermissions) {
    hudtest::TempDir dir;
    const std::string path = dir.write("scene.json", kScene);
    // Setting the mode explicitly makes the later check independent of the umask the test runs
    // under.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const standin::Scene s = standin::Scene::load(path);

    // The module's own save of each filter, stored back.
    standin::Services services;
    standin::Renderer r(s, standin::Module::open(hudtest::module_path()), services);
    // The second filter has no settings in the file, so what is stored for it comes entirely from
    // the live instance, this change included.
    static_cast<hudinst *>(r.filters()[1]->instance())->radar_on = 1;
    std::vector<std::optional<std::string>> settings;
    // One entry per filter in scene order: the writer matches settings to filters by position.
    for (auto &f : r.filters()) settings.push_back(f->save());
    standin::write_scene_settings(s, settings);

    const standin::Scene back = standin::Scene::load(path);
    EXPECT_EQ(back.filters[0].settings, settings[0]);
    EXPECT_EQ(back.filters[1].settings, settings[1]);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The one entry is scene.json itself, so the successful write left no temporary file beside
    // it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    // A failed write leaves the old file and no temporary.
    EXPECT_THROW(standin::write_file_atomically(dir.file("missing/scene.json"), "x"), standin::FileError);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
