/*
 * Tests the splitting step by itself and then the scanner around it. Source plays the connection,
 * delivering a text in chunks of a chosen size and then an end or an error, and ScanAll collects
 * what the scanner makes of it. Running the same stream with several chunk sizes shows that tokens
 * depend on the bytes and not on how reads divide them.
 */
#include "internal/hal/ccu/sentence_splitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace nav::hal::ccu {
namespace {

TEST(SplitSentencesTest, Steps) {
  // `advance` counts skipped white space as well as the token: "\r\n$A\r\n" after a line end
  // consumes 6 bytes for a token of 4. The same "!AIVDM" text is an error at the start of a stream
  // and a token after a line end. A lone "\r" does not finish a sentence unless the stream has
  // ended.
  struct Case {
    std::string data;
    bool at_eof;
    bool after_line_end;
    size_t advance;
    std::optional<std::string> token;
    bool start_error;
  } cases[] = {
      {"", false, false, 0, std::nullopt, false},
      {"", true, false, 0, std::nullopt, false},
      // A sentence goes as soon as its line end is there.
      {"$GPGGA,1*00\r\n", false, false, 13, "$GPGGA,1*00\r\n", false},
      {"$GPGGA,1*00\r\n", true, false, 13, "$GPGGA,1*00\r\n", false},
      {"$GPGGA,1*00\r", false, false, 0, std::nullopt, false},
      {"$GPGGA,1*00\r", true, false, 12, "$GPGGA,1*00\r", false},
      {"$A\r\n$B", false, false, 4, "$A\r\n", false},
      {"$A\r$B", false, false, 3, "$A\r", false},
      {"$$B", false, false, 1, "$", false},
      {"$A\r\nxy$B", false, false, 4, "$A\r\n", false},
      {"\r\n$A", false, false, 0, std::nullopt, true},
      {"!AIVDM,1*00\r\n", true, false, 0, std::nullopt, true},
      // After a line end: white space is dropped, other bytes up to the next "$" or line feed
      // are a token of their own.
      {"\r\n$A\r\n", false, true, 6, "$A\r\n", false},
      {" \r\n", false, true, 3, std::nullopt, false},
      {"xy$B", false, true, 2, "xy", false},
      {"\nxy\r\n$B", false, true, 5, "xy\r\n", false},
      {"xy", false, true, 0, std::nullopt, false},
      {"xy", true, true, 2, "xy", false},
      {"!AIVDM,1*00\r\n", false, true, 13, "!AIVDM,1*00\r\n", false},
  };
  for (const auto& c : cases) {
    Split s = splitSentences(c.data, c.at_eof, c.after_line_end);
    EXPECT_EQ(s.advance, c.advance) << c.data;
    // Copying into an optional string keeps "no token" distinct from an empty one. The view is
    // still valid, as c.data outlives it.
    EXPECT_EQ(s.token ? std::optional<std::string>(*s.token) : std::nullopt, c.token) << c.data;
    EXPECT_EQ(s.err.Is(ErrSentenceStart), c.start_error) << c.data;
  }
  EXPECT_EQ(ErrSentenceStart.Text(), "sentence does not start with $");
}

// A byte source handing out `data` in chunks of at most `chunk` bytes, then `end` (none: end of stream).
SentenceScanner::ReadFunc Source(std::string data, size_t chunk, core::Error end = {}) {
  // The lambda is mutable because it keeps its position between calls; once the data is used up,
  // further calls repeat the end or the error.
  return [data = std::move(data), chunk, end, pos = size_t{0}](std::span<char> buf) mutable -> core::Result<size_t> {
    if (pos == data.size()) {
      if (end) return end;
      return size_t{0};
    }
    // Stays above 0 for a non-empty buffer and chunk, which matters because 0 would tell the
    // scanner that the stream has ended.
    const size_t n = std::min({chunk, buf.size(), data.size() - pos});
    std::memcpy(buf.data(), data.data() + pos, n);
    pos += n;
    return n;
  };
}

struct Outcome {
  std::vector<std::string> tokens;
  core::Error err;
};

// Tokens are copied at once, since the next Scan invalidates the view. The error is read after the
// last Scan, when it is final.
Outcome ScanAll(SentenceScanner& s) {
  Outcome out;
  while (s.Scan()) out.tokens.emplace_back(s.Token());
  out.err = s.Err();
  return out;
}

TEST(SentenceScannerTest, TokensDoNotDependOnHowBytesArrive) {
  struct Case {
    std::string stream;
    std::vector<std::string> want;
  } cases[] = {
      {"$GPRMC,1*00\r\n$GPGSA,2*00\r\n$GPGGA,3*00\r\n", {"$GPRMC,1*00\r\n", "$GPGSA,2*00\r\n", "$GPGGA,3*00\r\n"}},
      // Stray bytes after a line end stand alone and leave the sentence before them whole.
      {"$A\r\nxyz$B\r\n \r\n$C\r\nq\r\nr", {"$A\r\n", "xyz", "$B\r\n", "$C\r\n", "q\r\n", "r"}},
      // Without line feeds a sentence still ends where the next one begins.
      {"$A\r$B\r$C", {"$A\r", "$B\r", "$C"}},
  };
  for (const auto& c : cases) {
    // One byte at a time separates "\r" from "\n"; 13 is the length of a sentence in the first
    // stream, so reads end exactly at line ends; 4096 delivers everything in one read.
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{7}, size_t{13}, size_t{4096}}) {
      SentenceScanner s(Source(c.stream, chunk));
      Outcome out = ScanAll(s);
      EXPECT_EQ(out.tokens, c.want) << chunk;
      EXPECT_FALSE(out.err) << chunk;
      // A finished scanner stays finished.
      EXPECT_FALSE(s.Scan());
    }
  }
  SentenceScanner empty(Source("", 1));
  EXPECT_FALSE(empty.Scan());
  EXPECT_FALSE(empty.Err());
}

