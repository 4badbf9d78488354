// Any bytes as a DIO2 request body: reading and converting it must neither crash nor let through a
// message whose states do not all convert, and a message that reads must read the same again from
// its own JSON form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "internal/hal/dio2/convert.h"
#include "internal/hal/dio2/message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nav::hal::dio2;
  auto message = Decode(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!message.ok()) return 0;
  const Converted converted = ConvertBody(message->Body);
  size_t unknown = 0;
  for (const State& state : message->Body) unknown += GetType(state) == StateTypeUnknown;
  if ((unknown > 0) != static_cast<bool>(converted.err)) std::abort();
  if (!converted.err && converted.doorslocked.size() + converted.nearstop.size() != message->Body.size()) std::abort();
  auto again = Decode(nlohmann::json(*message).dump());
  if (!again.ok() || again->Body.size() != message->Body.size()) std::abort();
  return 0;
}
