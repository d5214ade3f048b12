/*
 * Carries changes in a view's settings to the display that hosts it, and describes the view
 * classes and their properties. A settings object reports through OnChange to the view that owns
 * it, and the view tells its host either to lay out again or just to redraw its image. Background
 * changes take the redraw path; size, alignment and visibility take the layout path because they
 * affect the space other parts get.
 */
#include "scope/SLDisplayView.h"

#include <array>

#include "platform/vcl/Graphics.h"
#include "scope/SLAxisHost.h"

std::span<const char* const> EnumNames(TSLViewAlign) {
  // Must be static: the returned span points into the array and would dangle if it were an
  // ordinary local. The order follows the enumerators.
  static constexpr std::array<const char*, 4> names{"vaTop", "vaBottom", "vaLeft", "vaRight"};
  return names;
}

const vcl::ClassInfo& TSLDisplayComponent::StaticClass() {
  // Adds no properties of its own, but is the link through which the view classes reach
  // TLPLockedPersistent.
  static const vcl::ClassInfo info = vcl::ClassBuilder<TSLDisplayComponent>(
                                         "TSLDisplayComponent", &TLPLockedPersistent::StaticClass())
                                         .Build();
  return info;
}

void TSLDisplayComponent::HostLayoutChanged() const {
  // A part may be built without a host; its setters then still store values and simply notify
  // nobody.
  if (FHost != nullptr) FHost->LayoutChanged();
}

void TSLDisplayComponent::HostInvalidateImage() const {
  if (FHost != nullptr) FHost->InvalidateImage();
}

const vcl::ClassInfo& TSLDisplayView::StaticClass() {
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<TSLDisplayView>("TSLDisplayView", &TSLDisplayComponent::StaticClass())
          .Build();
  return info;
}

// Settings descend from the notifying base and not from TSLDisplayComponent, so they hold no host
// pointer and depend on their owner to set OnChange.
const vcl::ClassInfo& TSLViewSettings::StaticClass() {
  static const vcl::ClassInfo info = vcl::ClassBuilder<TSLViewSettings>(
                                         "TSLViewSettings", &TLPLockedPersistentNotify::StaticClass())
                                         .Build();
  return info;
}

const vcl::ClassInfo& TSLDisplayViewBackground::StaticClass() {
  using C = TSLDisplayViewBackground;
  // The defaults match the header's field initialisers, so a new object starts out at them.
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLDisplayViewBackground", &TSLViewSettings::StaticClass())
          .Property("Color", &C::Color, &C::SetColor, vcl::TColor{0})
          .Property("UseControlColor", &C::UseControlColor, &C::SetUseControlColor, true)
          .Build();
  return info;
}

const vcl::ClassInfo& TSLDisplayViewSize::StaticClass() {
  using C = TSLDisplayViewSize;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLDisplayViewSize", &TSLViewSettings::StaticClass())
          .Property("AutoSize", &C::AutoSize, &C::SetAutoSize, true)
          .Property("Size", &C::Size, &C::SetSize, 100)
          .Build();
  return info;
}

TSLCustomColorDisplayView::TSLCustomColorDisplayView(TSLAxisHost* host,
                                                     std::shared_ptr<TOWLock> lock)
    : TSLDisplayView(host, lock), FBackground(this, lock) {
  // A colour moves nothing, so a redraw is enough and the layout is left alone.
  FBackground.OnChange = [this](vcl::TPersistent*) { HostInvalidateImage(); };
}

const vcl::ClassInfo& TSLCustomColorDisplayView::StaticClass() {
  using C = TSLCustomColorDisplayView;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLCustomColorDisplayView", &TSLDisplayView::StaticClass())
          .Object("Background", &C::Background)
          .Build();
  return info;
}

// The default alignment is kept beside the current one because it differs from view to view and is
// needed again when deciding whether to store Align.
TSLCustomSizeDisplayView::TSLCustomSizeDisplayView(TSLAxisHost* host,
                                                   std::shared_ptr<TOWLock> lock,
                                                   TSLViewAlign defaultAlign)
    : TSLCustomColorDisplayView(host, lock),
      FViewSize(this, lock),
      FAlign(defaultAlign),
      FDefaultAlign(defaultAlign) {
  FViewSize.OnChange = [this](vcl::TPersistent*) { HostLayoutChanged(); };
}

const vcl::ClassInfo& TSLCustomSizeDisplayView::StaticClass() {
  using C = TSLCustomSizeDisplayView;
  // Align has no fixed default to give here, so StoredWhen compares with the object's own: a view
  // built with vaLeft stores Align once it is something else, vaTop included.
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLCustomSizeDisplayView", &TSLCustomColorDisplayView::StaticClass())
          .Object("ViewSize", &C::ViewSize)
          .Property("Align", &C::Align, &C::SetAlign)
          .StoredWhen([](const C& c) { return c.Align() != c.DefaultAlign(); })
          .Build();
  return info;
}

void TSLCustomSizeDisplayView::SetAlign(TSLViewAlign value) {
  // Lives until the function returns, so the host is notified before the section is released.
  TOWSimpleWriteLockSection section;
  // The order matters: FAlign is compared after writing has been allowed. Setting the same value
  // again returns here and costs no new layout.
  if (!WriteAllowed(section) || FAlign == value) return;
  FAlign = value;
  HostLayoutChanged();
}

const vcl::ClassInfo& TSLOptionalView::StaticClass() {
  using C = TSLOptionalView;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLOptionalView", &TSLCustomSizeDisplayView::StaticClass())
          .Property("Visible", &C::Visible, &C::SetVisible, true)
          .Build();
  return info;
}

// Same pattern as SetAlign(): a refused write or an unchanged value leaves without telling the
// host.
void TSLOptionalView::SetVisible(bool value) {
  TOWSimpleWriteLockSection section;
  if (!WriteAllowed(section) || FVisible == value) return;
  FVisible = value;
  HostLayoutChanged();
}