TEST(SentenceScannerTest, ASentenceGoesWhenItsLineEndArrives) {
  int reads = 0;
  auto source = Source("$GPGGA,3*00\r\n", 4096);
  // Counts the reads on their way to the source, which is held by reference and so keeps its
  // position.
  SentenceScanner s([&](std::span<char> buffer) {
    ++reads;
    return source(buffer);
  });
  ASSERT_TRUE(s.Scan());
  EXPECT_EQ(s.Token(), "$GPGGA,3*00\r\n");
  EXPECT_EQ(reads, 1) << "no read waits for the next sentence";
}

// The error comes after all eight bytes, so both sentences precede it. Resync refuses, because a
// failure of the source is not a framing error.
TEST(SentenceScannerTest, AFailingSourceStillDeliversWhatCameBefore) {
  const core::Error timeout = core::New("i/o timeout");
  SentenceScanner s(Source("$A\r\n$B\r\n", 3, timeout));
  Outcome out = ScanAll(s);
  EXPECT_EQ(out.tokens, (std::vector<std::string>{"$A\r\n", "$B\r\n"}));
  EXPECT_EQ(out.err, timeout);
  EXPECT_FALSE(s.Resync());
}

TEST(SentenceScannerTest, StreamStartingMidSentence) {
  SentenceScanner s(Source("PGGA,1*00\r\n$A\r\n$B", 5));
  Outcome out = ScanAll(s);
  EXPECT_TRUE(out.tokens.empty());
  EXPECT_TRUE(out.err.Is(ErrSentenceStart));
  // Drops "PGGA,1*00\r\n" up to the first "$". The last token, "$B", has no line end and is
  // completed by the end of the stream.
  ASSERT_TRUE(s.Resync());
  out = ScanAll(s);
  EXPECT_EQ(out.tokens, (std::vector<std::string>{"$A\r\n", "$B"}));
  EXPECT_FALSE(out.err);
}

TEST(SentenceScannerTest, OverlongSentence) {
  const std::string longer(40, 'x');
  for (size_t chunk : {size_t{1}, size_t{64}}) {
    // The limit of 16 bytes is far below the 41 of the long sentence, so the buffer fills up
    // before its end is seen. After Resync the remaining "x" bytes are dropped, over several reads
    // if need be, until "$B".
    SentenceScanner s(Source("$A\r\n$" + longer + "$B\r\n$C", chunk), 16);
    Outcome out = ScanAll(s);
    EXPECT_EQ(out.tokens, (std::vector<std::string>{"$A\r\n"}));
    EXPECT_TRUE(out.err.Is(ErrSentenceTooLong));
    ASSERT_TRUE(s.Resync());
    out = ScanAll(s);
    EXPECT_EQ(out.tokens, (std::vector<std::string>{"$B\r\n", "$C"}));
    EXPECT_FALSE(out.err);
  }
  // No further "$" follows here: Resync succeeds, but the skipping runs into the end of the
  // stream, which gives neither a token nor an error.
  SentenceScanner s(Source("$" + longer, 64), 16);
  EXPECT_FALSE(s.Scan());
  ASSERT_TRUE(s.Resync());
  EXPECT_FALSE(s.Scan());
  EXPECT_FALSE(s.Err());
}

}  // namespace
}  // namespace nav::hal::ccu
