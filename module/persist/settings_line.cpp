#include "persist/settings_line.h"

#include <cmath>
#include <cstring>
#include <istream>
#include <limits>
#include <locale>
#include <ostream>
#include <streambuf>
#include <type_traits>

namespace ovra {

namespace {

// Calls f on every value of the line in its order, each an int& or a double&
// (const for a const record). Writer and reader both go through here, so the
// order lives in one place.
template <class Rec, class F>
void for_each_value(Rec &r, F &&f) {
    // Positions 1 to 7.
    f(r.rgbmix);
    f(r.pixel);
    f(r.digits);
    f(r.hz_item);
    f(r.hz_type);
    f(r.hz_height);
    f(r.hz_width);
    // 8 to 131: one block of 31 values per element number.
    for (int k = 0; k < 4; ++k) {
        f(r.line_on[k]);
        f(r.box_on[k]);
        f(r.circle_on[k]);
        f(r.cross_on[k]);
        f(r.blink_on[k]);
        f(r.tbox_on[k]);
        for (int i = 0; i < 4; ++i) {
            f(r.line[k][i]);
            f(r.box[k][i]);
            f(r.circle[k][i]);
            f(r.cross[k][i]);
            f(r.blink[k][i]);
        }
        for (int i = 0; i < 5; ++i) f(r.tbox[k][i]);
    }
    // 132 to 149: the shared colours, channel by channel.
    for (int c = 0; c < 3; ++c) {
        f(r.line_rgb[c]);
        f(r.box_rgb[c]);
        f(r.circle_rgb[c]);
        f(r.cross_rgb[c]);
        f(r.tbox_rgb[c]);
        f(r.coord_rgb[c]);
    }
    // 150 to 161.
    for (auto &rgb : r.blink_rgb)
        for (auto &v : rgb) f(v);
    // 162 to 197: one block of 12 values per meter.
    for (int j = 0; j < 3; ++j) {
        f(r.meter_on[j]);
        for (auto &v : r.meter[j]) f(v);
        for (auto &v : r.meter_rgb[j]) f(v);
        f(r.meter_ctl[j][0]);
        f(r.meter_ctl[j][1]);
        f(r.meter_div[j]);
    }
    // 198 to 217.
    f(r.radar_on);
    f(r.radar_cx);
    f(r.radar_cy);
    f(r.radar_r);
    f(r.radar_sa);
    f(r.radar_tl);
    for (auto &v : r.radar_rgb) f(v);
    f(r.radar_axis);
    f(r.radar_range);
    f(r.radar_dot);
    for (auto &v : r.radar_item) f(v);
    // 218 to 231.
    for (auto &axis : r.coord)
        for (auto &v : axis) f(v);
    f(r.coord_places);
    f(r.coord_item);
    f(r.coord_div);
    f(r.toalpha);
    f(r.basesize);
}

// A stream buffer reading a fixed range of characters and nothing beyond it.
class in_buf : public std::streambuf {
public:
    in_buf(const char *begin, const char *end) {
        // The get area is only read from; it never writes through these.
        setg(const_cast<char *>(begin), const_cast<char *>(begin), const_cast<char *>(end));
    }

    // Takes the given text when the unread characters begin with it.
    bool take(const char *text) {
        const std::size_t n = std::strlen(text);
        if (static_cast<std::size_t>(egptr() - gptr()) < n) return false;
        if (std::memcmp(gptr(), text, n) != 0) return false;
        gbump(static_cast<int>(n));
        return true;
    }
};

// A stream buffer writing into a fixed range; writing stops one byte short of
// its end, so the text is always followed by a zero byte.
class out_buf : public std::streambuf {
public:
    out_buf(char *begin, char *end) { setp(begin, end - 1); }
};

// Reads one double position. Non-finite values are taken in the form a
// stream writes them, which the stream's own reader rejects.
bool read_double(std::istream &in, in_buf &sb, double &field) {
    in >> std::ws;
    if (!in) return false;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    double v = field;
    if (sb.take("-nan")) {
        v = -nan;
    } else if (sb.take("nan")) {
        v = nan;
    } else if (sb.take("-inf")) {
        v = -inf;
    } else if (sb.take("inf")) {
        v = inf;
    } else {
        in >> v;
        if (in.fail()) return false;
    }
    field = v;
    return true;
}

// Reads one int position; a value outside the int range is a failure (the
// stream sets failbit and leaves a saturated value, which is not stored).
bool read_int(std::istream &in, int &field) {
    int v = field;
    in >> v;
    if (in.fail()) return false;
    field = v;
    return true;
}

}  // namespace

void format_line(const hudinst &inst, settings_buffer &buf) {
    std::memset(buf, 0, sizeof buf);
    out_buf sb(buf, buf + sizeof buf);
    std::ostream out(&sb);
    out.imbue(std::locale::classic());
    bool first = true;
    for_each_value(inst, [&](const auto &v) {
        if (!first) out << ' ';
        first = false;
        out << v;
    });
}

int parse_line(const settings_buffer &buf, hudinst &inst) {
    // The text ends at the first zero byte, as a zero-terminated string would.
    const void *zero = std::memchr(buf, 0, sizeof buf);
    const char *end = zero ? static_cast<const char *>(zero) : buf + sizeof buf;
    in_buf sb(buf, end);
    std::istream in(&sb);
    in.imbue(std::locale::classic());

    int read = 0;
    for_each_value(inst, [&](auto &v) {
        if (!in) return;
        bool ok;
        if constexpr (std::is_same_v<std::remove_reference_t<decltype(v)>, double>)
            ok = read_double(in, sb, v);
        else
            ok = read_int(in, v);
        if (!ok) {
            in.setstate(std::ios::failbit);
            return;
        }
        ++read;
        if (read < settings_value_count) in.get();
    });
    return read;
}

}  // namespace ovra
