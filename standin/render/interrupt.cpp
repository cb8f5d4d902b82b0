#include "standin/render/interrupt.h"

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

namespace standin {

namespace {

volatile sig_atomic_t g_signal = 0;
struct itimerval g_grace {};

// Only async-signal-safe calls: the render may be anywhere.
void write_text(const char *text) {
    std::size_t n = 0;
    while (text[n]) ++n;
    (void)!::write(2, text, n);
}

void note(int sig) {
    if (g_signal != 0) {
        // A second signal, of the other kind: as a second one of the same.
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        return;
    }
    g_signal = sig;
    ::setitimer(ITIMER_REAL, &g_grace, nullptr);
}

void out_of_time(int) {
    char number[4] = {0, 0, 0, 0};
    int sig = g_signal, k = 0;
    if (sig >= 10) number[k++] = static_cast<char>('0' + sig / 10 % 10);
    number[k] = static_cast<char>('0' + sig % 10);
    write_text("hud: interrupted by signal ");
    write_text(number);
    write_text(", and the frame in hand did not finish (a read or write that does not end); stopped there: "
               "the frames written are complete, render the rest with --frames\n");
    ::_exit(1);
}

}  // namespace

void install_interrupt_handlers(std::chrono::milliseconds grace) {
    const long ms = grace.count() > 0 ? static_cast<long>(grace.count()) : 1;
    g_grace.it_value.tv_sec = ms / 1000;
    g_grace.it_value.tv_usec = ms % 1000 * 1000;
    struct sigaction timer {};
    timer.sa_handler = out_of_time;
    sigemptyset(&timer.sa_mask);
    sigaction(SIGALRM, &timer, nullptr);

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
