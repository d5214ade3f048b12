/*
 * Builds the scope's title strip, legend and data view, and registers their stored properties.
 * Changes travel upwards through OnChange handlers: a caption's font notifies its label, the label
 * its group, the group the legend, and the legend the host. Each view decides at the last step
 * whether the host must lay out again or only redraw. Constructors set default fonts before they
 * connect the handler that leads to the host, so building a view does not report changes to a
 * display that is still being set up.
 */
#include "scope/SLScopeViews.h"

#include "scope/SLAxisHost.h"
#include "scope/SLDisplayAxis.h"

namespace {

// A negative height is the character height in pixels without the internal leading, as usual in
// VCL: -21 at 96 dpi is about 21 * 72 / 96 = 16 points. The whole style set is replaced, so italic
// or underline set earlier would be lost.
void SetArial(vcl::TFont& font, int height, bool bold) {
  font.SetName("Arial");
  font.SetHeight(height);
  font.SetColor(vcl::colors::clWhite);
  font.SetStyle(bold ? vcl::TFontStyles{vcl::TFontStyle::fsBold} : vcl::TFontStyles{});
}

}  // namespace

// --- TSLDisplayLabel --------------------------------------------------------

TSLDisplayLabel::TSLDisplayLabel(vcl::TPersistent* owner, std::shared_ptr<TOWLock> lock)
    : TSLViewSettings(owner, std::move(lock)) {
  // Font edits happen inside the font object and bypass the label's setters, so without this
  // handler they would go unnoticed by the owner.
  FFont.OnChange = [this] { Changed(); };
}

const vcl::ClassInfo& TSLDisplayLabel::StaticClass() {
  using C = TSLDisplayLabel;
  // Built once, on the first call, and shared by all instances. The last argument of each Property
  // repeats the member's initial value in the class; change both together. The cast on Font picks
  // the non-const overload.
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLDisplayLabel", &TSLViewSettings::StaticClass())
          .Property("Text", &C::Text, &C::SetText, std::string())
          .Object("Font", static_cast<vcl::TFont* (C::*)()>(&C::Font))
          .Property("Visible", &C::Visible, &C::SetVisible, true)
          .Build();
  return info;
}

// --- TSLDisplayTitle --------------------------------------------------------

TSLDisplayTitle::TSLDisplayTitle(TSLAxisHost* host, std::shared_ptr<TOWLock> lock)
    : TSLOptionalView(host, std::move(lock), TSLViewAlign::vaTop) {
  SetArial(FFont, -21, true);  // 16 points
  // A new font can change the height of the strip, so it needs a new layout, whereas SetText gets
  // by with a redraw.
  FFont.OnChange = [this] { HostLayoutChanged(); };
}

const vcl::ClassInfo& TSLDisplayTitle::StaticClass() {
  using C = TSLDisplayTitle;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLDisplayTitle", &TSLOptionalView::StaticClass())
          .Property("Text", &C::Text, &C::SetText, std::string("Scope"))
          .Object("Font", static_cast<vcl::TFont* (C::*)()>(&C::Font))
          .Build();
  return info;
}

void TSLDisplayTitle::SetText(const std::string& value) {
  TOWSimpleWriteLockSection section;
  // The comparison has to come after the section is entered, because another thread may be writing
  // FText.
  if (!WriteAllowed(section) || FText == value) return;
  FText = value;
  // An empty title still keeps its strip; only the text changes.
  HostInvalidateImage();
}

// --- Legend -------------------------------------------------------------------

const vcl::ClassInfo& TSLLegendViewButtonSettings::StaticClass() {
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<TSLLegendViewButtonSettings>("TSLLegendViewButtonSettings",
                                                     &TSLViewButtonSettings::StaticClass())
          .Build();
  return info;
}

// The returned literals live as long as the program, so callers may keep the pointer.
const char* LegendGroupDefaultText(TSLLegendGroupKind kind) {
  switch (kind) {
    case TSLLegendGroupKind::Channels: return "Channels";
    case TSLLegendGroupKind::MarkerGroups: return "Marker Groups";
    case TSLLegendGroupKind::Zones: return "Zones";
    case TSLLegendGroupKind::Ellipses: return "Ellipses";
    case TSLLegendGroupKind::Cursors: return "Cursors";
    case TSLLegendGroupKind::CursorLinks: return "Cursor Links";
    case TSLLegendGroupKind::ChannelLinks: return "Channel Links";
  }
  // Reached only by a value cast from outside the enumeration. The switch has no default, so
  // compilers can warn when a new kind lacks a text.
  return "";
}

// The lock is copied into the base, not moved, because FCaption still needs it afterwards.
TSLLegendGroup::TSLLegendGroup(vcl::TPersistent* owner, std::shared_ptr<TOWLock> lock,
                               TSLLegendGroupKind kind)
    : TSLViewSettings(owner, lock), FKind(kind), FCaption(this, lock) {
  // Channel links and ellipses get a plain caption, the other five kinds a bold one.
  const bool bold =
      kind != TSLLegendGroupKind::ChannelLinks && kind != TSLLegendGroupKind::Ellipses;
  SetArial(*FCaption.Font(), -13, bold);
  FCaption.OnChange = [this](vcl::TPersistent*) { Changed(); };
}

