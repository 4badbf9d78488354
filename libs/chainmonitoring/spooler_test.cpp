#include "libs/chainmonitoring/spooler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "libs/chainmonitoring/spool_file.h"
#include "libs/log/testing/captured_log.h"

namespace chainmonitoring {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

class TempDir {
 public:
  explicit TempDir(const fs::path& parent = fs::temp_directory_path()) {
    std::string pattern = (parent / "cm-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path path_;
};

std::string Read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct SpoolerFixture {
  explicit SpoolerFixture(SpoolerOptions options = {}) : spooler(store, WithDirs(std::move(options))) {
    store.SetLogger(log.Entry());
  }
  SpoolerOptions WithDirs(SpoolerOptions options) {
    if (options.temp_directory.empty()) options.temp_directory = temp.path();
    if (options.default_spool_directory == kDefaultSpoolDirectory) options.default_spool_directory = fallback.path();
    return options;
  }
  // Waits for a running flush to end: it holds the spooler lock, which GetService takes too.
  void AwaitFlushEnd() { spooler.GetService(); }
  Config ConfigFor(const fs::path& directory) {
    Config config;
    config.Service = "navigation";
    config.SpoolDirectory = directory.string();
    return config;
  }
  TempDir temp;
  TempDir spool;
  TempDir fallback;
  structlog::testing::CapturedLog log;
  core::FakeClock clock;
  Store store{clock};
  Spooler spooler;
};

TEST(SpoolerTest, ConfigureValidates) {
  struct Case {
    const char* name;
    Config config;
    std::string error;
  } cases[] = {
      {"empty service", Config{}, "empty or invalid service name"},
      {"blank in service", Config{"navi gation", "", "", {}, {}, false}, "empty or invalid service name"},
      {"negative flush interval", Config{"navigation", "", "", seconds(-1), {}, false}, "negative flush interval -1s"},
      {"negative aggregation interval", Config{"navigation", "", "", {}, seconds(-2), false},
       "negative aggregation interval -2s"},
      {"valid", Config{"navigation", "", "", {}, {}, false}, ""},
  };
  for (const auto& c : cases) {
    SpoolerFixture f;
    core::Error err = f.spooler.Configure(c.config);
    EXPECT_EQ(err ? err.Text() : "", c.error) << c.name;
    EXPECT_EQ(f.spooler.GetService(), c.error.empty() ? "navigation" : "{{.Service}}") << c.name;
  }
}

TEST(SpoolerTest, AggregationIntervalDefaultsToOneMinute) {
  SpoolerFixture f;
  EXPECT_EQ(f.spooler.GetAggregationInterval(), seconds(60));
  Config config = f.ConfigFor(f.spool.path());
  ASSERT_FALSE(f.spooler.Configure(config));
  EXPECT_EQ(f.spooler.GetAggregationInterval(), seconds(60));
  config.AggregationInterval = seconds(10);
  ASSERT_FALSE(f.spooler.Configure(config));
  EXPECT_EQ(f.spooler.GetAggregationInterval(), seconds(10));
}

TEST(SpoolerTest, FlushWritesBothFiles) {
  SpoolerFixture f;
  f.store.Rate("{{.Service}}", "Early", "total")->Increment();
  ASSERT_FALSE(f.spooler.Configure(f.ConfigFor(f.spool.path())));
  auto rate = f.store.Rate("navigation", "AMQPGNSS_Sender", "send_ok");
  for (int i = 0; i < 3; ++i) rate->Increment();
  f.store.Gauge("navigation", "Never", "set");
  f.store.Gauge("other", "Speed", "Total")->SetValue(42.25);
  auto histogram = f.store.Histogram("navigation", "FromRS_DIO2_v1_statedetermination_PUT_2xx", seconds(60));
  histogram->WithUnit(Unit::kMillisecond).Append(3);
  auto stat = std::make_shared<GaugeMetric>("Load", "");
  stat->SetValue(1.5);
  f.store.AddStat("navigation", stat);

  ASSERT_FALSE(f.spooler.Flush());

  EXPECT_EQ(Read(f.spool.path() / "navigation.txt"),
            "<<<qv_generic_metrics>>>\n"
            "navigation multi,rate AMQPGNSS_Sender,send_ok 3\n"
            "navigation multi,rate Early,total 1\n"
            "navigation multi,gauge:ms FromRS_DIO2_v1_statedetermination_PUT_2xx,Avg 3.0\n"
            "navigation multi,gauge:ms FromRS_DIO2_v1_statedetermination_PUT_2xx,Median 3.0\n"
            "navigation multi,gauge:ms FromRS_DIO2_v1_statedetermination_PUT_2xx,P95 3.0\n"
            "navigation multi,gauge:ms FromRS_DIO2_v1_statedetermination_PUT_2xx,Max 3.0\n"
            "navigation multi,rate:/m FromRS_DIO2_v1_statedetermination_PUT_2xx,Count 1\n"
            "other multi,gauge Speed,Total 42.2\n");
  EXPECT_EQ(Read(f.spool.path() / "navigation_stats.txt"),
            "<<<stats>>>\nFORMAT=MLF1\n2023-11-14 22:13:20 navigation gauge Load 1.5\n");
  EXPECT_EQ(f.spool.Entries(), (std::vector<std::string>{"navigation.txt", "navigation_stats.txt"}));
  EXPECT_TRUE(f.temp.Entries().empty()) << "temporary files are removed";
  EXPECT_EQ(f.log.Find("Moving temporary generic metrics spool file from " + (f.temp.path() / "navigation.txt").string(),
                       "trace")
                .size(),
            0u)
      << "the temporary name carries a random suffix";
}

TEST(SpoolerTest, SpoolFileNameAndDirectory) {
  struct Case {
    const char* name;
    std::string service;
    std::string file_name;
    bool configured_dir_exists;
    std::string want_file;
    bool want_in_fallback;
  } cases[] = {
      {"service name in lower case", "Navigation", "", true, "navigation.txt", false},
      {"configured file name", "navigation", "custom", true, "custom.txt", false},
      {"invalid file name falls back to the service", "navigation", "bad name", true, "navigation.txt", false},
      {"missing spool directory falls back to the default", "navigation", "", false, "navigation.txt", true},
  };
  for (const auto& c : cases) {
    SpoolerFixture f;
    Config config = f.ConfigFor(c.configured_dir_exists ? f.spool.path() : f.spool.path() / "missing");
    config.Service = c.service;
    config.SpoolFileName = c.file_name;
    ASSERT_FALSE(f.spooler.Configure(config)) << c.name;
    ASSERT_FALSE(f.spooler.Flush()) << c.name;
    const TempDir& target = c.want_in_fallback ? f.fallback : f.spool;
    EXPECT_TRUE(fs::exists(target.path() / c.want_file)) << c.name;
  }
}

TEST(SpoolerTest, FlushReplacesTheFileWhole) {
  SpoolerFixture f;
  ASSERT_FALSE(f.spooler.Configure(f.ConfigFor(f.spool.path())));
  auto gauge = f.store.Gauge("navigation", "G", "");
  gauge->SetValue(1);
  ASSERT_FALSE(f.spooler.Flush());
  struct stat before {};
  ASSERT_EQ(::stat((f.spool.path() / "navigation.txt").c_str(), &before), 0);
  gauge->SetValue(2);
  ASSERT_FALSE(f.spooler.Flush());
  struct stat after {};
  ASSERT_EQ(::stat((f.spool.path() / "navigation.txt").c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino) << "a new file is renamed into place, not the old one rewritten";
  EXPECT_EQ(Read(f.spool.path() / "navigation.txt"), "<<<qv_generic_metrics>>>\nnavigation gauge G 2.0\n");
}

TEST(SpoolerTest, CopiesAcrossFileSystemsWithoutLeftovers) {
  struct stat shm {}, spool {};
  TempDir probe;
  if (::stat("/dev/shm", &shm) != 0 || ::stat(probe.path().c_str(), &spool) != 0 || shm.st_dev == spool.st_dev) {
    GTEST_SKIP() << "needs /dev/shm on a file system of its own";
  }
  TempDir temp_on_shm("/dev/shm");
  SpoolerOptions options;
  options.temp_directory = temp_on_shm.path();
  SpoolerFixture f(options);
  ASSERT_FALSE(f.spooler.Configure(f.ConfigFor(f.spool.path())));
  f.store.Gauge("navigation", "G", "")->SetValue(1);
  ASSERT_FALSE(f.spooler.Flush());
  EXPECT_EQ(Read(f.spool.path() / "navigation.txt"), "<<<qv_generic_metrics>>>\nnavigation gauge G 1.0\n");
  EXPECT_EQ(f.spool.Entries(), (std::vector<std::string>{"navigation.txt", "navigation_stats.txt"}));
  EXPECT_TRUE(temp_on_shm.Entries().empty());
}

TEST(SpoolerTest, FlushFailures) {
  struct Case {
    const char* name;
    bool temp_missing;
    bool spool_missing;
    const core::Error* want;
  } cases[] = {
      {"no temporary directory", true, false, &ErrCreateMetricsFile},
      {"no spool directory at all", false, true, &ErrMoveMetricsFile},
  };
  for (const auto& c : cases) {
    TempDir base;
    SpoolerOptions options;
    options.temp_directory = c.temp_missing ? base.path() / "none" : base.path();
    options.default_spool_directory = base.path() / "no-default";
    SpoolerFixture f(options);
    ASSERT_FALSE(f.spooler.Configure(f.ConfigFor(c.spool_missing ? base.path() / "none" : f.spool.path())));
    core::Error err = f.spooler.Flush();
    EXPECT_TRUE(err.Is(*c.want)) << c.name << ": " << err.Text();
    EXPECT_EQ(err.Text(), c.want->Text()) << c.name;
    EXPECT_TRUE(base.Entries().empty()) << c.name << ": no temporary file left behind";
  }
  SpoolerFixture unconfigured;
  EXPECT_TRUE(unconfigured.spooler.Flush().Is(ErrConfigNotSet));
}

TEST(SpoolerTest, FlushFailureNamesThePathAndTheSystemError) {
  TempDir base;
  const fs::path file = base.path() / "a-file";
  std::ofstream(file) << "not a directory";
  struct Case {
    const char* name;
    fs::path spool;  // also the fallback, so that it is where the flush goes
    fs::path want_path;
    const char* want_system_error;
  } cases[] = {
      {"missing spool directory", base.path() / "none", base.path() / "none" / "navigation.txt",
       "No such file or directory"},
      {"spool path is a file", file, file / "navigation.txt", "Not a directory"},
  };
  for (const auto& c : cases) {
    SpoolerOptions options;
    options.default_spool_directory = c.spool;
    SpoolerFixture f(options);
    ASSERT_FALSE(f.spooler.Configure(f.ConfigFor(c.spool)));
    core::Error err = f.spooler.Flush();
    EXPECT_EQ(err.Text(), ErrMoveMetricsFile.Text()) << c.name << ": the text stays";
    std::optional<FileFailure> failure = FileFailureOf(err);
    ASSERT_TRUE(failure) << c.name;
    // The copy that follows a failed rename stages beside the destination, so the path names that folder.
    EXPECT_EQ(fs::path(failure->path).parent_path(), c.want_path.parent_path()) << c.name << ": " << failure->path;
    EXPECT_EQ(failure->system_error, c.want_system_error) << c.name;
  }
  EXPECT_FALSE(FileFailureOf(ErrMoveMetricsFile));
  EXPECT_FALSE(FileFailureOf(core::Error()));
}

TEST(SpoolerTest, StartPreconditions) {
  core::TaskGroup group;
  SpoolerFixture f;
  EXPECT_TRUE(f.spooler.Start(core::Context::Background(), &group).Is(ErrConfigNotSet));
  ASSERT_FALSE(f.spooler.Configure(f.ConfigFor(f.spool.path())));
  EXPECT_TRUE(f.spooler.Start(core::Context::Background(), nullptr).Is(ErrNoTaskGroup));

  SpoolerFixture disabled;
  Config config = disabled.ConfigFor(disabled.spool.path());
  config.IsDisabled = true;
  ASSERT_FALSE(disabled.spooler.Configure(config));
  EXPECT_FALSE(disabled.spooler.Start(core::Context::Background(), &group));
  EXPECT_EQ(group.Count(), 0) << "a disabled spooler starts nothing";
}

TEST(SpoolerTest, TaskFlushesAtEveryTickAndStopsWithTheContext) {
  core::TaskGroup group;  // before the spooler: its task's last act is leaving the group
  SpoolerFixture f;
  ASSERT_FALSE(f.spooler.Configure(f.ConfigFor(f.spool.path() / "missing")));
  auto [ctx, cancel] = core::WithCancel(core::Context::Background());
  ASSERT_FALSE(f.spooler.Start(ctx, &group));
  EXPECT_TRUE(f.spooler.Start(ctx, &group).Is(ErrAlreadyStarted));
  EXPECT_EQ(group.Count(), 1);
  for (const std::string& line :
       {std::string("Starting Chain Monitoring spooler"), std::string("Using service name navigation as spool file name"),
        std::string("Using default value 5s as flush interval"),
        std::string("Using default value 1m0s as aggregation interval"),
        "Using default spool directory " + f.fallback.path().string()}) {
    EXPECT_EQ(f.log.Find(line, "debug").size(), 1u) << line;
  }

  auto gauge = f.store.Gauge("navigation", "G", "");
  for (int tick = 1; tick <= 2; ++tick) {
    gauge->SetValue(tick);
    f.clock.Advance(seconds(5));
    ASSERT_TRUE(f.log.WaitForPrefix("Moving temporary stats spool file from", tick));
    f.AwaitFlushEnd();
    EXPECT_EQ(Read(f.fallback.path() / "navigation.txt"),
              fmt::format("<<<qv_generic_metrics>>>\nnavigation gauge G {}.0\n", tick));
  }
  EXPECT_EQ(f.log.Find("Flushed 1 Chain Monitoring generic metrics to", "trace").size(), 0u)
      << "the message names the temporary file";
  EXPECT_TRUE(f.log.WaitForPrefix("Flushed 1 Chain Monitoring generic metrics to ", 2));
  EXPECT_TRUE(f.log.WaitForPrefix("Flushed 0 Chain Monitoring stats to ", 2));

  SpoolerStatus status = f.spooler.Status();
  EXPECT_TRUE(status.running);
  EXPECT_EQ(status.directory, f.fallback.path().string());
  EXPECT_EQ(status.file_name, "navigation.txt");
  EXPECT_EQ(status.last_flush, f.clock.Now());
  EXPECT_EQ(status.last_error, "");

  cancel();
  ASSERT_TRUE(group.WaitFor(seconds(10)));
  EXPECT_EQ(f.log.Find("Stopping Chain Monitoring spooler", "debug").size(), 1u);
  EXPECT_FALSE(f.spooler.Status().running);
}

TEST(SpoolerTest, FailedFlushIsLoggedOncePerDistinctError) {
  TempDir base;
  const fs::path temp = base.path() / "tmp";
  SpoolerOptions options;
  options.temp_directory = temp;
  options.default_spool_directory = base.path() / "no-default";
  core::TaskGroup group;  // before the spooler: its task's last act is leaving the group
  SpoolerFixture f(options);
  const fs::path spool = f.spool.path() / "sub";
  ASSERT_FALSE(f.spooler.Configure(f.ConfigFor(spool)));
  auto [ctx, cancel] = core::WithCancel(core::Context::Background());
  ASSERT_FALSE(f.spooler.Start(ctx, &group));

  struct Step {
    const char* name;
    std::function<void()> change;
    const char* want_level;  // of the failure line; null for a successful flush
    const core::Error* want_error;
    fs::path want_path_in;  // the directory of the path field
  } steps[] = {
      {"no temporary directory", [] {}, "error", &ErrCreateMetricsFile, temp},
      {"the same again", [] {}, "debug", &ErrCreateMetricsFile, temp},
      {"another error", [&] { fs::create_directory(temp); }, "error", &ErrMoveMetricsFile, options.default_spool_directory},
      {"that one again", [] {}, "debug", &ErrMoveMetricsFile, options.default_spool_directory},
      {"success forgets the error", [&] { fs::create_directory(spool); }, nullptr, nullptr, {}},
      {"the first error is new again", [&] { fs::remove(temp); }, "error", &ErrCreateMetricsFile, temp},
  };
  size_t failures = 0;
  size_t successes = 0;
  for (const auto& step : steps) {
    step.change();
    f.clock.Advance(seconds(5));
    if (!step.want_level) {
      ASSERT_TRUE(f.log.WaitForPrefix("Moving temporary stats spool file from", ++successes)) << step.name;
      f.AwaitFlushEnd();
      continue;
    }
    ASSERT_TRUE(f.log.WaitForPrefix("Failed to flush Chain Monitoring data", ++failures)) << step.name;
    f.AwaitFlushEnd();
    std::vector<nlohmann::json> lines;
    for (const auto& line : f.log.Lines()) {
      if (line["message"] == "Failed to flush Chain Monitoring data") lines.push_back(line);
    }
    EXPECT_EQ(lines.back()["level"], step.want_level) << step.name;
    EXPECT_EQ(lines.back()["error"], step.want_error->Text()) << step.name;
    EXPECT_EQ(f.spooler.Status().last_error, step.want_error->Text()) << step.name;
    EXPECT_EQ(lines.back()["system_error"], "No such file or directory") << step.name;
    EXPECT_EQ(fs::path(lines.back()["path"].get<std::string>()).parent_path(), step.want_path_in) << step.name;
  }
  cancel();
  ASSERT_TRUE(group.WaitFor(seconds(10)));
}

}  // namespace
}  // namespace chainmonitoring
