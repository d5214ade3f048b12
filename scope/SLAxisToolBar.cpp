#include "scope/SLAxisToolBar.h"

const vcl::ClassInfo& TSLToolBarButton::StaticClass() {
  using C = TSLToolBarButton;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLToolBarButton", &vcl::TPersistent::StaticClass())
          .Property("Visible", &C::Visible, &C::SetVisible, true)
          .Event("OnClick", &C::OnClick)
          .Build();
  return info;
}

bool TSLToolBarButton::Click(vcl::TObject* sender) {
  bool handled = false;
  OnClick(sender, handled);
  return handled;
}

const vcl::ClassInfo& TSLAxisToolBarButtons::StaticClass() {
  using C = TSLAxisToolBarButtons;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLAxisToolBarButtons", &vcl::TPersistent::StaticClass())
          .Object("ZoomIn", &C::ZoomIn)
          .Object("ZoomOut", &C::ZoomOut)
          .Build();
  return info;
}

const vcl::ClassInfo& TSLAxisToolBar::StaticClass() {
  using C = TSLAxisToolBar;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLAxisToolBar", &vcl::TPersistent::StaticClass())
          .Object("Buttons", &C::Buttons)
          .Build();
  return info;
}
