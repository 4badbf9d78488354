// Stack traces of this process: frames captured cheaply as return addresses, turned into text
// (function, then file:line, per frame) only when a fault is reported. Names come from the debug
// line tables when the binary has them, else from the symbol table, else the address is shown.
// Safe from any thread; not for signal handlers (symbolising allocates).
#pragma once

#include <span>
#include <string>

namespace nav::panichelper {

// The frames' text, the innermost first.
std::string Symbolize(std::span<void* const> frames);

// The caller's stack as text, without the frames of this function.
std::string CurrentStack();

}  // namespace nav::panichelper
