// Any bytes as an overrides file: the reader must neither crash nor lose a well-formed line that
// follows a broken one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pkg/env/dotenv/dotenv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  nav::env::dotenv::Document document = nav::env::dotenv::Parse(text);
  int previous = 0;
  for (const auto& error : document.errors) {
    if (error.line <= previous || error.reason.empty()) std::abort();
    previous = error.line;
  }
  // A good line appended after whatever came before is always read.
  nav::env::dotenv::Document extended = nav::env::dotenv::Parse(text + "\nFUZZ_SENTINEL=ok\n");
  auto it = extended.values.find("FUZZ_SENTINEL");
  if (it == extended.values.end() || it->second != "ok") std::abort();
  return 0;
}
