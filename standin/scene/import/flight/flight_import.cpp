/*
 * Turns a log's path into an import source. The lower-cased extension picks a reader from a table,
 * the reader fills a FlightLog from the opened stream, and flight_source makes the items from it.
 * When a frame rate is given, the result is wrapped together with its path and options, so that a
 * request for a faster rate can run the whole import again.
 */
#include "standin/frames/file_extension.h"
#include "standin/scene/import/flight/flight_import.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "standin/scene/import/flight/flight_source.h"
#include "standin/scene/import/flight/dji_srt_reader.h"
#include "standin/scene/import/flight/fit_reader.h"
#include "standin/scene/import/flight/gpx_reader.h"
#include "standin/scene/import/flight/igc_reader.h"
#include "standin/scene/import/flight/mavlink_tlog_reader.h"
#include "standin/scene/import/flight/ulog_reader.h"
#include "standin/frames/input_file.h"

namespace standin {

namespace {

// A log opened to be read in pieces: a regular file, checked before it is
// opened so that a named pipe cannot block the import.
std::ifstream open_log(const std::string &path, const std::string &what) {
    std::error_code ec;
    // With an error code passed, a missing path gives false here instead of throwing, and goes on
    // to the checks below.
    if (std::filesystem::is_directory(path, ec)) throw ImportError(path + ": is a folder; give the path of a " + what);
    try {
        check_regular_file(path, what);
    } catch (const InputFileError &e) {
        // Rethrown as the one error type import_flight declares.
        throw ImportError(e.what());
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ImportError(path + ": cannot open the " + what + ": " + std::strerror(errno) + "; check the path");
    return in;
}

// A log read thinned for frames at one rate: asked for frames at a faster
// one, it is read again for them, so that no frame falls between samples
// further apart than its own interval.
class ThinnedFlightSource : public ImportedSource {
public:
    // `options.fps` must be set: items() dereferences it unchecked.
    ThinnedFlightSource(std::unique_ptr<ImportedSource> read, std::string path, FlightOptions options)
        : read_(std::move(read)), path_(std::move(path)), options_(std::move(options)) {}

    std::optional<std::pair<int, int>> frames(double fps) const override { return read_->frames(fps); }
    std::vector<Item> items(double fps, int first, int last) const override {
        // The relative margin keeps rounding in an equal rate from causing another read.
        if (!(fps > *options_.fps * (1 + 1e-9))) return read_->items(fps, first, last);
        FlightOptions faster = options_;
        faster.fps = fps;
        // Read at 25, asked for 50: the log is thinned to 0.02 s instead of 0.04. The new source
        // holds 50 itself, so its items() goes no deeper. Nothing is cached; each faster call
        // reads the file again.
        return import_flight(path_, faster)->items(fps, first, last);
    }
    std::vector<std::string> notes() const override { return read_->notes(); }

private:
    std::unique_ptr<ImportedSource> read_;
    std::string path_;
    FlightOptions options_;
};

}  // namespace

// Keep in step with kReaders: an extension accepted only here leaves the log empty, and
// flight_source throws for want of a position fix.
bool is_flight_log(const std::string &path) {
    const std::string ext = lower_extension(path);
    return ext == ".gpx" || ext == ".igc" || ext == ".srt" || ext == ".tlog" || ext == ".fit" || ext == ".ulg";
}

std::unique_ptr<ImportedSource> import_flight(const std::string &path, const FlightOptions &options) {
    const std::string ext = lower_extension(path);
    const double frame_seconds = options.fps ? 1 / *options.fps : 0;
    static const struct {
        const char *ext, *what;
        FlightLog (*read)(std::istream &, const std::string &, double);
    } kReaders[] = {
        {".gpx", "GPX file", read_gpx},           {".igc", "IGC file", read_igc},
        {".srt", "subtitle file", read_dji_srt},  {".tlog", "telemetry log", read_mavlink_tlog},
        {".fit", "FIT file", read_fit},           {".ulg", "ULog file", read_ulog},
    };
    FlightLog log;
    for (const auto &reader : kReaders)
        if (ext == reader.ext) {
            std::ifstream in = open_log(path, reader.what);
            log = reader.read(in, path, frame_seconds);
        }
    std::unique_ptr<ImportedSource> source = flight_source(std::move(log), options, path);
    // Without a rate every sample was kept, so no later rate needs a second read.
    if (!options.fps) return source;
    return std::make_unique<ThinnedFlightSource>(std::move(source), path, options);
}

}  // namespace standin
