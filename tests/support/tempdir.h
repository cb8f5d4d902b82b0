// A fresh folder for one test, removed at the end.
#ifndef HUD_TESTS_SUPPORT_TEMPDIR_H
#define HUD_TESTS_SUPPORT_TEMPDIR_H

#include <filesystem>
#include <string>
#include <vector>

namespace hudtest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    std::string file(const std::string &name) const { return (path_ / name).string(); }
    // Writes a text file in the folder and returns its path.
    std::string write(const std::string &name, const std::string &text) const;
    // Reads a whole file.
    static std::string read(const std::string &path);
    // The names of the entries of a folder, sorted; none when it cannot be read.
    static std::vector<std::string> names_in(const std::string &folder);

private:
    std::filesystem::path path_;
};

}  // namespace hudtest

#endif
