/*
 * Turns the command line into an Options value, or into an error for the first argument it cannot
 * use. ParseOptions walks the arguments once and looks options with a value up in a table of
 * setters, which write straight into the result; numbers, offsets and times pass through the
 * checking helpers first. Options left out keep the defaults of the struct. Each option is checked
 * on its own, so combinations of options are not looked at here.
 */
#include "tools/ccu-simulator/options.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

#include "libs/core/duration.h"

namespace nav::tools::ccu_simulator {

// Printed on standard output for --help and on standard error after a bad command line. The
// defaults and limits in it are typed by hand, so a change to Options or to the table in
// ParseOptions has to be made here too.
const char kUsage[] = R"(usage: ccu-simulator [OPTIONS]
Serves the NMEA streams of a train's two GNSS antennas as the CCU does: one TCP server per antenna
sending RMC, GSA and GGA per fix. The fixes follow a simulated train, or replay an NMEA log. For a
simulated train, the true RSU centre of every fix is written as one JSON line (time, latitude,
longitude, heading, speed, the doors and near-stop state as in --train-events, and "sent": when the
fix's sentences were written, in Unix nanoseconds) to --truth.

Servers:
  --listen HOST          address to listen on (default 127.0.0.1; 0.0.0.0 for all interfaces)
  --port1 PORT           GNSS1 port (default 8006; 0 picks a free port, shown on standard error)
  --port2 PORT           GNSS2 port (default 8007)
  --antennas LIST        GNSS1, GNSS2 or GNSS1,GNSS2 (default both)
  --rate HZ              fixes per second, above 0 and at most 10 (default 1)
  --count N              stop after N fixes (default: run until SIGINT or SIGTERM)
  --replay FILE          send the fixes of an NMEA log in turn, over and over (a fix ends with its
                         GGA sentence), on every antenna, instead of a simulated train

Simulated train (the RSU centre):
  --lat DEG, --lon DEG   start position (default 52.0894, 5.1100)
  --heading DEG          heading at the start, 0 north, 90 east (default 90)
  --speed KMH            constant speed (default 80)
  --radius M             curve radius in metres, positive to the right, negative to the left,
                         0 for a straight track (default 0)
  --gnss1-offset X,Y     antenna mounting in millimetres from the RSU centre, X forward, Y to the
  --gnss2-offset X,Y     right, each within 1 km (defaults 12000,600 and -12000,-600); the service
                         corrects a position to the centre only when both are non-zero
  --stop-every SECONDS   with stops: run this long at --speed between stops (default 0, no stops); the
                         train brakes to each stop, stands there with the doors of one side or both
                         released, locks them and departs
  --dwell SECONDS        time standing at each stop (default 30)
  --train-events FILE    append one JSON line per change of the doors or the near-stop state (time,
                         doorsLeftReleased, doorsRightReleased, nearStop, speed), the first at start;
                         what tools/dio2-standin reads
  --start TIME           time of the first fix, as 2024-11-12T09:05:02Z (default: now, and the
                         fixes follow the wall clock when it is stepped, as a receiver's would)
  --truth FILE           where the centre per fix goes ("-", the default, for standard output)
  --masterdata DIR       write a rolling-stock-items masterdata file with these antennas into DIR
  --rsu NUMBER           the RSU number of that file (default 1234)
  --speed-state FILE     keep FILE holding the train's speed as the KESTO TCMS's SNMP agent serves
                         it (scripts/snmp-state-agent), rewritten with every fix

Faults:
  --bad-checksum N       every N-th sentence carries a wrong checksum
  --unsupported N        every N-th fix is preceded by a GNGSV sentence, which the client rejects
  --mid-sentence         the first, third, ... connection begins in the middle of a sentence
  --multi-constellation  every fix also carries the GNGSV and GNVTG sentences of a multi-constellation
                         receiver, which the client rejects unless hal.ccu.ignored_sentences lists them
  --silence-after N      after every N fixes on a connection, send nothing for --silence-for
  --silence-for DURATION length of that silence (default 5s)
  --drop-after N         close every connection after N fixes
)";

namespace {

// The message quotes the value as given and ends with what was expected, so callers pass a phrase
// such as "a valid date and time".
core::Error Invalid(const std::string& option, const std::string& value, std::string_view expected) {
  return core::Errorf("invalid value \"{}\" for {}: expected {}", value, option, expected);
}

// Accepts the text only if from_chars uses all of it: 12x stops short at the x, an empty value
// gives an error code, and a number too large for long long is reported as out of range. Leading
// spaces and a plus sign are refused as well. Both limits are themselves allowed values.
core::Result<long long> Integer(const std::string& option, const std::string& value, long long min, long long max) {
  long long n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size() || n < min || n > max) {
    return Invalid(option, value, fmt::format("a whole number from {} to {}", min, max));
  }
  return n;
}

// Like Integer, for decimals. The isfinite test is needed because from_chars also reads inf and
// nan, and nan would pass both range comparisons.
core::Result<double> Number(const std::string& option, const std::string& value, double min, double max) {
  double x = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), x);
  if (ec != std::errc() || end != value.data() + value.size() || !std::isfinite(x) || x < min || x > max) {
    return Invalid(option, value, fmt::format("a number from {} to {}", min, max));
  }
  return x;
}

