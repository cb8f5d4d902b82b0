#include "standin/render/interrupt.h"

#include <signal.h>

namespace standin {

namespace {

volatile sig_atomic_t g_signal = 0;

void note(int sig) { g_signal = sig; }

}  // namespace

void install_interrupt_handlers() {
    struct sigaction sa {};
    sa.sa_handler = note;
    sigemptyset(&sa.sa_mask);
    // Restart interrupted reads and writes: the frame in hand is finished
    // first. The handler is reset after one signal, so a second one kills.
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

int interrupt_signal() { return g_signal; }

}  // namespace standin
