#include "pkg/panichelper/fatal_signal.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <ctime>
#include <string>

namespace nav::panichelper {
namespace {

struct FatalSignal {
  int number;
  const char* name;
};
constexpr std::array<FatalSignal, 5> kSignals = {{
    {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGFPE, "SIGFPE"}, {SIGILL, "SIGILL"}, {SIGABRT, "SIGABRT"},
}};

// Stand-in for the stack in the prepared line; it ends in "=" so that the text layout quotes it as
// it would quote a Base64 text with padding.
constexpr std::string_view kStackMark = "NAVSTACKMARK=";

// The line of one signal cut where the time and the stack go.
struct Template {
  std::string before_time;
  std::string before_stack;
  std::string after_stack;
};

// Written at install time only, read by the handler.
std::array<Template, kSignals.size()> templates;
long zone_offset_seconds = 0;
int stack_pipe[2] = {-1, -1};
std::atomic<bool> handling{false};

// Buffers of the handler: no allocation at the fault.
char symbols[48 * 1024];
char line[80 * 1024];

class Writer {
 public:
  void Append(const char* data, size_t size) {
    size_t room = sizeof line - used_;
    if (size > room) size = room;
    std::memcpy(line + used_, data, size);
    used_ += size;
  }
  void Append(const std::string& text) { Append(text.data(), text.size()); }
  void Char(char c) { Append(&c, 1); }
  void Digits(long value, int width) {
    char digits[20];
    for (int i = width - 1; i >= 0; --i) {
      digits[i] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    Append(digits, static_cast<size_t>(width));
  }
  void Flush() const {
    for (size_t done = 0; done < used_;) {
      ssize_t n = ::write(STDERR_FILENO, line + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

 private:
  size_t used_ = 0;
};

// As the logger writes times: RFC 3339, up to nine fraction digits without trailing zeros, the zone
// offset taken at install time ("Z" for UTC). Civil date from days after Howard Hinnant's algorithm.
void AppendTime(Writer& out) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  long long local = static_cast<long long>(now.tv_sec) + zone_offset_seconds;
  long long days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  long long seconds_of_day = local - days * 86400;
  long long z = days + 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  long long day = doy - (153 * mp + 2) / 5 + 1;
  long long month = mp < 10 ? mp + 3 : mp - 9;
  long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);

  out.Digits(static_cast<long>(year), 4);
  out.Char('-');
  out.Digits(static_cast<long>(month), 2);
  out.Char('-');
  out.Digits(static_cast<long>(day), 2);
  out.Char('T');
  out.Digits(static_cast<long>(seconds_of_day / 3600), 2);
  out.Char(':');
  out.Digits(static_cast<long>(seconds_of_day / 60 % 60), 2);
  out.Char(':');
  out.Digits(static_cast<long>(seconds_of_day % 60), 2);
  if (now.tv_nsec != 0) {
    long fraction = now.tv_nsec;
    int width = 9;
    while (fraction % 10 == 0) {
      fraction /= 10;
      --width;
    }
    out.Char('.');
    out.Digits(fraction, width);
  }
  if (zone_offset_seconds == 0) {
    out.Char('Z');
    return;
  }
  long offset = zone_offset_seconds < 0 ? -zone_offset_seconds : zone_offset_seconds;
  out.Char(zone_offset_seconds < 0 ? '-' : '+');
  out.Digits(offset / 3600, 2);
  out.Char(':');
  out.Digits(offset % 3600 / 60, 2);
}

void AppendBase64(Writer& out, const char* data, size_t size) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; i += 3) {
    unsigned chunk = static_cast<unsigned>(bytes[i]) << 16;
    if (i + 1 < size) chunk |= static_cast<unsigned>(bytes[i + 1]) << 8;
    if (i + 2 < size) chunk |= bytes[i + 2];
    char quad[4] = {kAlphabet[(chunk >> 18) & 63], kAlphabet[(chunk >> 12) & 63],
                    i + 1 < size ? kAlphabet[(chunk >> 6) & 63] : '=', i + 2 < size ? kAlphabet[chunk & 63] : '='};
    out.Append(quad, 4);
  }
}

// The frames as backtrace_symbols_fd prints them, one per line, read back through the pipe.
size_t CaptureStack() {
  void* frames[64];
  int count = backtrace(frames, 64);
  backtrace_symbols_fd(frames, count, stack_pipe[1]);
  size_t size = 0;
  for (;;) {
    ssize_t n = ::read(stack_pipe[0], symbols + size, sizeof symbols - size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size += static_cast<size_t>(n);
    if (size == sizeof symbols) break;
  }
  return size;
}

void OnFatalSignal(int number) {
  int saved_errno = errno;
  if (!handling.exchange(true)) {
    for (size_t i = 0; i < kSignals.size(); ++i) {
      if (kSignals[i].number != number) continue;
      Writer out;
      out.Append(templates[i].before_time);
      AppendTime(out);
      out.Append(templates[i].before_stack);
      AppendBase64(out, symbols, CaptureStack());
      out.Append(templates[i].after_stack);
      out.Flush();
    }
  }
  // The default action, with the signal still blocked until this handler returns: the process ends
  // by this signal, as without the handler.
  struct sigaction fallback{};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(number, &fallback, nullptr);
  raise(number);
  errno = saved_errno;
}

Template Prepare(const structlog::Formatter& formatter, const structlog::Fields& fields, const char* name) {
  structlog::Fields with_stack = fields;
  with_stack["signal"] = name;
  with_stack["stack"] = std::string(kStackMark);
  const auto time = std::chrono::system_clock::time_point(std::chrono::seconds(1'000'000'000));
  const std::string message = std::string("Fatal signal ") + name + " received, the process ends.";
  const std::string rendered = formatter.Format({time, structlog::Level::kFatal, message, with_stack});
  const std::string stamp = structlog::FormatTimestamp(time);
  size_t at_time = rendered.find(stamp);
  size_t at_stack = rendered.find(kStackMark, at_time + stamp.size());
  return {rendered.substr(0, at_time), rendered.substr(at_time + stamp.size(), at_stack - at_time - stamp.size()),
          rendered.substr(at_stack + kStackMark.size())};
}

}  // namespace

void InstallFatalSignalHandlers(const structlog::Formatter& formatter, const structlog::Fields& fields) {
  for (size_t i = 0; i < kSignals.size(); ++i) templates[i] = Prepare(formatter, fields, kSignals[i].name);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  zone_offset_seconds = local.tm_gmtoff;

  if (stack_pipe[0] < 0 && pipe2(stack_pipe, O_CLOEXEC | O_NONBLOCK) != 0) stack_pipe[0] = stack_pipe[1] = -1;
  // The first backtrace loads the unwinder, which allocates; that must not happen at the fault.
  void* warm_up[2];
  backtrace(warm_up, 2);

  static char alternate_stack[64 * 1024];
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  sigaltstack(&stack, nullptr);

  for (const FatalSignal& fatal : kSignals) {
    struct sigaction action{};
    action.sa_handler = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
    sigaction(fatal.number, &action, nullptr);
  }
}

}  // namespace nav::panichelper
