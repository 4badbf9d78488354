// Runs the built nmea-decode on the sample log and checks what it writes.
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What one run of the tool left behind. The status stays -1 if the command could not be started,
// and is also -1 if it did not exit normally.
struct Outcome {
  int status = -1;
  std::vector<std::string> lines;  // standard output
  std::string log;                 // standard error
};

// Runs `input` (a command whose output feeds the tool, or nothing) and the tool with `args`.
Outcome RunTool(const std::string& args, const std::string& input = "") {
  // popen captures standard output only, so standard error goes through a file. The process ID in
  // its name keeps test processes that run at the same time apart.
  const std::filesystem::path err_path =
      std::filesystem::temp_directory_path() / ("nmea_decode_test_" + std::to_string(::getpid()) + ".err");
  // The shell sees `args` unquoted, so callers quote their paths and may add a redirection: "-v <
  // log" feeds the log to the tool. With `input` set, the line has the form: input | "tool" args
  // 2>"file", where the redirection of standard error applies to the tool alone.
  const std::string command = (input.empty() ? "" : input + " | ") + "\"" + NMEA_DECODE + "\" " + args + " 2>\"" +
                              err_path.string() + "\"";
  Outcome out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::string text;
  char buf[4096];
  // Reads to the end before pclose, which closes the pipe and would cut off a tool that is still
  // writing.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) text.append(buf, n);
  const int status = ::pclose(pipe);
  // pclose gives a wait status, not an exit code. For a pipeline the shell reports its last
  // command, which is the tool.
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) out.lines.push_back(line);
  // Read only after pclose has waited for the command, when the log is complete.
  std::ifstream err(err_path);
  out.log.assign(std::istreambuf_iterator<char>(err), {});
  std::filesystem::remove(err_path);
  return out;
}

const std::string kSample = std::string(NMEA_DECODE_TESTDATA) + "/sample.nmea";

// Covers the ordinary run: a file argument, the default antenna and no -v, so standard error holds
// nothing but the summary.
TEST(NmeaDecodeTest, SampleLog) {
  Outcome out = RunTool("\"" + kSample + "\"");
  ASSERT_EQ(out.status, 0) << out.log;
  // Stops the test here on a wrong count, as lines[0] below needs at least one line.
  ASSERT_EQ(out.lines.size(), 4u) << out.log;
  // Compares parsed documents, so neither key order nor spacing matters here.
  EXPECT_EQ(nlohmann::json::parse(out.lines[0]), nlohmann::json::parse(R"({
    "TimeOfMeasurement": "2024-11-12T09:05:03.000Z",
    "Antenna": "GNSS1",
    "Position": {"Latitude": 52.0907, "Longitude": 5.1213999999999995, "Elevation": 12.5},
    "HeadingSpeed": {"Heading": 84.4, "Speed": 18.52},
    "Quality": {"PDOP": 2.5, "HDOP": 1.3, "VDOP": 2.1, "NumSatellites": 9, "FixType": 3, "FixQuality": 1}
  })"));
  // The times tell which measurements came through: nothing for 09:05:05 and 09:05:06, and a last
  // one exactly at the turn of the year.
  std::vector<std::string> times;
  for (const auto& line : out.lines) times.push_back(nlohmann::json::parse(line).at("TimeOfMeasurement"));
  EXPECT_EQ(times, (std::vector<std::string>{"2024-11-12T09:05:03.000Z", "2024-11-12T09:05:04.000Z",
                                             "2024-11-12T09:05:07.000Z", "2025-01-01T00:00:00.000Z"}));
  // The whole text is compared. Kinds appear in the map's byte order, which puts the capital R of
  // "RMC" before the lower-case names, and their four counts of 1 add up to the 4 bundling errors.
  EXPECT_EQ(out.log,
            "sentences: 17\n"
            "measurements: 4\n"
            "bundling errors: 4\n"
            "  RMC not valid: 1\n"
            "  checksum mismatch: 1\n"
            "  incomplete bundle: 1\n"
            "  unsupported sentence: 1\n"
            "stream errors: 0\n");
}

TEST(NmeaDecodeTest, StandardInputOtherAntennaAndVerbose) {
  // Without a FILE argument the tool falls back to standard input, which the shell redirects from
  // the sample.
  Outcome out = RunTool("--antenna GNSS2 -v < \"" + kSample + "\"");
  ASSERT_EQ(out.status, 0) << out.log;
  ASSERT_EQ(out.lines.size(), 4u);
  for (const auto& line : out.lines) EXPECT_EQ(nlohmann::json::parse(line).at("Antenna"), "GNSS2");
  // Searches instead of comparing the whole log, which also holds the other failures and the
  // summary.
  EXPECT_NE(out.log.find("bundling NMEA sentence failed (RMC not valid): could not parse RMC no valid RMC record\n"),
            std::string::npos)
      << out.log;
}

TEST(NmeaDecodeTest, StreamStartingMidSentenceIsTakenUpAtTheNextSentence) {
  // An input that ends at once is no error: status 0 and no lines.
  Outcome out = RunTool("- < /dev/null");
  EXPECT_EQ(out.status, 0);
  EXPECT_TRUE(out.lines.empty());
  // tail -c +10 starts at the tenth byte, which cuts the "$" off the first sentence. That costs
  // one stream error and one sentence, 16 instead of 17, but none of the 4 measurements.
  out = RunTool("--antenna=gnss1", "tail -c +10 \"" + kSample + "\"");
  ASSERT_EQ(out.status, 0) << out.log;
  EXPECT_EQ(out.lines.size(), 4u);
  EXPECT_NE(out.log.find("stream error: sentence does not start with $; skipping to the next sentence\n"),
            std::string::npos)
      << out.log;
  EXPECT_NE(out.log.find("sentences: 16\n"), std::string::npos) << out.log;
  EXPECT_NE(out.log.find("stream errors: 1\n"), std::string::npos) << out.log;
}

// Command-line mistakes end with status 2, a file that cannot be opened with 1. In the case "a b"
// the second name is refused before any file is opened.
TEST(NmeaDecodeTest, BadArguments) {
  struct Case {
    std::string args;
    int status;
    std::string message;
  } cases[] = {
      {"--antenna GNSS3", 2, "nmea-decode: unknown antenna \"GNSS3\", expected GNSS1 or GNSS2"},
      {"--antenna", 2, "nmea-decode: --antenna needs a value"},
      {"--frobnicate", 2, "nmea-decode: unknown option --frobnicate"},
      {"a b", 2, "nmea-decode: only one input file may be given"},
      {"/nonexistent/log.nmea", 1, "nmea-decode: cannot open /nonexistent/log.nmea: No such file or directory"},
  };
  for (const auto& c : cases) {
    Outcome out = RunTool(c.args);
    EXPECT_EQ(out.status, c.status) << c.args;
    EXPECT_TRUE(out.lines.empty()) << c.args;
    // Only the start is compared, because the usage text follows the message when the command line
    // is wrong.
    EXPECT_EQ(out.log.substr(0, c.message.size()), c.message) << c.args;
  }
}

}  // namespace
