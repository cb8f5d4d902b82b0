#include "standin/scene/import/flight/gpx_reader.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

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

bool is_container(std::string_view qualified) {
    const std::size_t colon = qualified.rfind(':');
    const std::string_view local = colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
    return local == "gpx" || local == "trk" || local == "rte" || local == "trkseg";
}

// The text of a GPX file in pieces of about kPieceBytes, each ending where
// only the root, tracks, routes and segments are open (after a point, a
// waypoint, a track's name), so that each piece parses on its own once the
// elements open at its start are opened before it and those open at its end
// closed after it. A light scan of the tags finds those places; pugixml
// parses each piece and says what is not well-formed.
class GpxPieces {
public:
    static constexpr std::size_t kPieceBytes = 1 << 20;

    GpxPieces(std::istream &in, const std::string &file) : in_(in), file_(file) {}

    struct Piece {
        std::string text;               // the elements open before it, the piece, those open after it closed
        std::size_t opened = 0;         // bytes of text before the piece's own
        std::size_t length = 0;         // the piece's own bytes
        bool first = false;
    };

    // The next piece; false after the last.
    bool next(Piece &piece) {
        if (done_) return false;
        if (consumed_ > 0) {
            // The piece given last is dropped and its place kept.
            for (std::size_t i = 0; i < consumed_; ++i) {
                if (buffer_[i] == '\n') ++line_, column_ = 1;
                else ++column_;
            }
            buffer_.erase(0, consumed_);
            scan_ -= consumed_;
            consumed_ = 0;
        }
        for (;;) {
            scan();
            if (split_ > 0 && scan_ >= kPieceBytes) break;
            if (buffer_.size() > kMaxGpxPieceBytes)
                throw ImportError(place(0) + ": more than " + std::to_string(kMaxGpxPieceBytes) +
                                  " bytes without the end of a point, a waypoint or a segment; the file is damaged or "
                                  "not GPX");
            if (!fill()) {
                done_ = true;
                give(piece, buffer_.size(), {});
                return true;
            }
        }
        give(piece, split_, split_stack_);
        opened_ = split_stack_;
        split_ = 0;
        return true;
    }

    // "FILE:LINE:COLUMN" of an offset into the piece given last's text.
    std::string place(std::ptrdiff_t at_in_text) const {
        const std::size_t at = at_in_text <= static_cast<std::ptrdiff_t>(given_opened_)
                                   ? 0
                                   : std::min(static_cast<std::size_t>(at_in_text) - given_opened_, consumed_or_all());
        int line = line_, column = column_;
        for (std::size_t i = 0; i < at; ++i) {
            if (buffer_[i] == '\n') ++line, column = 1;
            else ++column;
        }
        return file_ + ":" + std::to_string(line) + ":" + std::to_string(column);
    }

private:
    std::size_t consumed_or_all() const { return consumed_ > 0 ? consumed_ : buffer_.size(); }

    void give(Piece &piece, std::size_t end, const std::vector<std::string> &open_after) {
        piece.text.clear();
        for (const std::string &name : opened_) piece.text += "<" + name + ">";
        piece.opened = piece.text.size();
        piece.text.append(buffer_, 0, end);
        piece.length = end;
        for (auto it = open_after.rbegin(); it != open_after.rend(); ++it) piece.text += "</" + *it + ">";
        piece.first = first_;
        first_ = false;
        given_opened_ = piece.opened;
        consumed_ = end;
    }

    bool fill() {
        char bytes[64 * 1024];
        in_.read(bytes, sizeof bytes);
        const std::streamsize got = in_.gcount();
        if (in_.bad()) throw ImportError(place(0) + ": the file cannot be read; check the disk");
        buffer_.append(bytes, static_cast<std::size_t>(got));
        return got > 0;
    }

