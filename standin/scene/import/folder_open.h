// A file named by a relative path opened for reading only where the path
// leads inside its folder, decided by the kernel as it opens it: a symbolic
// link swapped in between a check and the open cannot lead out.
#ifndef STANDIN_SCENE_IMPORT_FOLDER_OPEN_H
#define STANDIN_SCENE_IMPORT_FOLDER_OPEN_H

#include <string>

namespace standin {

struct FolderOpen {
    int fd = -1;        // the caller's to close; -1 when not opened
    int error = 0;      // errno of the failed open (EXDEV: the path leads out of the folder)
};

// Opens `relative` below `folder` (empty: the current folder) read-only and
// non-blocking: with openat2's RESOLVE_BENEATH and RESOLVE_NO_MAGICLINKS
// where the kernel has it (an absolute path, a ".." above the folder or a
// symbolic link out of it fail with EXDEV, a /proc magic link with ELOOP);
// where it has not, one component at a time with O_NOFOLLOW, so that any
// symbolic link fails with ELOOP and ".." above the folder with EXDEV.
FolderOpen open_in_folder(const std::string &folder, const std::string &relative);

// For tests: take the path the kernel lacks openat2 (true) or not.
void pretend_no_openat2_for_tests(bool pretend);

}  // namespace standin

#endif