// Splits at the first comma, so in 1,2,3 the second part is 2,3 and fails as a whole number. The
// limits are 1 km in millimetres.
core::Result<Offset> ParseOffset(const std::string& option, const std::string& value) {
  const size_t comma = value.find(',');
  if (comma == std::string::npos) return Invalid(option, value, "X,Y in millimetres");
  auto x = Integer(option, value.substr(0, comma), -1'000'000, 1'000'000);
  auto y = Integer(option, value.substr(comma + 1), -1'000'000, 1'000'000);
  // The errors of Integer are replaced, since they would quote just one half of the value.
  if (!x.ok() || !y.ok()) return Invalid(option, value, "X,Y in millimetres, each within 1 km");
  return Offset{*x, *y};
}

core::Result<std::chrono::system_clock::time_point> ParseTime(const std::string& option, const std::string& value) {
  // consumed must start at 0: sscanf returns 6 even when the closing Z is missing, but then never
  // reaches %n. Comparing it with the length catches that and also trailing text.
  int y, mo, d, h, mi, s, consumed = 0;
  if (std::sscanf(value.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &y, &mo, &d, &h, &mi, &s, &consumed) != 6 ||
      consumed != static_cast<int>(value.size())) {
    return Invalid(option, value, "a UTC time such as 2024-11-12T09:05:02Z");
  }
  const std::chrono::year_month_day date{std::chrono::year{y}, std::chrono::month(static_cast<unsigned>(mo)),
                                         std::chrono::day(static_cast<unsigned>(d))};
  // date.ok() knows the length of each month, so 2024-02-30 is refused; so is a leap second
  // written as 60.
  if (!date.ok() || h > 23 || mi > 59 || s > 59) return Invalid(option, value, "a valid date and time");
  return std::chrono::system_clock::time_point(std::chrono::sys_days{date} + std::chrono::hours(h) +
                                               std::chrono::minutes(mi) + std::chrono::seconds(s));
}

}  // namespace

