// The settings record: every default of create, copy and destroy, in the
// module's own functions and through the built module's callback table.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "shell/hudinst.h"
#include "shell/instance.h"
#include "support/hud.h"

namespace {

using ovra::hudinst;

// One field of the record with the value every element of it must hold.
struct Field {
    const char *name;
    std::size_t offset;
    std::size_t size;
    std::vector<int> ints;          // expected, for an int field
    std::vector<double> doubles;    // expected, for a double field
};

#define INTS(f, v) Field{#f, offsetof(hudinst, f), sizeof(hudinst::f), \
                         std::vector<int>(sizeof(hudinst::f) / sizeof(int), v), {}}
#define LIST(f, ...) Field{#f, offsetof(hudinst, f), sizeof(hudinst::f), {__VA_ARGS__}, {}}
#define DOUBLES(f, v) Field{#f, offsetof(hudinst, f), sizeof(hudinst::f), {}, \
                            std::vector<double>(sizeof(hudinst::f) / sizeof(double), v)}

// Every field in declaration order with its default.
const std::vector<Field> &defaults() {
    static const std::vector<Field> fields = {
        INTS(rgbmix, 100), INTS(pixel, 0), INTS(digits, 0), INTS(toalpha, 0), INTS(basesize, 1),
        INTS(box_on, 0), INTS(box, 0), INTS(box_rgb, 255),
        INTS(line_on, 0), INTS(line, 0), INTS(line_rgb, 255),
        INTS(circle_on, 0),
        LIST(circle, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0),
        INTS(circle_rgb, 255),
        INTS(cross_on, 0), INTS(cross, 0), INTS(cross_rgb, 255),
        INTS(tbox_on, 0),
        LIST(tbox, 0, 0, 0, 0, 100, 0, 0, 0, 0, 100, 0, 0, 0, 0, 100, 0, 0, 0, 0, 100),
        INTS(tbox_rgb, 255),
        INTS(blink_on, 0), INTS(blink, 0), INTS(blink_rgb, 255), INTS(blink_phase, -1),
        INTS(radar_on, 0), INTS(radar_cx, 0), INTS(radar_cy, 0), INTS(radar_r, 0),
        INTS(radar_sa, 0), INTS(radar_tl, 0), INTS(radar_rgb, 255), INTS(radar_axis, 0),
        INTS(radar_dot, 1), DOUBLES(radar_range, 1.0), INTS(radar_item, 0),
        INTS(meter_on, 0), INTS(meter, 0), INTS(meter_rgb, 255), INTS(meter_ctl, 0),
        DOUBLES(meter_div, 1.0),
        INTS(coord, 0), INTS(coord_places, 0), INTS(coord_item, 0), INTS(coord_rgb, 255),
        DOUBLES(coord_div, 1.0),
        INTS(hz_item, 0), INTS(hz_type, 0), INTS(hz_height, 30), INTS(hz_width, 30),
    };
    return fields;
}

TEST(Record, FieldTableCoversTheWholeRecord) {
    // The table above must name every field, so that the default checks
    // below cannot miss one: the fields tile the record with at most
    // alignment padding between them.
    std::size_t end = 0;
    std::size_t ints = 0;
    for (const Field &f : defaults()) {
        const std::size_t align = f.doubles.empty() ? alignof(int) : alignof(double);
        EXPECT_EQ(f.offset, (end + align - 1) / align * align) << f.name;
        EXPECT_EQ(f.size, f.ints.size() * sizeof(int) + f.doubles.size() * sizeof(double)) << f.name;
        end = f.offset + f.size;
        ints += f.ints.size();
    }
    EXPECT_EQ((end + alignof(hudinst) - 1) / alignof(hudinst) * alignof(hudinst), sizeof(hudinst));
    EXPECT_EQ(defaults().size(), 49u);
    EXPECT_EQ(ints, 230u);      // with the five doubles and less the four phases: the 231 values of a settings line
}

