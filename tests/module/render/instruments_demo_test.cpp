// The demo scene (examples/demo.json): its settings line names the scene's
// items, and its instruments move through the flight.
#include <gtest/gtest.h>

#include <string>

#include "standin/scene/scene.h"
#include "support/hud.h"

namespace {

standin::Scene demo() { return standin::Scene::load(hudtest::source_dir() + "/examples/demo.json"); }

// An unknown name fails the calling test but does not stop it. The -1 keeps a negative index from
// reaching the items array.
int id_of(const standin::Scene &scene, const std::string &name) {
    const int i = scene.index_of(name);
    EXPECT_GE(i, 0) << name;
    return i < 0 ? -1 : static_cast<int>(scene.items[static_cast<std::size_t>(i)].id);
}

TEST(InstrumentsDemo, SettingsNameTheScenesItems) {
    const auto scene = demo();
    // Both checks are fatal because filters[0].settings is dereferenced from here on.
    ASSERT_EQ(scene.filters.size(), 1u);
    ASSERT_TRUE(scene.filters[0].settings);
    hudtest::Hud h;
    ASSERT_TRUE(h.ok());
    h.load(*scene.filters[0].settings);
    const ovra::hudinst &inst = h.inst();
    EXPECT_EQ(h.save(), *scene.filters[0].settings);    // the line is the module's own form

    // The settings line stores item ids as plain numbers, so a change to the ids in the demo scene
    // has to be matched in that line.
    EXPECT_EQ(inst.hz_item, id_of(scene, "Jet"));
    EXPECT_EQ(inst.coord_item, id_of(scene, "Jet"));
    EXPECT_EQ(inst.radar_item[0], id_of(scene, "Tower"));
    EXPECT_EQ(inst.radar_item[1], id_of(scene, "Crossing"));
    EXPECT_EQ(inst.radar_item[2], id_of(scene, "Oncoming"));
    EXPECT_EQ(inst.radar_item[3], id_of(scene, "Wingman"));
    EXPECT_EQ(inst.meter_ctl[0][0], id_of(scene, "Throttle"));
    EXPECT_EQ(inst.meter_ctl[1][0], id_of(scene, "Fuel"));
    EXPECT_EQ(inst.meter_ctl[2][0], id_of(scene, "GLoad"));
    // The cockpit camera rides on the jet and is the radar's reference.
    const int cockpit = scene.index_of("Cockpit");
    ASSERT_GE(cockpit, 0);
    EXPECT_EQ(static_cast<int>(scene.first(LWI_CAMERA)), id_of(scene, "Cockpit"));
    // A parent is held as an index into the scene's items, not as an id, so it is compared with
    // index_of.
    EXPECT_EQ(scene.items[static_cast<std::size_t>(cockpit)].parent, scene.index_of("Jet"));
}

TEST(InstrumentsDemo, TargetsPassThroughTheRadarAndTheWingmanStaysOnIt) {
    const auto scene = demo();
    // Both end frames count: 0 to 10 would be 11 frames.
    const int frames = scene.last_frame - scene.first_frame + 1;
    for (int slot = 0; slot < 4; ++slot) {
        hudtest::Hud h;
        ASSERT_TRUE(h.ok());
        h.set_items(&scene);
        h.load(*scene.filters[0].settings);
        ovra::hudinst &inst = h.inst();
        // The radar's dots alone: only this slot, no sweep, nothing else.
        ovra::hudinst only{};
        only.basesize = inst.basesize;
        only.radar_on = 1;
        only.radar_cx = inst.radar_cx, only.radar_cy = inst.radar_cy, only.radar_r = inst.radar_r;
        only.radar_axis = inst.radar_axis, only.radar_dot = inst.radar_dot;
        only.radar_range = inst.radar_range;
        // Full white gives the dot a red byte whatever colour the demo uses; the pixel scan below
        // looks at red alone.
        for (int c = 0; c < 3; ++c) only.radar_rgb[c] = 255;
        only.radar_item[0] = inst.radar_item[slot];
        // inst refers to the module's live instance, so the demo's values had to be copied into
        // only before this overwrites them.
        inst = only;
        int shown = 0;
        for (int f = scene.first_frame; f <= scene.last_frame; ++f) {
            // Each pass starts from a new frame, so a dot drawn earlier cannot be counted again.
            const auto out = h.process(standin::Frame(160, 120), f, scene.time_of(f));
            bool lit = false;
            for (std::size_t i = 0; i < out.bytes().size() && !lit; i += 4) lit = out.bytes()[i] != 0;
            shown += lit ? 1 : 0;
        }
        if (slot == 3) {
            EXPECT_EQ(shown, frames) << "the wingman";
        } else {
            // More than 10 frames with the dot and more than 10 without it show that the target
            // both enters and leaves range. The two bounds can only be met by a scene of at least
            // 22 frames.
            EXPECT_GT(shown, 10) << "slot " << slot;
            EXPECT_LT(shown, frames - 10) << "slot " << slot;
        }
    }
}

}  // namespace
