/*
 * Reads a rolling-stock-items XML document into records and writes records back as XML or JSON.
 * DecodeRSIData parses the buffer with pugixml, checks the root and passes each item to
 * DecodeRecord, which finds the fields by element name and converts the numbers with ParseNumber;
 * the first error ends the decoding. EncodeRSIData uses the same name table, so both directions
 * agree on the elements.
 */
#include "pkg/masterdata/rsidata.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <sstream>
#include <system_error>

#include <pugixml.hpp>

namespace nav::masterdata {
namespace {

constexpr std::string_view kRoot = "RollingStockTypeItems";
constexpr std::string_view kItem = "RollingStockTypeItem";

// The values index kFieldNames, the arrays in DecodeRecord and `texts` in EncodeRSIData, so all
// must keep this order, with kFieldCount last.
enum Field { kRSU, kType, kItemNumber, kAccuracyMoving, kAccuracyStill, kCoordinateX, kCoordinateY, kFieldCount };

constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    "rollingstocknumber", "itemtype", "itemnumber", "accuracy_moving", "accuracy_standstill", "coordinateX",
    "coordinateY"};

// Names match without a namespace prefix, so documents that qualify their elements still read.
std::string_view LocalName(const pugi::xml_node& node) {
  std::string_view name = node.name();
  auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The character data directly inside the element; text of nested elements is not part of it.
std::string Text(const pugi::xml_node& element) {
  std::string text;
  // A comment or CDATA section can split the data into several nodes: "12<!-- x -->34" gives
  // "1234".
  for (const pugi::xml_node& child : element.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  }
  return text;
}

std::string_view TrimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  auto first = s.find_first_not_of(kSpace);
  // Blank text has no first character to keep. Past this test the search from the end must
  // succeed: for " 12 " it runs from 1 to 2, a length of 2.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// The digits after an optional sign, for from_chars, which takes no "+".
std::string_view StripPlus(std::string_view s) {
  // "+5" becomes "5". "+-5" is left whole so that from_chars rejects it; without its plus it would
  // pass as -5.
  if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+') return s.substr(1);
  return s;
}

// Blank text counts as 0 and is no error. On an error `out` keeps its former value.
template <typename T>
core::Error ParseNumber(std::string_view text, T& out) {
  std::string_view s = TrimSpace(text);
  if (s.empty()) {
    out = 0;
    return {};
  }
  std::string_view digits = StripPlus(s);
  T value{};
  std::from_chars_result r{};
  if constexpr (std::is_floating_point_v<T>) {
    r = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::general);
  } else {
    r = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
  }
  // {:?} quotes and escapes the text, so a line break inside it cannot split the message.
  if (r.ec == std::errc::result_out_of_range) return core::New(fmt::format("number {:?} out of range", s));
  // from_chars stops at the first character it cannot use: "12a" yields 12 with r.ptr at the "a".
  // Comparing r.ptr with the end makes that an error.
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) {
    return core::New(fmt::format("malformed number {:?}", s));
  }
  if constexpr (std::is_floating_point_v<T>) {
    // from_chars accepts "inf" and "nan" for floating-point types, so they are turned away here.
    if (!std::isfinite(value)) return core::New(fmt::format("number {:?} is not finite", s));
  }
  out = value;
  return {};
}

// Works in two passes: the first finds the last element of each field, the second converts it. A
// malformed number in an earlier duplicate is therefore never parsed, and of several bad fields
// the first in Field order is reported.
core::Error DecodeRecord(const pugi::xml_node& item, RSIRecord& record, std::vector<std::string_view>& repeated) {
  // The last element of each field counts.
  std::array<pugi::xml_node, kFieldCount> elements{};
  std::array<bool, kFieldCount> seen_twice{};
  for (const pugi::xml_node& child : item.children()) {
    if (child.type() != pugi::node_element) continue;
    std::string_view name = LocalName(child);
    int field = 0;
    while (field < kFieldCount && kFieldNames[field] != name) ++field;
    if (field == kFieldCount) continue;
    // Each field is reported once, at its second element, however many follow. The stored view
    // points into the constant table, not into the document.
    if (elements[field] && !seen_twice[field]) {
      seen_twice[field] = true;
      repeated.push_back(kFieldNames[field]);
    }
    elements[field] = child;
  }
  for (int field = 0; field < kFieldCount; ++field) {
    // An absent field keeps the value the record came with.
    if (!elements[field]) continue;
    std::string text = Text(elements[field]);
    core::Error err;
    switch (field) {
      case kRSU:
        record.RSU = std::move(text);
        break;
      case kType:
        record.Type = std::move(text);
        break;
      case kItemNumber:
        record.Antenna = std::move(text);
        break;
      case kAccuracyMoving:
        err = ParseNumber(text, record.AccuracyMoving);
        break;
      case kAccuracyStill:
        err = ParseNumber(text, record.AccuracyStill);
        break;
      case kCoordinateX:
        err = ParseNumber(text, record.CoordinateX);
        break;
      case kCoordinateY:
        err = ParseNumber(text, record.CoordinateY);
        break;
    }
    if (err) return core::Errorf("element <{}>: {}", LocalName(elements[field]), err);
  }
  return {};
}

