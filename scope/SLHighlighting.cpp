/*
 * Publishes the settings for highlighting traces, legend rows and the point under the mouse, and
 * joins their change notices. A label's font reports to the label, the label to the hit point, and
 * the hit point to the display's highlighting object, beside the channel settings. One listener on
 * the outermost object therefore learns of a change at each level below it. All of them are given
 * the same lock by their owner.
 */
#include "scope/SLHighlighting.h"

const vcl::ClassInfo& TSLChannelItemHighlighting::StaticClass() {
  using C = TSLChannelItemHighlighting;
  // The last argument of each Property repeats the initial value of its field in the header, such
  // as false for FFromMouse; change the two together.
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLChannelItemHighlighting", &TSLViewSettings::StaticClass())
          .Property("HiglightLegendButton", &C::HiglightLegendButton, &C::SetHiglightLegendButton, true)
          .Property("HiglightFromLegend", &C::HiglightFromLegend, &C::SetHiglightFromLegend, true)
          .Property("HiglightFromMouse", &C::HiglightFromMouse, &C::SetHiglightFromMouse, false)
          .Property("Color", &C::Color, &C::SetColor, vcl::TColor{0x00FF00})
          .Build();
  return info;
}

TSLOptionalLabel::TSLOptionalLabel(vcl::TPersistent* owner, std::shared_ptr<TOWLock> lock)
    : TSLViewSettings(owner, std::move(lock)) {
  // The font gets its defaults before OnChange is set, so they aren't reported as changes while
  // the label is still being built.
  FFont.SetName("Arial");
  FFont.SetHeight(-11);
  FFont.SetColor(vcl::colors::clWhite);
  FFont.OnChange = [this] { Changed(); };
}

const vcl::ClassInfo& TSLOptionalLabel::StaticClass() {
  using C = TSLOptionalLabel;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLOptionalLabel", &TSLViewSettings::StaticClass())
          .Property("Visible", &C::Visible, &C::SetVisible, true)
          .Object("Font", static_cast<vcl::TFont* (C::*)()>(&C::Font))
          .Property("Text", &C::Text, &C::SetText, std::string())
          .Build();
  return info;
}

// The lock is needed twice, by the base and by the label, so it is copied here where
// TSLOptionalLabel can move it.
TSLChannelMouseHitPoint::TSLChannelMouseHitPoint(vcl::TPersistent* owner,
                                                 std::shared_ptr<TOWLock> lock)
    : TSLViewSettings(owner, lock), FPointLabel(this, lock) {
  FPointLabel.OnChange = [this](vcl::TPersistent*) { Changed(); };
}

const vcl::ClassInfo& TSLChannelMouseHitPoint::StaticClass() {
  using C = TSLChannelMouseHitPoint;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLChannelMouseHitPoint", &TSLViewSettings::StaticClass())
          .Property("Enabled", &C::Enabled, &C::SetEnabled, true)
          .Property("Color", &C::Color, &C::SetColor, vcl::TColor{0x0000FF})
          .Property("UseChannelColor", &C::UseChannelColor, &C::SetUseChannelColor, true)
          .Object("PointLabel", &C::PointLabel)
          .Build();
  return info;
}

// Both parts forward to the same Changed, so a listener can't tell from the notice which part
// changed.
TSLDisplayHighlighting::TSLDisplayHighlighting(vcl::TPersistent* owner,
                                               std::shared_ptr<TOWLock> lock)
    : TSLViewSettings(owner, lock), FChannels(this, lock), FMouseHitPoint(this, lock) {
  FChannels.OnChange = [this](vcl::TPersistent*) { Changed(); };
  FMouseHitPoint.OnChange = [this](vcl::TPersistent*) { Changed(); };
}

const vcl::ClassInfo& TSLDisplayHighlighting::StaticClass() {
  using C = TSLDisplayHighlighting;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLDisplayHighlighting", &TSLViewSettings::StaticClass())
          .Object("Channels", &C::Channels)
          .Object("MouseHitPoint", &C::MouseHitPoint)
          .Build();
  return info;
}