void expect_defaults(const hudinst &r, const std::string &where) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(&r);
    for (const Field &f : defaults()) {
        for (std::size_t i = 0; i < f.ints.size(); ++i) {
            int v;
            std::memcpy(&v, bytes + f.offset + i * sizeof(int), sizeof v);
            EXPECT_EQ(v, f.ints[i]) << where << ": " << f.name << " element " << i;
        }
        for (std::size_t i = 0; i < f.doubles.size(); ++i) {
            double v;
            std::memcpy(&v, bytes + f.offset + i * sizeof(double), sizeof v);
            EXPECT_EQ(v, f.doubles[i]) << where << ": " << f.name << " element " << i;
        }
    }
}

// A record whose every field holds a value unlike its default.
void fill_unlike_defaults(hudinst &r) {
    auto *bytes = reinterpret_cast<unsigned char *>(&r);
    int n = 1000;
    for (const Field &f : defaults()) {
        for (std::size_t i = 0; i < f.ints.size(); ++i, ++n)
            std::memcpy(bytes + f.offset + i * sizeof(int), &n, sizeof n);
        for (std::size_t i = 0; i < f.doubles.size(); ++i, ++n) {
            const double d = n + 0.25;
            std::memcpy(bytes + f.offset + i * sizeof(double), &d, sizeof d);
        }
    }
}

TEST(Record, CreateSetsEveryDefaultAndLeavesTheErrorAlone) {
    const char *marker = "untouched";
    LWError err = marker;
    LWInstance inst = ovra::create(&err);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(err, marker);
    expect_defaults(*static_cast<hudinst *>(inst), "create");
    ovra::destroy(inst);

    hudinst r;
    fill_unlike_defaults(r);
    ovra::set_defaults(r);
    expect_defaults(r, "set_defaults over a used record");
}

TEST(Record, CopyCarriesEveryFieldIncludingBlinkPhases) {
    auto *from = static_cast<hudinst *>(ovra::create(nullptr));
    auto *to = static_cast<hudinst *>(ovra::create(nullptr));
    ASSERT_TRUE(from && to);
    fill_unlike_defaults(*from);
    const int phases[4] = {1, -1, 1, 1};
    std::memcpy(from->blink_phase, phases, sizeof phases);
    const hudinst before = *from;

    EXPECT_EQ(ovra::copy(from, to), nullptr);
    EXPECT_EQ(std::memcmp(to, from, sizeof(hudinst)), 0);
    EXPECT_EQ(std::memcmp(from, &before, sizeof(hudinst)), 0);     // the source is left as it was
    EXPECT_EQ(std::memcmp(to->blink_phase, phases, sizeof phases), 0);

    // Copying a record onto itself changes nothing and is no error.
    EXPECT_EQ(ovra::copy(to, to), nullptr);
    EXPECT_EQ(std::memcmp(to, &before, sizeof(hudinst)), 0);
    ovra::destroy(from);
    ovra::destroy(to);
}

TEST(Record, DestroyIgnoresNull) {
    ovra::destroy(nullptr);
    hudtest::Hud hud;
    ASSERT_TRUE(hud.ok());
    hud.table().destroy(nullptr);
}

// The built module's create, copy and destroy through its callback table.
TEST(Record, LoadedModuleCreatesDefaultsAndCopiesPhases) {
    hudtest::Hud hud;
    ASSERT_TRUE(hud.ok());
    expect_defaults(hud.inst(), "loaded module's create");

    LWInstance other = hud.create();
    ASSERT_NE(other, nullptr);
    fill_unlike_defaults(hud.inst());
    hud.inst().blink_phase[2] = 1;
    EXPECT_EQ(hud.copy(hud.handle(), other), nullptr);
    EXPECT_EQ(std::memcmp(other, hud.handle(), sizeof(hudinst)), 0);
    EXPECT_EQ(static_cast<hudinst *>(other)->blink_phase[2], 1);
    hud.destroy(other);
}

}  // namespace
