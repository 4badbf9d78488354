/*
 * Validates UTF-8 byte by byte and applies that check to the string fields of a protobuf message,
 * descending through its sub-messages by reflection. The walk stops at the first bad field and
 * names it in the error.
 */
#include "pkg/proto_helper/utf8.h"

#include <fmt/format.h>
#include <google/protobuf/descriptor.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nav::proto_helper {

bool IsValidUTF8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    // Bounds for the second byte only. Some lead bytes narrow them: ED A0 80 would encode a
    // surrogate, and it fails because A0 is above 9F.
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    // C0 and C1 are left out since they could only start overlong forms of ASCII; they end in the
    // final branch, as do stray continuation bytes and F5 upwards.
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;   // overlong
      if (c == 0xED) high = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;   // overlong
      if (c == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
      return false;
    }
    // Must come before the reads below: F0 9F 9A has three bytes left where four are needed.
    if (text.size() - i < length) return false;
    const auto second = static_cast<uint8_t>(text[i + 1]);
    if (second < low || second > high) return false;
    for (size_t k = 2; k < length; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if (next < 0x80 || next > 0xBF) return false;
    }
    i += length;
  }
  return true;
}

core::Error CheckUTF8(const google::protobuf::Message& message) {
  using google::protobuf::FieldDescriptor;
  const auto* reflection = message.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  // Lists only the fields that are set, ordered by field number, which decides which bad field is
  // reported first.
  reflection->ListFields(message, &fields);
  for (const FieldDescriptor* field : fields) {
    // Compares the declared type, not the C++ type, because bytes fields share the latter and may
    // hold arbitrary data.
    if (field->type() == FieldDescriptor::TYPE_STRING) {
      if (field->is_repeated()) {
        for (int i = 0; i < reflection->FieldSize(message, field); ++i) {
          std::string scratch;
          if (!IsValidUTF8(reflection->GetRepeatedStringReference(message, field, i, &scratch))) {
            return core::Error::New(fmt::format("field {} holds invalid UTF-8", field->full_name()));
          }
        }
      } else {
        // The returned reference may point into this buffer, so it has to outlive the check.
        std::string scratch;
        if (!IsValidUTF8(reflection->GetStringReference(message, field, &scratch))) {
          return core::Error::New(fmt::format("field {} holds invalid UTF-8", field->full_name()));
        }
      }
    } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      // Map fields pass through here too: reflection shows them as repeated entry messages, so
      // string keys and values are covered.
      if (field->is_repeated()) {
        for (int i = 0; i < reflection->FieldSize(message, field); ++i) {
          if (auto err = CheckUTF8(reflection->GetRepeatedMessage(message, field, i))) return err;
        }
      } else if (auto err = CheckUTF8(reflection->GetMessage(message, field))) {
        return err;
      }
    }
  }
  return {};
}

}  // namespace nav::proto_helper
