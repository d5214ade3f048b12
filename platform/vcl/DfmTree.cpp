/*
 * Converts the text form of an object tree into objects, properties and values, and back again.
 * Parse() runs a Parser that pulls tokens one by one from a Lexer; each function that reads a
 * construct starts with tok_ on its first token and returns with tok_ on the token after it.
 * Malformed text ends in a ParseError with a position, so no partial tree comes back. Write() runs
 * a Writer that walks the tree depth first, checking names and values just before appending them.
 * Both directions share the character tests, reserved words and depth limit, so a grammar change
 * on one side needs its match on the other.
 */
#include "platform/vcl/DfmTree.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

// Notes on the text format as this file reads and writes it:
//
// * Keywords (object, inherited, inline, end, item) are case-insensitive.
//   `inline` is read like `inherited`; both are written back as `inherited`.
// * Nesting of objects, lists and collections together is limited to
//   kMaxDepth levels, so hostile input cannot exhaust the stack.
// * Columns in error positions count characters, not bytes: UTF-8
//   continuation bytes do not advance the column.
// * Strings are UTF-8. A quoted segment is copied byte for byte; #nnn (or
//   #$hh) is a Unicode code point. The writer keeps printable ASCII in quotes
//   and writes every other well-formed UTF-8 character as #nnn. Bytes that are
//   not well-formed UTF-8 (for instance a file saved in a legacy code page)
//   are written raw inside quotes, which is the only way to read back exactly
//   the same bytes: #nnn would read back as the UTF-8 encoding of code point
//   nnn.
// * Floats are written in the shortest form that reads back to the same
//   double, always with a '.' or an 'E' so they read back as floats. Infinity
//   and NaN have no text form. Numbers whose magnitude a double cannot hold
//   (1E400, 1E-400) are rejected rather than silently turned into infinity or
//   zero.
// * Integers must fit in a signed 64-bit value, hexadecimal ones included
//   ($8000000000000000 is out of range, -$8000000000000000 is not).
// * Sets hold identifiers or unsigned decimal integers ([0, 3] is how a set
//   of a numeric range is stored).
//
// Write() throws std::invalid_argument for a tree that has no text form that
// would read back as the same tree (an empty class name, a name that is not
// an identifier, a non-finite float, nesting deeper than the parser allows).

namespace vcl::dfm {

ParseError::ParseError(Position where, const std::string& message)
    : std::runtime_error("line " + std::to_string(where.line) + ", column " +
                         std::to_string(where.column) + ": " + message),
      where_(where),
      message_(message) {}

namespace {

// Shared by Parser and Writer. The root object is level 1, so 256 open levels pass and the 257th
// throws on either side.
constexpr int kMaxDepth = 256;
// Counts digits, not bytes: 64 digits are 32 bytes, so a 40-byte value takes one line of 32 bytes
// and one of 8. The lexer skips line breaks in binary data, so the width does not affect reading,
// but half of it is used as a divisor and must not be zero.
constexpr std::size_t kBinaryDigitsPerLine = 64;

// ---------------------------------------------------------------- characters

bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsIdentChar(unsigned char c) { return IsLetter(c) || IsDigit(c); }

// The result -1 also ends digit loops at the end of the text, because Peek() yields 0 there and 0
// is not a hexadecimal digit character.
int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Folds only A to Z, so the result does not depend on the locale and bytes outside ASCII must
// match exactly.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = x - 'A' + 'a';
    if (y >= 'A' && y <= 'Z') y = y - 'A' + 'a';
    if (x != y) return false;
  }
  return true;
}

bool IsObjectOpener(std::string_view word) {
  return EqualsIgnoreCase(word, "object") || EqualsIgnoreCase(word, "inherited") ||
         EqualsIgnoreCase(word, "inline");
}

// Words that would be read as structure rather than as an identifier value.
bool IsReservedValueWord(std::string_view word) {
  // `item` is not in this set, so `Kind = item` is a valid value; IsReservedName adds it for
  // names.
  return IsObjectOpener(word) || EqualsIgnoreCase(word, "end");
}

// Words that cannot name a property, an object or a class.
bool IsReservedName(std::string_view word) {
  // Refusing `item` as a name lets ParseProperty stop at once when a collection item lacks its
  // `end` and the next `item` follows.
  return IsReservedValueWord(word) || EqualsIgnoreCase(word, "item");
}

// `Name` or `Name.Sub.Sub`, ASCII letters, digits and underscores.
bool IsDottedIdentifier(std::string_view s) {
  // atStart is true while a letter is due: at the beginning and after each dot. `Font.Name`
  // passes, `Font..Name` and `Font.1` fail inside the loop, and the empty string and `Font.` fail
  // at the end because a letter is still due.
  bool atStart = true;
  for (unsigned char c : s) {
    if (atStart) {
      if (!IsLetter(c)) return false;
      atStart = false;
    } else if (c == '.') {
      atStart = true;
    } else if (!IsIdentChar(c)) {
      return false;
    }
  }
  return !atStart;
}

