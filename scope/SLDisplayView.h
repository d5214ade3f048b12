#pragma once

// The parts of a display that occupy a rectangle of the control (title,
// legend, axes, data view) and what they share: a background, a size and
// an alignment, and a visibility.
//
// Setters: any thread; they take the display's write section and change
// nothing when it is refused (the display is stopping or going away).

#include <memory>
#include <span>

#include "dataflow/LPLockedPersistent.h"
#include "platform/vcl/Classes.h"

class TSLAxisHost;

// A rectangle of the control; right and bottom are exclusive.
struct TSLPixelRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const TSLPixelRect&) const = default;
};

enum class TSLViewAlign { vaTop, vaBottom, vaLeft, vaRight };
std::span<const char* const> EnumNames(TSLViewAlign);

// A persistent part of one display, guarded by the display's lock.
class TSLDisplayComponent : public TLPLockedPersistent {
 public:
  // host may be null (a part on its own, as in tests); lock may be null
  // (no locking).
  TSLDisplayComponent(TSLAxisHost* host, std::shared_ptr<TOWLock> lock)
      : TLPLockedPersistent(nullptr, std::move(lock)), FHost(host) {}
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  TSLAxisHost* Host() const { return FHost; }

 protected:
  // Tell the display, when there is one.
  void HostLayoutChanged() const;
  void HostInvalidateImage() const;

  TSLAxisHost* const FHost;
};

class TSLDisplayView : public TSLDisplayComponent {
 public:
  using TSLDisplayComponent::TSLDisplayComponent;
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  // Assigned by the layout. Main thread.
  const TSLPixelRect& ViewRect() const { return FViewRect; }
  void SetViewRect(const TSLPixelRect& rect) { FViewRect = rect; }

 private:
  TSLPixelRect FViewRect;
};

// A part of a view: its changes reach the view through OnChange, under the
// display's write section.
class TSLViewSettings : public TLPLockedPersistentNotify {
 public:
  using TLPLockedPersistentNotify::TLPLockedPersistentNotify;
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

 protected:
  // Stores value into field and reports the change; false when the write
  // section was refused or nothing changed.
  template <typename T>
  bool Assign(T& field, const T& value) {
    TOWSimpleWriteLockSection section;
    if (!WriteAllowed(section) || field == value) return false;
    field = value;
    Changed();
    return true;
  }
};

class TSLDisplayViewBackground : public TSLViewSettings {
 public:
  using TSLViewSettings::TSLViewSettings;
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  vcl::TColor Color() const { return FColor; }
  void SetColor(vcl::TColor value) { Assign(FColor, value); }
  // When false the view's rectangle is filled with Color first.
  bool UseControlColor() const { return FUseControlColor; }
  void SetUseControlColor(bool value) { Assign(FUseControlColor, value); }

 private:
  vcl::TColor FColor{0};
  bool FUseControlColor = true;
};

class TSLDisplayViewSize : public TSLViewSettings {
 public:
  using TSLViewSettings::TSLViewSettings;
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool value) { Assign(FAutoSize, value); }
  // The strip's thickness in pixels when AutoSize is false.
  int Size() const { return FSize; }
  void SetSize(int value) { Assign(FSize, value); }

 private:
  bool FAutoSize = true;
  int FSize = 100;
};

class TSLCustomColorDisplayView : public TSLDisplayView {
 public:
  TSLCustomColorDisplayView(TSLAxisHost* host, std::shared_ptr<TOWLock> lock);
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  TSLDisplayViewBackground* Background() { return &FBackground; }

 private:
  TSLDisplayViewBackground FBackground;
};

class TSLCustomSizeDisplayView : public TSLCustomColorDisplayView {
 public:
  TSLCustomSizeDisplayView(TSLAxisHost* host, std::shared_ptr<TOWLock> lock,
                           TSLViewAlign defaultAlign);
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  TSLDisplayViewSize* ViewSize() { return &FViewSize; }
  TSLViewAlign Align() const { return FAlign; }
  void SetAlign(TSLViewAlign value);
  TSLViewAlign DefaultAlign() const { return FDefaultAlign; }

 private:
  TSLDisplayViewSize FViewSize;
  TSLViewAlign FAlign;
  const TSLViewAlign FDefaultAlign;
};

class TSLOptionalView : public TSLCustomSizeDisplayView {
 public:
  using TSLCustomSizeDisplayView::TSLCustomSizeDisplayView;
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  bool Visible() const { return FVisible; }
  void SetVisible(bool value);

 private:
  bool FVisible = true;
};
