/*
 * Carries preview requests and answers over a stream socket, each as one text line with sizes
 * followed by that many raw bytes. fill reads whatever has arrived into buffer_, and line and
 * bytes take their parts off its front, so bytes read too early wait there for the next call. The
 * parts must be read in the order they were written. After Late, Woken or Broken a message may be
 * half taken, and the stream no longer stands at the start of one.
 */
#include "standin/edit/preview_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

namespace standin {

namespace {

// Longest header line and message: far above any script or PNG of a frame.
constexpr std::size_t kLongestLine = 256;
// Shifted as a size_t, because 1 << 31 does not fit a 32-bit int.
constexpr std::size_t kLongestMessage = std::size_t(1) << 31;

}  // namespace

// Makes one successful read of at most 65536 bytes. Message here means only that some bytes came;
// line and bytes call again until they have enough.
PreviewChannel::Got PreviewChannel::fill(Deadline deadline) {
    for (;;) {
        int wait = -1;
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            // The time left is worked out anew on each round, so signals that interrupt the wait
            // do not lengthen it.
            if (left.count() <= 0) return Got::Late;
            // The cast drops fractions: with 1.7 ms left the count is 1, and the added 1 keeps
            // poll from giving up before the deadline.
            wait = static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30));
        }
        pollfd p[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
        const int ready = ::poll(p, wake_ >= 0 ? 2 : 1, wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Got::Broken;
        if (ready == 0) return Got::Late;
        // Looked at before the socket, so a wake ends the wait even when data is ready too.
        if (wake_ >= 0 && p[1].revents != 0) return Got::Woken;
        char chunk[65536];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // A peer that ended with our bytes unread resets the connection.
        if (n == 0 || (n < 0 && errno == ECONNRESET)) return Got::End;
        if (n < 0) return Got::Broken;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return Got::Message;
    }
}

PreviewChannel::Got PreviewChannel::line(std::string &out, Deadline deadline) {
    for (;;) {
        const auto end = buffer_.find('\n');
        if (end != std::string::npos) {
            out = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return Got::Message;
        }
        // Reached only while no newline is in the buffer; it stops a peer that never ends its line
        // from filling memory.
        if (buffer_.size() > kLongestLine) return Got::Broken;
        // The stream may end between messages, with the buffer empty. An end within a line is
        // Broken.
        if (const Got g = fill(deadline); g != Got::Message) return g == Got::End && !buffer_.empty() ? Got::Broken : g;
    }
}

// The header line promised these bytes, so an end of the stream before them is Broken. A count of
// 0 succeeds without waiting.
PreviewChannel::Got PreviewChannel::bytes(std::size_t count, std::string &out, Deadline deadline) {
    while (buffer_.size() < count)
        if (const Got g = fill(deadline); g != Got::Message) return g == Got::End ? Got::Broken : g;
    out = buffer_.substr(0, count);
    buffer_.erase(0, count);
    return Got::Message;
}

// send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a peer that has gone
// into a false result instead of a SIGPIPE that could end the process.
bool PreviewChannel::send_all(const std::string &data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool PreviewChannel::write_request(const PreviewRequest &r) {
    // No outline travels as width 0, and no base as -1, which keeps it apart from an empty base of
    // size 0. Frame 12 with neither and a script of 5 bytes gives "preview 12 0 0 0 0 0 -1 5". The
    // int casts matter: a uint8_t would be written as a character.
    const Outline o = r.outline.value_or(Outline{0, {0, 0, 0, 0}});
    std::ostringstream head;
    head << "preview " << r.frame << " " << o.width << " " << int(o.colour[0]) << " " << int(o.colour[1]) << " "
         << int(o.colour[2]) << " " << int(o.colour[3]) << " "
         << (r.base ? static_cast<long long>(r.base->size()) : -1LL) << " " << r.script.size() << "\n";
    return send_all(head.str() + r.base.value_or(std::string()) + r.script);
}

PreviewChannel::Got PreviewChannel::read_request(PreviewRequest &r) {
    std::string head;
    if (const Got g = line(head, std::nullopt); g != Got::Message) return g;
    std::istringstream in(head);
    std::string word;
    long long width = -1, colour[4] = {-1, -1, -1, -1}, base = -2, size = -1;
    in >> word >> r.frame >> width >> colour[0] >> colour[1] >> colour[2] >> colour[3] >> base >> size;
    // The sizes are checked before any are used to read. The test for base > 0 keeps -1 from
    // turning into a huge unsigned number.
    if (!in || word != "preview" || width < 0 || width > Outline::kMaxWidth || base < -1 || size < 0 ||
        static_cast<unsigned long long>(size) > kLongestMessage ||
        (base > 0 && static_cast<unsigned long long>(base) > kLongestMessage))
        return Got::Broken;
    // The caller may reuse `r`, so an outline or base from an earlier request must not survive.
    r.outline.reset();
    if (width > 0) {
        Outline o;
        o.width = static_cast<int>(width);
        for (int i = 0; i < 4; ++i) {
            if (colour[i] < 0 || colour[i] > 255) return Got::Broken;
            o.colour[i] = static_cast<uint8_t>(colour[i]);
        }
        r.outline = o;
    }
    r.base.reset();
    if (base >= 0) {
        std::string settings;
        if (const Got g = bytes(static_cast<std::size_t>(base), settings, std::nullopt); g != Got::Message) return g;
        r.base = std::move(settings);
    }
    return bytes(static_cast<std::size_t>(size), r.script, std::nullopt);
}

bool PreviewChannel::write_answer(const PreviewAnswer &a) {
    if (!a.ok) return send_all("error " + std::to_string(a.bytes.size()) + "\n" + a.bytes);
    return send_all("png " + std::to_string(a.bytes.size()) + " " + std::to_string(a.settings.size()) + "\n" + a.bytes +
                    a.settings);
}

// The same deadline, a point in time, goes to every step, so it bounds the whole answer and not
// each read.
PreviewChannel::Got PreviewChannel::read_answer(PreviewAnswer &a, Deadline deadline) {
    std::string head;
    if (const Got g = line(head, deadline); g != Got::Message) return g;
    std::istringstream in(head);
    std::string word;
    // `settings` starts at 0 because an error line has no such field; the last read then asks for
    // no bytes.
    long long size = -1, settings = 0;
    in >> word >> size;
    if (word == "png") in >> settings;
    if (!in || (word != "png" && word != "error") || size < 0 || static_cast<unsigned long long>(size) > kLongestMessage ||
        settings < 0 || static_cast<unsigned long long>(settings) > kLongestMessage)
        return Got::Broken;
    a.ok = word == "png";
    if (const Got g = bytes(static_cast<std::size_t>(size), a.bytes, deadline); g != Got::Message) return g;
    a.settings.clear();
    return bytes(static_cast<std::size_t>(settings), a.settings, deadline);
}

}  // namespace standin