bool IsPlainIdentifier(std::string_view s) {
  return IsDottedIdentifier(s) && s.find('.') == std::string_view::npos;
}

// The digit scan comes first because std::from_chars would accept a leading '-'. The conversion
// then only tests the range, with the same 64-bit limit as LexNumber: "007" passes, while "-3",
// "$1F" and "9223372036854775808" do not.
bool IsDecimalSetMember(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!IsDigit(c)) return false;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc{} && end == s.data() + s.size();
}

// Does not check cp: LexString has already refused surrogates and values above 0x10FFFF. For
// 0x20AC the three-byte branch gives 0xE0|0x02, 0x80|0x02 and 0x80|0x2C, that is E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t cp) {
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

// Decodes one well-formed UTF-8 character at s[i]. Returns its length, or 0
// when the bytes there are not well-formed (overlong forms, surrogates and
// values above U+10FFFF included).
std::size_t DecodeUtf8(std::string_view s, std::size_t i, std::uint32_t& cp) {
  // No bounds check here: i must be below s.size(), and the later bytes are read only after the
  // length test. cp may be overwritten even when the result is 0, so use it only with a nonzero
  // length.
  auto byte = [&](std::size_t k) -> unsigned { return static_cast<unsigned char>(s[k]); };
  unsigned b0 = byte(i);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t length;
  unsigned low = 0x80, high = 0xBF;  // allowed range of the second byte
  // Lead bytes 0xC0 and 0xC1 could only start overlong forms, so they fall to the last branch
  // together with stray continuation bytes and everything from 0xF5 up.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    cp = b0 & 0x0F;
    // The lead byte alone cannot exclude every bad value, so the second byte is narrowed for four
    // of them: after E0 and F0 a low second byte would be overlong, after ED a high one would be a
    // surrogate, and after F4 a high one would exceed U+10FFFF.
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (s.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    unsigned b = byte(i + k);
    unsigned lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
    if (b < lo || b > hi) return 0;
    // Each continuation byte adds six bits. For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  return length;
}

// Makes text for messages only: quotes inside s are not doubled, so the result is not string
// syntax for the file format; WriteString produces that. Beyond 60 bytes the text is cut and "..."
// is added.
std::string Quoted(std::string_view s) {
  constexpr std::size_t kMaxShown = 60;
  std::string out = "'";
  if (s.size() > kMaxShown) {
    out.append(s.substr(0, kMaxShown));
    out += "...";
  } else {
    out.append(s);
  }
  out += '\'';
  return out;
}

// Anything outside printable ASCII is shown in hexadecimal, a tab as "byte 0x09". For a multi-byte
// character only the byte at hand is named.
std::string DescribeByte(unsigned char c) {
  if (c >= 32 && c <= 126) return std::string("'") + static_cast<char>(c) + "'";
  static const char kHex[] = "0123456789ABCDEF";
  return std::string("byte 0x") + kHex[c >> 4] + kHex[c & 15];
}

// --------------------------------------------------------------------- lexer

enum class TokenKind { EndOfText, Identifier, Integer, Float, String, Binary, Symbol };

// kind decides which of the other fields are set; the rest keep their defaults. For numbers, text
// includes the sign, `$` and suffix, which ParseSet relies on to tell 3 from +3 or $3.
struct Token {
  TokenKind kind = TokenKind::EndOfText;
  Position where;
  std::string text;  // identifier, string contents, or the source of a number
  std::int64_t integer = 0;
  double real = 0;
  std::vector<std::uint8_t> bytes;
  char symbol = 0;
};

std::string Describe(const Token& t) {
  switch (t.kind) {
    case TokenKind::EndOfText: return "the end of the text";
    case TokenKind::Identifier: return Quoted(t.text);
    case TokenKind::Integer:
    case TokenKind::Float: return "number " + Quoted(t.text);
    case TokenKind::String: return "a string";
    case TokenKind::Binary: return "binary data";
    case TokenKind::Symbol: return std::string("'") + t.symbol + "'";
  }
  return "?";
}

// Produces tokens on demand. text_ is a view, so the text must outlive the lexer, while tokens
// hold copies. After the byte order mark, pos_, line_ and column_ change only together in
// Advance(); moving pos_ alone would make later error positions wrong.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;  // byte order mark
  }

  Token Next() {
    SkipWhitespace();
    Token t;
    t.where = Here();
    // A default Token already has kind EndOfText, so trailing whitespace ends here too, and
    // further calls give the same answer with the same position.
    if (AtEnd()) return t;
    unsigned char c = Peek();
    if (IsLetter(c)) {
      LexIdentifier(t);
    } else if (IsDigit(c) || c == '$' ||
               ((c == '-' || c == '+') && (IsDigit(Peek(1)) || Peek(1) == '$'))) {
      // A sign belongs to the number only when a digit or `$` follows directly. `+5` is one
      // number, while the `+` in `'a' + 'b'` becomes a symbol below. A lone '-' ends up as an
      // unexpected character.
      LexNumber(t);
    } else if (c == '\'' || c == '#') {
      LexString(t);
    } else if (c == '{') {
      LexBinary(t);
    } else if (c == '=' || c == ':' || c == '[' || c == ']' || c == '(' || c == ')' || c == '<' ||
               c == '>' || c == ',' || c == '+') {
      t.kind = TokenKind::Symbol;
      t.symbol = static_cast<char>(c);
      Advance();
    } else {
      throw ParseError(t.where, "unexpected character " + DescribeByte(c));
    }
    return t;
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  // Returns 0 past the end, so look-ahead needs no bounds test. A NUL byte in the text looks the
  // same, so code that must tell the two apart asks AtEnd().
  unsigned char Peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? static_cast<unsigned char>(text_[pos_ + ahead]) : 0;
  }
  Position Here() const { return {line_, column_}; }

  void Advance() {
    unsigned char c = Peek();
    ++pos_;
    // pos_ has already moved, so Peek() is the byte after c. In a `\r\n` pair the `\r` only moves
    // the column and the `\n` starts the new line, so the pair counts once; a lone `\r` is a line
    // break of its own.
    if (c == '\n' || (c == '\r' && Peek() != '\n')) {
      ++line_;
      column_ = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++column_;
    }
  }

  void SkipWhitespace() {
    while (!AtEnd()) {
      unsigned char c = Peek();
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
      Advance();
    }
  }

  void LexIdentifier(Token& t) {
    // Next() has already seen a letter at the current position. A dotted name such as `Font.Name`
    // becomes a single token, so the parser never handles '.' itself.
    t.kind = TokenKind::Identifier;
    std::size_t start = pos_;
    for (;;) {
      while (IsIdentChar(Peek())) Advance();
      if (Peek() != '.') break;
      if (!IsLetter(Peek(1))) {
        // Steps over the dot so that the reported position is the offending character and the
        // quoted name includes the dot.
        Advance();
        throw ParseError(Here(), "expected a name after '.' in " +
                                     Quoted(text_.substr(start, pos_ - start)) + ", found " +
                                     (AtEnd() ? "the end of the text" : DescribeByte(Peek())));
      }
      Advance();
    }
    t.text = std::string(text_.substr(start, pos_ - start));
  }

  void RejectGlued(const char* what) {
    // Without this check `12abc` would split into the number 12 and the identifier `abc`, and
    // inside a list it would silently become two values.
    if (IsIdentChar(Peek()) || Peek() == '.' || Peek() == '$')
      throw ParseError(Here(), std::string("unexpected ") + DescribeByte(Peek()) + " in " + what);
  }

  void LexNumber(Token& t) {
    std::size_t start = pos_;
    bool negative = false;
    if (Peek() == '-' || Peek() == '+') {
      negative = Peek() == '-';
      Advance();
    }
    // The negative range reaches 2^63, one further than the positive one. Both the hexadecimal and
    // the decimal branch build an unsigned magnitude and compare it with this limit.
    const std::uint64_t limit =
        negative ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

    if (Peek() == '$') {
      Advance();
      if (HexValue(Peek()) < 0)
        throw ParseError(Here(), "expected hexadecimal digits after '$'");
      std::uint64_t magnitude = 0;
      bool tooLarge = false;
      while (HexValue(Peek()) >= 0) {
        // Tested before the shift, which could push set bits out at the top: `$10000000000000000`
        // would otherwise wrap to 0 and pass the second test. The flag delays the error until all
        // digits are read, so the message shows the whole number.
        if (magnitude > (limit >> 4)) tooLarge = true;
        magnitude = (magnitude << 4) | static_cast<unsigned>(HexValue(Peek()));
        if (magnitude > limit) tooLarge = true;
        Advance();
      }
      RejectGlued("a hexadecimal number");
      t.text = std::string(text_.substr(start, pos_ - start));
      if (tooLarge)
        throw ParseError(t.where, "integer " + Quoted(t.text) + " does not fit in 64 bits");
      t.kind = TokenKind::Integer;
      // Negating while still unsigned also handles 2^63, which has no positive signed form: 0 -
      // 2^63 is 2^63 again and converts to the smallest 64-bit integer.
      t.integer = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
      return;
    }

    // Only a '-' is copied, because std::from_chars does not accept a leading '+'. The type suffix
    // stays out as well; t.text keeps the number as it was written.
    std::string digits = negative ? "-" : "";  // what std::from_chars gets
    bool isFloat = false;
    auto takeDigits = [&] {
      while (IsDigit(Peek())) {
        digits += static_cast<char>(Peek());
        Advance();
      }
    };
    takeDigits();
    if (Peek() == '.') {
      Advance();
      if (!IsDigit(Peek()))
        throw ParseError(Here(), "expected a digit after the decimal point");
      digits += '.';
      takeDigits();
      isFloat = true;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      Advance();
      digits += 'e';
      if (Peek() == '+' || Peek() == '-') {
        digits += static_cast<char>(Peek());
        Advance();
      }
      if (!IsDigit(Peek())) throw ParseError(Here(), "expected the digits of an exponent");
      takeDigits();
      isFloat = true;
    }
    unsigned char suffix = Peek();
    // The suffix counts only when the number ends there: `5d` is the float 5.0, but `5day` goes on
    // to fail in RejectGlued. Hexadecimal numbers have returned by now, so the D of `$5D` is never
    // taken for a suffix.
    if ((suffix == 's' || suffix == 'c' || suffix == 'd' || suffix == 'S' || suffix == 'C' ||
         suffix == 'D') &&
        !IsIdentChar(Peek(1))) {
      Advance();  // single, currency or date: all read as a double
      isFloat = true;
    }
    RejectGlued("a number");
    t.text = std::string(text_.substr(start, pos_ - start));

    if (isFloat) {
      double value = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (ec != std::errc{} || end != digits.data() + digits.size() || !std::isfinite(value))
        throw ParseError(t.where, "floating-point number " + Quoted(t.text) +
                                      " is out of the range of a double");
      t.kind = TokenKind::Float;
      t.real = value;
      return;
    }
    std::uint64_t magnitude = 0;
    for (std::size_t i = negative ? 1 : 0; i < digits.size(); ++i) {
      unsigned d = static_cast<unsigned>(digits[i] - '0');
      // Tests before multiplying, so magnitude cannot wrap. For 9223372036854775808 the last step
      // has magnitude 922337203685477580 and d = 8; (limit - 8) / 10 is 922337203685477579, so it
      // throws. With a '-' the limit is one higher and the same digits pass.
      if (magnitude > (limit - d) / 10)
        throw ParseError(t.where, "integer " + Quoted(t.text) + " does not fit in 64 bits");
      magnitude = magnitude * 10 + d;
    }
    t.kind = TokenKind::Integer;
    t.integer = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  }

  // Quoted segments and #nnn codes that touch each other form one string.
  void LexString(Token& t) {
    t.kind = TokenKind::String;
    for (;;) {
      if (Peek() == '\'') {
        Position open = Here();
        Advance();
        for (;;) {
          // A string cannot span lines. The error names the opening quote, not the end of the
          // line.
          if (AtEnd() || Peek() == '\n' || Peek() == '\r')
            throw ParseError(open, "unterminated string: missing closing quote before the end of the line");
          unsigned char c = Peek();
          Advance();
          if (c == '\'') {
            // Two quotes in a row stand for one: `'it''s'` gives it's. Otherwise this was the
            // closing quote, and the outer loop goes on only if a '#' follows at once.
            if (Peek() != '\'') break;
            Advance();
          }
          t.text += static_cast<char>(c);
        }
      } else if (Peek() == '#') {
        Position hash = Here();
        std::size_t start = pos_;
        Advance();
        std::uint32_t code = 0;
        bool tooLarge = false;
        int base = 10;
        if (Peek() == '$') {
          base = 16;
          Advance();
        }
        auto digit = [&]() { return base == 16 ? HexValue(Peek()) : (IsDigit(Peek()) ? Peek() - '0' : -1); };
        if (digit() < 0)
          throw ParseError(Here(), base == 16 ? "expected hexadecimal digits after '#$'"
                                              : "expected a character code after '#'");
        for (int d; (d = digit()) >= 0; Advance()) {
          // Accumulation stops once the code is out of range. The largest value still extended is
          // 0x10FFFF, and that times 16 plus 15 fits in 32 bits, so no number of further digits
          // can wrap code back into the valid range.
          if (!tooLarge) code = code * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
          if (code > 0x10FFFF) tooLarge = true;
        }
        // Surrogate halves are refused one by one, so the pair `#55357#56832` is an error; the
        // same character has to be given as `#128512`.
        if (tooLarge || (code >= 0xD800 && code <= 0xDFFF))
          throw ParseError(hash, "character code " + Quoted(text_.substr(start, pos_ - start)) +
                                     " is not a Unicode code point (allowed: 0 to 1114111, except 55296 to 57343)");
        AppendUtf8(t.text, code);
      } else {
        break;
      }
    }
  }

  void LexBinary(Token& t) {
    t.kind = TokenKind::Binary;
    Advance();  // '{'
    // Holds the first digit of a byte, or -1 between bytes. Whitespace is skipped before every
    // digit, so even the two digits of one byte may stand on different lines; `{0A F}` fails at
    // the brace because F has no partner.
    int high = -1;
    for (;;) {
      SkipWhitespace();
      if (AtEnd())
        throw ParseError(t.where, "unterminated binary data: missing '}'");
      unsigned char c = Peek();
      if (c == '}') {
        if (high >= 0)
          throw ParseError(Here(), "odd number of hexadecimal digits in binary data");
        Advance();
        return;
      }
      int v = HexValue(c);
      if (v < 0)
        throw ParseError(Here(), "invalid hexadecimal digit " + DescribeByte(c) + " in binary data");
      if (high < 0) {
        high = v;
      } else {
        t.bytes.push_back(static_cast<std::uint8_t>(high << 4 | v));
        high = -1;
      }
      Advance();
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
  int column_ = 1;
};

// -------------------------------------------------------------------- parser

class Parser {
 public:
  // Reads no token yet; ParseDocument() fetches the first one. A parser serves for one document,
  // since the lexer cannot go back.
  explicit Parser(std::string_view text) : lexer_(text) {}

  Object ParseDocument() {
    Advance();
    if (tok_.kind == TokenKind::EndOfText)
      throw ParseError(tok_.where, "the text is empty, expected 'object', 'inherited' or 'inline'");
    if (tok_.kind != TokenKind::Identifier || !IsObjectOpener(tok_.text))
      throw ParseError(tok_.where, "expected 'object', 'inherited' or 'inline', found " + Describe(tok_));
    Object root = ParseObject();
    // A document is exactly one root object, so a second `object` after the root's `end` is an
    // error too.
    if (tok_.kind != TokenKind::EndOfText)
      throw ParseError(tok_.where, "unexpected " + Describe(tok_) + " after the end of " + Name(root));
    return root;
  }

 private:
  // Counts objects, lists and collections that are open at the same time.
  class Nesting {
   public:
    Nesting(Parser& p, Position where) : p_(p) {
      // When this throws, the destructor does not run and depth_ stays raised. That has no effect,
      // because the exception also ends Parse() and the parser with it.
      if (++p_.depth_ > kMaxDepth)
        throw ParseError(where, "nesting is deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    ~Nesting() { --p_.depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    Parser& p_;
  };

  static std::string Name(const Object& o) {
    return "object " + Quoted(o.name.empty() ? o.className : o.name);
  }
  static std::string At(Position p) {
    return "line " + std::to_string(p.line) + ", column " + std::to_string(p.column);
  }

  void Advance() { tok_ = lexer_.Next(); }
  bool IsSymbol(char c) const { return tok_.kind == TokenKind::Symbol && tok_.symbol == c; }
  bool IsWord(std::string_view word) const {
    return tok_.kind == TokenKind::Identifier && EqualsIgnoreCase(tok_.text, word);
  }

  [[noreturn]] void Fail(const std::string& message) const { throw ParseError(tok_.where, message); }

  // The lexer delivers dotted names as one token, so `Form1.Edit1` has to be refused here as an
  // object or class name. Property names do not pass through this function and may contain dots.
  std::string TakeIdentifier(const char* what) {
    if (tok_.kind != TokenKind::Identifier || IsReservedName(tok_.text))
      Fail(std::string("expected ") + what + ", found " + Describe(tok_));
    if (!IsPlainIdentifier(tok_.text))
      Fail(Quoted(tok_.text) + " is not a valid " + what + ": it must not contain '.'");
    // Moving out of tok_ is possible because Advance() replaces the whole token; the value
    // functions below rely on the same order.
    std::string s = std::move(tok_.text);
    Advance();
    return s;
  }

  Object ParseObject() {
    Nesting nesting(*this, tok_.where);
    Object obj;
    obj.where = tok_.where;
    // Both callers have checked that tok_ is one of the three opening words, so anything other
    // than `object` means inherited. The word is copied below because Advance() overwrites the
    // token and the error message still needs it.
    obj.inherited = !EqualsIgnoreCase(tok_.text, "object");
    std::string opener = tok_.text;
    Advance();
    if (tok_.kind != TokenKind::Identifier || IsReservedName(tok_.text))
      Fail("expected an object name or a class name after '" + opener + "', found " + Describe(tok_));
    // Whether this is the name or the class is known only from the next token: `object Edit1:
    // TEdit` sets both, while `object TEdit` sets the class and leaves the name empty.
    std::string first = TakeIdentifier("object name");
    if (IsSymbol(':')) {
      Advance();
      obj.name = std::move(first);
      obj.className = TakeIdentifier("class name");
    } else {
      obj.className = std::move(first);
    }

    for (;;) {
      // Tested first so that the message names the object left open and the place where it was
      // opened, not merely the missing word.
      if (tok_.kind == TokenKind::EndOfText)
        Fail("unexpected end of text, expected 'end' for " + Name(obj) + " opened at " + At(obj.where));
      if (tok_.kind != TokenKind::Identifier)
        Fail("expected a property name, a nested object or 'end' in " + Name(obj) + ", found " + Describe(tok_));
      if (IsWord("end")) {
        Advance();
        return obj;
      }
      if (IsObjectOpener(tok_.text)) {
        obj.children.push_back(ParseObject());
      } else {
        // The tree keeps properties and children in separate lists, so a property placed after a
        // child could not be written back where it stood.
        if (!obj.children.empty())
          Fail("expected a nested object or 'end' in " + Name(obj) + ", found " + Describe(tok_) +
               " (properties must come before nested objects)");
        obj.properties.push_back(ParseProperty());
      }
    }
  }

  Property ParseProperty() {
    Property p;
    p.where = tok_.where;
    p.name = tok_.text;
    // In an object only `item` can get this far, since ParseObject handles `end` and the opening
    // words itself. In a collection item the opening words arrive here as well, so nested objects
    // are refused there.
    if (IsReservedName(p.name)) Fail(Quoted(p.name) + " is a reserved word and cannot name a property");
    Advance();
    if (!IsSymbol('=')) Fail("expected '=' after property name " + Quoted(p.name) + ", found " + Describe(tok_));
    Advance();
    p.value = ParseValue("a value for property " + Quoted(p.name));
    // Line breaks mean nothing to the grammar. With `Caption =` followed on the next line by
    // `Width = 100`, the identifier `Width` is taken as the value; the '=' after it reveals the
    // mistake, and the error points at `Width`.
    if (p.value.kind == Value::Kind::Identifier && IsSymbol('='))
      throw ParseError(p.value.where, "missing value for property " + Quoted(p.name) + " (" +
                                          Quoted(p.value.text) + " starts the next property)");
    return p;
  }

  Value ParseValue(const std::string& expected) {
    // expected is the phrase put into error messages. Cases that break out of the switch, reserved
    // words and symbols that open no value, share the Fail() at the end.
    Value v;
    v.where = tok_.where;
    switch (tok_.kind) {
      case TokenKind::Integer:
        v.kind = Value::Kind::Integer;
        v.integer = tok_.integer;
        Advance();
        return v;
      case TokenKind::Float:
        v.kind = Value::Kind::Float;
        v.real = tok_.real;
        Advance();
        return v;
      case TokenKind::String:
        v.kind = Value::Kind::String;
        v.text = std::move(tok_.text);
        Advance();
        // '+' joins strings across spaces and lines. Without it they stay apart: `('a' + 'b' 'c')`
        // is a list of "ab" and "c".
        while (IsSymbol('+')) {
          Advance();
          if (tok_.kind != TokenKind::String) Fail("expected a string after '+', found " + Describe(tok_));
          v.text += tok_.text;
          Advance();
        }
        return v;
      case TokenKind::Identifier:
        // Otherwise a property with no value at the end of an object would swallow the `end` that
        // closes the object. Words such as `True` have no kind of their own and are stored as
        // identifiers.
        if (IsReservedValueWord(tok_.text)) break;
        v.kind = Value::Kind::Identifier;
        v.text = std::move(tok_.text);
        Advance();
        return v;
      case TokenKind::Binary:
        v.kind = Value::Kind::Binary;
        v.bytes = std::move(tok_.bytes);
        Advance();
        return v;
      case TokenKind::Symbol:
        if (tok_.symbol == '[') return ParseSet();
        if (tok_.symbol == '(') return ParseList();
        if (tok_.symbol == '<') return ParseCollection();
        break;
      case TokenKind::EndOfText:
        Fail("unexpected end of text, expected " + expected);
    }
    Fail("expected " + expected + ", found " + Describe(tok_));
  }

  Value ParseSet() {
    Value v;
    v.kind = Value::Kind::Set;
    v.where = tok_.where;
    Advance();
    // The empty set needs its own test because the loop below demands a member on every round,
    // which is also what rejects `[a,]`.
    if (IsSymbol(']')) {
      Advance();
      return v;
    }
    for (;;) {
      if (tok_.kind == TokenKind::EndOfText)
        Fail("unexpected end of text, expected ']' for the set opened at " + At(v.where));
      // Numbers are judged by their source text, so `+3` and `$3` are refused although they lex as
      // integers. The text itself is stored, so `007` keeps its spelling.
      bool member = (tok_.kind == TokenKind::Identifier && !IsReservedValueWord(tok_.text)) ||
                    (tok_.kind == TokenKind::Integer && IsDecimalSetMember(tok_.text));
      if (!member) Fail("expected a set member, found " + Describe(tok_));
      v.members.push_back(std::move(tok_.text));
      Advance();
      if (IsSymbol(']')) {
        Advance();
        return v;
      }
      if (IsSymbol(',')) {
        Advance();
        continue;
      }
      if (tok_.kind == TokenKind::EndOfText)
        Fail("unexpected end of text, expected ']' for the set opened at " + At(v.where));
      Fail("expected ',' or ']' in the set opened at " + At(v.where) + ", found " + Describe(tok_));
    }
  }

  Value ParseList() {
    Nesting nesting(*this, tok_.where);
    Value v;
    v.kind = Value::Kind::List;
    v.where = tok_.where;
    Advance();
    const std::string expected = "a value or ')' in the list opened at " + At(v.where);
    // Whitespace alone separates the items: `(1 2)` has two, while `(1, 2)` fails at the comma.
    // Items may be lists or collections themselves, each adding a nesting level.
    while (!IsSymbol(')')) {
      if (tok_.kind == TokenKind::EndOfText)
        Fail("unexpected end of text, expected ')' for the list opened at " + At(v.where));
      v.items.push_back(ParseValue(expected));
    }
    Advance();
    return v;
  }

  Value ParseCollection() {
    Nesting nesting(*this, tok_.where);
    Value v;
    v.kind = Value::Kind::Collection;
    v.where = tok_.where;
    Advance();
    while (!IsSymbol('>')) {
      if (tok_.kind == TokenKind::EndOfText)
        Fail("unexpected end of text, expected '>' for the collection opened at " + At(v.where));
      if (!IsWord("item"))
        Fail("expected 'item' or '>' in the collection opened at " + At(v.where) + ", found " + Describe(tok_));
      CollectionItem item;
      item.where = tok_.where;
      Advance();
      // An item may be empty: `item end` yields one item without properties. `end` closes the
      // item, '>' the collection.
      while (!IsWord("end")) {
        if (tok_.kind == TokenKind::EndOfText)
          Fail("unexpected end of text, expected 'end' for the collection item opened at " + At(item.where));
        if (tok_.kind != TokenKind::Identifier)
          Fail("expected a property name or 'end' in the collection item opened at " + At(item.where) +
               ", found " + Describe(tok_));
        item.properties.push_back(ParseProperty());
      }
      Advance();
      v.collection.push_back(std::move(item));
    }
    Advance();
    return v;
  }

  Lexer lexer_;
  Token tok_;
  int depth_ = 0;
};

// -------------------------------------------------------------------- writer

std::string FormatFloat(double d) {
  // std::to_chars without a format picks the shorter of plain and exponent notation, at most 24
  // characters for a double. 3 comes out as "3" and gets ".0", since LexNumber would read it as an
  // integer; "1e+22" becomes "1E22" and "1e-07" becomes "1E-7".
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
  std::string s(buffer, end);
  auto e = s.find('e');
  if (e == std::string::npos) {
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
  }
  std::string mantissa = s.substr(0, e);
  std::string exponent = s.substr(e + 1);
  std::string sign;
  if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
    if (exponent[0] == '-') sign = "-";
    exponent.erase(0, 1);
  }
  // Drops leading zeros but keeps at least one digit: for an all-zero exponent the search gives
  // npos, and the minimum leaves the last zero.
  exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
  return mantissa + "E" + sign + exponent;
}

// Builds the text in out_ in one pass. A failed check throws and out_ is lost with the writer, so
// no partial text is returned. Run() moves out_ away, so each tree needs a fresh Writer.
class Writer {
 public:
  std::string Run(const Object& root) {
    WriteObject(root, 0);
    return std::move(out_);
  }

 private:
  class Nesting {
   public:
    explicit Nesting(Writer& w) : w_(w) {
      // Counts the same constructs as the parser's class of this name, empty lists and collections
      // included. Counting differently would let Write() produce text that Parse() refuses.
      if (++w_.depth_ > kMaxDepth)
        throw std::invalid_argument("cannot write a tree nested deeper than " + std::to_string(kMaxDepth) +
                                    " levels");
    }
    ~Nesting() { --w_.depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    Writer& w_;
  };

  [[noreturn]] void Fail(const std::string& message) const {
    std::string where = context_.empty() ? "" : " (in " + context_ + ")";
    throw std::invalid_argument("cannot write " + message + where);
  }

  void Indent(int level) { out_.append(static_cast<std::size_t>(level) * 2, ' '); }

  void WriteObject(const Object& o, int level) {
    Nesting nesting(*this);
    if (!IsPlainIdentifier(o.className) || IsReservedName(o.className))
      Fail("object " + Quoted(o.name) + ": class name " + Quoted(o.className) +
           " is not an identifier or is a reserved word");
    if (!o.name.empty() && (!IsPlainIdentifier(o.name) || IsReservedName(o.name)))
      Fail("object name " + Quoted(o.name) + ": it is not an identifier or is a reserved word");
    // Replaced only after the checks above, so a bad name is reported as lying in the enclosing
    // object; for the root there is none and Fail() leaves that part out. The saved text is put
    // back at the end for the parent's remaining children.
    std::string outer = std::move(context_);
    context_ = "object " + Quoted(o.name.empty() ? o.className : o.name);

    Indent(level);
    out_ += o.inherited ? "inherited " : "object ";
    if (!o.name.empty()) out_ += o.name + ": ";
    out_ += o.className;
    out_ += '\n';
    // Properties have to come first, because ParseObject refuses one that follows a nested object.
    for (const Property& p : o.properties) WriteProperty(p, level + 1);
    for (const Object& child : o.children) WriteObject(child, level + 1);
    Indent(level);
    out_ += "end\n";
    context_ = std::move(outer);
  }

  void WriteProperty(const Property& p, int level) {
    if (!IsDottedIdentifier(p.name) || IsReservedName(p.name))
      Fail("property name " + Quoted(p.name) + ": it is not an identifier or it is a reserved word");
    Indent(level);
    out_ += p.name;
    out_ += " = ";
    WriteValue(p.value, level, p.name);
    out_ += '\n';
  }

  // Writes a value from the current column; lines after the first are
  // indented for `level`.
  void WriteValue(const Value& v, int level, const std::string& property) {
    switch (v.kind) {
      case Value::Kind::Integer: {
        char buffer[32];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v.integer);
        out_.append(buffer, end);
        return;
      }
      case Value::Kind::Float:
        if (!std::isfinite(v.real)) Fail("property " + Quoted(property) + ": infinity and NaN have no text form");
        out_ += FormatFloat(v.real);
        return;
      case Value::Kind::String:
        WriteString(v.text);
        return;
      case Value::Kind::Identifier:
        if (!IsDottedIdentifier(v.text) || IsReservedValueWord(v.text))
          Fail("property " + Quoted(property) + ": " + Quoted(v.text) + " is not a usable identifier value");
        out_ += v.text;
        return;
      case Value::Kind::Set:
        out_ += '[';
        for (std::size_t i = 0; i < v.members.size(); ++i) {
          const std::string& m = v.members[i];
          if (!(IsDottedIdentifier(m) && !IsReservedValueWord(m)) && !IsDecimalSetMember(m))
            Fail("property " + Quoted(property) + ": set member " + Quoted(m) + " is not an identifier");
          if (i > 0) out_ += ", ";
          out_ += m;
        }
        out_ += ']';
        return;
      case Value::Kind::List: {
        Nesting nesting(*this);
        if (v.items.empty()) {
          out_ += "()";
          return;
        }
        out_ += "(\n";
        for (const Value& item : v.items) {
          Indent(level + 1);
          WriteValue(item, level + 1, property);
          // The line break is the separator the parser needs. Written side by side, the strings a
          // and b would give `'a''b'`, which reads back as the single string a'b.
          out_ += '\n';
        }
        Indent(level);
        out_ += ')';
        return;
      }
      case Value::Kind::Collection: {
        Nesting nesting(*this);
        if (v.collection.empty()) {
          out_ += "<>";
          return;
        }
        out_ += "<\n";
        for (const CollectionItem& item : v.collection) {
          Indent(level + 1);
          out_ += "item\n";
          for (const Property& p : item.properties) WriteProperty(p, level + 2);
          Indent(level + 1);
          out_ += "end\n";
        }
        Indent(level);
        out_ += '>';
        return;
      }
      case Value::Kind::Binary: {
        if (v.bytes.empty()) {
          out_ += "{}";
          return;
        }
        static const char kHex[] = "0123456789ABCDEF";
        out_ += '{';
        for (std::size_t i = 0; i < v.bytes.size(); ++i) {
          // Starts a new line before bytes 0, 32, 64 and so on, so the opening brace stands alone
          // at the end of the property line.
          if (i % (kBinaryDigitsPerLine / 2) == 0) {
            out_ += '\n';
            Indent(level + 1);
          }
          out_ += kHex[v.bytes[i] >> 4];
          out_ += kHex[v.bytes[i] & 15];
        }
        out_ += '\n';
        Indent(level);
        out_ += '}';
        return;
      }
    }
    // Every case above returns, so this is reached only when v.kind holds a value outside them.
    Fail("property " + Quoted(property) + ": unknown kind of value");
  }

  void WriteString(std::string_view s) {
    if (s.empty()) {
      out_ += "''";
      return;
    }
    bool quoted = false;
    // Writes a quote only when the state changes. For a, line feed, quote, b the output is `'a'`,
    // `#10`, then `'''b'`: one opening quote, the doubled quote, b and the closing quote. A
    // segment closes only before a '#' code or at the end, so a closing and an opening quote never
    // meet and read as a doubled one.
    auto setQuoted = [&](bool on) {
      if (quoted != on) out_ += '\'';
      quoted = on;
    };
    for (std::size_t i = 0; i < s.size();) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c >= 32 && c <= 126) {
        setQuoted(true);
        out_ += c == '\'' ? "''" : std::string(1, static_cast<char>(c));
        ++i;
        continue;
      }
      std::uint32_t cp = 0;
      // Control characters also come here and decode as one byte, so a line feed becomes #10.
      // Inside quotes LexString would reject it as an unterminated string. Bytes that fail to
      // decode are 0x80 or above, so they cannot be a quote or a line break.
      std::size_t length = DecodeUtf8(s, i, cp);
      if (length == 0) {
        // Not UTF-8: keep the byte itself, quoted segments are read verbatim.
        setQuoted(true);
        out_ += static_cast<char>(c);
        ++i;
        continue;
      }
      setQuoted(false);
      out_ += '#';
      out_ += std::to_string(cp);
      i += length;
    }
    setQuoted(false);
  }

  std::string out_;
  std::string context_;
  int depth_ = 0;
};

}  // namespace

// The parser lives only for this call and the tokens copy their contents, so text need not stay
// valid afterwards.
Object Parse(std::string_view text) { return Parser(text).ParseDocument(); }

// The where positions in the tree are not written, so a tree read back carries the positions of
// the new text.
std::string Write(const Object& root) { return Writer().Run(root); }

}  // namespace vcl::dfm
