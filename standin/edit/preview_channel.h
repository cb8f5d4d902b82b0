// The messages between the web editor and its preview worker process
// (preview_worker.h), over one stream socket:
//
//   request   "preview FRAME WIDTH R G B A BASE BYTES\n", BASE bytes of the
//             settings the replay starts from (BASE -1: the filter's stored
//             ones) and BYTES bytes of script (WIDTH 0: no outline; else
//             every filter outlined in R G B A)
//   answer    "png BYTES SETTINGS\n", the PNG and SETTINGS bytes of the
//             settings the replay came to; or "error BYTES\n" and the reason
//
// Reads wait up to a deadline, so the editor notices a worker that hangs.
#ifndef STANDIN_PREVIEW_CHANNEL_H
#define STANDIN_PREVIEW_CHANNEL_H

#include <chrono>
#include <optional>
#include <string>

#include "standin/scene/scene.h"

namespace standin {

// One preview: the frame, the outline to draw on every filter (none: no
// outline at all) and the edit so far as settings to start from (none: the
// filter's stored ones) and a script (edit_history.h).
struct PreviewRequest {
    int frame = 0;
    std::optional<Outline> outline;
    std::optional<std::string> base;
    std::string script;
};

struct PreviewAnswer {
    bool ok = false;
    std::string bytes;          // ok: the PNG; else: why it failed
    std::string settings;       // ok: the edited filter's settings line after the replay
};

class PreviewChannel {
public:
    using Deadline = std::optional<std::chrono::steady_clock::time_point>;   // none: wait for ever

    // `wake`, when given, is a descriptor that ends a wait when it becomes
    // readable (the editor is closing).
    explicit PreviewChannel(int fd, int wake = -1) : fd_(fd), wake_(wake) {}

    // A message; the end of the stream; the deadline passed; bytes that are
    // no message (or a read error); the wake descriptor became readable.
    enum class Got { Message, End, Late, Broken, Woken };

    // The worker's side.
    Got read_request(PreviewRequest &request);
    bool write_answer(const PreviewAnswer &answer);

    // The editor's side.
    bool write_request(const PreviewRequest &request);
    Got read_answer(PreviewAnswer &answer, Deadline deadline);

private:
    Got line(std::string &out, Deadline deadline);
    Got bytes(std::size_t count, std::string &out, Deadline deadline);
    Got fill(Deadline deadline);
    bool send_all(const std::string &data);

    int fd_;
    int wake_;
    std::string buffer_;
};

}  // namespace standin

#endif
