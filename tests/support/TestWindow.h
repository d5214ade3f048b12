#pragma once

// A bare root component that tests read window descriptions into
// ("object Form1: TTestWindow ... end").

#include <memory>

#include "platform/vcl/Classes.h"

class TTestWindow : public vcl::TComponent {
 public:
  explicit TTestWindow(vcl::TComponent* owner) : vcl::TComponent(owner) {}
  static const vcl::ClassInfo& StaticClass() {
    static const vcl::ClassInfo info =
        vcl::ClassBuilder<TTestWindow>("TTestWindow", &vcl::TComponent::StaticClass()).Build();
    return info;
  }
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }
};

using TTestWindowPtr = std::unique_ptr<TTestWindow, vcl::ComponentDeleter>;
