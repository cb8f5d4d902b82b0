// Ctrl-C and termination requests during a render: the first SIGINT or
// SIGTERM is noted so that the render stops after the frame in hand (which is
// then complete under its name); a second one ends the process at once. A
// render that has not ended `grace` after the first (a read of a pipe that
// never brings more, a library call that does not return) ends then with
// status 1 and a message: what it was writing stays a temporary, never a
// frame's name.
#ifndef STANDIN_INTERRUPT_H
#define STANDIN_INTERRUPT_H

#include <chrono>

namespace standin {

void install_interrupt_handlers(std::chrono::milliseconds grace);
// The signal that asked the render to stop, or 0.
int interrupt_signal();

}  // namespace standin

#endif
