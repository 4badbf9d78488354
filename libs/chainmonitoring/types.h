// The vocabulary of chain monitoring: metric kinds, units, rates, states and histogram aggregates,
// each with the word the spool lines use, and the character rules for titles.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "libs/core/error.h"

namespace chainmonitoring {

enum class MetricType : int {
  kUnknown = 0,
  kGauge = 1,
  kRate = 2,
  kString = 3,
  kState = 4,
  kTimestamp = 5,
  kHistogram = 6,
  kStats = 7,
};
// "unknown", "gauge", "rate", "string", "state", "timestamp", "histogram", "stats".
std::string_view ToString(MetricType type);

enum class Unit : int {
  kNone = 0,
  kBit = 1,       // "b"
  kByte = 2,      // "B"
  kKilobit = 3,   // "Kb"
  kKilobyte = 4,  // "kB"
  kMegabit = 5,   // "Mb"
  kMegabyte = 6,  // "MB"
  kGigabit = 7,   // "Gb"
  kGigabyte = 8,  // "GB"
  kSecond = 9,    // "S"
  kMillisecond = 10,  // "ms"
  kMinute = 11,   // "Min"
};
// The unit's text; empty for kNone and for codes outside the table.
std::string_view ToString(Unit unit);

enum class UnitRate : int {
  kNone = 0,       // per minute
  kPerSecond = 1,  // "/s"
  kPerMinute = 2,  // "/m"
  kPerHour = 3,    // "/h"
};
std::string_view ToString(UnitRate rate);

enum class StateValue : int {
  kTrue = 0,
  kOK = 1,
  kGood = 2,
  kOnline = 3,
  kHealthy = 4,
  kWarn = 5,
  kCrit = 6,
  kStarted = 7,
  kRunning = 8,
  kStopped = 9,
};
// "true", "ok", "good", "online", "healthy", "warn", "crit", "started", "running", "stopped".
std::string_view ToString(StateValue state);

enum class Aggregate : int { kAvg = 0, kMedian = 1, kP95 = 2, kMax = 3, kCount = 4 };
// "Avg", "Median", "P95", "Max", "Count".
std::string_view ToString(Aggregate aggregate);

// "invalid title, contains spaces or special characters": a title or subtitle that the spool line
// format cannot carry.
extern const core::Error ErrInvalidTitle;

// True when `text` holds a character other than A-Z, a-z, 0-9, "_", "-" and ".".
bool HasInvalidCharacters(std::string_view text);

// Replaces every run of characters outside that set (white space included) by `replacement`.
std::string ReplaceInvalidCharacters(std::string_view text, std::string_view replacement);

}  // namespace chainmonitoring
