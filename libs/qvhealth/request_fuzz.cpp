// Any request head as the HTTP parser hands it to us: the first line is the method and the request
// target, the others are header fields ("Name: value"). Parsing the target and routing it through
// the health router never crash; a target that parses keeps its parts when parsed again, and the
// router answers with a status it can give.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "libs/async/request.h"
#include "libs/async/response.h"
#include "libs/qvhealth/router.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t line_end = text.find('\n');
  std::string_view first = text.substr(0, line_end);
  std::string_view rest = line_end == std::string_view::npos ? std::string_view() : text.substr(line_end + 1);
  size_t blank = first.find(' ');
  std::string method(first.substr(0, blank));
  std::string target(blank == std::string_view::npos ? std::string_view() : first.substr(blank + 1));

  async::Header header;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    size_t colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    header.Add(std::string(field.substr(0, colon)), std::string(field.substr(colon + 1)));
  }

  auto request = async::Request::New(method, target, header);
  if (!request.ok()) return 0;
  if (request->Target() != target || request->Method() != method) __builtin_trap();
  auto again = async::Request::New(method, request->Target(), header);
  if (!again.ok() || again->Path() != request->Path() || again->RawQuery() != request->RawQuery()) __builtin_trap();
  for (const auto& [name, value] : header.Fields()) {
    if (request->Headers().Values(name).empty()) __builtin_trap();
  }

  static const auto* router = new std::shared_ptr<qvhealth::Router>(qvhealth::NewRouter("navigation").router);
  async::ResponseWriter w;
  (*router)->ServeHTTP(w, *request);
  const int status = w.Status();
  if (status != 200 && status != 404 && status != 405 && status != 500) __builtin_trap();
  return 0;
}
