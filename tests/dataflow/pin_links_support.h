#pragma once

// What the stored-link tests share: a window class to read descriptions
// into, exactly as a window is loaded, and a check that nothing is left
// behind once the windows are gone.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dataflow/OWPinNames.h"
#include "platform/vcl/Streaming.h"

namespace pinlinks {

class TTestForm : public vcl::TComponent {
 public:
  explicit TTestForm(vcl::TComponent* owner) : vcl::TComponent(owner) {}
  static const vcl::ClassInfo& StaticClass() {
    static const vcl::ClassInfo info =
        vcl::ClassBuilder<TTestForm>("TTestForm", &vcl::TComponent::StaticClass()).Build();
    return info;
  }
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }
};

using RootPtr = std::unique_ptr<TTestForm, vcl::ComponentDeleter>;

inline RootPtr Load(const std::string& text, const vcl::ClassRegistry& classes) {
  RootPtr root(new TTestForm(nullptr));
  vcl::ReadComponentText(text, *root, classes);
  return root;
}

template <typename T>
T& Get(const vcl::TComponent& root, const char* name) {
  auto* component = dynamic_cast<T*>(root.FindComponent(name));
  if (component == nullptr) throw std::runtime_error(std::string("no component ") + name);
  return *component;
}

// A written description with each list on one line, to look for values in:
// "(\n  'a'\n  'b'\n)" becomes "('a' 'b')".
inline std::string Flat(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') {
      out += text[i];
      continue;
    }
    while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
    const bool closing = i + 1 < text.size() && text[i + 1] == ')';
    if (!out.empty() && out.back() != '(' && !closing) out += ' ';
  }
  return out;
}

inline std::vector<std::string> PlaceholderNames() {
  std::vector<std::string> names;
  for (TOWUnloadedPin* p : OWPlaceholders()) names.push_back(p->IdentifierName(true));
  return names;
}

// Every test ends with no placeholder left: they go with the pins that
// linked to them.
struct PinLinksTest : ::testing::Test {
  void TearDown() override { EXPECT_EQ(PlaceholderNames(), std::vector<std::string>{}); }
};

}  // namespace pinlinks
