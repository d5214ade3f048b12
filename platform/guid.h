/*
 * Converts 16-byte identifiers to and from text, and compares them by value. Parse does the
 * checking and works both at run time, where bad text gives nullopt, and inside MakeGUID, where
 * bad text stops compilation. ToString writes upper-case digits with braces, so text that was
 * parsed from lower case or without braces comes back in that one form.
 */
#pragma once

// 16-byte identifiers of stream types and interfaces, written in the usual
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" form.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The fields add up to 16 bytes without padding, which the 40-byte size check in mmreg.h depends
// on.
struct TGUID {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::uint8_t Data4[8] = {};

  bool operator==(const TGUID&) const = default;
  bool IsNull() const { return *this == TGUID{}; }

  // Parses "{...}" (braces optional); nothing for malformed text.
  static constexpr std::optional<TGUID> Parse(std::string_view text);
  std::string ToString() const;
};

constexpr std::optional<TGUID> TGUID::Parse(std::string_view text) {
  // Braces are dropped only as a pair; a single one leaves 37 characters and fails the length
  // test.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
    return std::nullopt;
  }
  // Reads digits without a bounds check, relying on the length test above.
  auto hex = [&](std::size_t at, std::size_t digits) -> std::optional<std::uint64_t> {
    std::uint64_t v = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
      const char c = text[i];
      int d = c >= '0' && c <= '9' ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<std::uint64_t>(d);
    }
    return v;
  };
  TGUID g;
  const auto d1 = hex(0, 8), d2 = hex(9, 4), d3 = hex(14, 4);
  if (!d1 || !d2 || !d3) return std::nullopt;
  g.Data1 = static_cast<std::uint32_t>(*d1);
  g.Data2 = static_cast<std::uint16_t>(*d2);
  g.Data3 = static_cast<std::uint16_t>(*d3);
  // Offsets of the byte pairs in the 36 characters; the jump from 21 to 24 steps over the dash at
  // 23.
  constexpr std::size_t kBytes[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 8; ++i) {
    const auto b = hex(kBytes[i], 2);
    if (!b) return std::nullopt;
    g.Data4[i] = static_cast<std::uint8_t>(*b);
  }
  return g;
}

// A GUID from a literal known to be well formed, at compile time.
consteval TGUID MakeGUID(std::string_view text) {
  const auto g = TGUID::Parse(text);
  if (!g) throw "malformed GUID literal";
  return *g;
}

inline std::string TGUID::ToString() const {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s = "{";
  // Writes the highest digit first and keeps leading zeros: put(0x1F, 4) appends "001F".
  auto put = [&](std::uint64_t v, int digits) {
    for (int i = digits - 1; i >= 0; --i) s += kHex[(v >> (4 * i)) & 0xF];
  };
  put(Data1, 8);
  s += '-';
  put(Data2, 4);
  s += '-';
  put(Data3, 4);
  s += '-';
  put(Data4[0], 2);
  put(Data4[1], 2);
  s += '-';
  for (int i = 2; i < 8; ++i) put(Data4[i], 2);
  s += '}';
  return s;
}