// An option may come as --rate=5 or as --rate 5, and when it is repeated the last one wins.
core::Result<Options> ParseOptions(const std::vector<std::string>& args) {
  Options o;
  using Setter = std::function<core::Error(const std::string& option, const std::string& value)>;
  // The setters made here hold a pointer into o, so they may be called only while o is alive. The
  // range is checked before the value is converted to the target's type.
  auto integer = [](auto* target, long long min, long long max) -> Setter {
    return [=](const std::string& option, const std::string& value) {
      auto n = Integer(option, value, min, max);
      if (!n.ok()) return n.error();
      *target = static_cast<std::remove_pointer_t<decltype(target)>>(*n);
      return core::Error();
    };
  };
  auto number = [](double* target, double min, double max) -> Setter {
    return [=](const std::string& option, const std::string& value) {
      auto x = Number(option, value, min, max);
      if (!x.ok()) return x.error();
      *target = *x;
      return core::Error();
    };
  };
  // Takes any text, also an empty one, so --replay= is the same as leaving the option out. Whether
  // a file or address can be used shows only when Run opens it.
  auto text = [](std::string* target) -> Setter {
    return [=](const std::string&, const std::string& value) {
      *target = value;
      return core::Error();
    };
  };
  auto offset = [](Offset* target) -> Setter {
    return [=](const std::string& option, const std::string& value) {
      auto parsed = ParseOffset(option, value);
      if (!parsed.ok()) return parsed.error();
      *target = *parsed;
      return core::Error();
    };
  };
  // Every option in this table takes a value; the switches without one are handled in the loop
  // below.
  const std::map<std::string, Setter> with_value = {
      {"--listen", text(&o.listen)},
      {"--port1", integer(&o.port1, 0, 65535)},
      {"--port2", integer(&o.port2, 0, 65535)},
      {"--antennas",
       [&](const std::string& option, const std::string& value) {
         // Both flags are set anew, so GNSS1 switches GNSS2 off. Other text, GNSS2,GNSS1 included,
         // leaves both false and is rejected.
         o.gnss1 = value == "GNSS1" || value == "GNSS1,GNSS2";
         o.gnss2 = value == "GNSS2" || value == "GNSS1,GNSS2";
         return o.gnss1 || o.gnss2 ? core::Error() : Invalid(option, value, "GNSS1, GNSS2 or GNSS1,GNSS2");
       }},
      {"--rate",
       [&](const std::string& option, const std::string& value) {
         auto x = Number(option, value, 0, 10);
         // Number's range includes its lower end, so 0 is turned away here; Run divides by the
         // rate to get the period.
         if (!x.ok() || *x <= 0) return Invalid(option, value, "fixes per second, above 0 and at most 10");
         o.rate_hz = *x;
         return core::Error();
       }},
      {"--count",
       [&](const std::string& option, const std::string& value) {
         auto n = Integer(option, value, 1, 1'000'000'000);
         if (!n.ok()) return n.error();
         o.count = *n;
         return core::Error();
       }},
      {"--replay", text(&o.replay)},
      {"--lat", number(&o.track.start.lat, -89, 89)},
      {"--lon", number(&o.track.start.lon, -180, 180)},
      {"--heading", number(&o.track.heading, 0, 360)},
      {"--speed", number(&o.track.speed_kmh, 0, 400)},
      {"--radius",
       [&](const std::string& option, const std::string& value) {
         auto x = Number(option, value, -1e7, 1e7);
         // 0 stands for a straight track and passes; otherwise -300 is accepted and -30 refused.
         if (!x.ok() || (*x != 0 && std::fabs(*x) < 50)) {
           return Invalid(option, value, "0, or a radius of at least 50 metres either way");
         }
         o.track.radius_m = *x;
         return core::Error();
       }},
      {"--stop-every", number(&o.stops.run_s, 0, 86400)},
      {"--dwell", number(&o.stops.dwell_s, 0, 86400)},
      {"--train-events", text(&o.train_events)},
      {"--gnss1-offset", offset(&o.offset1)},
      {"--gnss2-offset", offset(&o.offset2)},
      {"--start",
       [&](const std::string& option, const std::string& value) {
         auto t = ParseTime(option, value);
         if (!t.ok()) return t.error();
         o.start = *t;
         return core::Error();
       }},
      {"--truth", text(&o.truth)},
      {"--masterdata", text(&o.masterdata)},
      {"--speed-state", text(&o.speed_state)},
      {"--rsu",
       [&](const std::string& option, const std::string& value) {
         auto n = Integer(option, value, 0, 4294967295);
         if (!n.ok()) return n.error();
         // Keeps the text, not the number, so leading zeros survive: 0012 stays 0012. The parse is
         // only a check.
         o.rsu = value;
         return core::Error();
       }},
      {"--bad-checksum", integer(&o.faults.bad_checksum_every, 1, 1'000'000)},
      {"--unsupported", integer(&o.faults.unsupported_every, 1, 1'000'000)},
      {"--silence-after", integer(&o.faults.silence_after, 1, 1'000'000)},
      {"--silence-for",
       [&](const std::string& option, const std::string& value) {
         auto d = core::ParseDuration(value);
         // Zero and negative lengths are refused, while 24h itself is accepted.
         if (!d.ok() || *d <= core::Duration::zero() || *d > std::chrono::hours(24)) {
           return Invalid(option, value, "a duration such as 500ms or 5s, at most 24h");
         }
         o.faults.silence_for = std::chrono::duration_cast<std::chrono::milliseconds>(*d);
         return core::Error();
       }},
      {"--drop-after", integer(&o.faults.drop_after, 1, 1'000'000)},
  };

  for (size_t i = 0; i < args.size(); ++i) {
    std::string option = args[i];
    if (option == "-h" || option == "--help") {
      // Parsing goes on, so a later mistake is still reported instead of the help.
      o.help = true;
      continue;
    }
    if (option == "--mid-sentence") {
      o.faults.mid_sentence = true;
      continue;
    }
    if (option == "--multi-constellation") {
      o.faults.multi_constellation = true;
      continue;
    }
    std::optional<std::string> value;
    // Cuts at the first =, so a value may hold further ones: --truth=a=b gives a=b. A switch
    // written with = is not found in the table and is reported as unknown.
    if (const size_t eq = option.find('='); option.starts_with("--") && eq != std::string::npos) {
      value = option.substr(eq + 1);
      option.resize(eq);
    }
    const auto setter = with_value.find(option);
    if (setter == with_value.end()) return core::Errorf("unknown option {}", option);
    if (!value) {
      // The next argument is taken as it stands, even when it begins with a dash; negative values
      // such as --lon -0.1 depend on that.
      if (++i == args.size()) return core::Errorf("{} needs a value", option);
      value = args[i];
    }
    // A setter returns an empty core::Error on success, which tests false.
    if (core::Error err = setter->second(option, *value)) return err;
  }
  return o;
}

}  // namespace nav::tools::ccu_simulator