std::string FloatText(float value) {
  std::array<char, 32> buffer{};
  // Without a precision, to_chars gives the shortest text that reads back as the same float. It
  // writes no terminator, so r.ptr marks the end.
  auto r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), r.ptr);
}

// The double whose shortest text is the float's shortest text: 0.1f dumps as 0.1.
double ShortestDouble(float value) {
  std::string text = FloatText(value);
  // Plain widening of 0.1f would print as 0.10000000149011612; it remains only as the fallback if
  // from_chars fails.
  double out = value;
  std::from_chars(text.data(), text.data() + text.size(), out);
  return out;
}

}  // namespace

core::Result<RSIData> DecodeRSIData(std::string_view xml, std::vector<RepeatedElement>* repeated) {
  pugi::xml_document doc;
  // load_buffer parses its own copy, so `xml` needs no terminator and is left unchanged.
  pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto);
  if (!parsed) {
    return core::New(fmt::format("XML syntax error at offset {}: {}", parsed.offset, parsed.description()));
  }
  pugi::xml_node root = doc.document_element();
  if (LocalName(root) != kRoot) {
    return core::New(fmt::format("expected element type <{}> but have <{}>", kRoot, root.name()));
  }
  RSIData data;
  for (const pugi::xml_node& item : root.children()) {
    if (item.type() != pugi::node_element || LocalName(item) != kItem) continue;
    RSIRecord record;
    std::vector<std::string_view> repeated_here;
    if (core::Error err = DecodeRecord(item, record, repeated_here)) {
      // The records finished so far plus one give this record's position: after one good record,
      // the failing one is number 2. Other children of the root do not count.
      return core::Errorf("{} {}: {}", kItem, data.RSIRecords.size() + 1, err);
    }
    // Null means the caller does not want the repeats. Entries are appended, and those of earlier
    // records remain even if a later record fails.
    if (repeated) {
      for (std::string_view element : repeated_here) {
        repeated->push_back({data.RSIRecords.size() + 1, std::string(element)});
      }
    }
    data.RSIRecords.push_back(std::move(record));
  }
  return data;
}

std::string EncodeRSIData(const RSIData& data) {
  pugi::xml_document doc;
  pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  pugi::xml_node root = doc.append_child(kRoot.data());
  for (const RSIRecord& r : data.RSIRecords) {
    pugi::xml_node item = root.append_child(kItem.data());
    const std::array<std::string, kFieldCount> texts = {
        r.RSU,
        r.Type,
        r.Antenna,
        FloatText(r.AccuracyMoving),
        FloatText(r.AccuracyStill),
        std::to_string(r.CoordinateX),
        std::to_string(r.CoordinateY)};
    for (int field = 0; field < kFieldCount; ++field) {
      // data() works as a C string because the views cover whole literals. pugixml escapes
      // characters such as & and < on saving.
      item.append_child(kFieldNames[field].data()).text().set(texts[field].c_str());
    }
  }
  std::ostringstream out;
  doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

// nlohmann::json finds this function by argument-dependent lookup, so it must stay in the
// namespace of RSIRecord.
void to_json(nlohmann::json& j, const RSIRecord& r) {
  j = {{"RSU", r.RSU},
       {"Type", r.Type},
       {"Antenna", r.Antenna},
       {"AccuracyMoving", ShortestDouble(r.AccuracyMoving)},
       {"AccuracyStill", ShortestDouble(r.AccuracyStill)},
       {"CoordinateX", r.CoordinateX},
       {"CoordinateY", r.CoordinateY}};
}

}  // namespace nav::masterdata
