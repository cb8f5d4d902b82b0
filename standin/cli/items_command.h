// `hud items SCENE`: the scene's items with their identifiers, types and
// parents, for filling settings lines by hand.
#ifndef STANDIN_ITEMS_COMMAND_H
#define STANDIN_ITEMS_COMMAND_H

#include <ostream>
#include <string>

#include "standin/scene/scene.h"

namespace standin {

// One line per item in the scene's order under a heading:
//   id          type    name      parent
//   268435457   object  Jet       -
// and, when any item's scale is keyed, a column `holds` with the range its
// X scale covers ("scale 0 to 20.5"; "-" for the others): what the
// instrument items of a flight log carry for the meters.
void list_items(const Scene &scene, std::ostream &out);

// Runs the command on a scene file (empty: the built-in demo). Returns the
// exit status: 0, or 2 for a scene that cannot be read (named on err).
int run_items(const std::string &scene_path, std::ostream &out, std::ostream &err);

}  // namespace standin

#endif
