// What a render says while it runs: message lines and the progress bar on
// one stream, from several threads at once (a render's writing thread, the
// thread that passes its workers' messages on), a line never mixed into the
// bar or into another line.
#ifndef STANDIN_CONSOLE_H
#define STANDIN_CONSOLE_H

#include <mutex>
#include <ostream>
#include <string>

#include "standin/render/progress.h"

namespace standin {

class RenderConsole {
public:
    RenderConsole(long frames, bool progress_bar, std::ostream &err) : progress_(frames, progress_bar), err_(err) {}

    // One line, with the bar cleared first (it is drawn again at the next frame).
    void say(const std::string &line);
    void frame_done();
    void finish();
    void set_label(std::string label);

private:
    Progress progress_;
    std::ostream &err_;
    std::mutex m_;
};

}  // namespace standin

#endif
