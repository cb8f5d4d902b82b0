// Where the files that travel with a program are: the module, the image
// library. hud, the frei0r plug-in and the test programs find them relative
// to their own file, so an installed copy works wherever its prefix is put
// and nothing of the build tree is baked in.
//
// The trees searched, relative to the folder of the running binary:
//   .                 the build tree's bin/ (hud, ovra_hud.p, hud_images.so side by side)
//   ../lib/ovra-hud   an installed prefix seen from PREFIX/bin
//   ../ovra-hud       an installed prefix seen from PREFIX/lib/frei0r-1
//   ../bin            the build tree seen from one of its other folders (tests/, frei0r-1/)
#ifndef STANDIN_HOST_INSTALL_PATHS_H
#define STANDIN_HOST_INSTALL_PATHS_H

#include <filesystem>
#include <string_view>
#include <vector>

namespace standin {

// The folder of the running executable; empty when /proc/self/exe cannot be read.
std::filesystem::path executable_folder();

// The folder of the executable or shared object that holds `address` (a
// function of its own); empty when the dynamic linker does not know it.
std::filesystem::path folder_of(const void *address);

// Every place `name` may be beside a binary in `folder`, in the order tried.
std::vector<std::filesystem::path> companion_candidates(const std::filesystem::path &folder,
                                                        std::string_view name);

// The first candidate that exists. Returns the first candidate (so that an
// error names where the file was expected) when none does, and `name`
// itself when `folder` is empty.
std::filesystem::path find_companion(const std::filesystem::path &folder, std::string_view name);

}  // namespace standin

#endif
