#pragma once

// Reading and writing the number lists that axes store ("MinMax",
// "MinMaxRange" and their older relatives).

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/vcl/Classes.h"

namespace scope_lists {

// The numbers of a stored list whose length is one of counts; anything
// else is a fault of the description.
inline std::vector<double> ReadNumbers(const vcl::dfm::Value& value, const char* name,
                                       std::initializer_list<std::size_t> counts) {
  if (value.kind != vcl::dfm::Value::Kind::List) {
    throw vcl::EReadError(std::string("'") + name + "' expects a list of numbers, found " +
                          vcl::DescribeKind(value.kind));
  }
  if (std::find(counts.begin(), counts.end(), value.items.size()) == counts.end()) {
    std::string allowed;
    for (std::size_t c : counts) allowed += (allowed.empty() ? "" : " or ") + std::to_string(c);
    throw vcl::EReadError(std::string("'") + name + "' expects " + allowed + " numbers, found " +
                          std::to_string(value.items.size()));
  }
  std::vector<double> numbers;
  numbers.reserve(value.items.size());
  for (const auto& item : value.items) numbers.push_back(vcl::FloatFrom(item));
  return numbers;
}

inline vcl::dfm::Value WriteNumbers(std::initializer_list<double> numbers) {
  vcl::dfm::Value list;
  list.kind = vcl::dfm::Value::Kind::List;
  for (double n : numbers) list.items.push_back(vcl::MakeFloatValue(n));
  return list;
}

inline bool ReadBool(const vcl::dfm::Value& value) { return vcl::ValueTraits<bool>::From(value); }

}  // namespace scope_lists
