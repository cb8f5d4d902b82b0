// Tracks from a CSV table, as flight recorders and simulators write them.
//
// The first row names the columns: `time` (seconds) or `frame`, any of
// x y z heading pitch bank scale_x scale_y scale_z, and optionally `item`
// (the item a row belongs to, for several tracks in one file) and `type`
// (object, light or camera; object when left out). Without an item column
// the file is one track named by the file (shot/jet.csv: "jet"). Values are
// in the host's axes: distances in scene units, angles in degrees, unless the
// options say radians or give a distance scale. A channel whose columns are
// all missing keeps its default; a missing column of one that has others is 0
// (1 for a scale).
//
// Each row is a key of its item at its time (frame = time x fps) or frame;
// the scene interpolates linearly between keys, so every frame gets the
// linear interpolation of the rows around it. An angle is moved by whole
// turns to lie within 180 degrees of the row before, so that a heading
// passing 360 never spins back through 0. Rows of an item must come in time
// order; a row with a missing value, a value that is not a number, or more
// or fewer fields than the header is an error naming its line and column.
#ifndef STANDIN_SCENE_IMPORT_CSV_TRACK_H
#define STANDIN_SCENE_IMPORT_CSV_TRACK_H

#include <memory>
#include <string>

#include "standin/scene/import/import_source.h"

namespace standin {

std::unique_ptr<ImportedSource> import_csv(const std::string &path, const ImportOptions &options);

// The same from text; `file` names it in errors and gives the track's name.
std::unique_ptr<ImportedSource> parse_csv_tracks(const std::string &text, const std::string &file,
                                                 const ImportOptions &options);

}  // namespace standin

#endif
