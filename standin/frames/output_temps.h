// Temporaries of a render's output frames. Every frame is written to a
// temporary file beside its final name (create_temporary_for: "." + the frame's
// file name + ".tmp-" + the writer's process id + "-" + a random number) and renamed
// into place, so an interrupted render leaves at most temporaries, never a
// truncated frame. This finds the temporaries that belong to one output
// pattern and whose writer is gone, so that the next render over the same
// pattern removes what a killed one left. The same holds for one file written
// through write_file_atomically (a scene file that `hud edit` writes back).
#ifndef STANDIN_OUTPUT_TEMPS_H
#define STANDIN_OUTPUT_TEMPS_H

#include <string>
#include <vector>

#include "standin/frames/pattern.h"

namespace standin {

class OutputTemporaries {
public:
    // The temporaries of the frames of `pattern` in [first, last]; a
    // pattern whose frame field is in a folder's name looks into the folder
    // of every frame in the range.
    OutputTemporaries(const FramePattern &pattern, int first, int last);

    // The temporaries of the one file `path` (its name taken as it is, with
    // no frame field): "." + its file name + ".tmp-" + process id + "-" +
    // number, in its folder.
    static OutputTemporaries of_file(const std::string &path);

    // True when a file name (without folder) is the temporary of one of the
    // pattern's frames; `pid` gets its writer's process id.
    bool matches(const std::string &file_name, long *pid = nullptr) const;

    // Temporaries whose writer process no longer runs (a running one may be
    // another render writing the same frames right now).
    std::vector<std::string> stale() const;

    // Removes the stale temporaries; returns how many were removed.
    int remove_stale() const;

private:
    OutputTemporaries() = default;

    std::vector<std::string> folders_;
    std::string prefix_;        // the file name before the frame field, or all of it
    std::string suffix_;        // the file name after the frame field
    bool field_in_name_ = false;
};

// True while a process with this id runs; one that has ended and waits to
// be reaped (a zombie) is gone.
bool process_alive(long pid);

}  // namespace standin

#endif
