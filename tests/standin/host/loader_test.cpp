// The loader: sound modules load, start, list their servers and stop; every
// fault of a module file is refused with the file's name and the reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "standin/host/loader.h"
#include "support/paths.h"

namespace {

// The probe module writes these fields through the pointer handed to activate, so a Probe has to
// outlive the module handle: the stop function still updates it while the handle is being
// destroyed.
struct Probe {
    int startups;
    int shutdowns;
    uintptr_t shutdown_arg;
};

// Returns the text of the LoadError, or an empty string when the module loads. A faulty file that
// slips through thus fails the caller's prefix check instead of passing quietly. Exceptions of
// other types are not caught and fail the test.
std::string load_error(const std::string &path) {
    try {
        standin::Module::open(path);
    } catch (const standin::LoadError &e) {
        return e.what();
    }
    return "";
}

TEST(Loader, StartsFindsServersAndStopsAtTheEnd) {
    // Declared outside the inner block so that it is still alive when the module stops.
    Probe probe{0, 0, 0};
    {
        auto module = standin::Module::open(hudtest::probe_module("probe_ok"));
        // Fatal on a mismatch, because the next lines index the list.
        ASSERT_EQ(module->servers().size(), 2u);
        EXPECT_EQ(module->servers()[0].className, "ProbeClass");
        EXPECT_EQ(module->servers()[0].name, "Probe");
        // Class and name must both match: the two lookups below each change one of them and get
        // null.
        EXPECT_NE(module->find("ProbeClass", "Probe"), nullptr);
        EXPECT_EQ(module->find("ProbeClass", "Other"), nullptr);
        EXPECT_EQ(module->find("OtherClass", "Probe"), nullptr);
        EXPECT_EQ(module->activate("ProbeClass", "Probe", 2, nullptr, &probe), 0);
        // Interface version 7 is answered with 1, while version 2 above gave 0. The start count
        // stays at 1 after both calls, so starting belongs to the open and not to each activation.
        EXPECT_EQ(module->activate("ProbeClass", "Probe", 7, nullptr, &probe), 1);
        EXPECT_EQ(probe.startups, 1);
        EXPECT_EQ(probe.shutdowns, 0);
    }
    // Leaving the block dropped the handle, and that alone ran the stop function.
    EXPECT_EQ(probe.shutdowns, 1);
    EXPECT_EQ(probe.shutdown_arg, 0x5eedu);   // the stop function gets what start returned
}

TEST(Loader, TheHudModuleOffersItsTwoServers) {
    auto module = standin::Module::open(hudtest::module_path());
    EXPECT_NE(module->find(LW_IMAGEFILTER_HANDLER_CLASS, "Ovra_HUDBETA"), nullptr);
    EXPECT_NE(module->find(LW_IMAGEFILTER_INTERFACE_CLASS, "Ovra_HUDBETA"), nullptr);
    EXPECT_EQ(module->descriptor().sysMachine, static_cast<uintptr_t>(MOD_MACHINE));
}

TEST(Loader, UnknownServerIsAnErrorListingTheServers) {
    auto module = standin::Module::open(hudtest::probe_module("probe_ok"));
    try {
        module->activate("ProbeClass", "Nope", 2, nullptr, nullptr);
        // Reached when activate returns normally, so an unknown server reported as a mere result
        // code fails the test.
        FAIL() << "no error";
    } catch (const standin::LoadError &e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("\"Nope\""), std::string::npos) << what;
        EXPECT_NE(what.find("ProbeClass \"Probe\""), std::string::npos) << what;
    }
}

TEST(Loader, FaultyFilesAreRefusedWithFileAndReason) {
    // The process id keeps test processes running at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("hud-loader-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string text_file = (dir / "notes.p").string();
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // loader reads it.
    std::ofstream(text_file) << "this is not a shared object\n";
    const std::string missing = (dir / "missing.p").string();

    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {missing, "cannot open it: No such file or directory"},
        {dir.string(), "not a regular file"},
        {text_file, "not a loadable shared object"},
        {hudtest::probe_module("probe_no_descriptor"), "has no module descriptor"},
        {hudtest::probe_module("probe_bad_sync"), "wrong synchronisation word 0x19940412"},
        {hudtest::probe_module("probe_bad_version"), "module format version 3"},
        {hudtest::probe_module("probe_null_startup"), "start function failed"},
    };
    for (const auto &c : cases) {
        const std::string what = load_error(c.path);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(what.rfind("module " + c.path + ": ", 0), 0u) << what;
        EXPECT_NE(what.find(c.reason), std::string::npos) << what;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
