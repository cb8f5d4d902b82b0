/*
 * Builds a scene from a glTF file, a CSV table or a flight log and writes it as JSON.
 * add_import_command binds the command line to the options that run_import later reads. run_import
 * settles the option values and what an existing scene keeps, then reads the source, chooses the
 * frame range, samples the items and reads the finished text back before writing it. The frame
 * rate has to be known before the source is read, since a flight log is thinned to it. Failures
 * travel as exceptions to the end of run_import, which turns them into messages and exit statuses.
 */
#include "standin/cli/import_command.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <filesystem>
#include <map>
#include <new>
#include <stdexcept>

#include "standin/cli/cli_values.h"
#include "standin/cli/memory_reserve.h"
#include "standin/cli/flight_values.h"
#include "standin/cli/render_command.h"
#include "standin/cli/render_request.h"
#include "standin/frames/atomic_file.h"
#include "standin/scene/import/import_source.h"
#include "standin/scene/json_document.h"
#include "standin/scene/import/flight/flight_import.h"
#include "standin/scene/scene_text.h"
#include "standin/scene/starter_hud.h"

namespace standin {

namespace {

// Help text printed after the options. Its defaults and exit statuses restate what run_import
// does, so a change there needs one here.
const char *kImportFooter = R"(
FILE is a glTF 2.0 file (.glb, or .gltf with its buffers beside it or embedded) or a CSV table
of tracks (.csv). Every camera, light and mesh node of the glTF file's scene becomes an item
named by its node, with the nodes' hierarchy as parents; glTF's axes are turned into the host's
by reflecting Z. The buffer and image files a .gltf names are read only from its own folder or
folders below it. A CSV file's first row names its columns: time or frame, any of x y z heading
pitch bank scale_x scale_y scale_z, and item and type for several tracks in one file.

The items are sampled at every frame of --frames (default: the frames the motion covers) at
--fps (default 30). Their identifiers follow their names, so the HUD's settings stay linked
when the file is exported again and imported over the same scene: a scene already at SCENE
keeps its background and filters (a new one gets the HUD filter with its defaults, for hud edit).
The scene is written under a temporary name and renamed; a scene that is a symbolic link is
written through to the file it leads to, keeping its mode.

A flight log (.gpx, .igc, DJI .srt, MAVLink .tlog, .fit, PX4 .ulg) becomes an object per track,
its position in metres east (X), up (Y) and north (Z) of --origin (default: the first fix), its
heading, pitch and bank from the log or, where the log has none, from the track (smoothed over
--smooth seconds), and one object per value (TRACK.altitude, TRACK.ground_speed, ...) whose
scale carries it, for the HUD's meters. Frame 0 is the log's first sample, the UTC time of
--start, or the creation time of the video of --sync-to (whose frame rate is then the default
--fps, and the frames of it the log covers the default --frames); --offset moves the log's
times by that many seconds. A new scene gets a starter HUD bound to the flight (horizon, radar,
read-out, meters; --hud none: the module's defaults). A log of any length is read in pieces and
thinned as it is read to what the frames at --fps need. Other formats convert to GPX with
gpsbabel: NMEA with gpsbabel -t -i nmea,gprmc=0,date=YYYYMMDD -f log.nmea -o gpx -F log.gpx, KML
with gpsbabel -i kml -f track.kml -o gpx -F track.gpx (docs/scene-file.md, "Flight logs").

Exit status: 0 success, 1 the scene cannot be written (a read-only file, another user's link, a
full disk) or memory ran out, 2 a usage error or a file that cannot be used (nothing is written).

Examples:
  hud import shot.glb -o shot.json --fps 24
  hud import flight.csv -o flight.json --frames 0-599 --distance-scale 0.3048
  hud import flight.gpx -o flight.json --sync-to DJI_0042.MP4 --offset -1.5 --range altitude=0:500)";

// A fault of the import itself, not of its input.
class ImportFailure : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The top-level fields an existing scene keeps, as JSON values.
struct KeptFields {
    // Empty when there is no scene at the output or it lacks the field; run_import takes empty
    // filters to mean that the HUD filter is to be made.
    std::optional<nlohmann::json> size, background, filters;
    // Taken from the loaded scene rather than from its JSON text, and used only when a flight log
    // is imported.
    std::optional<double> fps;
};

// The file is loaded as a scene first, which checks it, and its text is then parsed again as plain
// JSON so that the kept values carry over as they stand. A scene that does not load stops the
// import instead of being overwritten.
KeptFields kept_fields(const std::string &output) {
    KeptFields kept;
    std::error_code ec;
    // With an error code given, a failed lookup counts as no file instead of throwing.
    if (!std::filesystem::exists(output, ec)) return kept;
    try {
        const Scene scene = Scene::load(output);
        const nlohmann::json doc = parse_json_document(scene.text());
        // Each slot points at a member of kept, so the assignment in the loop fills that member.
        for (const auto &[field, slot] : {std::pair{"size", &kept.size}, std::pair{"background", &kept.background},
                                          std::pair{"filters", &kept.filters}})
            if (doc.contains(field)) *slot = doc[field];
        kept.fps = scene.fps;
    } catch (const SceneError &e) {
        throw SceneError(std::string(e.what()) + "\n(" + output +
                         " is there already and hud import keeps its background and filters: fix it, or give -o "
                         "another file)");
    }
    return kept;
}

// Counts by type and lists them in the fixed order camera, light, object, whatever the order of
// the items. One camera and three objects give two parts joined by a comma, with the plural "s"
// only on the second; types with no items are left out.
std::string summary(const std::vector<Item> &items) {
    std::map<int, std::size_t> count;
    for (const Item &item : items) ++count[item.type];
    std::string out;
    for (const int type : {LWI_CAMERA, LWI_LIGHT, LWI_OBJECT}) {
        if (!count[type]) continue;
        out += (out.empty() ? "" : ", ") + std::to_string(count[type]) + " " + item_type_name(type) +
               (count[type] > 1 ? "s" : "");
    }
    return out.empty() ? "no items" : out;
}

}  // namespace

// The parser writes straight into o, so o must live until parsing is done. Number and choice
// checks act during parsing; --frames, --size, --origin, --start and --range stay text here and
// are parsed in run_import.
CLI::App *add_import_command(CLI::App &app, ImportCommandOptions &o) {
    CLI::App *cmd = app.add_subcommand("import", "write a scene with the items of a glTF file, CSV tracks or a flight log");
    cmd->add_option("FILE", o.source, "the glTF file (.glb, .gltf), CSV table (.csv) or flight log (.gpx, .igc, .srt, .tlog, .fit, .ulg)")->required();
    cmd->add_option("-o,--output", o.output, "the scene file to write (JSON)")->required()->option_text("SCENE");
    // No default is stored: an empty o.fps lets run_import tell a missing --fps from a given 30
    // and try the video's or the scene's rate first.
    cmd->add_option("--fps", o.fps, "frames per second (default 30)")->option_text("N")->check(CLI::PositiveNumber);
    cmd->add_option("--frames", o.frames, "the scene's frames A-B (default: those the motion covers)")->option_text("A-B");
    cmd->add_option("--size", o.size, "the scene's frame size")->option_text("WxH");
    cmd->add_option("--animation", o.animation, "glTF: import only this animation (default: all, played together)")
        ->option_text("NAME");
    cmd->add_flag("--radians", o.radians, "CSV: angles are in radians (default: degrees)");
    cmd->add_option("--distance-scale", o.distance_scale, "CSV: multiply x, y and z by K (default 1)")
        ->option_text("K")
        ->check(CLI::PositiveNumber);
    cmd->add_option("--origin", o.origin, "flight log: the local frame's centre (default: the first fix)")
        ->option_text("LAT,LON,ALT");
    cmd->add_option("--start", o.start, "flight log: the UTC time of frame 0 (default: the log's first sample)")
        ->option_text("TIME");
    cmd->add_option("--sync-to", o.sync_to, "flight log: frame 0 at this video's creation time, its fps the default")
        ->option_text("VIDEO");
    cmd->add_option("--offset", o.offset, "flight log: seconds added to the log's times (default 0)")
        ->option_text("SECONDS");
    cmd->add_option("--smooth", o.smoothing, "flight log: seconds over which derived attitude is smoothed (default 2)")
        ->option_text("SECONDS")
        ->check(CLI::NonNegativeNumber);
    cmd->add_option("--range", o.ranges, "flight log: map a value's LO..HI onto the scale 0..1 (repeatable)")
        ->option_text("NAME=LO:HI");
    cmd->add_flag("-q,--quiet", o.quiet, "print nothing but errors (no summary of what was written, no notes)");
    // run_import compares only with "starter", so without this check a misspelt word would quietly
    // mean none.
    cmd->add_option("--hud", o.hud, "flight log, new scene: starter (a HUD bound to the flight) or none (defaults)")
        ->option_text("starter|none")
        ->check(CLI::IsMember({"starter", "none"}));
    cmd->footer(kImportFooter);
    return cmd;
}

// Returns kExitOk once the scene is written, kExitRenderFailure when writing it, the import itself
// or memory fails, and kExitUsage for input that cannot be used. Before the write, the output file
// is only read.
int run_import(const ImportCommandOptions &o, std::ostream &out, std::ostream &err) {
    // A large import may exhaust the memory it is given: it ends with the
    // message below, not an abort.
    const MemoryReserve reserve;
    try {
        // Both options set options.flight.start, so with both given the video's time would
        // silently replace the other.
        if (!o.start.empty() && !o.sync_to.empty())
            throw UsageError("--start and --sync-to both give frame 0's time; give one of them");
        ImportOptions options;
        if (!o.origin.empty()) options.flight.origin = parse_origin(o.origin);
        if (!o.start.empty()) options.flight.start = parse_start(o.start);
        options.flight.offset = o.offset;
        options.flight.smoothing = o.smoothing;
        for (const std::string &r : o.ranges) options.flight.ranges.insert(parse_value_range(r));
        std::optional<double> video_fps, video_seconds;
        if (!o.sync_to.empty()) {
            const VideoClock clock = probe_video(o.sync_to);
            // The creation time is the one value that cannot be done without, as it places frame
            // 0. A missing rate falls back to the scene's or 30, and a missing duration leaves the
            // frame range unclipped.
            if (!clock.creation)
                throw ValueError("--sync-to " + o.sync_to +
                                 ": the video has no creation_time tag; give --start with the time its first frame "
                                 "was taken");
            options.flight.start = clock.creation;
            video_fps = clock.fps;
            video_seconds = clock.duration;
        }

        // Done before the source is read, so an unusable scene at the output ends the command
        // before a long import.
        const KeptFields kept = kept_fields(o.output);
        SceneText scene;
        // A flight log imported over a scene takes the scene's rate, unless
        // the command line or the video gives one.
        const std::optional<double> scene_fps = is_flight_log(o.source) ? kept.fps : std::nullopt;
        // The order is --fps, the video, the existing scene, then 30. With a video at 25 fps over
        // a scene at 60 and no --fps, the result is 25; a glTF or CSV import ignores the existing
        // scene's rate.
        scene.fps = o.fps.value_or(video_fps.value_or(scene_fps.value_or(30)));
        std::optional<FrameRange> frames;
        if (!o.frames.empty()) frames = parse_frame_range(o.frames);
        if (!o.size.empty()) scene.size = parse_size(o.size);

        options.animation = o.animation;
        options.radians = o.radians;
        options.distance_scale = o.distance_scale;
        // A flight log is thinned to the frames at this rate as it is read.
        if (is_flight_log(o.source)) options.flight.fps = scene.fps;
        // The options must be complete by now, the flight log's rate included, because the log is
        // thinned during this call.
        const std::unique_ptr<ImportedSource> source = read_import(o.source, options);
        // A given --frames wins and is not clipped to the video. If the source reports no covered
        // frames either, the range stays as SceneText sets it.
        if (frames) {
            scene.first_frame = frames->first;
            scene.last_frame = frames->last;
        } else if (const auto covered = source->frames(scene.fps)) {
            std::tie(scene.first_frame, scene.last_frame) = *covered;
            // On a video's clock: the frames of the video the log covers.
            if (video_seconds) {
                // Frames count from 0, so 10 s at 30 fps is 300 frames and the last is 299. The
                // 1e-6 absorbs rounding: a product of 300.0000001 would otherwise round up to 301
                // and add a frame. A real part of a frame still counts: 10.01 s gives 300.3 and a
                // last frame of 300.
                const int video_last = static_cast<int>(std::ceil(*video_seconds * scene.fps - 1e-6)) - 1;
                // The log ends before the video starts, or starts after it ends. This has to come
                // before the clipping, which would turn frames -200 to -50 into a backward range
                // from 0 to -50.
                if (covered->second < 0 || covered->first > video_last)
                    throw UsageError(o.source + ": the log's frames " + std::to_string(covered->first) + "-" +
                                     std::to_string(covered->second) + " miss the video's 0-" +
                                     std::to_string(video_last) + " (" + o.sync_to +
                                     "); check the clocks, give --offset, or --frames");
                // Log frames -45 to 1200 on a video with frames 0 to 299 become 0 to 299.
                scene.first_frame = std::max(0, covered->first);
                scene.last_frame = std::min(video_last, covered->second);
            }
        }
        // Sampling needs the final rate and range, so neither may change after this.
        scene.items = source->items(scene.fps, scene.first_frame, scene.last_frame);

        // --size beats the kept size, which is stored as a list of width and height.
        if (!scene.size && kept.size) scene.size = std::pair(kept.size->at(0).get<int>(), kept.size->at(1).get<int>());
        scene.background = kept.background;
        // A new scene gets the HUD to edit: from a flight log one bound to
        // the flight, else with the module's defaults.
        std::string starter;
        // An existing scene without a filters field counts as new here. The starter is made from
        // the sampled items, so it has to follow the sampling.
        if (!kept.filters && o.hud == "starter" && is_flight_log(o.source))
            starter = starter_hud_settings(scene.items, scene.first_frame, scene.last_frame);
        // Without a starter the filter is written with no settings at all, which leaves the module
        // to its defaults. Kept filters replace this one entirely.
        nlohmann::json hud = {{"server", "Ovra_HUDBETA"}};
        if (!starter.empty()) hud["settings"] = starter;
        scene.filters = kept.filters ? *kept.filters : nlohmann::json::array({hud});
        // The counts and the first item's name are copied now, because the items are dropped
        // before the closing message uses them.
        const std::string what = summary(scene.items);
        const std::string starter_on = starter.empty() ? "" : scene.items.front().name;
        const std::string text = scene_json(scene);
        scene.items = {};       // held in the text now: not twice while it is read back
        // The read-back comes before the write, so a bad result leaves the old file in place. The
        // error is rethrown as an ImportFailure, which is no runtime_error, so it cannot end in
        // the last handler and be reported as a usage error.
        try {
            (void)Scene::parse(text, o.output);     // what is written reads back
        } catch (const SceneError &e) {
            // Not the user's file: the scene made from the source, before it was written.
            throw ImportFailure("hud import made a scene from " + o.source + " that does not read back, so " +
                                o.output + " was not written (" + e.what() +
                                "); this is a fault of hud import: please report it with the source file");
        }
        // The first change to the output: whatever threw earlier has left a scene already there as
        // it was.
        write_file_atomically(o.output, text);

        if (o.quiet) return kExitOk;
        out << "hud: wrote " << o.output << ": " << what << ", frames " << scene.first_frame << "-"
            << scene.last_frame << " at " << scene.fps << " fps";
        if (!starter.empty()) out << "; a starter HUD on " << starter_on;
        // Only the background and filters are mentioned, though the size and the rate may have
        // been taken over too.
        if (kept.background || kept.filters)
            out << "; kept its " << (kept.background && kept.filters ? "background and filters"
                                     : kept.background                ? "background"
                                                                      : "filters");
        out << " (hud items " << o.output << " lists them)\n";
        for (const std::string &note : source->notes()) out << "hud: " << o.source << ": " << note << "\n";
        return kExitOk;
    } catch (const FileError &e) {
        // This handler stands before the one for runtime_error because handlers are tried in
        // order, and a failed write must not be reported as a usage error.
        err << "hud: " << e.what() << "\n";
        return kExitRenderFailure;
    } catch (const ImportFailure &e) {
        err << "hud: " << e.what() << "\n";
        return kExitRenderFailure;
    } catch (const std::bad_alloc &) {
        // The message is streamed piece by piece, as joining it into one string would ask for more
        // memory just when it has run out.
        err << "hud import: out of memory while importing " << o.source << " into " << o.output
            << "; nothing was written: free memory, or import fewer frames (--frames) or a smaller file\n";
        return kExitRenderFailure;
    } catch (const std::runtime_error &e) {
        // A source or an existing scene that cannot be used, or a bad option
        // value: each names the file or option and the reason.
        err << "hud: " << e.what() << "\n";
    }
    // Reached only from the runtime_error handler, as the try block and the other handlers return
    // by themselves.
    return kExitUsage;
}

}  // namespace standin
