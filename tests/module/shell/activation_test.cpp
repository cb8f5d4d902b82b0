// Registration and activation: the descriptor, the server table, activate's
// failure table and the callback table it fills.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/lwhost.h"
#include "module/shell/fake_services.h"
#include "persist/scene_io.h"
#include "render/frame_pass.h"
#include "shell/activate.h"
#include "shell/instance.h"
#include "shell/services.h"
#include "support/hud.h"
#include "ui/main_panel.h"

// Declared here by hand with C linkage, so that the name links unmangled to the module's own
// descriptor.
extern "C" ModuleDescriptor _mod_descrip;

namespace {

using Lookups = std::vector<std::string>;

// A callback table filled with a marker, to see which slots activate wrote.
ImageFilterHandler marked_table() {
    // A non-zero pattern is needed: in a zeroed table, a slot that activate set to null would look
    // the same as one it never wrote.
    ImageFilterHandler t;
    std::memset(&t, 0xA5, sizeof t);
    return t;
}

// Compares every byte with a newly marked table, so a write to any slot counts, whatever its
// value.
bool untouched(const ImageFilterHandler &t) {
    const ImageFilterHandler marked = marked_table();
    return std::memcmp(&t, &marked, sizeof t) == 0;
}

// Sets the handles to something recognisable, so that a test sees what
// activate wrote and what it left.
void scribble_handles() {
    // Static, so the address stays valid after the return. It only serves as a non-null value that
    // differs from the host's tables and is never read through. A null found later in message or
    // itemid was therefore written by activate.
    static int dummy;
    ovra::glob = nullptr;
    ovra::message = reinterpret_cast<const MessageFuncs *>(&dummy);
    ovra::itemid = reinterpret_cast<const ItemInfo *>(&dummy);
}

TEST(Activation, FailureTableLeavesTheCallbackTableUntouched) {
    int server_data = 0;

    // "Info Messages" missing: 2, and "LW Item Info" is not looked up.
    {
        // reset gives each block a host with an empty lookup list and both services present; the
        // block then takes away the one it needs missing.
        auto &host = fakehost::reset();
        host.messages = false;
        scribble_handles();
        ImageFilterHandler table = marked_table();
        EXPECT_EQ(ovra::activate(2, fakehost::global, &table, &server_data), 2);
        EXPECT_EQ(host.lookups, (Lookups{LW_MESSAGE_SERVICE}));
        EXPECT_EQ(ovra::glob, &fakehost::global);
        // The failed lookup's null is stored, replacing the scribbled pointer.
        EXPECT_EQ(ovra::message, nullptr);
        EXPECT_TRUE(untouched(table));
    }
    // "LW Item Info" missing: 2, message set, itemid null.
    {
        auto &host = fakehost::reset();
        host.items = false;
        scribble_handles();
        ImageFilterHandler table = marked_table();
        EXPECT_EQ(ovra::activate(2, fakehost::global, &table, &server_data), 2);
        EXPECT_EQ(host.lookups, (Lookups{LW_MESSAGE_SERVICE, LW_ITEMINFO_SERVICE}));
        EXPECT_EQ(ovra::glob, &fakehost::global);
        EXPECT_EQ(ovra::message, &host.message_funcs);
        EXPECT_EQ(ovra::itemid, nullptr);
        EXPECT_TRUE(untouched(table));
    }
    // A version other than 2: 1, after both lookups, with all handles set.
    for (long version : {3L, 1L, 0L, -2L}) {
        auto &host = fakehost::reset();
        scribble_handles();
        ImageFilterHandler table = marked_table();
        EXPECT_EQ(ovra::activate(version, fakehost::global, &table, &server_data), 1) << version;
        EXPECT_EQ(host.lookups, (Lookups{LW_MESSAGE_SERVICE, LW_ITEMINFO_SERVICE}));
        EXPECT_EQ(ovra::glob, &fakehost::global);
        EXPECT_EQ(ovra::message, &host.message_funcs);
        EXPECT_EQ(ovra::itemid, &host.item_info);
        EXPECT_TRUE(untouched(table));
    }
    // No failure of activate shows a message.
    EXPECT_TRUE(fakehost::services().shown.empty());
}

TEST(Activation, SuccessFillsTheEightSlotsInOrder) {
    auto &host = fakehost::reset();
    // Starting from the marker means each match below proves a write. The null server data shows
    // that success does not depend on that argument.
    ImageFilterHandler table = marked_table();
    EXPECT_EQ(ovra::activate(2, fakehost::global, &table, nullptr), 0);
    EXPECT_EQ(ovra::itemid, &host.item_info);
    EXPECT_EQ(table.create, &ovra::create);
    EXPECT_EQ(table.destroy, &ovra::destroy);
    EXPECT_EQ(table.copy, &ovra::copy);
    EXPECT_EQ(table.load, &ovra::load);
    EXPECT_EQ(table.save, &ovra::save);
    EXPECT_EQ(table.process, &ovra::process);
    EXPECT_EQ(table.flags, &ovra::flags);
    EXPECT_EQ(table.descln, &ovra::descln);
    EXPECT_TRUE(host.shown.empty());
}

TEST(Activation, EveryActivationOverwritesTheHandles) {
    auto &host = fakehost::reset();
    ImageFilterHandler table{};
    ASSERT_EQ(ovra::activate(2, fakehost::global, &table, nullptr), 0);
    // The host is changed without a reset, so itemid still holds the first call's pointer. The
    // second call must replace it with null, or a stale service would remain in use.
    host.items = false;
    EXPECT_EQ(ovra::activate(2, fakehost::global, &table, nullptr), 2);
    EXPECT_EQ(ovra::itemid, nullptr);
}

TEST(Descriptor, WordsAndServerTable) {
    EXPECT_EQ(_mod_descrip.sysSync, 0x04121994u);
    EXPECT_EQ(_mod_descrip.sysVersion, 2u);
    EXPECT_EQ(_mod_descrip.sysMachine, 0x200u);
    ASSERT_NE(_mod_descrip.startup, nullptr);
    ASSERT_NE(_mod_descrip.shutdown, nullptr);
    void *word = _mod_descrip.startup();
    // The startup result is a plain number carried in a pointer, so it is compared as an integer
    // and must not be dereferenced.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(word), 4u);
    _mod_descrip.shutdown(word);        // does nothing, with any argument
    _mod_descrip.shutdown(nullptr);

    // Both entries carry the same name and differ by class, which is how a host tells the handler
    // from its interface. The record of nulls after them ends the table.
    const ServerRecord *s = _mod_descrip.serverDefs;
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s[0].className, "ImageFilterHandler");
    EXPECT_STREQ(s[0].name, "Ovra_HUDBETA");
    EXPECT_EQ(s[0].activate, &ovra::activate);
    EXPECT_STREQ(s[1].className, "ImageFilterInterface");
    EXPECT_STREQ(s[1].name, "Ovra_HUDBETA");
    EXPECT_EQ(s[1].activate, &ovra::theinterface);
    EXPECT_EQ(s[2].className, nullptr);
    EXPECT_EQ(s[2].name, nullptr);
    EXPECT_EQ(s[2].activate, nullptr);
}

