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
#include "standin/scene/import/source_file.h"

namespace standin {

namespace {

std::string extension(const std::string &path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// A binary log opened to be read in pieces.
std::ifstream open_log(const std::string &path, const std::string &what) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw ImportError(path + ": is a folder; give the path of a " + what);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ImportError(path + ": cannot open the " + what + ": " + std::strerror(errno) + "; check the path");
    if (!std::filesystem::is_regular_file(path, ec))
        throw ImportError(path + ": the " + what + " is not a regular file; give the path of a file");
    return in;
}

}  // namespace

bool is_flight_log(const std::string &path) {
    const std::string ext = extension(path);
    return ext == ".gpx" || ext == ".igc" || ext == ".srt" || ext == ".tlog" || ext == ".fit" || ext == ".ulg";
}

std::unique_ptr<ImportedSource> import_flight(const std::string &path, const FlightOptions &options) {
    const std::string ext = extension(path);
    FlightLog log;
    if (ext == ".gpx") log = read_gpx(read_source_file(path, "GPX file"), path);
    else if (ext == ".igc") log = read_igc(read_source_file(path, "IGC file"), path);
    else if (ext == ".srt") log = read_dji_srt(read_source_file(path, "subtitle file"), path);
    else if (ext == ".tlog") {
        std::ifstream in = open_log(path, "telemetry log");
        log = read_mavlink_tlog(in, path);
    } else if (ext == ".fit") {
        std::ifstream in = open_log(path, "FIT file");
        log = read_fit(in, path);
    } else if (ext == ".ulg") {
        std::ifstream in = open_log(path, "ULog file");
        log = read_ulog(in, path);
    }
    return flight_source(std::move(log), options, path);
}

}  // namespace standin
