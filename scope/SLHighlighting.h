#pragma once

// What the display highlights under the mouse: the trace and its legend
// row, and the point highlight (a small square on the trace with a label
// of its values).

#include "platform/vcl/Graphics.h"
#include "scope/SLDisplayView.h"

class TSLChannelItemHighlighting : public TSLViewSettings {
 public:
  using TSLViewSettings::TSLViewSettings;
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }
  // The channel's legend row lights up while its trace is under the mouse.
  bool HiglightLegendButton() const { return FLegendButton; }
  void SetHiglightLegendButton(bool value) { Assign(FLegendButton, value); }
  // The trace gets a halo while the mouse is over its legend row.
  bool HiglightFromLegend() const { return FFromLegend; }
  void SetHiglightFromLegend(bool value) { Assign(FFromLegend, value); }
  // The trace gets a halo while it is under the mouse.
  bool HiglightFromMouse() const { return FFromMouse; }
  void SetHiglightFromMouse(bool value) { Assign(FFromMouse, value); }
  vcl::TColor Color() const { return FColor; }
  void SetColor(vcl::TColor value) { Assign(FColor, value); }

 private:
  bool FLegendButton = true;
  bool FFromLegend = true;
  bool FFromMouse = false;
  vcl::TColor FColor{0x00FF00};
};

class TSLOptionalLabel : public TSLViewSettings {
 public:
  TSLOptionalLabel(vcl::TPersistent* owner, std::shared_ptr<TOWLock> lock);
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }
  bool Visible() const { return FVisible; }
  void SetVisible(bool value) { Assign(FVisible, value); }
  vcl::TFont* Font() { return &FFont; }
  const vcl::TFont& Font() const { return FFont; }
  // "%X", "%Y" and "%D" (the default "%X : %Y") are filled in; empty
  // means the default.
  const std::string& Text() const { return FText; }
  void SetText(const std::string& value) { Assign(FText, value); }

 private:
  bool FVisible = true;
  vcl::TFont FFont;
  std::string FText;
};

class TSLChannelMouseHitPoint : public TSLViewSettings {
 public:
  TSLChannelMouseHitPoint(vcl::TPersistent* owner, std::shared_ptr<TOWLock> lock);
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value) { Assign(FEnabled, value); }
  vcl::TColor Color() const { return FColor; }
  void SetColor(vcl::TColor value) { Assign(FColor, value); }
  bool UseChannelColor() const { return FUseChannelColor; }
  void SetUseChannelColor(bool value) { Assign(FUseChannelColor, value); }
  TSLOptionalLabel* PointLabel() { return &FPointLabel; }

 private:
  bool FEnabled = true;
  vcl::TColor FColor{0x0000FF};
  bool FUseChannelColor = true;
  TSLOptionalLabel FPointLabel;
};

class TSLDisplayHighlighting : public TSLViewSettings {
 public:
  TSLDisplayHighlighting(vcl::TPersistent* owner, std::shared_ptr<TOWLock> lock);
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }
  TSLChannelItemHighlighting* Channels() { return &FChannels; }
  TSLChannelMouseHitPoint* MouseHitPoint() { return &FMouseHitPoint; }

 private:
  TSLChannelItemHighlighting FChannels;
  TSLChannelMouseHitPoint FMouseHitPoint;
};