    // Advances over the whole tags, comments and text in the buffer,
    // keeping the open elements; stops before one that is not all read.
    void scan() {
        const std::string &b = buffer_;
        while (scan_ < b.size()) {
            if (b[scan_] != '<') {
                const std::size_t lt = b.find('<', scan_);
                scan_ = lt == std::string::npos ? b.size() : lt;
                continue;
            }
            std::size_t end = std::string::npos;
            const auto after = [&](const char *closing) {
                const std::size_t at = b.find(closing, scan_ + 1);
                return at == std::string::npos ? at : at + std::strlen(closing);
            };
            if (b.compare(scan_, 4, "<!--") == 0) end = after("-->");
            else if (b.compare(scan_, 9, "<![CDATA[") == 0) end = after("]]>");
            else if (b.compare(scan_, 2, "<?") == 0) end = after("?>");
            else if (b.compare(scan_, 2, "<!") == 0) {
                // A document type, with its internal subset in brackets.
                const std::size_t bracket = b.find_first_of("[>", scan_);
                if (bracket != std::string::npos && b[bracket] == '[') {
                    const std::size_t close = b.find(']', bracket);
                    const std::size_t gt = close == std::string::npos ? close : b.find('>', close);
                    end = gt == std::string::npos ? gt : gt + 1;
                } else {
                    end = bracket == std::string::npos ? bracket : bracket + 1;
                }
            } else {
                end = tag(b);
                if (end == std::string::npos) return;
                continue;
            }
            if (end == std::string::npos) return;
            scan_ = end;
        }
    }

    // A start or end tag at scan_: the stack and the places to split kept;
    // npos when the tag is not all read.
    std::size_t tag(const std::string &b) {
        std::size_t i = scan_ + 1;
        const bool closing = i < b.size() && b[i] == '/';
        if (closing) ++i;
        const std::size_t name_at = i;
        while (i < b.size() && !std::isspace(static_cast<unsigned char>(b[i])) && b[i] != '>' && b[i] != '/') ++i;
        const std::string_view name(b.data() + name_at, i - name_at);
        for (; i < b.size(); ++i) {
            if (b[i] == '"' || b[i] == '\'') {
                i = b.find(b[i], i + 1);
                if (i == std::string::npos) return i;
            } else if (b[i] == '>') {
                break;
            }
        }
        if (i >= b.size()) return std::string::npos;
        const bool empty = !closing && b[i - 1] == '/';
        scan_ = i + 1;
        if (closing) {
            if (!stack_.empty()) stack_.pop_back();
        } else if (!empty) {
            stack_.emplace_back(name);
        }
        if ((closing || empty) && !stack_.empty() &&
            std::all_of(stack_.begin(), stack_.end(), [](const std::string &n) { return is_container(n); })) {
            split_ = scan_;
            split_stack_ = stack_;
        }
        return scan_;
    }

    std::istream &in_;
    std::string file_;
    std::string buffer_;            // the file's text from the piece to give next
    std::size_t scan_ = 0;          // how far the tags are scanned
    std::vector<std::string> stack_;        // the elements open at scan_
    std::size_t split_ = 0;                 // the last place to split at, 0: none yet
    std::vector<std::string> split_stack_;  // the elements open there
    std::vector<std::string> opened_;       // those open at the buffer's start
    std::size_t consumed_ = 0;      // the piece given last's bytes, dropped at the next
    std::size_t given_opened_ = 0;
    int line_ = 1, column_ = 1;     // the buffer's start in the file
    bool first_ = true, done_ = false;
};

class GpxReader {
public:
    GpxReader(std::istream &in, const std::string &file, double frame_seconds)
        : pieces_(in, file), frame_seconds_(frame_seconds) {}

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

