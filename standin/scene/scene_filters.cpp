// A scene's filter list: servers, settings lines and outlines.
#include "standin/scene/scene_filters.h"

#include <optional>
#include <string>

#include "standin/frames/excerpt.h"
#include "standin/scene/json_locate.h"
#include "standin/scene/settings_fields.h"

namespace standin {

using json = nlohmann::json;

namespace {

// A filter's outline: {"width": N, "color": [r, g, b]} or [r, g, b, a]; a
// colour without alpha is drawn at 60 % opacity, no colour is black.
Outline read_outline(const SceneReader &r, const json &v, const std::string &path) {
    // The limits in this text are the same constants that the range check below uses, so the
    // message and the check cannot drift apart.
    const std::string form = "{\"width\": N} with N from " + std::to_string(Outline::kMinWidth) + " to " +
                             std::to_string(Outline::kMaxWidth) + " and an optional \"color\": [r, g, b] or [r, g, b, a]";
    r.object(v, path, form);
    r.only_keys(v, path, {"width", "color"}, "width and color");
    // fail() throws, so `v["width"]` below is read only when the key exists; indexing a const json
    // object with a missing key is undefined.
    if (!v.contains("width")) r.fail(path, "the outline has no width; give " + form);
    Outline o;
    o.width = static_cast<int>(r.integer(v["width"], json_member(path, "width"), Outline::kMinWidth, Outline::kMaxWidth,
                                         "a width in pixels from " + std::to_string(Outline::kMinWidth) + " to " +
                                             std::to_string(Outline::kMaxWidth)));
    // Without a colour, o.colour keeps the default of Outline. A list of three numbers replaces
    // only the first three entries, so the default alpha stays in force.
    if (v.contains("color")) r.colour(v["color"], json_member(path, "color"), o.colour);
    return o;
}

}  // namespace

// The result keeps the order of the list, and an empty list gives an empty vector. The first fault
// throws, so a caller never receives a partly read list.
std::vector<FilterSpec> read_filters(const SceneReader &r, const json &v) {
    const json &filters = r.array(v, "filters", "a list of filters");
    std::vector<FilterSpec> out;
    for (std::size_t i = 0; i < filters.size(); ++i) {
        const std::string fp = json_element("filters", i);
        const json &f = r.object(filters[i], fp, "a filter object with a server");
        r.only_keys(f, fp, {"server", "settings", "outline"}, "server, settings and outline");
        FilterSpec spec;
        if (!f.contains("server")) r.fail(fp, "the filter has no server; give \"server\": \"Ovra_HUDBETA\"");
        spec.server = r.string(f["server"], json_member(fp, "server"), "the image filter's server name");
        // Settings left out stay unset, which differs from an empty text: an empty text is stored
        // and, for the HUD's server, checked as well.
        if (f.contains("settings")) {
            spec.settings = r.string(f["settings"], json_member(fp, "settings"), "the settings text");
            // The HUD's own line is checked value by value; another
            // module's settings are its own affair.
            const auto fault = spec.server == kHudServer ? find_settings_fault(*spec.settings) : std::nullopt;
            // The first fault ends the reading. Its index selects both the field's label and the
            // kind of number suggested, so the advice fits the field that failed.
            if (fault)
                r.fail(json_member(fp, "settings"),
                       settings_field_label(fault->index) + ": " + quoted_excerpt(fault->value) + " " + fault->why +
                           "; the module would stop reading the line there and leave that field and every later "
                           "one at its default: write the value as " +
                           (settings_field_is_decimal(fault->index) ? "a number such as 1 or 0.5" : "a whole number such as 0 or 255") +
                           ", or leave settings out for the defaults");
        }
        // The outline's own path is passed down so that an error inside it names the outline's
        // member and not just the filter.
        if (f.contains("outline")) spec.outline = read_outline(r, f["outline"], json_member(fp, "outline"));
        out.push_back(std::move(spec));
    }
    return out;
}

}  // namespace standin