const vcl::ClassInfo& TSLLegendGroup::StaticClass() {
  using C = TSLLegendGroup;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLLegendGroup", &TSLViewSettings::StaticClass())
          .Object("Caption", static_cast<TSLDisplayLabel* (C::*)()>(&C::Caption))
          .Property("Visible", &C::Visible, &C::SetVisible, true)
          .Property("Cursor", &C::Cursor, &C::SetCursor, vcl::TCursor{-21})
          .Event("OnItemClick", &C::OnItemClick)
          .Build();
  return info;
}

// Returns a copy, so the result stays valid when the caption is edited later. With an empty
// caption a MarkerGroups group yields "Marker Groups".
std::string TSLLegendGroup::CaptionText() const {
  return FCaption.Text().empty() ? LegendGroupDefaultText(FKind) : FCaption.Text();
}

TSLScopeLegendView::TSLScopeLegendView(TSLAxisHost* host, std::shared_ptr<TOWLock> lock)
    : TSLOptionalView(host, lock, TSLViewAlign::vaRight), FButtons(this, lock) {
  SetArial(FFont, -11, false);  // 8 points
  FFont.OnChange = [this] { HostLayoutChanged(); };
  FButtons.OnChange = [this](vcl::TPersistent*) { HostInvalidateImage(); };
  for (std::size_t i = 0; i < kLegendGroupCount; ++i) {
    // The loop index doubles as the kind and must agree with Index() in the class: i = 1 creates
    // the MarkerGroups group, which Group(MarkerGroups) finds in FGroups[1]. A new kind therefore
    // needs kLegendGroupCount raised too, or its slot would lie outside the array.
    FGroups[i] = std::make_unique<TSLLegendGroup>(this, lock, static_cast<TSLLegendGroupKind>(i));
    // Captions and visibility change the legend's width.
    FGroups[i]->OnChange = [this](vcl::TPersistent*) { HostLayoutChanged(); };
  }
}

const vcl::ClassInfo& TSLScopeLegendView::StaticClass() {
  using C = TSLScopeLegendView;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLScopeLegendView", &TSLOptionalView::StaticClass())
          .Object("Font", static_cast<vcl::TFont* (C::*)()>(&C::Font))
          .Object("Buttons", &C::Buttons)
          .Object("Channels", static_cast<TSLLegendGroup* (C::*)()>(&C::Channels))
          .Object("MarkerGroups", &C::MarkerGroups)
          .Object("Zones", &C::Zones)
          .Object("Ellipses", &C::Ellipses)
          .Object("Cursors", &C::Cursors)
          .Object("CursorLinks", &C::CursorLinks)
          .Object("ChannelLinks", &C::ChannelLinks)
          .Build();
  return info;
}

// --- TSLScopeDataView -------------------------------------------------------

TSLScopeDataView::TSLScopeDataView(TSLAxisHost* host, std::shared_ptr<TOWLock> lock)
    : TSLCustomColorDisplayView(host, lock), FBorder(this, lock, vcl::colors::clGreen) {
  FBorder.OnChange = [this](vcl::TPersistent*) { HostInvalidateImage(); };
}

const vcl::ClassInfo& TSLScopeDataView::StaticClass() {
  using C = TSLScopeDataView;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLScopeDataView", &TSLCustomColorDisplayView::StaticClass())
          .Object("Border", static_cast<TSLDisplayGridLineSettings* (C::*)()>(&C::Border))
          .Build();
  return info;
}

// The axes are not owned and must outlive their use here. Set them before a description is read,
// since colours that arrive while both are null are dropped.
void TSLScopeDataView::SetGridAxes(TSLDisplayAxis* xAxis, TSLDisplayAxis* yAxis) {
  FGridX = xAxis;
  FGridY = yAxis;
}

void TSLScopeDataView::DefineProperties(vcl::TFiler& filer) {
  TSLCustomColorDisplayView::DefineProperties(filer);
  // Read only: the colours are written with the axes' grid settings now.
  auto reader = [this](bool zero) {
    // zero is captured by value because the outer lambda has returned by the time this one runs.
    // The axes are reached through this, so the ones set at reading time count, not those at
    // definition time.
    return [this, zero](const vcl::dfm::Value& v) {
      const vcl::TColor color = vcl::ValueTraits<vcl::TColor>::From(v);
      for (TSLDisplayAxis* axis : {FGridX, FGridY}) {
        if (axis == nullptr) continue;
        // One stored colour goes to both axes: "GridColor" to their ordinary lines,
        // "ZeroGridColor" to their zero lines.
        TSLDisplayGridLineSettings* line =
            zero ? axis->DataView()->ZeroLine() : axis->DataView()->Lines();
        line->Pen()->SetColor(color);
      }
    };
  };
  filer.DefineProperty("GridColor", reader(false), nullptr);
  filer.DefineProperty("ZeroGridColor", reader(true), nullptr);
}
