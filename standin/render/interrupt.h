// Ctrl-C and termination requests during a render: the first SIGINT or
// SIGTERM is noted so that the render stops after the frame in hand (which is
// then complete under its name); a second one ends the process at once.
#ifndef STANDIN_INTERRUPT_H
#define STANDIN_INTERRUPT_H

namespace standin {

void install_interrupt_handlers();
// The signal that asked the render to stop, or 0.
int interrupt_signal();

}  // namespace standin

#endif