    // The fixes of one trkseg or of a route's points in this piece.
    void points(const pugi::xml_node &parent, const char *point_name) {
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
                ++untimed_;
                continue;
            }
            const std::optional<double> t = parse_utc_time(time.child_value());
            if (!t)
                throw ImportError(place(time) + ": <time> \"" + time.child_value() +
                                  "\" is not a UTC time such as 2024-05-01T12:30:05Z; the file is damaged");
            fix.time = *t;
            fix.segment_start = segment_first_ && !track_->fixes.empty();
            segment_first_ = false;
            track_->fixes.push_back(fix);
        }
    }

    FlightLog read() {
        GpxPieces::Piece piece;
        std::string root_place;
        while (pieces_.next(piece)) {
            opened_ = piece.opened;
            pugi::xml_document doc;
            const pugi::xml_parse_result ok =
                doc.load_buffer(piece.text.data(), piece.text.size(), pugi::parse_default, pugi::encoding_utf8);
            if (!ok)
                throw ImportError(pieces_.place(ok.offset) + ": not well-formed XML: " + ok.description() +
                                  "; the file is damaged or not GPX");
            const pugi::xml_node root = doc.document_element();
            if (piece.first) {
                if (std::strcmp(local_name(root), "gpx") != 0)
                    throw ImportError(place(root) + ": the root element is <" + root.name() +
                                      ">, not <gpx>; give a GPX file (gpsbabel converts other formats to GPX)");
                root_place = place(root);
            }
            for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling()) {
                if (n.type() != pugi::node_element) continue;
                const bool is_track = std::strcmp(local_name(n), "trk") == 0;
                if (!is_track && std::strcmp(local_name(n), "rte") != 0) continue;
                const pugi::xml_node name = child(n, "name");
                if (!continued(n)) {
                    finish_track();
                    track_.emplace(frame_seconds_);
                    is_track_ = is_track;
                    named_ = false;
                    untimed_ = 0;
                    segment_first_ = true;
                    track_->name = (is_track ? "track " : "route ") + std::to_string(is_track ? ++tracks_ : ++routes_);
                }
                if (!named_ && name && *name.child_value()) track_->name = name.child_value(), named_ = true;
                if (is_track) {
                    for (pugi::xml_node seg = n.first_child(); seg; seg = seg.next_sibling())
                        if (seg.type() == pugi::node_element && std::strcmp(local_name(seg), "trkseg") == 0) {
                            if (!continued(seg)) segment_first_ = true;
                            points(seg, "trkpt");
                        }
                } else {
                    points(n, "rtept");
                }
            }
        }
        finish_track();
        log_.utc = true;
        if (log_.tracks.empty())
            throw ImportError(root_place + ": the GPX file has no track (<trk>) or route (<rte>); nothing to import");
        return std::move(log_);
    }

private:
    // An element opened before the piece: the one of an earlier piece going on.
    bool continued(const pugi::xml_node &n) const { return static_cast<std::size_t>(n.offset_debug()) < opened_; }

    void finish_track() {
        if (!track_) return;
        if (untimed_)
            log_.notes.push_back(std::string(is_track_ ? "track" : "route") + " \"" + track_->name + "\": " +
                                 std::to_string(untimed_) + " points without a <time> left out");
        log_.tracks.push_back(std::move(*track_));
        track_.reset();
    }

    // pugixml gives the offset of an element's name; the place is its "<".
    std::string place(const pugi::xml_node &n) const {
        return pieces_.place(n.offset_debug() - (n.type() == pugi::node_element ? 1 : 0));
    }

    GpxPieces pieces_;
    double frame_seconds_;
    std::size_t opened_ = 0;        // bytes of the piece's text opening the elements before it
    FlightLog log_;
    std::optional<FlightTrack> track_;      // the track or route being read
    bool is_track_ = false, named_ = false, segment_first_ = true;
    std::size_t untimed_ = 0, tracks_ = 0, routes_ = 0;
};

}  // namespace

FlightLog read_gpx(std::istream &in, const std::string &file, double frame_seconds) {
    return GpxReader(in, file, frame_seconds).read();
}

}  // namespace standin
