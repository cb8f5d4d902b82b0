// The settings line's field names and the check of its values.
#include "standin/scene/settings_fields.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace standin {

namespace {

std::string at(const char *name, int i) { return std::string(name) + "[" + std::to_string(i) + "]"; }
std::string at(const char *name, int i, int j) { return at(name, i) + "[" + std::to_string(j) + "]"; }

// A name's index here is its value's position in the settings line, so the order of these loops is
// the format itself: moving one push_back shifts the meaning of the values after it.
std::vector<std::string> make_field_names() {
    std::vector<std::string> n = {"rgbmix", "pixel", "digits", "hz_item", "hz_type", "hz_height", "hz_width"};
    // Each k adds 31 names: 6 switches, 20 interleaved as line[k][0], box[k][0] and so on before
    // line[k][1], then 5 for tbox.
    for (int k = 0; k < 4; ++k) {
        for (const char *f : {"line_on", "box_on", "circle_on", "cross_on", "blink_on", "tbox_on"}) n.push_back(at(f, k));
        for (int i = 0; i < 4; ++i)
            for (const char *f : {"line", "box", "circle", "cross", "blink"}) n.push_back(at(f, k, i));
        for (int i = 0; i < 5; ++i) n.push_back(at("tbox", k, i));
    }
    // The component is the outer loop here, so line_rgb[0] is followed by box_rgb[0], not
    // line_rgb[1]; blink_rgb and meter_rgb keep their three components together.
    for (int c = 0; c < 3; ++c)
        for (const char *f : {"line_rgb", "box_rgb", "circle_rgb", "cross_rgb", "tbox_rgb", "coord_rgb"})
            n.push_back(at(f, c));
    for (int b = 0; b < 4; ++b)
        for (int c = 0; c < 3; ++c) n.push_back(at("blink_rgb", b, c));
    // Twelve values per meter, all of one meter before the next.
    for (int j = 0; j < 3; ++j) {
        n.push_back(at("meter_on", j));
        for (int i = 0; i < 5; ++i) n.push_back(at("meter", j, i));
        for (int c = 0; c < 3; ++c) n.push_back(at("meter_rgb", j, c));
        n.push_back(at("meter_ctl", j, 0));
        n.push_back(at("meter_ctl", j, 1));
        n.push_back(at("meter_div", j));
    }
    for (const char *f : {"radar_on", "radar_cx", "radar_cy", "radar_r", "radar_sa", "radar_tl"}) n.push_back(f);
    for (int c = 0; c < 3; ++c) n.push_back(at("radar_rgb", c));
    for (const char *f : {"radar_axis", "radar_range", "radar_dot"}) n.push_back(f);
    for (int i = 0; i < 8; ++i) n.push_back(at("radar_item", i));
    for (int a = 0; a < 3; ++a)
        for (int i = 0; i < 3; ++i) n.push_back(at("coord", a, i));
    for (const char *f : {"coord_places", "coord_item", "coord_div", "toalpha", "basesize"}) n.push_back(f);
    return n;
}

// Moves i past a run of digits and tells whether there was at least one; i stops at the first
// other character or the end.
bool digits(const std::string &s, std::size_t &i) {
    const std::size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > from;
}

// An optional sign and digits, within an int: what the module's integer
// extraction reads whole.
std::string whole_number_fault(const std::string &v) {
    std::size_t i = (v[0] == '-' || v[0] == '+') ? 1 : 0;
    const bool any = digits(v, i);
    if (!any || i != v.size()) {
        // Scans again to see what stopped the digits, for a more helpful message: 1.5 and 1e3 are
        // numbers but not whole, while 12x and .5 get the general answer.
        std::size_t j = (v[0] == '-' || v[0] == '+') ? 1 : 0;
        digits(v, j);
        if (any && j < v.size() && (v[j] == '.' || v[j] == 'e' || v[j] == 'E'))
            return "is not a whole number (this field holds one)";
        return "is not a number";
    }
    // strtoll leaves errno alone on success, so it is cleared first. ERANGE catches what exceeds a
    // long long; the comparisons catch the rest, such as 2147483648 with a 32-bit int.
    errno = 0;
    const long long n = std::strtoll(v.c_str(), nullptr, 10);
    if (errno == ERANGE || n < INT_MIN || n > INT_MAX) return "is beyond the range of a whole number";
    return "";
}

// Digits with an optional point and exponent, within a double.
std::string decimal_fault(const std::string &v) {
    std::size_t i = (v[0] == '-' || v[0] == '+') ? 1 : 0;
    // The rest after the sign must match exactly and in lower case: -inf passes, infinity does
    // not.
    if (v.compare(i, std::string::npos, "inf") == 0 || v.compare(i, std::string::npos, "nan") == 0) return "";
    const bool before = digits(v, i);
    bool after = false;
    if (i < v.size() && v[i] == '.') {
        ++i;
        after = digits(v, i);
    }
    // Digits on one side of the point are enough: 5. and .5 pass, a lone point fails.
    if (!before && !after) return "is not a number";
    if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
        ++i;
        if (i < v.size() && (v[i] == '-' || v[i] == '+')) ++i;
        // An exponent mark needs digits after it, so 1e and 1e+ fail.
        if (!digits(v, i)) return "is not a number";
    }
    if (i != v.size()) return "is not a number";
    errno = 0;
    const double d = std::strtod(v.c_str(), nullptr);
    // ERANGE can also report a value too small to hold, so the infinity test keeps 1e-400
    // acceptable and refuses 1e400.
    if (errno == ERANGE && std::isinf(d)) return "is beyond the range of a number";
    return "";
}

}  // namespace

// Built on the first call and kept for the rest of the program, so the reference may be held.
const std::vector<std::string> &settings_field_names() {
    static const std::vector<std::string> names = make_field_names();
    return names;
}

bool settings_field_is_decimal(std::size_t index) {
    const auto &names = settings_field_names();
    if (index >= names.size()) return false;
    const std::string &n = names[index];
    // The prefix test covers meter_div[0] to meter_div[2], which makes five decimal fields in all.
    return n.rfind("meter_div", 0) == 0 || n == "radar_range" || n == "coord_div";
}

// An index past the last name still gets a label, with the number alone.
std::string settings_field_label(std::size_t index) {
    const auto &names = settings_field_names();
    std::string label = "field " + std::to_string(index + 1);
    if (index < names.size()) label += " (" + names[index] + ")";
    return label;
}

std::optional<SettingsFault> find_settings_fault(const std::string &line) {
    std::istringstream in(line);
    const std::size_t count = settings_field_names().size();
    std::string value;
    for (std::size_t index = 0; index < count && in >> value; ++index) {
        const std::string why = settings_field_is_decimal(index) ? decimal_fault(value) : whole_number_fault(value);
        if (!why.empty()) return SettingsFault{index, value, why};
    }
    return std::nullopt;
}

}  // namespace standin
