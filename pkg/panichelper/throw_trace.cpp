#include "pkg/panichelper/throw_trace.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <array>
#include <cstdlib>
#include <span>

#include "pkg/panichelper/stack.h"

namespace nav::panichelper {
namespace {

constexpr int kMaxFrames = 48;

struct Thrown {
  const void* object = nullptr;
  int depth = 0;
  void* frames[kMaxFrames];
};

// Plain data, so no thread pays for constructing it; the last few throws of each thread.
thread_local std::array<Thrown, 4> recent;
thread_local unsigned next_slot = 0;
thread_local bool recording = false;

[[gnu::noinline]] void Record(const void* object) {
  if (recording) return;  // a throw while capturing (none is expected) is not recorded
  recording = true;
  Thrown& slot = recent[next_slot++ % recent.size()];
  slot.object = object;
  slot.depth = backtrace(slot.frames, kMaxFrames);
  recording = false;
}

// The type information travels as an opaque pointer, as the compiler itself declares it.
using ThrowFunc = void (*)(void*, void*, void (*)(void*));

ThrowFunc RealThrow() {
  static const ThrowFunc real = reinterpret_cast<ThrowFunc>(dlsym(RTLD_NEXT, "__cxa_throw"));
  return real;
}

}  // namespace

std::optional<std::string> ThrowStack(const void* exception_object) {
  const Thrown* found = nullptr;
  for (unsigned back = 1; back <= recent.size() && back <= next_slot; ++back) {
    const Thrown& slot = recent[(next_slot - back) % recent.size()];
    if (found == nullptr) found = &slot;  // the latest
    if (exception_object != nullptr && slot.object == exception_object) {
      found = &slot;
      break;
    }
  }
  if (found == nullptr || found->depth <= 1) return std::nullopt;
  // The first two frames are Record itself and the stand-in below.
  return Symbolize(std::span<void* const>(found->frames + 2, static_cast<size_t>(found->depth - 2)));
}

}  // namespace nav::panichelper

// The runtime's throw entry point, found before the C++ runtime's own (this definition is in the
// executable); records the stack and passes the throw on unchanged.
extern "C" [[noreturn]] void __cxa_throw(void* object, void* type, void (*destroy)(void*)) {
  nav::panichelper::Record(object);
  nav::panichelper::RealThrow()(object, type, destroy);
  std::abort();  // the real one does not return
}
