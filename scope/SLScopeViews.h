#pragma once

// The scope's views besides the axes: the title strip, the legend with its
// groups, and the data view the traces are drawn in. The axes carry their
// own grid settings (TSLDisplayAxis::DataView).
//
// Setters: any thread; they take the display's write section and change
// nothing when it is refused. Changes that alter a view's size tell the
// display to lay out again; the others only ask for a redraw.

#include <array>
#include <memory>
#include <string>

#include "platform/vcl/Graphics.h"
#include "scope/SLAxisSettings.h"
#include "scope/SLDisplayView.h"
#include "scope/SLGridSettings.h"

class TSLDisplayAxis;

// A piece of text with its own font.
class TSLDisplayLabel : public TSLViewSettings {
 public:
  TSLDisplayLabel(vcl::TPersistent* owner, std::shared_ptr<TOWLock> lock);
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  // Empty means the owner's default text.
  const std::string& Text() const { return FText; }
  void SetText(const std::string& value) { Assign(FText, value); }
  vcl::TFont* Font() { return &FFont; }
  const vcl::TFont& Font() const { return FFont; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool value) { Assign(FVisible, value); }

 private:
  std::string FText;
  vcl::TFont FFont;
  bool FVisible = true;
};

class TSLDisplayTitle : public TSLOptionalView {
 public:
  TSLDisplayTitle(TSLAxisHost* host, std::shared_ptr<TOWLock> lock);
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  const std::string& Text() const { return FText; }
  void SetText(const std::string& value);
  vcl::TFont* Font() { return &FFont; }
  const vcl::TFont& Font() const { return FFont; }

 private:
  std::string FText = "Scope";
  vcl::TFont FFont;
};

// The colours of the legend's rows under the mouse and while pressed.
class TSLLegendViewButtonSettings : public TSLViewButtonSettings {
 public:
  using TSLViewButtonSettings::TSLViewButtonSettings;
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }
};

enum class TSLLegendGroupKind {
  Channels, MarkerGroups, Zones, Ellipses, Cursors, CursorLinks, ChannelLinks
};
inline constexpr std::size_t kLegendGroupCount = 7;
// "Channels", "Marker Groups", ...
const char* LegendGroupDefaultText(TSLLegendGroupKind kind);

// Sender, item index.
using TSLLegendItemClickEvent = vcl::TEvent<vcl::TObject*, int>;

// One group of legend rows under a caption. It is shown only when Visible
// and its collection holds at least one item.
class TSLLegendGroup : public TSLViewSettings {
 public:
  TSLLegendGroup(vcl::TPersistent* owner, std::shared_ptr<TOWLock> lock, TSLLegendGroupKind kind);
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  TSLLegendGroupKind Kind() const { return FKind; }
  TSLDisplayLabel* Caption() { return &FCaption; }
  const TSLDisplayLabel& Caption() const { return FCaption; }
  // Caption.Text, or the group's default text when that is empty.
  std::string CaptionText() const;
  bool Visible() const { return FVisible; }
  void SetVisible(bool value) { Assign(FVisible, value); }
  vcl::TCursor Cursor() const { return FCursor; }
  void SetCursor(vcl::TCursor value) { Assign(FCursor, value); }

  TSLLegendItemClickEvent OnItemClick;

 private:
  const TSLLegendGroupKind FKind;
  TSLDisplayLabel FCaption;
  bool FVisible = true;
  vcl::TCursor FCursor{-21};  // crHandPoint
};

class TSLScopeLegendView : public TSLOptionalView {
 public:
  TSLScopeLegendView(TSLAxisHost* host, std::shared_ptr<TOWLock> lock);
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  // The rows' font.
  vcl::TFont* Font() { return &FFont; }
  const vcl::TFont& Font() const { return FFont; }
  TSLLegendViewButtonSettings* Buttons() { return &FButtons; }
  TSLLegendGroup* Group(TSLLegendGroupKind kind) { return FGroups[Index(kind)].get(); }
  const TSLLegendGroup& Group(TSLLegendGroupKind kind) const { return *FGroups[Index(kind)]; }
  TSLLegendGroup* Channels() { return Group(TSLLegendGroupKind::Channels); }
  const TSLLegendGroup& Channels() const { return Group(TSLLegendGroupKind::Channels); }
  TSLLegendGroup* MarkerGroups() { return Group(TSLLegendGroupKind::MarkerGroups); }
  TSLLegendGroup* Zones() { return Group(TSLLegendGroupKind::Zones); }
  TSLLegendGroup* Ellipses() { return Group(TSLLegendGroupKind::Ellipses); }
  TSLLegendGroup* Cursors() { return Group(TSLLegendGroupKind::Cursors); }
  TSLLegendGroup* CursorLinks() { return Group(TSLLegendGroupKind::CursorLinks); }
  TSLLegendGroup* ChannelLinks() { return Group(TSLLegendGroupKind::ChannelLinks); }
  // Pixels the rows are scrolled up by (the scroll buttons of the mouse
  // code move it). Main thread.
  int ScrollOffset() const { return FScrollOffset; }
  void SetScrollOffset(int value) { FScrollOffset = value < 0 ? 0 : value; }
  // Where the renderer last put the first channel row, and the rows'
  // height (0: not drawn). Main thread.
  void SetRowGeometry(int firstRowTop, int rowHeight) {
    FFirstRowTop = firstRowTop;
    FRowHeight = rowHeight;
  }
  int FirstRowTop() const { return FFirstRowTop; }
  int RowHeight() const { return FRowHeight; }

 private:
  static std::size_t Index(TSLLegendGroupKind kind) { return static_cast<std::size_t>(kind); }

  vcl::TFont FFont;
  TSLLegendViewButtonSettings FButtons;
  std::array<std::unique_ptr<TSLLegendGroup>, kLegendGroupCount> FGroups;
  int FScrollOffset = 0;
  int FFirstRowTop = 0;
  int FRowHeight = 0;
};

// The area the traces are drawn in, with its border. The grid lines belong
// to the axes; older descriptions stored their colours here ("GridColor",
// "ZeroGridColor"), which are read into the axes given to SetGridAxes.
class TSLScopeDataView : public TSLCustomColorDisplayView {
 public:
  TSLScopeDataView(TSLAxisHost* host, std::shared_ptr<TOWLock> lock);
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  TSLDisplayGridLineSettings* Border() { return &FBorder; }
  const TSLDisplayGridLineSettings& Border() const { return FBorder; }

  // The axes whose grid colours the older stored properties set. Either
  // may be null.
  void SetGridAxes(TSLDisplayAxis* xAxis, TSLDisplayAxis* yAxis);
  void DefineProperties(vcl::TFiler& filer) override;

 private:
  TSLDisplayGridLineSettings FBorder;
  TSLDisplayAxis* FGridX = nullptr;
  TSLDisplayAxis* FGridY = nullptr;
};
