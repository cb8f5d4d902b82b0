// Where the tests find what the build made.
#ifndef HUD_TESTS_SUPPORT_PATHS_H
#define HUD_TESTS_SUPPORT_PATHS_H

#include <string>

namespace hudtest {

std::string module_path();      // the built ovra_hud.p
std::string hud_binary();       // the built hud command
std::string source_dir();       // the project's sources
std::string data_dir();         // tests/data

}  // namespace hudtest

#endif
