// Filters of the loaded module: activation through the stand-in host, the
// instance lifecycle and the scene-storage wiring (a 4096-byte zero-padded
// buffer in, the text before the first zero byte out).
#include <gtest/gtest.h>

#include "standin/host/filter.h"
#include "support/hud.h"

namespace {

// The result is 4096 bytes long whatever goes in: four characters get 4092 zeros after them, and
// 5000 characters lose their last 904.
TEST(Filter, SettingsBufferIsZeroPaddedAndCutAt4096) {
    EXPECT_EQ(standin::settings_buffer("12 3"), std::string("12 3") + std::string(4092, '\0'));
    EXPECT_EQ(standin::settings_buffer(""), std::string(4096, '\0'));
    const std::string long_text(5000, '7');
    EXPECT_EQ(standin::settings_buffer(long_text), std::string(4096, '7'));
    // Text of exactly 4096 bytes fills the buffer with no zero after it, so a reader must stop at
    // the size and not count on a terminator.
    EXPECT_EQ(standin::settings_buffer(std::string(4096, '5')), std::string(4096, '5'));
}

TEST(Filter, StoredSettingsStopAtTheFirstZeroByte) {
    EXPECT_EQ(standin::stored_settings(std::string("1 2 3") + std::string(4091, '\0')), "1 2 3");
    // The explicit length 3 keeps the zero and the b in the string; built from the literal alone
    // it would end at the a, and the cut would go untested.
    EXPECT_EQ(standin::stored_settings(std::string("a\0b", 3)), "a");
    EXPECT_EQ(standin::stored_settings("no zero"), "no zero");
    EXPECT_EQ(standin::stored_settings(""), "");
}

// A stand-in table whose load and save record what crossed the boundary.
std::string loaded;
// The table takes plain functions and the test passes a null instance, so the probes leave their
// findings in these file-level variables.
int load_len = 0;
LWError probe_load(LWInstance, const LoadState *st) {
    char buf[4096];
    load_len = st->read(st->readData, buf, sizeof buf);
    // Takes the whole buffer rather than stopping at a zero byte, so the test can compare the
    // padding too.
    loaded.assign(buf, sizeof buf);
    // A second read finds nothing left.
    if (st->read(st->readData, buf, sizeof buf) != 0) return "read past the end";
    return nullptr;
}
LWError probe_save(LWInstance, const SaveState *st) {
    const std::string text = "9 8 7";
    // The five characters replace five zeros, which keeps the size at 4096 for the write below.
    std::string buf(4096, '\0');
    buf.replace(0, text.size(), text);
    st->write(st->writeData, buf.data(), 4096);
    return nullptr;
}
// A non-null return is the error text, where the probes above return null for success.
LWError failing_save(LWInstance, const SaveState *) { return "disk on fire"; }

TEST(Filter, LoadAndSaveCrossTheBoundaryAsFullBuffers) {
    ImageFilterHandler table{};
    table.load = probe_load;
    table.save = probe_save;
    standin::load_settings(table, nullptr, std::string(5000, 'x'));
    EXPECT_EQ(load_len, 4096);
    EXPECT_EQ(loaded, std::string(4096, 'x'));
    standin::load_settings(table, nullptr, "1 2");
    EXPECT_EQ(loaded, std::string("1 2") + std::string(4093, '\0'));

    // The raw form still has its padding, all 4096 bytes; stored_settings then cuts it to the five
    // characters.
    const std::string raw = standin::save_settings_raw(table, nullptr);
    EXPECT_EQ(raw.size(), 4096u);
    EXPECT_EQ(standin::stored_settings(raw), "9 8 7");

    table.save = failing_save;
    try {
        standin::save_settings_raw(table, nullptr);
        // Reached only if nothing was thrown, so a save that swallows the error fails the test.
        FAIL();
    } catch (const standin::FilterError &e) {
        EXPECT_NE(std::string(e.what()).find("disk on fire"), std::string::npos);
    }
}

TEST(Filter, LoadedModuleFilterLivesThroughTheTable) {
    standin::Services services;
    auto module = standin::Module::open(hudtest::module_path());
    // Both filters come from one module but hold separate instances, which lets the copy be seen
    // in b after a alone is changed.
    standin::Filter a(module, services, "Ovra_HUDBETA");
    standin::Filter b(module, services, "Ovra_HUDBETA");
    EXPECT_EQ(a.description(), "Ovra HUD v2.5");
    EXPECT_EQ(a.flags(), 0);
    static_cast<ovra::hudinst *>(a.instance())->box_on[2] = 1;
    a.copy_to(b);
    EXPECT_EQ(static_cast<ovra::hudinst *>(b.instance())->box_on[2], 1);
    // The module's save writes one buffer; whatever it wrote is stored up to
    // its first zero byte and loads back without error.
    const std::string saved = a.save();
    EXPECT_EQ(saved.find('\0'), std::string::npos);
    EXPECT_NO_THROW(b.load(saved));
}

TEST(Filter, ActivationFailuresAndUnknownServersAreErrors) {
    standin::Services services;
    auto module = standin::Module::open(hudtest::module_path());
    // This runs before the service is withheld, so the unknown name alone causes the LoadError;
    // the activation failure below is a FilterError instead.
    EXPECT_THROW(standin::Filter(module, services, "NoSuchFilter"), standin::LoadError);
    services.withhold(LW_ITEMINFO_SERVICE);
    try {
        standin::Filter f(module, services, "Ovra_HUDBETA");
        FAIL();
    } catch (const standin::FilterError &e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(module->path()), std::string::npos) << what;
        EXPECT_NE(what.find("host service"), std::string::npos) << what;
    }
}

TEST(Filter, HarnessCreatesCopiesAndDestroysThroughTheTable) {
    hudtest::Hud hud;
    ASSERT_TRUE(hud.ok());
    LWInstance other = hud.create();
    ASSERT_NE(other, nullptr);
    hud.inst().radar_r = 44;
    // The change made through inst() must arrive by way of handle(), so both have to refer to the
    // same instance; null means the copy reported no error.
    EXPECT_EQ(hud.copy(hud.handle(), other), nullptr);
    EXPECT_EQ(static_cast<ovra::hudinst *>(other)->radar_r, 44);
    hud.destroy(other);
}

}  // namespace
