// The HUD's settings line as the host sees it: the names of its 231 fields
// in their order, which of them are decimals, and a check that each value
// given is a number of its field's kind.
#ifndef STANDIN_SCENE_SETTINGS_FIELDS_H
#define STANDIN_SCENE_SETTINGS_FIELDS_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace standin {

// The server name of the HUD's image filter, whose line this describes.
constexpr const char *kHudServer = "Ovra_HUDBETA";

// "rgbmix", "pixel", ... "basesize": the fields of the settings line in
// their order, array fields with their indexes ("line[0][2]").
const std::vector<std::string> &settings_field_names();

// True for the fields that hold a decimal (the meters' and the radar's and
// read-out's divisors); every other field holds a whole number.
bool settings_field_is_decimal(std::size_t index);

// A value of the line that the module could not read as its field's number.
struct SettingsFault {
    std::size_t index;      // 0-based position in the line
    std::string value;      // the value as written
    std::string why;        // "is not a number", "is not a whole number", ...
};

// The first value, among the line's first 231, that is not a number of its
// field's kind: a whole number within an int for most fields, a decimal
// (digits, an optional point and exponent, or the inf and nan that the
// module writes for such a divisor) for the divisors. Values are
// separated by white space; a line may stop early, and what follows the
// 231st value is not the module's concern.
std::optional<SettingsFault> find_settings_fault(const std::string &line);

// "field 3 (digits)": a field named for a message, counted from 1.
std::string settings_field_label(std::size_t index);

}  // namespace standin

#endif
