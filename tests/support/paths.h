// Where the tests find what the build made.
#ifndef HUD_TESTS_SUPPORT_PATHS_H
#define HUD_TESTS_SUPPORT_PATHS_H

#include <string>

namespace hudtest {

std::string module_path();      // the built ovra_hud.p
std::string hud_binary();       // the built hud command
std::string frei0r_plugin();    // the built frei0r plug-in, ovrahud.so
std::string frei0r_folder();    // its folder, for FREI0R_PATH
std::string source_dir();       // the project's sources
std::string data_dir();         // tests/data
std::string build_dir();        // the build tree, for cmake --install

// A probe module for the loader's tests: probe_ok, probe_bad_sync,
// probe_bad_version, probe_no_descriptor, probe_null_startup.
std::string probe_module(const std::string &name);

}  // namespace hudtest

#endif
