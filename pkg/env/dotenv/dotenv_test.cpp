#include "pkg/env/dotenv/dotenv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace nav::env::dotenv {
namespace {

using Values = std::map<std::string, std::string>;

TEST(DotenvTest, ReadsTheUsualForms) {
  struct Case {
    const char* name;
    const char* text;
    Values values;
  };
  const std::vector<Case> cases = {
      {"plain", "A=1\nB=two words\n", {{"A", "1"}, {"B", "two words"}}},
      {"blanks around name, equals and value", "  A =  x  \n", {{"A", "x"}}},
      {"empty value", "A=\nB=''\nC=\"\"", {{"A", ""}, {"B", ""}, {"C", ""}}},
      {"comments and blank lines", "# head\n\n   # indented\nA=1 # trailing\nB=a#b\n", {{"A", "1"}, {"B", "a#b"}}},
      {"export prefix", "export A=1\nexport\tB=2\nexported=3\n", {{"A", "1"}, {"B", "2"}, {"exported", "3"}}},
      {"single quotes are literal", R"(A='x \n # y "z"' # c)", {{"A", R"(x \n # y "z")"}}},
      {"double quotes with escapes", R"(A="l1\nl2\t\"q\" \\ \$HOME it\'s" # c)", {{"A", "l1\nl2\t\"q\" \\ $HOME it's"}}},
      {"no expansion", "A=$HOME\nB=${HOME}\n", {{"A", "$HOME"}, {"B", "${HOME}"}}},
      {"equals inside the value", "A=b=c\n", {{"A", "b=c"}}},
      {"windows line ends", "A=1\r\nB=\"2\"\r\n", {{"A", "1"}, {"B", "2"}}},
      {"byte-order mark", "\xEF\xBB\xBF" "A=1\n", {{"A", "1"}}},
      {"later line wins", "A=1\nA=2\n", {{"A", "2"}}},
      {"names with dots and dashes", "a.b-c_D=1\n", {{"a.b-c_D", "1"}}},
  };
  for (const Case& c : cases) {
    Document document = Parse(c.text);
    EXPECT_EQ(document.values, c.values) << c.name;
    EXPECT_TRUE(document.errors.empty()) << c.name << ": " << document.errors.front().reason;
  }
}

TEST(DotenvTest, ABadLineIsReportedAndSkippedAlone) {
  const std::string text =
      "A=1\n"
      "no equals sign\n"
      "B=\"unterminated\n"
      "C='also unterminated\n"
      "1D=digit first\n"
      "E F=blank in name\n"
      "=no name\n"
      "G=\"bad escape \\q\"\n"
      "H=\"x\" trailing\n"
      "I=2\n";
  Document document = Parse(text);
  EXPECT_EQ(document.values, (Values{{"A", "1"}, {"I", "2"}}));
  std::vector<int> lines;
  for (const LineError& error : document.errors) {
    lines.push_back(error.line);
    EXPECT_FALSE(error.reason.empty());
  }
  EXPECT_EQ(lines, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(DotenvTest, ReadFileNamesTheFileOnFailure) {
  auto dir = std::filesystem::temp_directory_path() / ("dotenv-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "overrides.env") << "NAVIGATION__LOGGING__LEVEL=debug\n";

  auto read = ReadFile((dir / "overrides.env").string());
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->values.at("NAVIGATION__LOGGING__LEVEL"), "debug");

  for (const std::string& path : {(dir / "missing.env").string(), dir.string()}) {
    auto failed = ReadFile(path);
    ASSERT_FALSE(failed.ok()) << path;
    EXPECT_NE(failed.error().Text().find(path), std::string::npos) << failed.error().Text();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace nav::env::dotenv
