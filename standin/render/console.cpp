/*
 * Funnels message lines and progress updates through one mutex, held for the whole of each call,
 * so that clearing the bar, writing a line and flushing it happen as one step.
 */
#include "standin/render/console.h"

namespace standin {

void RenderConsole::say(const std::string &line) {
    std::lock_guard<std::mutex> lock(m_);
    progress_.clear();
    err_ << line << "\n";
    err_.flush();
}

void RenderConsole::frame_done() {
    std::lock_guard<std::mutex> lock(m_);
    progress_.frame_done();
}

void RenderConsole::finish() {
    std::lock_guard<std::mutex> lock(m_);
    progress_.finish();
}

void RenderConsole::set_label(std::string label) {
    std::lock_guard<std::mutex> lock(m_);
    progress_.set_label(std::move(label));
}

}  // namespace standin
