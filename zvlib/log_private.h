// What the logging function shares with the log server (log_server.cpp) and with tests.
#ifndef ZVLIB_LOG_PRIVATE_H
#define ZVLIB_LOG_PRIVATE_H

#include <stdint.h>

// Receives every line that reaches the outputs (no custom callback installed, and the build supports
// network services), on the thread that logged it, after stderr and the log file. buffer[0] is a free
// byte for the receiver's own use (the log server puts its message type there); buffer + 1 holds the
// line, line_length characters followed by its NUL, so buffer is a ready payload of line_length + 2
// bytes. The receiver must not keep buffer: it lives on the logging thread's stack.
typedef void (*zvLogHandOverFn)(char* buffer, uint32_t line_length);

// Installs the hand-over receiver, or removes it with null. The log server installs its receiver once
// it is running and removes it before it stops. Removing returns only when no thread is still inside
// the previous receiver, so the receiver's state can be torn down right after. Must not be called
// from inside the receiver.
void zvLogSetHandOver(zvLogHandOverFn hand_over);

// The bytes of all lines that passed the level test since the last reset (the log file stops
// receiving lines once this reaches 32 MiB). The log server's initialisation resets it to 0.
uint64_t zvLogGetTotalBytesLogged();
void     zvLogSetTotalBytesLogged(uint64_t total);

#endif
