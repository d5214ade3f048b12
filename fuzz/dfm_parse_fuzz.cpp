// Parses arbitrary text as a window description. Whatever parses must write
// back as text that parses to the same tree and writes to the same text.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/vcl/DfmTree.h"

namespace {

using namespace vcl::dfm;

// Declared ahead because values hold lists of properties and properties hold values, so the two
// comparisons call each other.
bool Same(const Value& a, const Value& b);

// Order counts: the same properties in another sequence make a different tree.
bool Same(const std::vector<Property>& a, const std::vector<Property>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].name != b[i].name || !Same(a[i].value, b[i].value)) return false;
  return true;
}

bool Same(const Value& a, const Value& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Value::Kind::Integer: return a.integer == b.integer;
    // Comparing bits tells 0.0 from -0.0 and lets a NaN equal itself, where == would do the
    // opposite in both cases.
    case Value::Kind::Float: return std::bit_cast<std::uint64_t>(a.real) == std::bit_cast<std::uint64_t>(b.real);
    case Value::Kind::String:
    case Value::Kind::Identifier: return a.text == b.text;
    case Value::Kind::Set: return a.members == b.members;
    case Value::Kind::Binary: return a.bytes == b.bytes;
    case Value::Kind::List:
      if (a.items.size() != b.items.size()) return false;
      for (std::size_t i = 0; i < a.items.size(); ++i)
        if (!Same(a.items[i], b.items[i])) return false;
      return true;
    case Value::Kind::Collection:
      if (a.collection.size() != b.collection.size()) return false;
      for (std::size_t i = 0; i < a.collection.size(); ++i)
        if (!Same(a.collection[i].properties, b.collection[i].properties)) return false;
      return true;
  }
  // Reached only by a kind that has no case above; it counts as a difference, so a new kind needs
  // its own case.
  return false;
}

bool Same(const Object& a, const Object& b) {
  if (a.name != b.name || a.className != b.className || a.inherited != b.inherited) return false;
  if (!Same(a.properties, b.properties) || a.children.size() != b.children.size()) return false;
  for (std::size_t i = 0; i < a.children.size(); ++i)
    if (!Same(a.children[i], b.children[i])) return false;
  return true;
}

// Being noreturn, it ends the run from inside the catch blocks below, so the code after them can
// rely on a written text and a second tree.
[[noreturn]] void Die(const char* why, const std::string& text) {
  std::fprintf(stderr, "%s\n--- written text ---\n%s\n", why, text.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Object tree;
  try {
    tree = Parse(input);
  } catch (const ParseError& e) {
    // Refused input is a normal outcome, but its reported position must still be valid. Any other
    // exception type escapes and ends the run as a crash.
    if (e.where().line < 1 || e.where().column < 1) Die("error position is not 1-based", e.what());
    return 0;
  }
  std::string text;
  try {
    // Write has to accept whatever Parse produced, so an exception here is a finding, not a
    // refusal.
    text = Write(tree);
  } catch (const std::exception& e) {
    Die(e.what(), "(Write threw on a parsed tree)");
  }
  Object again;
  try {
    // Here, unlike in the first parse, a ParseError is fatal, because the text came from Write.
    again = Parse(text);
  } catch (const ParseError& e) {
    Die(e.what(), text);
  }
  if (!Same(tree, again)) Die("the tree changed on Write and Parse", text);
  if (Write(again) != text) Die("writing the tree again gave other text", text);
  return 0;
}
