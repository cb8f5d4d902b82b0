// Copies of shared objects in memory files, as the plug-in loads its engine
// and the module more than once: the part the loader reads, and only that.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "standin/frei0r/memory_copy.h"
#include "support/paths.h"

namespace {

using standin::frei0r::copy_for_loading;
using standin::frei0r::loaded_extent;

// An ELF header with `segments` program headers right after it, each
// (offset, size in the file).
std::vector<unsigned char> elf_header(std::vector<std::pair<std::size_t, std::size_t>> segments) {
    Elf64_Ehdr h{};
    std::memcpy(h.e_ident, ELFMAG, SELFMAG);
    h.e_ident[EI_CLASS] = ELFCLASS64;
    h.e_phoff = sizeof h;
    h.e_phentsize = sizeof(Elf64_Phdr);
    h.e_phnum = static_cast<Elf64_Half>(segments.size());
    std::vector<unsigned char> bytes(sizeof h + segments.size() * sizeof(Elf64_Phdr));
    std::memcpy(bytes.data(), &h, sizeof h);
    for (std::size_t k = 0; k < segments.size(); ++k) {
        Elf64_Phdr p{};
        p.p_type = PT_LOAD;
        p.p_offset = segments[k].first;
        p.p_filesz = segments[k].second;
        std::memcpy(bytes.data() + sizeof h + k * sizeof p, &p, sizeof p);
    }
    return bytes;
}

TEST(MemoryCopy, TheLoadedExtentEndsAtTheLastSegmentOrIsTheWholeFile) {
    constexpr std::size_t kFile = 100000;
    auto thirty_two_bit = elf_header({{0, 5000}});
    thirty_two_bit[EI_CLASS] = ELFCLASS32;
    const auto headers = elf_header({{0, 5000}, {8192, 3000}});
    struct Case {
        const char *name;
        std::vector<unsigned char> bytes;
        std::size_t read;       // how many of them were read
        std::size_t extent;
    } cases[] = {
        {"two segments, the second last", headers, headers.size(), 8192 + 3000},
        {"segments in any order", elf_header({{8192, 3000}, {0, 5000}}), headers.size(), 8192 + 3000},
        {"no segments past the headers", elf_header({{0, 10}}), elf_header({{0, 10}}).size(),
         sizeof(Elf64_Ehdr) + sizeof(Elf64_Phdr)},
        {"no ELF file", std::vector<unsigned char>(200, 'x'), 200, kFile},
        {"a 32-bit ELF file", thirty_two_bit, thirty_two_bit.size(), kFile},
        {"program headers beyond the bytes read", headers, sizeof(Elf64_Ehdr) + 10, kFile},
        {"a header cut short", headers, 20, kFile},
        {"a segment past the file's end", elf_header({{0, 5000}, {99000, 2000}}), headers.size(), kFile},
    };
    for (const Case &c : cases) EXPECT_EQ(loaded_extent(c.bytes.data(), c.read, kFile), c.extent) << c.name;
}

// The module as the plug-in copies it: no more than the file, less where
// the file has sections the loader does not map, and loadable.
TEST(MemoryCopy, ACopyOfTheModuleLoadsFromMemory) {
    std::string why;
    const int fd = copy_for_loading(hudtest::module_path(), "ovra_hud.p", why);
    ASSERT_GE(fd, 0) << why;
    struct stat copy {}, file {};
    ASSERT_EQ(::fstat(fd, &copy), 0);
    ASSERT_EQ(::stat(hudtest::module_path().c_str(), &file), 0);
    EXPECT_GT(copy.st_size, 0);
    EXPECT_LE(copy.st_size, file.st_size);
    void *handle = ::dlopen(("/proc/self/fd/" + std::to_string(fd)).c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr) << ::dlerror();
    // Left loaded, as the plug-in leaves its copies; the descriptor with it.

    const int none = copy_for_loading("/nonexistent/ovra_hud.p", "ovra_hud.p", why);
    EXPECT_EQ(none, -1);
    EXPECT_NE(why.find("/nonexistent/ovra_hud.p"), std::string::npos) << why;
}

}  // namespace
