#pragma once

// The text form of a stored window description, as a tree:
//
//   object Form1: TForm1
//     Caption = 'Signal Generator/Monitor'
//     Font.Height = -11
//     object Label1: TLabel
//       ...
//     end
//   end
//
// Parse() reads the text into this tree and Write() writes a tree back as
// text; neither knows any class. Turning a tree into live components (and
// back) is the reader's and the writer's job.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vcl::dfm {

// 1-based line and column of the first character of an element.
struct Position {
  int line = 0;
  int column = 0;
};

struct Property;

// One item of a collection: `item <properties> end`.
struct CollectionItem {
  std::vector<Property> properties;
  Position where;
};

struct Value {
  enum class Kind {
    Integer,     // 42, -11, $0000B0
    Float,       // 500.0, 1.5E-3 (an optional s/c/d suffix is accepted and dropped)
    String,      // 'it''s', #13#10, 'a' + 'b' (UTF-8; #nnn is a Unicode code point)
    Identifier,  // True, clAqua, csInternal, Form1.ALAmplifier1.OutputPin
    Set,         // [fsBold, fsItalic]
    List,        // ( 1 2 'x' )
    Collection,  // < item ... end item ... end >
    Binary,      // { 0A1B2C }
  };

  Kind kind = Kind::Integer;
  std::int64_t integer = 0;           // Integer
  double real = 0;                    // Float
  std::string text;                   // String, Identifier
  std::vector<std::string> members;   // Set
  std::vector<Value> items;           // List
  std::vector<CollectionItem> collection;
  std::vector<std::uint8_t> bytes;    // Binary
  Position where;
};

struct Property {
  std::string name;  // a dotted path such as "Font.Height"
  Value value;
  Position where;
};

struct Object {
  std::string name;       // may be empty: `object TFoo` has no name
  std::string className;
  bool inherited = false;  // written `inherited` instead of `object`
  std::vector<Property> properties;
  std::vector<Object> children;
  Position where;
};

// A malformed description. what() reads "line L, column C: <message>".
class ParseError : public std::runtime_error {
 public:
  ParseError(Position where, const std::string& message);
  Position where() const { return where_; }
  const std::string& message() const { return message_; }

 private:
  Position where_;
  std::string message_;
};

// Parses one top-level object. Throws ParseError.
Object Parse(std::string_view text);

// Writes the tree as text, two spaces of indentation a level. Floats are
// written so that they read back to the same double; strings keep printable
// ASCII in quotes and write other characters as #nnn (bytes that are not
// UTF-8 stay as they are inside the quotes). Parse(Write(t)) equals t apart
// from the positions. Throws std::invalid_argument for a tree that has no
// such text: a name that is not an identifier, NaN or infinity, nesting
// deeper than Parse accepts.
std::string Write(const Object& root);

}  // namespace vcl::dfm
