#include "standin/scene/import/source_file.h"

#include "standin/frames/input_file.h"
#include "standin/scene/import/import_source.h"

namespace standin {

std::string read_source_file(const std::string &path, const std::string &what) {
    // Checked on the opened descriptor before a byte is read: a named pipe
    // or a device would block the import or never end.
    try {
        return read_regular_file(path, what, kMaxSourceBytes);
    } catch (const InputFileError &e) {
        throw ImportError(e.what());
    }
}

std::string read_source_descriptor(int fd, const std::string &path, const std::string &what) {
    try {
        return read_regular_descriptor(fd, path, what, kMaxSourceBytes);
    } catch (const InputFileError &e) {
        throw ImportError(e.what());
    }
}

}  // namespace standin
