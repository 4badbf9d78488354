/*
 * Turns return addresses into text with libbacktrace. For each address Symbolize asks the debug
 * line data first, then the symbol table, and prints the bare address when neither describes it.
 * The callbacks append to the text through a Frame and set `described`, which tells Symbolize
 * whether to try the next source.
 */
#include "pkg/panichelper/stack.h"

#include <backtrace.h>
#include <cxxabi.h>
#include <execinfo.h>
#include <fmt/format.h>

#include <cstdlib>
#include <memory>

namespace nav::panichelper {
namespace {

backtrace_state* State() {
  // Reads this executable's debug information on first use; lives as long as the process.
  static backtrace_state* state = backtrace_create_state(nullptr, /*threaded=*/1, nullptr, nullptr);
  return state;
}

// A name that does not demangle, such as a plain C function's, is returned as it is. The
// demangler's buffer comes from malloc, hence the free.
std::string Demangle(const char* name) {
  if (name == nullptr || *name == '\0') return "?";
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

struct Frame {
  std::string* text;
  uintptr_t pc;
  backtrace_state* state;
  bool described = false;
};

void OnSymbolName(void* data, uintptr_t, const char* symbol, uintptr_t, uintptr_t) {
  if (symbol != nullptr) *static_cast<std::string*>(data) = Demangle(symbol);
}

// Lookup errors are dropped: `described` then stays false and the next source gets its turn.
void Ignore(void*, const char*, int) {}

// Can run several times for one address, once per function inlined there, so one address may give
// several entries. Returning 0 lets the walk go on.
int OnLine(void* data, uintptr_t, const char* file, int line, const char* function) {
  auto* frame = static_cast<Frame*>(data);
  if (function == nullptr && file == nullptr) return 0;
  // Line tables without function entries (clang's -gline-tables-only) still leave the symbol table.
  std::string name = "?";
  if (function != nullptr) {
    name = Demangle(function);
  } else {
    backtrace_syminfo(frame->state, frame->pc, OnSymbolName, Ignore, &name);
  }
  *frame->text += fmt::format("{}\n\t{}:{}\n", name, file ? file : "?", line);
  frame->described = true;
  return 0;
}

// Prints the distance from the symbol's start: pc 0x1234 in a symbol at 0x1200 gives "name+0x34".
void OnSymbol(void* data, uintptr_t, const char* symbol, uintptr_t address, uintptr_t) {
  auto* frame = static_cast<Frame*>(data);
  if (symbol == nullptr) return;
  *frame->text += fmt::format("{}+{:#x}\n\t?\n", Demangle(symbol), frame->pc - address);
  frame->described = true;
}

}  // namespace

std::string Symbolize(std::span<void* const> frames) {
  std::string text;
  backtrace_state* state = State();
  for (void* const address : frames) {
    // A return address points after the call; the call itself is one byte earlier.
    Frame frame{&text, reinterpret_cast<uintptr_t>(address) - 1, state};
    if (state != nullptr) {
      backtrace_pcinfo(state, frame.pc, OnLine, Ignore, &frame);
      if (!frame.described) backtrace_syminfo(state, frame.pc, OnSymbol, Ignore, &frame);
    }
    if (!frame.described) text += fmt::format("{}\n\t?\n", address);
  }
  return text;
}

std::string CurrentStack() {
  void* frames[64];
  int count = backtrace(frames, 64);
  // Frame 0 is this function itself. An empty capture has nothing to drop, and a subspan from 1
  // would be out of range.
  return Symbolize(std::span<void* const>(frames, static_cast<size_t>(count)).subspan(count > 0 ? 1 : 0));
}

}  // namespace nav::panichelper
