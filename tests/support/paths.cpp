/*
 * Returns paths that the build supplies as macros; probe_module("probe_ok") names probe_ok.p in
 * the probe folder, and nothing here checks that a file exists.
 */
#include "support/paths.h"

namespace hudtest {

std::string module_path() { return HUD_MODULE_PATH; }
std::string hud_binary() { return HUD_BINARY_PATH; }
std::string frei0r_plugin() { return HUD_FREI0R_PLUGIN_PATH; }
std::string frei0r_folder() { return HUD_FREI0R_PLUGIN_DIR; }
std::string source_dir() { return HUD_SOURCE_DIR; }
std::string data_dir() { return HUD_TEST_DATA_DIR; }
std::string build_dir() { return HUD_BUILD_DIR; }
std::string probe_module(const std::string &name) {
    return std::string(HUD_PROBE_MODULE_DIR) + "/" + name + ".p";
}

}  // namespace hudtest
