// Line layouts: one JSON object per line, or coloured text.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "libs/log/level.h"

namespace structlog {

// Field values are held in their JSON form; keys sort in byte order.
using Fields = std::map<std::string, nlohmann::json>;

struct Record {
  std::chrono::system_clock::time_point time;
  Level level;
  std::string_view message;
  const Fields& fields;
};

class Formatter {
 public:
  virtual ~Formatter() = default;
  // The whole line, newline included.
  virtual std::string Format(const Record& record) const = 0;
};

// RFC 3339 with up to nine fraction digits (trailing zeros dropped) and the local zone offset,
// "Z" for UTC: 2006-01-02T15:04:05.999999999Z07:00.
std::string FormatTimestamp(std::chrono::system_clock::time_point time);

// Keys "@timestamp", "level", "message" and one per field, in byte order. A field named like one
// of the three is written as "fields.<name>" so it cannot hide them.
class JSONFormatter : public Formatter {
 public:
  std::string Format(const Record& record) const override;
};

// Level in four upper-case letters and colour, the timestamp in brackets, the message padded to
// 44 characters, then key=value per field in key order. Colours are always on.
class TextFormatter : public Formatter {
 public:
  std::string Format(const Record& record) const override;
};

}  // namespace structlog
