// Scene storage: save and load through the host's save and load states, in
// the module's code and through the loaded module.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "host/lwhost.h"
#include "module/persist/test_records.h"
#include "persist/scene_io.h"
#include "persist/settings_line.h"
#include "support/paths.h"

namespace {

using ovra::hudinst;
using persisttest::distinct;
using persisttest::fresh;
using persisttest::line_of;

// A host's scene storage: what save wrote, and what load hands back.
struct Store {
    std::vector<std::string> writes;     // every write's bytes
    std::vector<int> write_lengths;
    std::string stored;                  // copied into the read buffer
    // Handed back as it stands and never used to limit the copy, so a test can claim a count that
    // differs from the bytes it supplies.
    int read_result = 4096;              // what read returns
    int reads = 0;
    bool buffer_was_zero = false;
    int read_length = 0;
};

void store_write(void *data, const char *buf, int len) {
    auto *s = static_cast<Store *>(data);
    s->write_lengths.push_back(len);
    // Building the string from a range keeps zero bytes, so the padding after the text is recorded
    // too.
    s->writes.emplace_back(buf, buf + len);
}

int store_read(void *data, char *buf, int len) {
    auto *s = static_cast<Store *>(data);
    ++s->reads;
    s->read_length = len;
    s->buffer_was_zero = true;
    // Checked before the copy below, which would otherwise hide what the buffer held on entry. A
    // single non-zero byte within len leaves the flag false for this read.
    for (int i = 0; i < len; ++i) s->buffer_was_zero = s->buffer_was_zero && buf[i] == 0;
    // The copy is capped at len, so a longer text is cut. A shorter one leaves the remaining bytes
    // as the caller filled them, and no zero byte is added.
    std::memcpy(buf, s->stored.data(), std::min<std::size_t>(s->stored.size(), len));
    return s->read_result;
}

// The state points at the store and does not copy it, so the store has to outlive the calls made
// with the state.
SaveState save_state(Store &s) { return SaveState{0, &s, store_write}; }
LoadState load_state(Store &s) { return LoadState{0, &s, store_read}; }

TEST(SceneIo, SaveWritesTheWholeBufferOnce) {
    Store s;
    hudinst r = distinct();
    const SaveState st = save_state(s);
    EXPECT_EQ(ovra::save(&r, &st), nullptr);
    ASSERT_EQ(s.writes.size(), 1u);
    EXPECT_EQ(s.write_lengths[0], 4096);
    const std::string line = line_of(r);
    // The padding brings the total to 4096 whatever the line's length: a line of 581 bytes would
    // be followed by 3515 zero bytes.
    EXPECT_EQ(s.writes[0], line + std::string(4096 - line.size(), '\0'));
}

TEST(SceneIo, LoadReadsOnceIntoAZeroFilledBufferAndKeepsBlinkPhases) {
    Store s;
    s.stored = line_of(distinct());
    hudinst r = fresh();
    // A load that reset the phases would lose this 1, and one that filled them from the text would
    // disturb the -1s around it.
    r.blink_phase[2] = 1;
    const LoadState st = load_state(s);
    EXPECT_EQ(ovra::load(&r, &st), nullptr);
    EXPECT_EQ(s.reads, 1);
    EXPECT_EQ(s.read_length, 4096);
    EXPECT_TRUE(s.buffer_was_zero);
    persisttest::expect_same_saved_fields(r, distinct());
    const int phases[4] = {-1, -1, 1, -1};
    EXPECT_EQ(0, std::memcmp(r.blink_phase, phases, sizeof phases));
}

TEST(SceneIo, TheReadCountIsNotUsed) {
    const std::string line = line_of(distinct());
    for (const int result : {INT_MIN, -1, 0, 5, 4096, 4097, INT_MAX}) {
        SCOPED_TRACE(result);
        Store s;
        s.stored = line;
        // The same full line is supplied whatever the count says, so neither a negative count nor
        // one past the buffer's 4096 bytes may change what is loaded.
        s.read_result = result;
        hudinst r = fresh();
        const LoadState st = load_state(s);
        ovra::load(&r, &st);
        persisttest::expect_same_saved_fields(r, distinct());
    }
    // A read that hands back nothing, however much it claims, loads nothing.
    Store s;
    s.read_result = 4096;
    // The store is empty, so the buffer stays all zero and no value is found. Starting from
    // distinct values shows that the fields are left alone and not set to defaults.
    hudinst r = distinct();
    const LoadState st = load_state(s);
    ovra::load(&r, &st);
    persisttest::expect_same_saved_fields(r, distinct());
}

TEST(SceneIo, AMissingStateOrRecordIsIgnored) {
    hudinst r = distinct();
    // The state exists here but its callback is null, a separate case from the null state pointer.
    const SaveState no_write{0, nullptr, nullptr};
    const LoadState no_read{0, nullptr, nullptr};
    EXPECT_EQ(ovra::save(&r, nullptr), nullptr);
    EXPECT_EQ(ovra::save(&r, &no_write), nullptr);
    EXPECT_EQ(ovra::load(&r, nullptr), nullptr);
    EXPECT_EQ(ovra::load(&r, &no_read), nullptr);
    Store s;
    const SaveState st = save_state(s);
    const LoadState lt = load_state(s);
    EXPECT_EQ(ovra::save(nullptr, &st), nullptr);
    EXPECT_EQ(ovra::load(nullptr, &lt), nullptr);
    // With a null record the call has to end before the host's callback is reached, so nothing is
    // written or read.
    EXPECT_TRUE(s.writes.empty());
    EXPECT_EQ(s.reads, 0);
    persisttest::expect_same_saved_fields(r, distinct());
}

// The loaded module's image-filter table, activated with a host that has
// both renderer services.
class SceneIoThroughModule : public testing::Test {
protected:
    void SetUp() override {
        lib_ = dlopen(hudtest::module_path().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
        auto *desc = static_cast<ModuleDescriptor *>(dlsym(lib_, "_mod_descrip"));
        ASSERT_NE(desc, nullptr);
        ActivateFunc *activate = nullptr;
        // The table ends at the entry whose class name is null. The loop does not stop at a match,
        // so the last matching entry would be the one used.
        for (ServerRecord *s = desc->serverDefs; s->className; ++s)
            if (std::strcmp(s->className, LW_IMAGEFILTER_HANDLER_CLASS) == 0) activate = s->activate;
        ASSERT_NE(activate, nullptr);
        ASSERT_EQ(activate(LW_IMAGEFILTER_VERSION, global, &table_, nullptr), 0);
    }
    void TearDown() override {
        // TearDown also runs after an assertion in SetUp has failed, when the library may not have
        // been opened.
        if (lib_) dlclose(lib_);
    }

    static void *global(const char *name, int) {
        // Static, so that the pointers handed out stay valid after this function returns. The
        // members are zero: activation gets the services it asks for, but nothing here can be
        // called through them.
        static MessageFuncs messages{};
        static ItemInfo items{};
        if (std::strcmp(name, LW_MESSAGE_SERVICE) == 0) return &messages;
        if (std::strcmp(name, LW_ITEMINFO_SERVICE) == 0) return &items;
        return nullptr;
    }

    void *lib_ = nullptr;
    ImageFilterHandler table_{};
};

TEST_F(SceneIoThroughModule, AStoredLineLoadsAndSavesBackUnchanged) {
    Store s;
    s.stored = line_of(distinct());
    LWInstance inst = table_.create(nullptr);
    ASSERT_NE(inst, nullptr);
    const LoadState lt = load_state(s);
    const SaveState st = save_state(s);
    EXPECT_EQ(table_.load(inst, &lt), nullptr);
    // Saving the same instance after the load sends the text through the module's own record, so
    // the comparison below covers both directions.
    EXPECT_EQ(table_.save(inst, &st), nullptr);
    ASSERT_EQ(s.writes.size(), 1u);
    EXPECT_EQ(s.writes[0], s.stored + std::string(4096 - s.stored.size(), '\0'));
    // A fresh instance's blink phases survive the load.
    const auto *r = static_cast<const hudinst *>(inst);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(r->blink_phase[k], -1);
    // The instance is destroyed before TearDown closes the library, because the code that destroys
    // it lives there.
    table_.destroy(inst);
}

}  // namespace
