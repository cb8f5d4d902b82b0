// Records and helpers shared by the settings-line tests.
#ifndef HUD_TESTS_MODULE_PERSIST_TEST_RECORDS_H
#define HUD_TESTS_MODULE_PERSIST_TEST_RECORDS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "persist/settings_line.h"
#include "shell/hudinst.h"
#include "shell/instance.h"

namespace persisttest {

inline ovra::hudinst fresh() {
    ovra::hudinst r;
    ovra::set_defaults(r);
    return r;
}

// A record whose every saved field holds a value no other field holds,
// assigned in declaration order (not in the line's order), with the int
// extremes and doubles that need the exponent form among them.
inline ovra::hudinst distinct() {
    ovra::hudinst r = fresh();
    int next = 1000;
    auto ints = [&](auto &arr) {
        int *p = reinterpret_cast<int *>(&arr);
        for (std::size_t i = 0; i < sizeof arr / sizeof(int); ++i) p[i] = (next += 3);
    };
    ints(r.rgbmix); ints(r.pixel); ints(r.digits); ints(r.toalpha); ints(r.basesize);
    ints(r.box_on); ints(r.box); ints(r.box_rgb);
    ints(r.line_on); ints(r.line); ints(r.line_rgb);
    ints(r.circle_on); ints(r.circle); ints(r.circle_rgb);
    ints(r.cross_on); ints(r.cross); ints(r.cross_rgb);
    ints(r.tbox_on); ints(r.tbox); ints(r.tbox_rgb);
    ints(r.blink_on); ints(r.blink); ints(r.blink_rgb);
    ints(r.radar_on); ints(r.radar_cx); ints(r.radar_cy); ints(r.radar_r); ints(r.radar_sa);
    ints(r.radar_tl); ints(r.radar_rgb); ints(r.radar_axis); ints(r.radar_dot);
    ints(r.radar_item); ints(r.meter_on); ints(r.meter); ints(r.meter_rgb); ints(r.meter_ctl);
    ints(r.coord); ints(r.coord_places); ints(r.coord_item); ints(r.coord_rgb);
    ints(r.hz_item); ints(r.hz_type); ints(r.hz_height); ints(r.hz_width);
    r.rgbmix = INT_MIN;
    r.basesize = INT_MAX;
    r.hz_type = -5;
    r.radar_item[7] = -805306369;      // an item identifier above INT_MAX, as an int
    r.radar_range = 0.5;
    r.meter_div[0] = 12.25;
    r.meter_div[1] = 2e+06;
    r.meter_div[2] = -1.5e-05;
    r.coord_div = 123456;
    for (int k = 0; k < 4; ++k) r.blink_phase[k] = 1;
    return r;
}

// Expects every saved field of the two records to hold the same bits.
inline void expect_same_saved_fields(const ovra::hudinst &a, const ovra::hudinst &b) {
#define PERSISTTEST_SAME(f) EXPECT_EQ(0, std::memcmp(&a.f, &b.f, sizeof a.f)) << "field " #f
    PERSISTTEST_SAME(rgbmix); PERSISTTEST_SAME(pixel); PERSISTTEST_SAME(digits);
    PERSISTTEST_SAME(toalpha); PERSISTTEST_SAME(basesize);
    PERSISTTEST_SAME(box_on); PERSISTTEST_SAME(box); PERSISTTEST_SAME(box_rgb);
    PERSISTTEST_SAME(line_on); PERSISTTEST_SAME(line); PERSISTTEST_SAME(line_rgb);
    PERSISTTEST_SAME(circle_on); PERSISTTEST_SAME(circle); PERSISTTEST_SAME(circle_rgb);
    PERSISTTEST_SAME(cross_on); PERSISTTEST_SAME(cross); PERSISTTEST_SAME(cross_rgb);
    PERSISTTEST_SAME(tbox_on); PERSISTTEST_SAME(tbox); PERSISTTEST_SAME(tbox_rgb);
    PERSISTTEST_SAME(blink_on); PERSISTTEST_SAME(blink); PERSISTTEST_SAME(blink_rgb);
    PERSISTTEST_SAME(radar_on); PERSISTTEST_SAME(radar_cx); PERSISTTEST_SAME(radar_cy);
    PERSISTTEST_SAME(radar_r); PERSISTTEST_SAME(radar_sa); PERSISTTEST_SAME(radar_tl);
    PERSISTTEST_SAME(radar_rgb); PERSISTTEST_SAME(radar_axis); PERSISTTEST_SAME(radar_dot);
    PERSISTTEST_SAME(radar_range); PERSISTTEST_SAME(radar_item);
    PERSISTTEST_SAME(meter_on); PERSISTTEST_SAME(meter); PERSISTTEST_SAME(meter_rgb);
    PERSISTTEST_SAME(meter_ctl); PERSISTTEST_SAME(meter_div);
    PERSISTTEST_SAME(coord); PERSISTTEST_SAME(coord_places); PERSISTTEST_SAME(coord_item);
    PERSISTTEST_SAME(coord_rgb); PERSISTTEST_SAME(coord_div);
    PERSISTTEST_SAME(hz_item); PERSISTTEST_SAME(hz_type); PERSISTTEST_SAME(hz_height);
    PERSISTTEST_SAME(hz_width);
#undef PERSISTTEST_SAME
}

// The text of a formatted buffer, up to its first zero byte.
inline std::string text_of(const ovra::settings_buffer &buf) {
    const void *zero = std::memchr(buf, 0, sizeof buf);
    return std::string(buf, zero ? static_cast<const char *>(zero) - buf : sizeof buf);
}

inline std::string line_of(const ovra::hudinst &r) {
    ovra::settings_buffer buf;
    ovra::format_line(r, buf);
    return text_of(buf);
}

// Copies text into a zero-filled buffer (cut at 4096 bytes).
inline void put_text(ovra::settings_buffer &buf, const std::string &text) {
    std::memset(buf, 0, sizeof buf);
    std::memcpy(buf, text.data(), std::min(text.size(), sizeof buf));
}

}  // namespace persisttest

#endif
