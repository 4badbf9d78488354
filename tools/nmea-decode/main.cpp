// nmea-decode: turns an NMEA log, a byte stream as the CCU sends it, into the measurements the
// antenna client would produce, one JSON line each, with counts on standard error at the end.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <span>
#include <string>
#include <string_view>

#include "internal/model/gnss/antenna.h"
#include "tools/nmea-decode/decoder.h"

namespace {

constexpr char kUsage[] =
    "usage: nmea-decode [--antenna GNSS1|GNSS2] [-v] [FILE]\n"
    "Frames and bundles the NMEA byte stream in FILE (standard input when absent or \"-\") as the\n"
    "CCU antenna client does and writes one JSON line per measurement. -v reports every bundling\n"
    "failure; counts go to standard error at the end.\n";

// Status 2 stands for a bad command line; a file that cannot be opened or read ends with 1.
int Usage(std::string_view problem) {
  std::cerr << "nmea-decode: " << problem << '\n' << kUsage;
  return 2;
}

}  // namespace

// Parses the arguments, opens the input and gives the decoder a function that reads from it. The
// summary is printed even when reading failed, so the counts still tell how far the run came.
int main(int argc, char** argv) {
  using nav::model::gnss::ParseAntenna;
  std::string antenna = "GNSS1";
  std::string path = "-";
  bool verbose = false;
  // Kept apart from path, whose default is already "-": an explicit "-" followed by a file name is
  // thus refused as a second input.
  bool have_path = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "-v") {
      verbose = true;
    } else if (arg == "--antenna" || arg.starts_with("--antenna=")) {
      std::string_view value;
      if (arg == "--antenna") {
        // Steps on to the value, so the loop does not take it for an argument of its own.
        if (++i == argc) return Usage("--antenna needs a value");
        value = argv[i];
      } else {
        value = arg.substr(std::string_view("--antenna=").size());
      }
      const auto parsed = ParseAntenna(value);
      if (parsed == nav::model::gnss::AntennaUnknown) {
        return Usage("unknown antenna \"" + std::string(value) + "\", expected GNSS1 or GNSS2");
      }
      // Uses the name of the parsed value instead of the argument's own text, so a spelling such
      // as gnss1 reaches the decoder in the model's form.
      antenna = String(parsed);
    } else if (arg.size() > 1 && arg.front() == '-') {
      // A lone "-" does not get here: the size check lets it through as the path that means
      // standard input.
      return Usage("unknown option " + std::string(arg));
    } else if (have_path) {
      return Usage("only one input file may be given");
    } else {
      path = arg;
      have_path = true;
    }
  }

  int fd = STDIN_FILENO;
  if (path != "-") {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::cerr << "nmea-decode: cannot open " << path << ": " << std::strerror(errno) << '\n';
      return 1;
    }
  }
  auto read = [&](std::span<char> buf) -> core::Result<size_t> {
    // Loops only to repeat a read that a signal interrupted (EINTR). Any other failure becomes the
    // error that Run returns, and a count of 0 marks the end of the input.
    while (true) {
      const ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return core::Errorf("cannot read {}: {}", path, std::strerror(errno));
    }
  };

  // Has to come before the first output. The earlier writes are all on paths that return at once.
  std::ios::sync_with_stdio(false);
  nav::tools::nmea_decode::Decoder decoder(antenna, std::cout, std::cerr, verbose);
  const core::Error err = decoder.Run(read);
  // Puts the remaining JSON lines out ahead of the counts, which keeps the order when both streams
  // go to the same terminal.
  std::cout.flush();
  decoder.PrintSummary(std::cerr);
  // Only a descriptor opened here is closed; standard input was inherited.
  if (fd != STDIN_FILENO) ::close(fd);
  if (err) {
    std::cerr << "nmea-decode: " << err.Text() << '\n';
    return 1;
  }
  return 0;
}