TEST(Descriptor, DesclnAndFlagsAreConstants) {
    LWInstance fresh = ovra::create(nullptr);
    ASSERT_NE(fresh, nullptr);
    int other = 0;
    // Besides a real instance, the list holds the address of an unrelated int and a null. Equal
    // answers for all three show that neither function depends on the instance's contents.
    for (LWInstance inst : {fresh, static_cast<LWInstance>(&other), static_cast<LWInstance>(nullptr)}) {
        EXPECT_STREQ(ovra::descln(inst), "Ovra HUD v2.5");
        EXPECT_EQ(ovra::flags(inst), 0);
    }
    // One constant text, never a fresh copy.
    EXPECT_EQ(ovra::descln(fresh), ovra::descln(nullptr));
    // The test made this instance through create, so it has to release it through destroy.
    ovra::destroy(fresh);
}

// The same through the built module, as a host reaches it.
TEST(Descriptor, LoadedModuleTableGivesDesclnAndFlags) {
    hudtest::Hud hud;
    ASSERT_TRUE(hud.ok());
    const ImageFilterHandler &t = hud.table();
    // The slots have different function types, so they are cast to void * to fit in one list for
    // the null check.
    for (auto slot : {(void *)t.create, (void *)t.destroy, (void *)t.copy, (void *)t.load,
                      (void *)t.save, (void *)t.process, (void *)t.flags, (void *)t.descln})
        EXPECT_NE(slot, nullptr);
    EXPECT_STREQ(t.descln(hud.handle()), "Ovra HUD v2.5");
    EXPECT_EQ(t.flags(hud.handle()), 0);
    // Loading through the built module asks for the same two services, in the same order, as the
    // direct calls to activate above.
    EXPECT_EQ(hud.services().lookups(), (Lookups{LW_MESSAGE_SERVICE, LW_ITEMINFO_SERVICE}));
}

}  // namespace
