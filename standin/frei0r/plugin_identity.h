// What the frei0r plug-in says of itself (name, author, kind, colour model,
// versions), the same from the dispatching plug-in and from the engine.
#ifndef STANDIN_FREI0R_PLUGIN_IDENTITY_H
#define STANDIN_FREI0R_PLUGIN_IDENTITY_H

#include <frei0r.h>

namespace standin::frei0r {

// Fills `info` for a plug-in with `params` parameters, explained as `explanation`.
inline void describe_plugin(f0r_plugin_info_t *info, int params, const char *explanation) {
    info->name = "Ovra HUD";
    info->author = "Ovra HUD developers";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = HUD_VERSION_MAJOR;
    info->minor_version = HUD_VERSION_MINOR;
    info->num_params = params;
    info->explanation = explanation;
}

}  // namespace standin::frei0r

#endif
