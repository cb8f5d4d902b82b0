// A file written under a temporary name in its folder and renamed into place
// once complete, so that nothing but a complete file ever has its name. The
// temporary is created exclusively with a name no other process can guess
// (output_temps.h finds those a killed writer left).
#ifndef STANDIN_FRAMES_PENDING_FILE_H
#define STANDIN_FRAMES_PENDING_FILE_H

#include <string>

namespace standin {

class PendingFile {
public:
    // Creates the temporary. Throws FileError naming the file and the reason.
    explicit PendingFile(std::string final_path);
    // Removes the temporary unless it was committed.
    ~PendingFile();
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    int fd() const { return fd_; }
    const std::string &temp_path() const { return temp_; }
    const std::string &final_path() const { return final_; }

    // Flushes the file to disk and renames it to its final name. Throws
    // FileError (the temporary is then removed).
    void commit();

private:
    std::string final_;
    std::string temp_;
    int fd_ = -1;
    bool committed_ = false;
};

}  // namespace standin

#endif
