/*
 * Locates the files a program needs at run time by asking the system where its own binary lies,
 * then trying a fixed list of places around that folder. A folder lookup that fails gives an empty
 * path, which find_companion accepts and turns into the bare name.
 */
#include "standin/host/install_paths.h"

#include <dlfcn.h>

namespace standin {

namespace fs = std::filesystem;

fs::path executable_folder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

fs::path folder_of(const void *address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) return {};
    std::error_code ec;
    // Symbolic links are resolved first, so a linked plug-in searches beside its real file.
    const fs::path file = fs::canonical(info.dli_fname, ec);
    return ec ? fs::path(info.dli_fname).parent_path() : file.parent_path();
}

std::vector<fs::path> companion_candidates(const fs::path &folder, std::string_view name) {
    if (folder.empty()) return {fs::path(name)};
    return {folder / name, folder / ".." / "lib" / "ovra-hud" / name, folder / ".." / "ovra-hud" / name,
            folder / ".." / "bin" / name};
}

fs::path find_companion(const fs::path &folder, std::string_view name) {
    const std::vector<fs::path> candidates = companion_candidates(folder, name);
    for (const fs::path &candidate : candidates) {
        std::error_code ec;
        // The error_code overload makes an unreadable candidate count as absent instead of
        // throwing.
        if (fs::is_regular_file(candidate, ec)) return candidate.lexically_normal();
    }
    return candidates.front().lexically_normal();
}

}  // namespace standin
