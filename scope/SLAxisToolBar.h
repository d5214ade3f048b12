#pragma once

// The buttons of an axis's toolbar, as far as a window binds them: each
// button's OnClick may take the press over (Handled := true) before the
// display does its own thing. The toolbar's drawing and the display's own
// actions come with the toolbar itself.

#include "platform/vcl/Classes.h"

using TSLToolBarButtonClickEvent = vcl::TEvent<vcl::TObject* /*Sender*/, bool& /*Handled*/>;

class TSLToolBarButton : public vcl::TPersistent {
 public:
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  bool Visible() const { return FVisible; }
  void SetVisible(bool value) { FVisible = value; }

  // Tells OnClick about a press; true when the handler took it over.
  bool Click(vcl::TObject* sender);

  TSLToolBarButtonClickEvent OnClick;

 private:
  bool FVisible = true;
};

class TSLAxisToolBarButtons : public vcl::TPersistent {
 public:
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  TSLToolBarButton* ZoomIn() { return &FZoomIn; }
  TSLToolBarButton* ZoomOut() { return &FZoomOut; }

 private:
  TSLToolBarButton FZoomIn;
  TSLToolBarButton FZoomOut;
};

class TSLAxisToolBar : public vcl::TPersistent {
 public:
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  TSLAxisToolBarButtons* Buttons() { return &FButtons; }

 private:
  TSLAxisToolBarButtons FButtons;
};
