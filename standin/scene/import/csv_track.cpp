/*
 * Parses a CSV table into one track per item, then serves those tracks as scene items. The header
 * row becomes a set of column indices, and every later row is checked, converted to scene units
 * and degrees, and appended to its item's track. The source keeps times as they were written and
 * turns them into frames only when it is asked with a frame rate. A track is created only when a
 * row needs it and any bad row throws, so the source can rely on at least one track and one row in
 * each.
 */
#include "standin/scene/import/csv_track.h"

#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <sstream>

#include "standin/frames/excerpt.h"
#include "standin/scene/import/csv_table.h"
#include "standin/scene/import/rotation.h"
#include "standin/scene/import/source_file.h"

namespace standin {

namespace {

// The value columns, in channel order: position, rotation, scale.
constexpr std::array<const char *, 9> kValueColumns = {"x",       "y",       "z",       "heading", "pitch",
                                                       "bank",    "scale_x", "scale_y", "scale_z"};
const char *kColumnList = "time or frame, x, y, z, heading, pitch, bank, scale_x, scale_y, scale_z, item and type";

// A field or name as an error quotes it: escaped, at most 40 characters.
std::string shown_field(const std::string &text) { return quoted_excerpt(text, 40); }

// The rows of one item. at, values and lines run in parallel, one entry per row at the same index,
// and at is strictly increasing. first_line is the row that created the track, named when a later
// row gives another type.
struct Track {
    std::string name;
    int type = LWI_OBJECT;
    int first_line = 0;
    std::vector<double> at;                     // time or frame of each row
    std::vector<std::array<double, 9>> values;
    std::vector<int> lines;
};

// Where the header put each column, as indices into a row's fields; -1 means the header does not
// have it.
struct Columns {
    int when = -1;              // index of time or frame
    bool frames = false;        // the frame column, not time
    int item = -1, type = -1;
    std::array<int, 9> value{-1, -1, -1, -1, -1, -1, -1, -1, -1};
    // Every data row must have exactly this many fields, which is what makes the indices above
    // valid for it.
    std::size_t count = 0;
};

std::string at_field(const std::string &file, int line, int column) {
    return file + ":" + std::to_string(line) + ":" + std::to_string(column);
}

// Turns the header into indices. Names must match exactly, case included, and columns may come in
// any order; only time or frame is required.
Columns read_header(const CsvRow &header, const std::string &file) {
    Columns c;
    c.count = header.fields.size();
    std::map<std::string, int> seen;
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
        const CsvField &f = header.fields[i];
        const std::string place = at_field(file, header.line, f.column);
        if (f.text.empty()) throw ImportError(place + ": column " + std::to_string(i + 1) + " has no name; the columns are " + kColumnList);
        // Checked before the name is interpreted, so "time,x,x" fails at the third column and
        // points back to column 2.
        if (seen.count(f.text))
            throw ImportError(place + ": column " + shown_field(f.text) + " is named twice (also column " +
                              std::to_string(seen[f.text] + 1) + "); name each column once");
        seen[f.text] = static_cast<int>(i);
        const int index = static_cast<int>(i);
        if (f.text == "time" || f.text == "frame") {
            // A repeated name has already thrown, so a filled index here means that the other of
            // the two was given.
            if (c.when >= 0)
                throw ImportError(place + ": both time and frame columns; give one of them");
            c.when = index;
            c.frames = f.text == "frame";
        } else if (f.text == "item") {
            c.item = index;
        } else if (f.text == "type") {
            c.type = index;
        } else {
            // The position in kValueColumns decides the slot, so "bank" fills value[5] wherever it
            // stands in the file.
            bool known = false;
            for (std::size_t v = 0; v < kValueColumns.size(); ++v)
                if (f.text == kValueColumns[v]) c.value[v] = index, known = true;
            if (!known) throw ImportError(place + ": unknown column " + shown_field(f.text) + "; the columns are " + kColumnList);
        }
    }
    if (c.when < 0)
        throw ImportError(at_field(file, header.line, 1) + ": no time or frame column; the first row names the columns: " +
                          kColumnList);
    return c;
}

// Reads one field as a finite number. The whole text has to be used up, so "12.5m" is refused. The
// index must come from the header and the row must already have passed the field count check.
double number(const CsvRow &row, int index, const std::string &column, const std::string &file) {
    const CsvField &f = row.fields[index];
    const std::string place = at_field(file, row.line, f.column);
    if (f.text.empty()) throw ImportError(place + ": no value in column \"" + column + "\"; give a number");
    double v = 0;
    const char *begin = f.text.data(), *end = begin + f.text.size();
    // std::from_chars takes a minus sign but no leading plus.
    if (*begin == '+') ++begin;
    const auto [ptr, ec] = std::from_chars(begin, end, v);
    // from_chars accepts "inf" and "nan", hence the test for finite values. The message says "not
    // a finite number" for those and for an overflow such as 1e999, and "not a number" for text
    // such as "abc".
    if (ec != std::errc() || ptr != end || !std::isfinite(v))
        throw ImportError(place + ": column \"" + column + "\": \"" + f.text + "\" is not a " +
                          (ec == std::errc::result_out_of_range || (ec == std::errc() && ptr == end) ? "finite " : "") +
                          "number; give a number such as 12.5");
    return v;
}

// An empty type means object, not the type of the item's earlier rows: a light whose second row
// leaves the type empty is reported as a conflict.
int item_type(const CsvField &f, int line, const std::string &file) {
    if (f.text == "object" || f.text.empty()) return LWI_OBJECT;
    if (f.text == "light") return LWI_LIGHT;
    if (f.text == "camera") return LWI_CAMERA;
    throw ImportError(at_field(file, line, f.column) + ": column \"type\": unknown type " + shown_field(f.text) +
                      "; use object, light or camera");
}

// Prints with the stream's default six significant digits, so 1234567 appears as 1.23457e+06 in a
// message.
std::string shown(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

// Finished tracks behind the ImportedSource interface. Its methods only read them, so they can be
// asked again with another frame rate.
class CsvSource : public ImportedSource {
public:
    CsvSource(std::vector<Track> tracks, bool frames, std::array<bool, 3> channels, std::string file)
        : tracks_(std::move(tracks)), frames_(frames), channels_(channels), file_(std::move(file)) {}

    // The first and last row of each track are enough because times increase within a track. Rows
    // from 1 to 3 seconds at 24 fps pass 24 and 72 to frames_of; a frame column is used unscaled.
    std::optional<std::pair<int, int>> frames(double fps) const override {
        double lo = tracks_.front().at.front(), hi = tracks_.front().at.back();
        for (const Track &t : tracks_) lo = std::min(lo, t.at.front()), hi = std::max(hi, t.at.back());
        const double k = frames_ ? 1 : fps;
        return frames_of(lo * k, hi * k, file_);
    }

    // Gives every key of every track; the two unnamed numbers are ignored.
    std::vector<Item> items(double fps, int, int) const override {
        std::vector<Item> items;
        std::set<LWItemID> ids;
        for (const Track &t : tracks_) {
            Item item;
            item.name = t.name;
            item.type = t.type;
            item.id = imported_item_id(t.type, t.name, ids);
            // Same order as channels_ and the value columns: channel c takes values 3c to 3c + 2,
            // so rotation reads slots 3, 4 and 5.
            Channel *channel[3] = {&item.position, &item.rotation, &item.scale};
            for (std::size_t c = 0; c < 3; ++c) {
                // Without any column for this channel the item keeps its own default.
                if (!channels_[c]) continue;
                Channel &ch = *channel[c];
                for (std::size_t r = 0; r < t.at.size(); ++r) {
                    const double frame = frames_ ? t.at[r] : t.at[r] * fps;
                    // A finite time can still overflow here, such as 1e308 seconds at 24 fps. The
                    // row's line was kept for this message.
                    if (!std::isfinite(frame))
                        throw ImportError(file_ + ":" + std::to_string(t.lines[r]) + ": time " + shown(t.at[r]) +
                                          " at " + shown(fps) + " frames per second is beyond the range of a "
                                          "number; give a lower frame rate");
                    ch.keys.emplace_back(frame,
                                         Vec3{t.values[r][3 * c], t.values[r][3 * c + 1], t.values[r][3 * c + 2]});
                }
                // The first row's value also serves as the constant. With a single row the key is
                // dropped, leaving a channel that holds still.
                ch.constant = ch.keys.front().second;
                if (ch.keys.size() == 1) ch.keys.clear();
            }
            items.push_back(std::move(item));
        }
        return items;
    }

private:
    std::vector<Track> tracks_;
    bool frames_;
    std::array<bool, 3> channels_;
    std::string file_;
};

}  // namespace

// Does not check the distance scale itself; import_csv does that before calling.
std::unique_ptr<ImportedSource> parse_csv_tracks(const std::string &text, const std::string &file,
                                                 const ImportOptions &options) {
    CsvReader reader(text, file);
    // Refused before any row is parsed. The count is of lines, so blank and comment lines weigh in
    // as well.
    if (reader.lines() > kMaxImportKeys)
        throw ImportError(file + ": " + std::to_string(reader.lines()) + " lines, more than the " +
                          std::to_string(kMaxImportKeys) + " rows an import holds; give fewer rows");
    CsvRow row;
    if (!reader.next(row)) throw ImportError(file + ": the file is empty; the first row names the columns: " + kColumnList);
    const Columns columns = read_header(row, file);
    // One column is enough to make a channel present; its missing neighbours are then written with
    // defaults.
    const std::array<bool, 3> channels = {
        columns.value[0] >= 0 || columns.value[1] >= 0 || columns.value[2] >= 0,
        columns.value[3] >= 0 || columns.value[4] >= 0 || columns.value[5] >= 0,
        columns.value[6] >= 0 || columns.value[7] >= 0 || columns.value[8] >= 0};
    const std::string when = columns.frames ? "frame" : "time";
    // Applied to rotation columns only: 3.14159 radians become about 180 degrees.
    const double angle = options.radians ? 180.0 / std::numbers::pi : 1.0;

    std::vector<Track> tracks;
    std::map<std::string, std::size_t> track_of;
    const std::string single = std::filesystem::path(file).stem().string();
    while (reader.next(row)) {
        // Points at the first surplus field when there are too many, otherwise at the last one
        // present. With four columns and six values, that is the fifth value.
        if (row.fields.size() != columns.count) {
            const int column = row.fields.size() > columns.count ? row.fields[columns.count].column
                                                                  : row.fields.back().column;
            throw ImportError(at_field(file, row.line, column) + ": the row has " + std::to_string(row.fields.size()) +
                              " values, the header names " + std::to_string(columns.count) +
                              " columns; give one value per column");
        }
        std::string name = single;
        if (columns.item >= 0) {
            name = row.fields[columns.item].text;
            if (name.empty())
                throw ImportError(at_field(file, row.line, row.fields[columns.item].column) +
                                  ": no value in column \"item\"; name the item the row belongs to");
        }
        const int type = columns.type >= 0 ? item_type(row.fields[columns.type], row.line, file) : LWI_OBJECT;
        // emplace leaves an existing entry alone, so a known name yields its old index. Rows of
        // different items may therefore be mixed, and tracks keep the order in which their names
        // first appear. The map holds indices because growing the vector would invalidate
        // pointers.
        auto [found, fresh] = track_of.emplace(name, tracks.size());
        if (fresh) tracks.push_back(Track{name, type, row.line, {}, {}, {}});
        Track &track = tracks[found->second];
        // Without a type column every row is an object, so a mismatch implies that columns.type is
        // a valid index.
        if (track.type != type)
            throw ImportError(at_field(file, row.line, row.fields[columns.type].column) + ": item " + shown_field(name) +
                              " is a " + item_type_name(track.type) + " on line " + std::to_string(track.first_line) +
                              " and a " + item_type_name(type) + " here; give each item one type");

        const double t = number(row, columns.when, when, file);
        // Compared only with the same item's last row; another item may start at an earlier time.
        if (!track.at.empty() && t <= track.at.back())
            throw ImportError(at_field(file, row.line, row.fields[columns.when].column) + ": " + when + " " + shown(t) +
                              (t == track.at.back() ? " repeats " : " comes before ") + "the " + when + " " +
                              shown(track.at.back()) + " of line " + std::to_string(track.lines.back()) +
                              (columns.item >= 0 ? " (item " + shown_field(name) + ")" : "") +
                              "; give the rows of each item in " + when + " order");
        // Values for the columns that the header lacks: 0 for position and rotation, 1 for scale.
        std::array<double, 9> v{0, 0, 0, 0, 0, 0, 1, 1, 1};
        for (std::size_t c = 0; c < kValueColumns.size(); ++c) {
            if (columns.value[c] < 0) continue;
            v[c] = number(row, columns.value[c], kValueColumns[c], file);
            if (c < 3) v[c] *= options.distance_scale;
            else if (c < 6) {
                v[c] *= angle;
                // Runs after the conversion, since it works in degrees. The row before is already
                // unwrapped, so turns add up: 350 followed by 10 is stored as 370.
                if (!track.values.empty()) v[c] = unwrapped_angle(v[c], track.values.back()[c]);
            }
            // Checked as it is read: a scale or a turn that overflows would
            // otherwise reach the scene as a number JSON cannot write.
            if (!std::isfinite(v[c])) {
                const CsvField &f = row.fields[columns.value[c]];
                // Scale columns never get here: number() has already required a finite value and
                // nothing changes it afterwards.
                const std::string how = c < 3 ? "multiplied by the distance scale " + shown(options.distance_scale)
                                        : c < 6 && options.radians ? "turned into degrees and taken next to the row before"
                                                                   : "taken next to the angle of the row before";
                throw ImportError(at_field(file, row.line, f.column) + ": column \"" + kValueColumns[c] + "\": " +
                                  shown_field(f.text) + " " + how + " is beyond the range of a number (" +
                                  shown(std::numeric_limits<double>::max()) + "); give a smaller value" +
                                  (c < 3 ? " or distance scale" : ""));
            }
        }
        // All three are appended together, which keeps them parallel.
        track.at.push_back(t);
        track.values.push_back(v);
        track.lines.push_back(row.line);
    }
    if (tracks.empty()) throw ImportError(file + ": no rows after the header; give a row per key");
    return std::make_unique<CsvSource>(std::move(tracks), columns.frames, channels, file);
}

std::unique_ptr<ImportedSource> import_csv(const std::string &path, const ImportOptions &options) {
    // Written as a negation so that NaN is refused too, along with zero and negative scales. It is
    // checked before the file is read.
    if (!(options.distance_scale > 0) || !std::isfinite(options.distance_scale))
        throw ImportError(path + ": distance scale " + shown(options.distance_scale) + "; give a number above 0");
    return parse_csv_tracks(read_source_file(path, "CSV file"), path, options);
}

}  // namespace standin
