#pragma once

// A toolbar with a grooved frame holding toggle tool buttons that show a
// glyph from the toolbar's image list. Main thread.

#include <span>

#include "platform/vcl/Controls.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/PaintedWidget.h"

namespace vcl {

enum class TFrameStyle { fsNone, fsFlat, fsGroove, fsBump, fsLowered, fsRaised };
std::span<const char* const> EnumNames(TFrameStyle);
enum class TSide { sdLeft, sdTop, sdRight, sdBottom };
std::span<const char* const> EnumNames(TSide);
using TSides = TSet<TSide>;

class TRzToolbar : public TWinControl {
 public:
  explicit TRzToolbar(TComponent* owner);
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  TFrameStyle BorderOuter() const { return borderOuter_; }
  void SetBorderOuter(TFrameStyle style);
  TSides BorderSides() const { return borderSides_; }
  void SetBorderSides(TSides sides);
  int BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int width);
  TImageList* Images() const { return images_; }
  void SetImages(TImageList* images);
  // The toolbar's height follows its buttons.
  bool AutoResize() const { return autoResize_; }
  void SetAutoResize(bool value);

  QRect ClientRect() const override;
  // Places the buttons along the top of the client area, keeping their
  // Left, and fits the height to them.
  void ArrangeButtons();
  void Loaded() override;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void Paint(QPainter& painter);
  int FrameWidth(TSide side) const;

  PaintedWidget* surface_;
  TFrameStyle borderOuter_ = TFrameStyle::fsNone;
  TSides borderSides_{TSide::sdLeft, TSide::sdTop, TSide::sdRight, TSide::sdBottom};
  int borderWidth_ = 0;
  TImageList* images_ = nullptr;
  bool autoResize_ = true;
};

// A button of a toolbar. Buttons of one GroupIndex (other than 0) in the
// same toolbar act as radio buttons: pressing one puts it down and releases
// the others.
class TRzToolButton : public TControl {
 public:
  explicit TRzToolButton(TComponent* owner);
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  int GroupIndex() const { return groupIndex_; }
  void SetGroupIndex(int index) { groupIndex_ = index; }
  bool Down() const { return down_; }
  void SetDown(bool down);
  bool AllowAllUp() const { return allowAllUp_; }
  void SetAllowAllUp(bool value) { allowAllUp_ = value; }
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int index);
  int DownIndex() const { return downIndex_; }
  void SetDownIndex(int index);
  bool Flat() const { return flat_; }
  void SetFlat(bool flat);

  // What a user's click does: updates Down within the group, then OnClick.
  void Click();

 private:
  void Paint(QPainter& painter);
  TRzToolbar* Toolbar() const;

  PaintedWidget* surface_;
  int groupIndex_ = 0;
  bool down_ = false;
  bool allowAllUp_ = false;
  int imageIndex_ = -1;
  int downIndex_ = -1;
  bool flat_ = true;
  bool pressed_ = false;
  bool hot_ = false;
};

}  // namespace vcl
