/*
 * Parses JSON by recursive descent into a tree of views over the input, so a value's source text
 * survives untouched. A single cursor, pos_, moves through the text: Value looks at the first
 * character and hands over to Object, Array, String or Literal, and the two containers call Value
 * again for their children. A sub-parser that succeeds leaves the cursor just past what it read,
 * which is how the exact extent of a value or key is cut out. The first error ends the parse and
 * is passed up through the callers unchanged.
 */
#include "pkg/proto_helper/raw_json.h"

#include <fmt/format.h>

#include <cstdint>

namespace nav::proto_helper {
namespace {

// Bounds the recursion, and with it the stack used by hostile or broken input. The root has depth
// 0 and depth 512 is still accepted, so 513 nested arrays parse and the 514th is refused.
constexpr int kMaxDepth = 512;

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  core::Result<RawJSON> Document() {
    RawJSON root;
    if (auto err = Value(root, 0)) return err;
    // Trailing whitespace has to go first, or "[1] " would be refused. For "[1] 2" the cursor then
    // stands at offset 4 of 5, which is an error.
    SkipSpace();
    if (pos_ != text_.size()) return Fail("unexpected text after the value");
    return root;
  }

 private:
  // The offset is where the cursor stands at the time of the call, which can be past the offending
  // character: a string starting with "\x" is reported at offset 3, after the x.
  core::Error Fail(std::string_view what) const {
    return core::Error::New(fmt::format("invalid JSON at offset {}: {}", pos_, what));
  }

  void SkipSpace() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  // Whitespace is skipped even when the answer is false, so a failed try may still move the
  // cursor, though never past a token.
  bool Consume(char c) {
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // Expects a fresh `out`: the kind is set only for objects and arrays, while strings and literals
  // rely on the kScalar default. On an error `out` may be partly filled and its text is not set.
  core::Error Value(RawJSON& out, int depth) {
    if (depth > kMaxDepth) return Fail("nesting too deep");
    SkipSpace();
    if (pos_ >= text_.size()) return Fail("value expected");
    // Taken after the whitespace is skipped, so the stored text starts at the value itself.
    const size_t begin = pos_;
    core::Error err;
    switch (text_[pos_]) {
      case '{':
        out.kind = RawJSON::Kind::kObject;
        err = Object(out, depth);
        break;
      case '[':
        out.kind = RawJSON::Kind::kArray;
        err = Array(out, depth);
        break;
      case '"':
        // A string value keeps only its source text, but its escapes are still checked on the way.
        err = String(nullptr);
        break;
      default:
        err = Literal();
    }
    if (err) return err;
    out.text = text_.substr(begin, pos_ - begin);
    return {};
  }

  // The cursor must be on the opening brace. Members are appended in source order, and a repeated
  // key gives a second member instead of replacing the first.
  core::Error Object(RawJSON& out, int depth) {
    ++pos_;
    // The empty object is settled here because the loop demands a member on each pass; that is
    // also why `{"a":1,}` fails after its comma.
    if (Consume('}')) return {};
    do {
      // Without this, key_text would begin with the whitespace before the key, since key_begin is
      // read directly from the cursor.
      SkipSpace();
      RawJSON::Member member;
      const size_t key_begin = pos_;
      if (pos_ >= text_.size() || text_[pos_] != '"') return Fail("member name expected");
      if (auto err = String(&member.key)) return err;
      member.key_text = text_.substr(key_begin, pos_ - key_begin);
      if (!Consume(':')) return Fail("':' expected");
      if (auto err = Value(member.value, depth + 1)) return err;
      out.members.push_back(std::move(member));
    } while (Consume(','));
    if (!Consume('}')) return Fail("',' or '}' expected");
    return {};
  }

  core::Error Array(RawJSON& out, int depth) {
    ++pos_;
    if (Consume(']')) return {};
    do {
      RawJSON item;
      if (auto err = Value(item, depth + 1)) return err;
      out.items.push_back(std::move(item));
    } while (Consume(','));
    if (!Consume(']')) return Fail("',' or ']' expected");
    return {};
  }

  // Numbers, true, false and null: their text is kept, so only their extent matters here.
  core::Error Literal() {
    const size_t begin = pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == ',' || c == '}' || c == ']' || c == ':' || c == ' ' || c == '\t' || c == '\n' || c == '\r' ||
          c == '"' || c == '{' || c == '[') {
        break;
      }
      ++pos_;
    }
    // An empty run means a delimiter stands where a value should be, as at the closing bracket of
    // "[1,]".
    if (pos_ == begin) return Fail("value expected");
    return {};
  }

  // Writes one to four bytes depending on the size of `cp`. For 0xE9 the two-byte form applies:
  // 0xC0 | 3 gives C3, and 0x80 | 0x29 gives A9.
  static void AppendUTF8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  core::Error Hex4(uint32_t& cp) {
    // The subtraction cannot wrap, because pos_ never exceeds the size of the text.
    if (text_.size() - pos_ < 4) return Fail("short \\u escape");
    cp = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      cp <<= 4;
      if (c >= '0' && c <= '9') {
        cp |= static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        cp |= static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        cp |= static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return Fail("bad \\u escape");
      }
    }
    return {};
  }

  // Reads a quoted string starting at the opening quote; resolves its escapes into `out` if given.
  core::Error String(std::string* out) {
    ++pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return {};
      if (c != '\\') {
        if (out) *out += c;
        continue;
      }
      // A backslash as the very last character falls out of the loop and is reported as an
      // unterminated string.
      if (pos_ >= text_.size()) break;
      const char e = text_[pos_++];
      std::string ignored;
      std::string& dest = out ? *out : ignored;
      switch (e) {
        case '"': dest += '"'; break;
        case '\\': dest += '\\'; break;
        case '/': dest += '/'; break;
        case 'b': dest += '\b'; break;
        case 'f': dest += '\f'; break;
        case 'n': dest += '\n'; break;
        case 'r': dest += '\r'; break;
        case 't': dest += '\t'; break;
        case 'u': {
          uint32_t cp = 0;
          if (auto err = Hex4(cp)) return err;
          if (cp >= 0xD800 && cp < 0xDC00 && text_.substr(pos_, 2) == "\\u") {
            const size_t rewind = pos_;
            pos_ += 2;
            uint32_t low = 0;
            if (auto err = Hex4(low)) return err;
            if (low >= 0xDC00 && low < 0xE000) {
              // Each half carries ten bits. For D83D DE86 that is 0x10000 + 0xF400 + 0x286 =
              // 0x1F686.
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else {
              // The second escape is no low surrogate, so the cursor goes back and the main loop
              // reads it as a character of its own.
              pos_ = rewind;
            }
          }
          AppendUTF8(dest, cp);
          break;
        }
        default:
          return Fail("bad escape");
      }
    }
    return Fail("unterminated string");
  }

  std::string_view text_;
  // Stays at or below text_.size(); the substr calls and the subtraction in Hex4 depend on it.
  size_t pos_ = 0;
};

}  // namespace

core::Result<RawJSON> ParseRawJSON(std::string_view text) { return Parser(text).Document(); }

}  // namespace nav::proto_helper
