// Where an exception was thrown: every throw in the process records the thrower's stack (a few
// dozen return addresses, kept per thread for the last few throws), so the fault guard can show
// the stack at the throw rather than its own. Works by standing in for the C++ runtime's throw
// entry point and passing on to it.
#pragma once

#include <optional>
#include <string>

namespace nav::panichelper {

// The stack at the throw of `exception_object` (the address of the caught object) on this thread;
// the stack of this thread's latest throw when that object is unknown or null; nothing when this
// thread recorded no throw.
std::optional<std::string> ThrowStack(const void* exception_object);

}  // namespace nav::panichelper
