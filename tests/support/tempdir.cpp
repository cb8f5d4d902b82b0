/*
 * Makes a uniquely named folder under the system's temporary directory, removes it with all its
 * contents at the end, and reads and writes test files byte for byte.
 */
#include "support/tempdir.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace hudtest {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "hudtest-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the string's own buffer, so tmpl then holds the real name.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("TempDir: mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string &name, const std::string &text) const {
    const std::string p = file(name);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    // The unnamed stream is flushed and closed at the end of this statement, before the path is
    // returned.
    std::ofstream(p, std::ios::binary) << text;
    return p;
}

std::string TempDir::read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> TempDir::names_in(const std::string &folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With ec a folder that cannot be opened gives an empty loop, not an exception.
    for (const auto &e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace hudtest
