#include "standin/scene/import/flight/gpx_reader.h"

#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <cstring>

#include "standin/scene/import/flight/text_place.h"
#include "standin/scene/import/flight/utc_time.h"
#include "standin/scene/import/import_source.h"

namespace standin {

namespace {

// The element's local name, without a namespace prefix.
const char *local_name(const pugi::xml_node &n) {
    const char *name = n.name();
    const char *colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

pugi::xml_node child(const pugi::xml_node &n, const char *name) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && std::strcmp(local_name(c), name) == 0) return c;
    return {};
}

class GpxReader {
public:
    GpxReader(const std::string &text, const std::string &file) : places_(text), file_(file) {}

    double number(const pugi::xml_node &at, const char *what, const char *text, double lo, double hi) const {
        std::string_view s(text);
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
        if (!s.empty() && s.front() == '+') s.remove_prefix(1);
        double v = 0;
        const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (s.empty() || ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v))
            throw ImportError(place(at) + ": <" + local_name(at) + "> " + what + " \"" + text +
                              "\" is not a number; the file is damaged or not GPX");
        if (v < lo || v > hi)
            throw ImportError(place(at) + ": <" + local_name(at) + "> " + what + " " + std::string(s) + " is outside " +
                              std::to_string(static_cast<int>(lo)) + " to " + std::to_string(static_cast<int>(hi)) +
                              "; the file is damaged");
        return v;
    }

    // The fixes of one trkseg or of a route's points.
    void points(const pugi::xml_node &parent, const char *point_name, FlightTrack &track, std::size_t &untimed) {
        bool first = true;
        for (pugi::xml_node p = parent.first_child(); p; p = p.next_sibling()) {
            if (p.type() != pugi::node_element || std::strcmp(local_name(p), point_name) != 0) continue;
            const pugi::xml_attribute lat = p.attribute("lat"), lon = p.attribute("lon");
            if (!lat || !lon)
                throw ImportError(place(p) + ": <" + point_name + "> without " + (lat ? "lon" : "lat") +
                                  "; each point needs lat and lon");
            FlightFix fix;
            fix.at.lat = number(p, "lat", lat.value(), -90, 90);
            fix.at.lon = number(p, "lon", lon.value(), -180, 180);
            if (const pugi::xml_node ele = child(p, "ele")) fix.at.alt = number(ele, "value", ele.child_value(), -1e6, 1e8);
            const pugi::xml_node time = child(p, "time");
            if (!time) {
                ++untimed;
                continue;
            }
            const std::optional<double> t = parse_utc_time(time.child_value());
            if (!t)
                throw ImportError(place(time) + ": <time> \"" + time.child_value() +
                                  "\" is not a UTC time such as 2024-05-01T12:30:05Z; the file is damaged");
            fix.time = *t;
            fix.segment_start = first && !track.fixes.empty();
            first = false;
            track.fixes.push_back(fix);
        }
    }

    FlightLog read(const std::string &text) {
        pugi::xml_document doc;
        const pugi::xml_parse_result ok = doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
        if (!ok)
            throw ImportError(places_.at(file_, ok.offset) + ": not well-formed XML: " + ok.description() +
                              "; the file is damaged or not GPX");
        const pugi::xml_node root = doc.document_element();
        if (std::strcmp(local_name(root), "gpx") != 0)
            throw ImportError(place(root) + ": the root element is <" + root.name() +
                              ">, not <gpx>; give a GPX file (gpsbabel converts other formats to GPX)");
        FlightLog log;
        log.utc = true;
        std::size_t tracks = 0, routes = 0;
        for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling()) {
            if (n.type() != pugi::node_element) continue;
            const bool is_track = std::strcmp(local_name(n), "trk") == 0;
            if (!is_track && std::strcmp(local_name(n), "rte") != 0) continue;
            FlightTrack track;
            const std::size_t number = is_track ? ++tracks : ++routes;
            const pugi::xml_node name = child(n, "name");
            track.name = name && *name.child_value() ? name.child_value()
                                                     : (is_track ? "track " : "route ") + std::to_string(number);
            std::size_t untimed = 0;
            if (is_track) {
                for (pugi::xml_node seg = n.first_child(); seg; seg = seg.next_sibling())
                    if (seg.type() == pugi::node_element && std::strcmp(local_name(seg), "trkseg") == 0)
                        points(seg, "trkpt", track, untimed);
            } else {
                points(n, "rtept", track, untimed);
            }
            if (untimed)
                log.notes.push_back(std::string(is_track ? "track" : "route") + " \"" + track.name + "\": " +
                                    std::to_string(untimed) + " points without a <time> left out");
            log.tracks.push_back(std::move(track));
        }
        if (log.tracks.empty())
            throw ImportError(place(root) + ": the GPX file has no track (<trk>) or route (<rte>); nothing to import");
        return log;
    }

private:
    // pugixml gives the offset of an element's name; the place is its "<".
    std::string place(const pugi::xml_node &n) const {
        return places_.at(file_, n.offset_debug() - (n.type() == pugi::node_element ? 1 : 0));
    }

    TextPlaces places_;
    std::string file_;
};

}  // namespace

FlightLog read_gpx(const std::string &text, const std::string &file) { return GpxReader(text, file).read(text); }

}  // namespace standin
