// The image library opened on first use: where it is looked for, what a
// missing or wrong one reports, and that renders which read and write no
// image file never load it nor OpenImageIO.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "standin/frames/image_io.h"
#include "standin/frames/image_library.h"
#include "support/paths.h"
#include "support/run.h"
#include "support/tempdir.h"

namespace {

std::string open_failure(const std::vector<std::string> &paths) {
    try {
        standin::open_image_library(paths);
    } catch (const standin::ImageError &e) {
        return e.what();
    }
    return "";
}

TEST(ImageLibrary, IsLookedForBesideTheProgramThenInTheInstalledAndBuildTrees) {
    const std::vector<std::string> paths = standin::image_library_paths();
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths[0], (self.parent_path() / "hud_images.so").string());
    // The test program is not in the bin folder: the build's copy is found
    // from the test program's folder, with no path of the build baked in.
    const std::filesystem::path built = std::filesystem::path(hudtest::hud_binary()).parent_path() / "hud_images.so";
    EXPECT_NE(std::find_if(paths.begin(), paths.end(),
                           [&](const std::string &p) {
                               std::error_code ec;
                               return std::filesystem::equivalent(p, built, ec);
                           }),
              paths.end());
    EXPECT_EQ(standin::image_library().abi, HUD_IMAGES_ABI);
}

TEST(ImageLibrary, AMissingOrWrongLibraryNamesEveryPathTriedAndWhatToDo) {
    hudtest::TempDir dir;
    const std::string missing = dir.file("nowhere/hud_images.so");
    const std::string text = dir.write("hud_images.so", "not a shared object\n");
    const std::string module = hudtest::module_path();   // a shared object, but not this one
    const std::string why = open_failure({missing, text, module});
    ASSERT_NE(why, "");
    EXPECT_NE(why.find("the image library hud_images.so"), std::string::npos) << why;
    EXPECT_NE(why.find(missing + " (cannot open shared object file"), std::string::npos) << why;
    EXPECT_NE(why.find(text + " ("), std::string::npos) << why;
    EXPECT_NE(why.find(module + " (a shared object without hud_images_entry"), std::string::npos) << why;
    EXPECT_NE(why.find("rebuild"), std::string::npos) << why;
    EXPECT_NE(why.find("reinstall"), std::string::npos) << why;
    EXPECT_NE(open_failure({}).find("no place to look"), std::string::npos);

    // A wrong library first does not hide a right one after it.
    const std::vector<std::string> paths = standin::image_library_paths();
    EXPECT_EQ(standin::open_image_library({missing, module, paths.back()}).abi, HUD_IMAGES_ABI);
}

// The names of the shared objects the dynamic loader opened while hud ran
// with the arguments, from its own trace (LD_DEBUG=files).
std::string loaded_by(const std::vector<std::string> &args, int &status) {
    hudtest::TempDir trace;
    ::setenv("LD_DEBUG", "files", 1);
    ::setenv("LD_DEBUG_OUTPUT", trace.file("ld").c_str(), 1);
    const hudtest::RunResult r = hudtest::run_hud(args);
    ::unsetenv("LD_DEBUG");
    ::unsetenv("LD_DEBUG_OUTPUT");
    status = r.status;
    std::string all;
    for (const auto &entry : std::filesystem::directory_iterator(trace.path()))
        all += hudtest::TempDir::read(entry.path().string());
    return all;
}

TEST(ImageLibrary, RendersWithoutImageFilesOrToPngNeverLoadOpenImageIO) {
    hudtest::TempDir dir;
    int status = -1;
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--version"},
          {"render", "--size", "64x48", "--frames", "0-1", "-o", "-", "--quiet"},
          {"render", "--background", "16,24,48", "--size", "64x48", "--frames", "3", "-o", "-", "--quiet"}}) {
        const std::string trace = loaded_by(args, status);
        EXPECT_EQ(status, 0) << args.back();
        ASSERT_NE(trace.find("file=libc.so"), std::string::npos) << "no loader trace: " << trace.substr(0, 400);
        EXPECT_EQ(trace.find("hud_images.so"), std::string::npos) << args.back();
        EXPECT_EQ(trace.find("libOpenImageIO"), std::string::npos) << args.back();
    }
    // PNG files are written without it; another format loads both, on demand.
    struct Output {
        std::string pattern, first;
        bool loads;
    } outputs[] = {{"f.%04d.png", "f.0000.png", false},
                   {"g.%04d.PNG", "g.0000.PNG", false},
                   {"h.%04d.tif", "h.0000.tif", true}};
    for (const Output &o : outputs) {
        const std::string trace =
            loaded_by({"render", "--size", "64x48", "--frames", "0", "-o", dir.file(o.pattern), "--quiet"}, status);
        EXPECT_EQ(status, 0) << o.pattern;
        EXPECT_EQ(trace.find("hud_images.so") != std::string::npos, o.loads) << o.pattern;
        EXPECT_EQ(trace.find("libOpenImageIO") != std::string::npos, o.loads) << o.pattern;
        EXPECT_TRUE(std::filesystem::exists(dir.file(o.first))) << o.pattern;
    }
}

}  // namespace
