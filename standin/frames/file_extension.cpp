/*
 * Lowercases the extension that std::filesystem finds, so a name that is only ".png" gives an
 * empty one.
 */
#include "standin/frames/file_extension.h"

#include <cctype>
#include <filesystem>

namespace standin {

std::string lower_extension(const std::string &path) {
    std::string ext = std::filesystem::path(path).extension().string();
    // The cast keeps bytes above 127 from reaching tolower as negative values.
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace standin
