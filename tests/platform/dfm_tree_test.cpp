/*
 * Checks that a text form of nested objects can be parsed into a tree, written back, and rejected
 * with a useful reason when it is malformed. Parsing tests start from text, either the shared form
 * kForm or a small snippet wrapped around one value, and inspect the resulting tree. Writing tests
 * go the other way: small builders assemble trees by hand, WrittenValue cuts out the text of one
 * value, and ExpectRoundTrip sends a tree through Write and Parse and compares both ends with the
 * Diff functions. Tables of named cases drive the parameterised tests. The tests share constants
 * but no changing state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "platform/vcl/DfmTree.h"

namespace {

using vcl::dfm::CollectionItem;
using vcl::dfm::Object;
using vcl::dfm::Parse;
using vcl::dfm::ParseError;
using vcl::dfm::Property;
using vcl::dfm::Value;
using vcl::dfm::Write;
using Kind = Value::Kind;

// ------------------------------------------------------------- comparison
// Returns "" when the trees are equal apart from positions, otherwise the
// path of the first difference. Floats compare bit for bit (so -0.0 != 0.0).

std::string DiffValue(const Value& a, const Value& b, const std::string& path);

// Compares by index, so the same properties in another order count as a difference. DiffValue
// calls back into this function for collection items, which is why DiffValue is declared ahead of
// it.
std::string DiffProperties(const std::vector<Property>& a, const std::vector<Property>& b,
                           const std::string& path) {
  // The sizes must agree before the loop, because b is indexed with a's range.
  if (a.size() != b.size()) return path + ": property count " + std::to_string(a.size()) + " vs " +
                                    std::to_string(b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::string here = path + "." + a[i].name;
    if (a[i].name != b[i].name) return here + ": name vs '" + b[i].name + "'";
    if (auto d = DiffValue(a[i].value, b[i].value, here); !d.empty()) return d;
  }
  return "";
}

// Compares just the field that belongs to the kind, so leftovers in the other fields of a Value do
// not matter. Lists and collections recurse and extend the path with an index: the second list
// entry of Levels ends in ".Levels[1]", and Width in the second item of Columns ends in
// ".Columns<1>.Width".
std::string DiffValue(const Value& a, const Value& b, const std::string& path) {
  if (a.kind != b.kind) return path + ": kind";
  switch (a.kind) {
    case Kind::Integer:
      return a.integer == b.integer ? "" : path + ": " + std::to_string(a.integer) + " vs " + std::to_string(b.integer);
    case Kind::Float:
      // Plain == would call 0.0 and -0.0 equal and would hide a lost sign. Comparing the 64 bits
      // also demands that the last digit of the mantissa survives.
      return std::bit_cast<std::uint64_t>(a.real) == std::bit_cast<std::uint64_t>(b.real)
                 ? ""
                 : path + ": float bits differ";
    case Kind::String:
    case Kind::Identifier:
      return a.text == b.text ? "" : path + ": text '" + a.text + "' vs '" + b.text + "'";
    case Kind::Set:
      // Members are compared in order, so [a, b] and [b, a] differ although both name the same
      // set.
      return a.members == b.members ? "" : path + ": set members";
    case Kind::Binary:
      return a.bytes == b.bytes ? "" : path + ": bytes";
    case Kind::List:
      if (a.items.size() != b.items.size()) return path + ": list length";
      for (std::size_t i = 0; i < a.items.size(); ++i)
        if (auto d = DiffValue(a.items[i], b.items[i], path + "[" + std::to_string(i) + "]"); !d.empty()) return d;
      return "";
    case Kind::Collection:
      if (a.collection.size() != b.collection.size()) return path + ": collection length";
      for (std::size_t i = 0; i < a.collection.size(); ++i)
        if (auto d = DiffProperties(a.collection[i].properties, b.collection[i].properties,
                                    path + "<" + std::to_string(i) + ">");
            !d.empty())
          return d;
      return "";
  }
  // Reached when the kind matches none of the cases above. Returning text instead of "" makes such
  // a value count as a difference, so a new kind has to be given a case here before round trips
  // with it can pass.
  return path + ": unknown kind";
}

// Builds the path from the root down: for Align in the panel of kForm it reads
// "/Form1:TForm1/Panel1:TPanel.Align". Callers leave path empty, and the recursion passes its own
// prefix on.
std::string DiffObject(const Object& a, const Object& b, const std::string& path = "") {
  std::string here = path + "/" + a.name + ":" + a.className;
  // The inherited flag takes part in the test but is not printed. A header message with the same
  // name and class on both sides therefore means that the flags differ.
  if (a.name != b.name || a.className != b.className || a.inherited != b.inherited)
    return here + ": header vs " + b.name + ":" + b.className;
  if (auto d = DiffProperties(a.properties, b.properties, here); !d.empty()) return d;
  if (a.children.size() != b.children.size()) return here + ": child count";
  for (std::size_t i = 0; i < a.children.size(); ++i)
    if (auto d = DiffObject(a.children[i], b.children[i], here); !d.empty()) return d;
  return "";
}

// Checks two things: the tree read back equals the one written, and writing it again gives the
// same text. The second also shows that positions do not leak into the output, since a hand-built
// tree has default positions while the parsed one has real ones.
void ExpectRoundTrip(const Object& tree) {
  std::string text = Write(tree);
  // Declared outside the try block because the comparisons after it need the tree.
  Object again;
  try {
    again = Parse(text);
  } catch (const ParseError& e) {
    // FAIL returns from this function at once, so the comparisons below do not run on an empty
    // tree. That return is also why the function has to be void.
    FAIL() << "written text does not parse: " << e.what() << "\n" << text;
  }
  EXPECT_EQ(DiffObject(tree, again), "") << text;
  EXPECT_EQ(Write(again), text);
}

// ------------------------------------------------------------- builders

Value Int(std::int64_t v) {
  // The builders share one pattern: set the kind and the single field that DiffValue reads for it,
  // and leave everything else, the position included, at its default.
  Value x;
  x.kind = Kind::Integer;
  x.integer = v;
  return x;
}
Value Real(double v) {
  Value x;
  x.kind = Kind::Float;
  x.real = v;
  return x;
}
Value Str(std::string s) {
  Value x;
  x.kind = Kind::String;
  x.text = std::move(s);
  return x;
}
Value Ident(std::string s) {
  Value x;
  x.kind = Kind::Identifier;
  x.text = std::move(s);
  return x;
}
Value SetOf(std::vector<std::string> members) {
  Value x;
  x.kind = Kind::Set;
  // Order and duplicates are kept as given, since members is a vector.
  x.members = std::move(members);
  return x;
}
Value ListOf(std::vector<Value> items) {
  Value x;
  x.kind = Kind::List;
  x.items = std::move(items);
  return x;
}
Value Bytes(std::vector<std::uint8_t> bytes) {
  Value x;
  x.kind = Kind::Binary;
  x.bytes = std::move(bytes);
  return x;
}
// Relies on the order of Property's members, name and value first. The empty braces give the third
// member its default, so reordering or adding members in Property affects this line.
Property Prop(std::string name, Value v) { return Property{std::move(name), std::move(v), {}}; }

// Leaves inherited at its default, which Write renders as "object". Tests that need the other
// header set the flag themselves.
Object Obj(std::string name, std::string className) {
  Object o;
  o.name = std::move(name);
  o.className = std::move(className);
  return o;
}

// Returns the first match by exact, case-sensitive name. The reference points into props, so the
// vector must outlive it and must not grow while it is in use.
const Property& Find(const std::vector<Property>& props, const std::string& name) {
  for (const Property& p : props)
    if (p.name == name) return p;
  // Throwing makes the test fail with the missing name in the message, where a null result would
  // have to be checked at each call.
  throw std::runtime_error("no property " + name);
}

// ------------------------------------------------------------- a real form

const char* const kForm = R"(object Form1: TForm1
  Left = 192
  Caption = 'Signal Generator/Monitor'
  Color = $0000B0
  Font.Height = -11
  Font.Style = [fsBold]
  Offset = -$10
  Gain = 500.000000000000000000
  Hint = 'it''s'
  Lines = 'a'#13#10'b'
  LongText = 'abc' +
    'def'
  Target = Form1.ALAmplifier1.OutputPin
  Visible = True
  Anchors = []
  Levels = (
    0.5
    -1.25E-3
    2E3)
  Empty = ()
  object Panel1: TPanel
    Align = alTop
    object Label1: TLabel
      Caption = 'Level'
    end
  end
  object ALAmplifier1: TALAmplifier
    Columns = <
      item
        Width = 40
        Title = 'Time'
      end
      item
        Width = 64
      end>
    Picture.Data = {
      0A1B2C3D
      4e5F}
  end
end
)";

// Walks the tree in the order of the text in kForm. ASSERT guards the sizes and kinds that later
// lines index into, and EXPECT is used where a failure should not hide the checks after it.
TEST(DfmParse, ReadsARealisticForm) {
  Object form = Parse(kForm);
  EXPECT_EQ(form.name, "Form1");
  EXPECT_EQ(form.className, "TForm1");
  EXPECT_FALSE(form.inherited);

  const auto& p = form.properties;
  // An exact count catches what lookups by name would miss, such as the continuation line of
  // LongText being taken for a property of its own.
  ASSERT_EQ(p.size(), 15u);
  EXPECT_EQ(Find(p, "Left").value.integer, 192);
  EXPECT_EQ(Find(p, "Caption").value.text, "Signal Generator/Monitor");
  EXPECT_EQ(Find(p, "Color").value.kind, Kind::Integer);
  EXPECT_EQ(Find(p, "Color").value.integer, 0xB0);
  EXPECT_EQ(Find(p, "Font.Height").value.integer, -11);
  EXPECT_EQ(Find(p, "Font.Style").value.kind, Kind::Set);
  EXPECT_EQ(Find(p, "Font.Style").value.members, std::vector<std::string>{"fsBold"});
  // The sign stands before the hexadecimal marker: -$10 is minus 0x10, which is -16.
  EXPECT_EQ(Find(p, "Offset").value.integer, -16);
  EXPECT_EQ(Find(p, "Gain").value.kind, Kind::Float);
  EXPECT_EQ(Find(p, "Gain").value.real, 500.0);
  EXPECT_EQ(Find(p, "Hint").value.text, "it's");
  // The codes between the quoted segments belong to the same string: 'a', then characters 13 and
  // 10, then 'b' give four characters.
  EXPECT_EQ(Find(p, "Lines").value.text, "a\r\nb");
  EXPECT_EQ(Find(p, "LongText").value.text, "abcdef");
  EXPECT_EQ(Find(p, "Target").value.kind, Kind::Identifier);
  EXPECT_EQ(Find(p, "Target").value.text, "Form1.ALAmplifier1.OutputPin");
  EXPECT_EQ(Find(p, "Visible").value.text, "True");
  EXPECT_EQ(Find(p, "Anchors").value.kind, Kind::Set);
  EXPECT_TRUE(Find(p, "Anchors").value.members.empty());

  const Value& levels = Find(p, "Levels").value;
  ASSERT_EQ(levels.kind, Kind::List);
  ASSERT_EQ(levels.items.size(), 3u);
  EXPECT_EQ(levels.items[0].real, 0.5);
  EXPECT_EQ(levels.items[1].real, -1.25e-3);
  // 2E3 has no decimal point, yet the exponent alone makes it a Float and not the Integer 2000.
  EXPECT_EQ(levels.items[2].kind, Kind::Float);
  EXPECT_EQ(levels.items[2].real, 2000.0);
  EXPECT_EQ(Find(p, "Empty").value.kind, Kind::List);
  EXPECT_TRUE(Find(p, "Empty").value.items.empty());

  ASSERT_EQ(form.children.size(), 2u);
  const Object& panel = form.children[0];
  EXPECT_EQ(panel.name, "Panel1");
  EXPECT_EQ(Find(panel.properties, "Align").value.text, "alTop");
  ASSERT_EQ(panel.children.size(), 1u);
  EXPECT_EQ(Find(panel.children[0].properties, "Caption").value.text, "Level");

  const Object& amp = form.children[1];
  const Value& columns = Find(amp.properties, "Columns").value;
  ASSERT_EQ(columns.kind, Kind::Collection);
  ASSERT_EQ(columns.collection.size(), 2u);
  ASSERT_EQ(columns.collection[0].properties.size(), 2u);
  EXPECT_EQ(Find(columns.collection[0].properties, "Width").value.integer, 40);
  EXPECT_EQ(Find(columns.collection[0].properties, "Title").value.text, "Time");
  EXPECT_EQ(Find(columns.collection[1].properties, "Width").value.integer, 64);
  const Value& data = Find(amp.properties, "Picture.Data").value;
  ASSERT_EQ(data.kind, Kind::Binary);
  // The digits run over two lines of the form, four bytes and then two, and the second line starts
  // in lower case. Line breaks do not end the data, and both letter cases are accepted.
  EXPECT_EQ(data.bytes, (std::vector<std::uint8_t>{0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}));
}

TEST(DfmParse, RecordsLineAndColumnOfEveryElement) {
  Object form = Parse(kForm);
  EXPECT_EQ(form.where.line, 1);
  EXPECT_EQ(form.where.column, 1);
  const Property& height = Find(form.properties, "Font.Height");
  EXPECT_EQ(height.where.line, 5);
  EXPECT_EQ(height.where.column, 3);
  EXPECT_EQ(height.value.where.line, 5);
  // The two leading spaces put the name in columns 3 to 13; a space, the equals sign and another
  // space follow, so the value starts in column 17. The sign counts as part of the number.
  EXPECT_EQ(height.value.where.column, 17);  // the sign
  const Object& label = form.children[0].children[0];
  EXPECT_EQ(label.where.line, 23);
  EXPECT_EQ(label.where.column, 5);
  const Value& columns = Find(form.children[1].properties, "Columns").value;
  // An item's position is that of its "item" word, here the second one in Columns.
  EXPECT_EQ(columns.collection[1].where.line, 33);
  EXPECT_EQ(columns.collection[1].where.column, 7);
  EXPECT_EQ(Find(form.properties, "Levels").value.items[2].where.line, 19);
}

TEST(DfmParse, ColumnsCountCharactersAndCrLfEndsALine) {
  Object o = Parse("object A: TA\r\n  S = '\xC3\xA9\xC3\xA9' X = 1\r\nend\r\n");
  ASSERT_EQ(o.properties.size(), 2u);
  EXPECT_EQ(o.properties[1].where.line, 2);
  // Counted in characters, S is column 3, the opening quote 7, the two accented letters 8 and 9,
  // the closing quote 10 and X 12. Counting bytes would give 14, because each of those letters
  // takes two bytes.
  EXPECT_EQ(o.properties[1].where.column, 12);
  EXPECT_EQ(o.properties[0].value.text, "\xC3\xA9\xC3\xA9");
}

// Keywords match in any mix of cases, and "inline" sets the same flag as "inherited", so the tree
// does not record which of the two was written.
TEST(DfmParse, KeywordsIgnoreCaseAndInlineReadsAsInherited) {
  Object o = Parse("INHERITED Form1: TForm1\n  Inline Frame1: TFrame1\n  END\n"
                   "  OBJECT TUnnamed\n    C = <ITEM X = 1 End>\n  eNd\nend");
  EXPECT_TRUE(o.inherited);
  ASSERT_EQ(o.children.size(), 2u);
  EXPECT_TRUE(o.children[0].inherited);
  EXPECT_EQ(o.children[0].name, "Frame1");
  EXPECT_FALSE(o.children[1].inherited);
  // A header with one name and no colon gives the class, not the object name, so the name stays
  // empty.
  EXPECT_EQ(o.children[1].name, "");
  EXPECT_EQ(o.children[1].className, "TUnnamed");
  EXPECT_EQ(o.children[1].properties[0].value.collection.size(), 1u);
}

TEST(DfmParse, AcceptsAByteOrderMarkAndWhitespaceAroundTheObject) {
  Object o = Parse("\xEF\xBB\xBF\n\t object A: TA end \r\n\n");
  EXPECT_EQ(o.className, "TA");
  EXPECT_EQ(o.where.line, 2);
}

// ------------------------------------------------------------- scalar tables

struct NumberCase {
  // Becomes the last part of the test's name, so within a table it must be unique and made of
  // letters, digits or underscores, as googletest requires. The same holds for name in the other
  // case structs.
  const char* name;
  const char* text;
  Kind kind;
  // Read only for Integer cases; real is read for the others. The field that does not apply is
  // filled with 0.
  std::int64_t integer;
  double real;
};
// googletest finds this through the namespace of the argument and prints the short name in its
// reports. Without it, a type that has no stream operator is shown as raw bytes. The other PrintTo
// overloads do the same for their structs.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }


class DfmNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(DfmNumbers, ParseToTheRightKindAndValue) {
  const NumberCase& c = GetParam();
  Object o = Parse(std::string("object A: TA\n  V = ") + c.text + "\nend");
  // at() throws when no property was read, which fails the test cleanly, where [0] on an empty
  // vector would be undefined behaviour.
  const Value& v = o.properties.at(0).value;
  ASSERT_EQ(v.kind, c.kind) << c.text;
  // Floats are compared by their bits so that the NegativeZero case means something: -0.0 == 0.0
  // would hold even if the parser dropped the sign.
  if (c.kind == Kind::Integer)
    EXPECT_EQ(v.integer, c.integer);
  else
    EXPECT_EQ(std::bit_cast<std::uint64_t>(v.real), std::bit_cast<std::uint64_t>(c.real)) << v.real;
}

// Taken from numeric_limits because the smallest value cannot be written as a plain literal: in
// C++ the minus is applied afterwards, and 9223372036854775808 does not fit a signed 64-bit type.
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();

// The limits are reached exactly: -$8000000000000000 is accepted as the smallest integer, while
// the same digits without a sign are an error in DfmMalformed. A decimal point, an exponent or one
// of the suffixes s, c and d makes a number a Float, so 12c reads as 12.0, and the suffix does not
// scale the value. Leading zeros do not mean octal: 007 is 7.
INSTANTIATE_TEST_SUITE_P(
    Cases, DfmNumbers,
    ::testing::Values(
        NumberCase{"Decimal", "42", Kind::Integer, 42, 0},
        NumberCase{"PlusSign", "+7", Kind::Integer, 7, 0},
        NumberCase{"LeadingZeros", "007", Kind::Integer, 7, 0},
        NumberCase{"Hex", "$0000B0", Kind::Integer, 0xB0, 0},
        NumberCase{"NegativeHex", "-$10", Kind::Integer, -16, 0},
        NumberCase{"Int64Max", "9223372036854775807", Kind::Integer, kMax64, 0},
        NumberCase{"Int64Min", "-9223372036854775808", Kind::Integer, kMin64, 0},
        NumberCase{"HexMax", "$7FFFFFFFFFFFFFFF", Kind::Integer, kMax64, 0},
        NumberCase{"HexMin", "-$8000000000000000", Kind::Integer, kMin64, 0},
        NumberCase{"FloatWithZeros", "500.000000000000000000", Kind::Float, 0, 500.0},
        NumberCase{"FloatExponent", "1.5E-3", Kind::Float, 0, 1.5e-3},
        NumberCase{"FloatLowerCaseExponent", "1.5e+2", Kind::Float, 0, 150.0},
        NumberCase{"DigitsAndExponent", "2E3", Kind::Float, 0, 2000.0},
        NumberCase{"NegativeZero", "-0.0", Kind::Float, 0, -0.0},
        NumberCase{"SingleSuffix", "3.25s", Kind::Float, 0, 3.25},
        NumberCase{"CurrencySuffix", "12.5c", Kind::Float, 0, 12.5},
        NumberCase{"DateSuffix", "7.5d", Kind::Float, 0, 7.5},
        NumberCase{"SuffixOnWholeNumber", "12c", Kind::Float, 0, 12.0},
        NumberCase{"SmallestDenormal", "4.9406564584124654E-324", Kind::Float, 0, 4.9406564584124654e-324},
        NumberCase{"LargestDouble", "1.7976931348623157E308", Kind::Float, 0, 1.7976931348623157e308}),
    [](const auto& info) { return std::string(info.param.name); });

struct StringCase {
  const char* name;
  const char* text;
  // A std::string and not a char pointer, because the NulCharacter case expects a zero byte in the
  // middle and a C string would stop there.
  std::string expected;
};
void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }


class DfmStrings : public ::testing::TestWithParam<StringCase> {};

TEST_P(DfmStrings, ParseToUtf8) {
  const StringCase& c = GetParam();
  Object o = Parse(std::string("object A: TA\n  V = ") + c.text + "\nend");
  ASSERT_EQ(o.properties.size(), 1u);
  EXPECT_EQ(o.properties[0].value.kind, Kind::String);
  EXPECT_EQ(o.properties[0].value.text, c.expected);
}

// Character codes are Unicode code points and come out as UTF-8. #8364 is 0x20AC, which splits
// into the bits 0010, 000010 and 101100 and gives the bytes E2 82 AC. Quoted bytes are copied
// unchanged, even when they are not UTF-8. In '''' the outer quotes delimit the string and the
// doubled pair inside stands for a single quote. A plus joins quoted parts and codes, with or
// without spaces or a line break around it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DfmStrings,
    ::testing::Values(
        StringCase{"Empty", "''", ""},
        StringCase{"DoubledQuote", "'it''s'", "it's"},
        StringCase{"OnlyAQuote", "''''", "'"},
        StringCase{"CodesBetweenSegments", "'a'#13#10'b'", "a\r\nb"},
        StringCase{"CodesOnly", "#9#65", "\tA"},
        StringCase{"HexCode", "#$41#$e9", "A\xC3\xA9"},
        StringCase{"TwoByteCodePoint", "#233", "\xC3\xA9"},
        StringCase{"ThreeByteCodePoint", "#8364", "\xE2\x82\xAC"},
        StringCase{"FourByteCodePoint", "#128512", "\xF0\x9F\x98\x80"},
        StringCase{"HighestCodePoint", "#1114111", "\xF4\x8F\xBF\xBF"},
        StringCase{"NulCharacter", "'a'#0'b'", std::string("a\0b", 3)},
        StringCase{"QuotedUtf8IsCopied", "'\xC3\xA9t\xC3\xA9'", "\xC3\xA9t\xC3\xA9"},
        StringCase{"InvalidUtf8IsCopied", "'\xFF\x80'", "\xFF\x80"},
        StringCase{"PlusJoinsAcrossLines", "'abc' +\n    'def'", "abcdef"},
        StringCase{"PlusJoinsCodes", "'x' + #9 + 'y'", "x\ty"},
        StringCase{"PlusWithoutSpaces", "'a'+'b'", "ab"}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------- malformed

struct BadCase {
  const char* name;
  std::string text;
  // Lines and columns count from 1. Where text is missing, the position is that of the token found
  // instead, or just behind the last character: "  Caption =" fills columns 1 to 11, so the
  // missing value is reported at column 12.
  int line;
  // Unterminated strings and binary data are reported at their opening quote or brace. Unclosed
  // lists, sets, collections and objects are reported where the closing token was expected, and
  // the message names the place of the opening.
  int column;
  // Just a part of the message, so wording outside the fragment can change without breaking the
  // case.
  const char* fragment;
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }


class DfmMalformed : public ::testing::TestWithParam<BadCase> {};

// Checks the position twice, once through where() and once as the prefix of what(), and message()
// must hold the reason without that prefix.
TEST_P(DfmMalformed, GivesPositionAndReason) {
  const BadCase& c = GetParam();
  try {
    Parse(c.text);
    FAIL() << "parsed without error";
  } catch (const ParseError& e) {
    EXPECT_EQ(e.where().line, c.line) << e.what();
    EXPECT_EQ(e.where().column, c.column) << e.what();
    EXPECT_NE(e.message().find(c.fragment), std::string::npos) << e.what();
    std::string prefix = "line " + std::to_string(c.line) + ", column " + std::to_string(c.column) + ": ";
    EXPECT_EQ(std::string(e.what()), prefix + e.message());
  }
}

// Gives an empty string when n is zero or negative.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DfmMalformed,
    ::testing::Values(
        BadCase{"EmptyText", "", 1, 1, "text is empty"},
        BadCase{"OnlyWhitespace", "  \n  ", 2, 3, "text is empty"},
        BadCase{"NotAnObject", "form Form1: TForm1\nend", 1, 1, "expected 'object', 'inherited' or 'inline'"},
        BadCase{"MissingEnd", "object Form1: TForm1\n  Caption = 'x'\n", 3, 1,
                "unexpected end of text, expected 'end' for object 'Form1' opened at line 1"},
        BadCase{"MissingNestedEnd", "object A: TA\n  object B: TB\n  X = 1\nend", 4, 4,
                "expected 'end' for object 'A'"},
        BadCase{"MissingEquals", "object Form1: TForm1\n  Caption 'x'\nend", 2, 11,
                "expected '=' after property name 'Caption'"},
        BadCase{"NoNameBeforeColon", "object : TX\nend", 1, 8,
                "expected an object name or a class name after 'object', found ':'"},
        BadCase{"NoClassAfterColon", "object A:\nend", 2, 1, "expected class name, found 'end'"},
        BadCase{"KeywordAsClassName", "object item\nend", 1, 8, "expected an object name or a class name"},
        BadCase{"DottedClassName", "object A: Forms.TA\nend", 1, 11, "must not contain '.'"},
        BadCase{"ValueMissingBeforeEnd", "object A: TA\n  Caption =\nend", 3, 1,
                "expected a value for property 'Caption', found 'end'"},
        BadCase{"ValueMissingBeforeProperty", "object A: TA\n  Caption =\n  Width = 5\nend", 3, 3,
                "missing value for property 'Caption'"},
        BadCase{"ValueMissingAtEnd", "object A: TA\n  Caption =", 2, 12,
                "unexpected end of text, expected a value for property 'Caption'"},
        BadCase{"BadHexDigit", "object A: TA\n  Data = {0A1G}\nend", 2, 14,
                "invalid hexadecimal digit 'G' in binary data"},
        BadCase{"OddHexCount", "object A: TA\n  Data = {0A\n  1}\nend", 3, 4,
                "odd number of hexadecimal digits"},
        BadCase{"UnterminatedBinary", "object A: TA\n  Data = {0A1B\n", 2, 10, "unterminated binary data"},
        BadCase{"UnterminatedString", "object A: TA\n  Caption = 'abc\nend", 2, 13, "unterminated string"},
        BadCase{"UnterminatedSecondSegment", "object A: TA\n  S = 'a'#13'b", 2, 13, "unterminated string"},
        BadCase{"UnterminatedList", "object A: TA\n  L = (1 2\n", 3, 1,
                "expected ')' for the list opened at line 2, column 7"},
        BadCase{"UnterminatedSetAtEnd", "object A: TA\n  S = [a, b", 2, 12,
                "expected ']' for the set opened at line 2, column 7"},
        BadCase{"UnterminatedSetBeforeEnd", "object A: TA\n  S = [a, b\nend", 3, 1, "expected ',' or ']'"},
        BadCase{"SetMemberMissing", "object A: TA\n  S = [a,]\nend", 2, 10, "expected a set member, found ']'"},
        BadCase{"SetMemberIsString", "object A: TA\n  S = ['a']\nend", 2, 8, "expected a set member"},
        BadCase{"UnterminatedCollection", "object A: TA\n  C = <\n    item\n    end\n", 5, 1,
                "expected '>' for the collection opened at line 2, column 7"},
        BadCase{"UnterminatedItem", "object A: TA\n  C = <\n    item\n      X = 1\n", 5, 1,
                "expected 'end' for the collection item opened at line 3, column 5"},
        BadCase{"CollectionWithoutItem", "object A: TA\n  C = < X = 1 >\nend", 2, 9, "expected 'item' or '>'"},
        BadCase{"GarbageAfterEnd", "object A: TA\nend\nx", 3, 1, "after the end of object 'A'"},
        BadCase{"SecondTopLevelObject", "object A: TA\nend\nobject B: TB\nend", 3, 1, "after the end"},
        BadCase{"IntegerTooLarge", "object A: TA\n  N = 9223372036854775808\nend", 2, 7, "does not fit in 64 bits"},
        BadCase{"IntegerTooSmall", "object A: TA\n  N = -9223372036854775809\nend", 2, 7, "does not fit in 64 bits"},
        BadCase{"HexTooLarge", "object A: TA\n  N = $8000000000000000\nend", 2, 7, "does not fit in 64 bits"},
        BadCase{"HexWithoutDigits", "object A: TA\n  N = $\nend", 2, 8, "expected hexadecimal digits"},
        BadCase{"FloatTooLarge", "object A: TA\n  N = 1E400\nend", 2, 7, "out of the range of a double"},
        BadCase{"FloatTooSmall", "object A: TA\n  N = -1E-400\nend", 2, 7, "out of the range of a double"},
        BadCase{"DigitMissingAfterPoint", "object A: TA\n  N = 1.\nend", 2, 9, "expected a digit after the decimal point"},
        BadCase{"ExponentMissing", "object A: TA\n  N = 1.5E\nend", 2, 11, "expected the digits of an exponent"},
        BadCase{"TwoDecimalPoints", "object A: TA\n  N = 1.5.3\nend", 2, 10, "unexpected '.' in a number"},
        BadCase{"LettersAfterNumber", "object A: TA\n  N = 12px\nend", 2, 9, "unexpected 'p' in a number"},
        BadCase{"CodePointTooLarge", "object A: TA\n  S = 'a'#1114112\nend", 2, 10, "is not a Unicode code point"},
        BadCase{"SurrogateCodePoint", "object A: TA\n  S = #55296\nend", 2, 7, "is not a Unicode code point"},
        BadCase{"HashWithoutDigits", "object A: TA\n  S = #\nend", 2, 8, "expected a character code after '#'"},
        BadCase{"PlusWithoutString", "object A: TA\n  S = 'a' + 5\nend", 2, 13, "expected a string after '+'"},
        BadCase{"PlusAtEnd", "object A: TA\n  S = 'a' +", 2, 12, "expected a string after '+', found the end"},
        BadCase{"DanglingDot", "object A: TA\n  Font. = 1\nend", 2, 8, "expected a name after '.'"},
        BadCase{"UnexpectedCharacter", "object A: TA\n  X = @\nend", 2, 7, "unexpected character '@'"},
        BadCase{"ControlCharacter", std::string("object A: TA\n  X = 1\x01\nend"), 2, 8, "unexpected character byte 0x01"},
        BadCase{"LoneMinus", "object A: TA\n  X = - 1\nend", 2, 7, "unexpected character '-'"},
        BadCase{"ReservedPropertyName", "object A: TA\n  Item = 1\nend", 2, 3, "reserved word"},
        BadCase{"PropertyAfterChild", "object A: TA\n  object B: TB\n  end\n  X = 1\nend", 4, 3,
                "properties must come before nested objects"},
        BadCase{"NumberWherePropertyExpected", "object A: TA\n  5 = 1\nend", 2, 3,
                "expected a property name, a nested object or 'end'"},
        BadCase{"DeepObjects", Repeat("object A: TA\n", 10000), 257, 1, "nesting is deeper than 256 levels"},
        BadCase{"DeepLists", "object A: TA\n  L = " + Repeat("(", 10000), 2, 262,
                "nesting is deeper than 256 levels"},
        BadCase{"DeepCollections", "object A: TA\n  C = " + Repeat("< item X = ", 10000), 2, 7 + 255 * 11,
                "nesting is deeper than 256 levels"}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart to the nesting cases of DfmMalformed: exactly 256 levels must still pass, which
// pins the limit from both sides.
TEST(DfmParse, NestingUpToTheLimitIsAccepted) {
  std::string text = Repeat("object A: TA\n", 256) + Repeat("end\n", 256);
  Object o = Parse(text);
  int depth = 1;
  // Follows the first child down to the object without children. Starting at 1 counts the root, so
  // 255 steps give 256.
  for (const Object* p = &o; !p->children.empty(); p = &p->children[0]) ++depth;
  EXPECT_EQ(depth, 256);
  // Writing must accept the full depth as well, or a tree that parsed could not be saved.
  EXPECT_NO_THROW(Parse(Write(o)));
}

// ------------------------------------------------------------- writing

TEST(DfmWrite, LaysOutATreeWithTwoSpacesALevel) {
  // The tree covers the layouts that differ: values on one line, lists and collections spread over
  // several, empty containers, and a child without a name.
  Object root = Obj("Form1", "TForm1");
  root.properties.push_back(Prop("Caption", Str("it's\r\n")));
  root.properties.push_back(Prop("Font.Style", SetOf({"fsBold", "fsItalic"})));
  root.properties.push_back(Prop("Levels", ListOf({Real(0.5), Int(-3), ListOf({})})));
  Value columns;
  columns.kind = Kind::Collection;
  columns.collection.push_back(CollectionItem{{Prop("Width", Int(40))}, {}});
  columns.collection.push_back(CollectionItem{});
  root.properties.push_back(Prop("Columns", columns));
  root.properties.push_back(Prop("Data", Bytes({0x0A, 0xFF})));
  root.properties.push_back(Prop("None", Bytes({})));
  Object child = Obj("", "TPanel");
  child.inherited = true;
  child.properties.push_back(Prop("Align", Ident("alTop")));
  root.children.push_back(child);

  // An empty list or empty binary value stays on one line as () or {}, while an empty item still
  // takes its "item" and "end" lines. Closing brackets get a line of their own, although the
  // parser also accepts them behind the last value, as in kForm. The unnamed child is written
  // without a colon.
  EXPECT_EQ(Write(root),
            "object Form1: TForm1\n"
            "  Caption = 'it''s'#13#10\n"
            "  Font.Style = [fsBold, fsItalic]\n"
            "  Levels = (\n"
            "    0.5\n"
            "    -3\n"
            "    ()\n"
            "  )\n"
            "  Columns = <\n"
            "    item\n"
            "      Width = 40\n"
            "    end\n"
            "    item\n"
            "    end\n"
            "  >\n"
            "  Data = {\n"
            "    0AFF\n"
            "  }\n"
            "  None = {}\n"
            "  inherited TPanel\n"
            "    Align = alTop\n"
            "  end\n"
            "end\n");
}

// Wraps the value in a minimal object and cuts the fixed text off both ends. For 500.0 the text is
// 29 characters long; the head takes 19 and the tail 5, which leaves the 5 characters "500.0". The
// head is compared, but the tail is removed by its length alone.
std::string WrittenValue(const Value& v) {
  Object o = Obj("A", "TA");
  o.properties.push_back(Prop("V", v));
  std::string text = Write(o);
  const std::string head = "object A: TA\n  V = ";
  const std::string tail = "\nend\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  return text.substr(head.size(), text.size() - head.size() - tail.size());
}

struct FloatCase {
  const char* name;
  double value;
  const char* text;
};
void PrintTo(const FloatCase& c, std::ostream* os) { *os << c.name; }


class DfmWriteFloat : public ::testing::TestWithParam<FloatCase> {};

TEST_P(DfmWriteFloat, UsesTheShortestTextThatReadsBackAsAFloat) {
  EXPECT_EQ(WrittenValue(Real(GetParam().value)), GetParam().text);
}

// The shortest digits that give the same double are expected, so the smallest denormal becomes
// 5E-324 and not the 17 digits of its literal. Whole numbers keep ".0" because "500" would read
// back as an Integer. 1E300 needs no such addition, since its exponent already marks it as a
// Float.
INSTANTIATE_TEST_SUITE_P(
    Cases, DfmWriteFloat,
    ::testing::Values(FloatCase{"WholeNumber", 500.0, "500.0"},
                      FloatCase{"Zero", 0.0, "0.0"},
                      FloatCase{"NegativeZero", -0.0, "-0.0"},
                      FloatCase{"NegativeFraction", -0.1, "-0.1"},
                      FloatCase{"Third", 1.0 / 3, "0.3333333333333333"},
                      FloatCase{"Huge", 1e300, "1E300"},
                      FloatCase{"Tiny", 1e-300, "1E-300"},
                      FloatCase{"SmallestDenormal", 4.9406564584124654e-324, "5E-324"},
                      FloatCase{"MantissaAndExponent", 1.5e-7, "1.5E-7"},
                      FloatCase{"LargestDouble", 1.7976931348623157e308, "1.7976931348623157E308"}),
    [](const auto& info) { return std::string(info.param.name); });

struct WriteStringCase {
  const char* name;
  // A std::string so that the Nul case can hold a zero byte; the length 2 is passed explicitly
  // because a C string would end at once.
  std::string value;
  const char* text;
};
void PrintTo(const WriteStringCase& c, std::ostream* os) { *os << c.name; }


class DfmWriteString : public ::testing::TestWithParam<WriteStringCase> {};

TEST_P(DfmWriteString, QuotesPrintableAsciiAndCodesTheRest) {
  EXPECT_EQ(WrittenValue(Str(GetParam().value)), GetParam().text);
}

// Printable ASCII goes inside quotes and other characters become decimal codes, so quotes open and
// close around each code, as in 'caf'#233' '#8364. The last three cases look like UTF-8 but are
// not valid. Decoding them would break the round trip: C0 AF would turn into a slash, and the
// parser refuses codes for surrogates or values above 1114111. The split literals such as "a\xFF"
// "b" keep the b from being read as part of the hexadecimal escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, DfmWriteString,
    ::testing::Values(WriteStringCase{"Empty", "", "''"},
                      WriteStringCase{"Plain", "Level 1", "'Level 1'"},
                      WriteStringCase{"Quotes", "'it''s'", "'''it''''s'''"},
                      WriteStringCase{"ControlsOnly", "\r\n", "#13#10"},
                      WriteStringCase{"ControlsBetweenText", "a\tb", "'a'#9'b'"},
                      WriteStringCase{"Nul", std::string("\0x", 2), "#0'x'"},
                      WriteStringCase{"Delete", "\x7F", "#127"},
                      WriteStringCase{"NonAscii", "caf\xC3\xA9 \xE2\x82\xAC", "'caf'#233' '#8364"},
                      WriteStringCase{"FourByte", "\xF0\x9F\x98\x80", "#128512"},
                      // Bytes that are not UTF-8 stay raw inside quotes so they read back unchanged.
                      WriteStringCase{"InvalidByte", "a\xFF" "b", "'a\xFF" "b'"},
                      WriteStringCase{"TruncatedSequence", "\xE2\x82", "'\xE2\x82'"},
                      WriteStringCase{"Overlong", "\xC0\xAF", "'\xC0\xAF'"},
                      WriteStringCase{"EncodedSurrogate", "\xED\xA0\x80", "'\xED\xA0\x80'"},
                      WriteStringCase{"AboveUnicode", "\xF4\x90\x80\x80", "'\xF4\x90\x80\x80'"}),
    [](const auto& info) { return std::string(info.param.name); });

// A line of 64 digits holds 32 bytes, so 70 bytes split into 32, 32 and 6, giving lines of 64, 64
// and 12 digits. With the two braces that makes five lines.
TEST(DfmWrite, LongBinaryDataIsSplitIntoLinesOf64Digits) {
  std::vector<std::uint8_t> bytes(70);
  // The product wraps at 256 in the cast, so the bytes vary without following the index. The first
  // two are 0 and 37, written as 00 and 25, which is the "0025" checked at the end.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37);
  std::string text = WrittenValue(Bytes(bytes));
  std::vector<std::string> lines;
  // Uses <= so that the part behind the last line break is collected too. When no break is left,
  // nl is set to the text size, and the next start lies beyond the end and stops the loop.
  for (std::size_t start = 0, nl; start <= text.size(); start = nl + 1) {
    nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(start, nl - start));
  }
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "{");
  EXPECT_EQ(lines[1].size(), 4u + 64u);
  EXPECT_EQ(lines[2].size(), 4u + 64u);
  EXPECT_EQ(lines[3].size(), 4u + 12u);
  EXPECT_EQ(lines[4], "  }");
  EXPECT_EQ(lines[1].substr(0, 8), "    0025");
}

// ------------------------------------------------------------- round trips

TEST(DfmRoundTrip, TheRealisticFormSurvivesWriteAndParse) {
  Object form = Parse(kForm);
  ExpectRoundTrip(form);
  // Skips the six letters of "object" and puts "inline" in their place, which gives the same form
  // with an inherited root. kForm must therefore begin with exactly that word.
  Object inheritedForm = Parse(std::string("inline") + (kForm + 6));
  ExpectRoundTrip(inheritedForm);
}

TEST(DfmRoundTrip, EdgeValuesSurviveWriteAndParse) {
  Object root = Obj("Edge", "TEdge");
  // Picks values near the places where a writer could lose something: the ends of the integer and
  // double ranges, the largest denormal, both zeros, broken UTF-8 and long strings. In "\xC3'" an
  // incomplete sequence is followed by a quote, which must still be doubled and not be swallowed
  // as part of the character. Nested and empty containers are mixed in as well.
  std::vector<Value> values = {
      Int(kMin64), Int(kMax64), Int(0), Int(-1),
      Real(-0.0), Real(0.0), Real(1e-300), Real(4.9406564584124654e-324), Real(2.2250738585072009e-308),
      Real(std::numeric_limits<double>::max()), Real(-std::numeric_limits<double>::max()), Real(0.1),
      Real(1.0 / 3), Real(123456789012345678.0), Real(1e21), Real(1e22), Real(5e-5),
      Str(""), Str("'"), Str("''"), Str("it's"), Str("\r\n\t"), Str(std::string("\0\0", 2)), Str("\x7F"),
      Str("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), Str("\xFF\xFE\x80"), Str("\xC3'"), Str("\xE2\x82" "A"),
      Str(std::string(10000, 'x') + "\n" + std::string(5000, '\'')),
      Ident("True"), Ident("Form1.ALAmplifier1.OutputPin"), Ident("_x9"),
      SetOf({}), SetOf({"a"}), SetOf({"fsBold", "fsItalic", "0", "17"}),
      Bytes({}), Bytes({0}),
      ListOf({}), ListOf({Int(1), Str("x"), Real(2.5), SetOf({"a"}), ListOf({ListOf({}), Bytes({1, 2})})}),
  };
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  values.push_back(Bytes(all));
  // The index becomes part of the name, so the path in a failure, such as ".P12", leads straight
  // to the entry in values.
  for (std::size_t i = 0; i < values.size(); ++i) root.properties.push_back(Prop("P" + std::to_string(i), values[i]));

  Value collection;
  collection.kind = Kind::Collection;
  // These names come close to reserved words without being rejected: Items merely starts with one,
  // and Object.End consists of two joined by a dot. End on its own is refused, as DfmUnwritable
  // shows.
  collection.collection.push_back(CollectionItem{{Prop("Items", ListOf({Int(1)})), Prop("Object.End", Int(2))}, {}});
  collection.collection.push_back(CollectionItem{});
  root.properties.push_back(Prop("Columns", collection));
  Value emptyCollection;
  emptyCollection.kind = Kind::Collection;
  root.properties.push_back(Prop("EmptyCollection", emptyCollection));
  // Puts a collection inside a list, so that the two kinds of nesting are tested together.
  root.properties.push_back(Prop("Nested", ListOf({collection})));

  Object unnamed = Obj("", "TUnnamed");
  unnamed.inherited = true;
  unnamed.children.push_back(Obj("Inner", "TInner"));
  root.children.push_back(unnamed);

  ExpectRoundTrip(root);
}

// ------------------------------------------------------------- unwritable trees

struct UnwritableCase {
  const char* name;
  // Damages one thing in the valid tree that the test hands over. It may rely on that tree having
  // one property and one child, which the cases reach by index 0.
  std::function<void(Object&)> spoil;
};
void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.name; }


class DfmUnwritable : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(DfmUnwritable, IsRejectedWithAnError) {
  Object root = Obj("Form1", "TForm1");
  root.properties.push_back(Prop("Caption", Str("x")));
  root.children.push_back(Obj("Child", "TChild"));
  // Proves that the tree is writable before it is spoiled. Without this, a later exception could
  // come from the starting tree and not from the case.
  ASSERT_NO_THROW(Write(root));
  GetParam().spoil(root);
  // Write reports a bad tree as std::invalid_argument, unlike Parse, which throws ParseError with
  // a position in the text.
  EXPECT_THROW(Write(root), std::invalid_argument);
}

// The cases are trees whose text could not be read back as the same tree. Reserved words are
// refused in any letter case, so "Inline" and "End" fail like "end". Set members may be numbers
// such as 17, as the round trip shows, but not negative or too large ones. NaN is also tried
// inside a list, to show that nested values are checked too.
INSTANTIATE_TEST_SUITE_P(
    Cases, DfmUnwritable,
    ::testing::Values(
        UnwritableCase{"EmptyClassName", [](Object& o) { o.className.clear(); }},
        UnwritableCase{"ClassNameWithSpace", [](Object& o) { o.className = "T Form"; }},
        UnwritableCase{"ChildNameWithDot", [](Object& o) { o.children[0].name = "a.b"; }},
        UnwritableCase{"ReservedObjectName", [](Object& o) { o.children[0].name = "end"; }},
        UnwritableCase{"ReservedClassName", [](Object& o) { o.children[0].className = "Inline"; }},
        UnwritableCase{"NonAsciiName", [](Object& o) { o.name = "\xC3\xA9"; }},
        UnwritableCase{"EmptyPropertyName", [](Object& o) { o.properties[0].name.clear(); }},
        UnwritableCase{"ReservedPropertyName", [](Object& o) { o.properties[0].name = "End"; }},
        UnwritableCase{"PropertyNameEndsWithDot", [](Object& o) { o.properties[0].name = "Font."; }},
        UnwritableCase{"IdentifierWithSpace", [](Object& o) { o.properties[0].value = Ident("a b"); }},
        UnwritableCase{"EmptyIdentifier", [](Object& o) { o.properties[0].value = Ident(""); }},
        UnwritableCase{"KeywordIdentifier", [](Object& o) { o.properties[0].value = Ident("object"); }},
        UnwritableCase{"EmptySetMember", [](Object& o) { o.properties[0].value = SetOf({""}); }},
        UnwritableCase{"NegativeSetMember", [](Object& o) { o.properties[0].value = SetOf({"-1"}); }},
        UnwritableCase{"HugeSetMember", [](Object& o) { o.properties[0].value = SetOf({"99999999999999999999"}); }},
        UnwritableCase{"NaN", [](Object& o) { o.properties[0].value = Real(std::nan("")); }},
        UnwritableCase{"Infinity", [](Object& o) { o.properties[0].value = Real(-HUGE_VAL); }},
        UnwritableCase{"NaNInsideAList", [](Object& o) { o.properties[0].value = ListOf({Real(NAN)}); }},
        UnwritableCase{"BadNameInACollectionItem",
                       [](Object& o) {
                         Value c;
                         c.kind = Kind::Collection;
                         // The bad name sits two levels down, inside an item, so the check has to
                         // reach the properties of collections and not just those of objects.
                         c.collection.push_back(CollectionItem{{Prop("item", Int(1))}, {}});
                         o.properties[0].value = c;
                       }},
        UnwritableCase{"TooDeep",
                       [](Object& o) {
                         // Builds a chain downwards, each new object being the first child of the
                         // last. The root and its child are two levels and the loop adds 300,
                         // which makes 302 and passes the limit of 256. The pointer stays valid
                         // because the vector it points into is not changed again after the step
                         // down.
                         Object* p = &o.children[0];
                         for (int i = 0; i < 300; ++i) {
                           p->children.push_back(Obj("", "TX"));
                           p = &p->children[0];
                         }
                       }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
