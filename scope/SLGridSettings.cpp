/*
 * Sets up the pen and visibility of grid lines and publishes them as properties. A change to a pen
 * becomes a Changed of its line settings, and the pair of grid lines and zero line turns that into
 * a Changed of its own. A listener on the pair therefore hears about changes made in either of its
 * lines.
 */
#include "scope/SLGridSettings.h"

TSLDisplayGridLineSettings::TSLDisplayGridLineSettings(vcl::TPersistent* owner,
                                                       std::shared_ptr<TOWLock> lock,
                                                       vcl::TColor defaultColor)
    : TSLViewSettings(owner, std::move(lock)) {
  // The default colour goes in before OnChange is hooked up, so construction reports no change.
  FPen.SetColor(defaultColor);
  FPen.OnChange = [this] { Changed(); };
}

const vcl::ClassInfo& TSLDisplayGridLineSettings::StaticClass() {
  using C = TSLDisplayGridLineSettings;
  // Pen has a const and a non-const overload; the cast picks the one that returns a pointer.
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLDisplayGridLineSettings", &TSLViewSettings::StaticClass())
          .Property("Visible", &C::Visible, &C::SetVisible, true)
          .Object("Pen", static_cast<vcl::TPen* (C::*)()>(&C::Pen))
          .Build();
  return info;
}

// The lock is copied to the base, not moved, because both members are still to be given it.
TSLDisplayGridDirectionalLinesSettings::TSLDisplayGridDirectionalLinesSettings(
    vcl::TPersistent* owner, std::shared_ptr<TOWLock> lock)
    : TSLViewSettings(owner, lock),
      FLines(this, lock, vcl::colors::clGreen),
      FZeroLine(this, lock, vcl::colors::clWhite) {
  auto forward = [this](vcl::TPersistent*) { Changed(); };
  FLines.OnChange = forward;
  FZeroLine.OnChange = forward;
}

const vcl::ClassInfo& TSLDisplayGridDirectionalLinesSettings::StaticClass() {
  using C = TSLDisplayGridDirectionalLinesSettings;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLDisplayGridDirectionalLinesSettings",
                           &TSLViewSettings::StaticClass())
          .Object("Lines", static_cast<TSLDisplayGridLineSettings* (C::*)()>(&C::Lines))
          .Object("ZeroLine", static_cast<TSLDisplayGridLineSettings* (C::*)()>(&C::ZeroLine))
          .Build();
  return info;
}
