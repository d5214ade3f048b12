#pragma once

// What the renderer reads from the scope. The scope control implements
// this; the renderer never sees the control itself, so a test can render
// from plain data.
//
// Every call is made on the main thread during a paint (or an export), with
// the scope's component lock held by the caller; spans stay valid until the
// render returns.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/vcl/Classes.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Types.h"

class TSLDisplayView;
class TSLDisplayTitle;
class TSLScopeLegendView;
class TSLScopeXAxis;
class TSLScopeYAxis;
class TSLScopeDataView;
class TSLChannelPixelCache;
class TSLDisplayToolBar;

enum class TSLScopeChannelMode { cmLine, cmStep, cmBar, cmPoint };
enum class TSLChannelShadeMode { csmZero, csmTop, csmBottom };
enum class TSLScopePointsShape { psCircle, psSquare, psDiamond, psPlus, psCross, psStar };

// The sample markers of a channel.
struct TSLRenderPoints {
  bool visible = false;
  TSLScopePointsShape shape = TSLScopePointsShape::psCircle;
  unsigned size = 3;
  bool useChannelColor = true;
  vcl::TColor penColor = vcl::colors::clRed;
  vcl::TColor brushColor = vcl::colors::clRed;
};

// One channel as the renderer draws it.
struct TSLRenderChannel {
  std::string name;
  vcl::TColor color = vcl::colors::clRed;
  int width = 1;
  bool visible = true;
  TSLScopeChannelMode mode = TSLScopeChannelMode::cmLine;
  TSLChannelShadeMode shadeMode = TSLChannelShadeMode::csmZero;
  TSLRenderPoints points;
  // The committed display buffers. An empty x means the X values are the
  // sample indexes 0 ... y.size() - 1; otherwise x holds one value per
  // sample (extra values on either side are ignored).
  std::span<const double> x;
  std::span<const double> y;
  // Set by the scope when new data were committed; the renderer rebuilds
  // the pixel arrays and calls ClearCommitted.
  bool committed = false;
  // The channel's pixel arrays, kept by the scope per channel. Never null.
  TSLChannelPixelCache* cache = nullptr;
};

// A zoom rectangle being dragged: from the press to the mouse, in control
// pixels, drawn as the rectangle or, zooming one axis, two lines across.
struct TSLSelection {
  enum Mode { kBoth, kXAxis, kYAxis };
  vcl::TPoint press;
  vcl::TPoint current;
  Mode mode = kBoth;
  vcl::TColor color;
};

// The point highlight: a 5 x 5 square on the trace under the mouse and a
// label of its values beside it.
struct TSLPointHighlight {
  vcl::TPoint pixel;
  vcl::TColor pen;
  bool labelVisible = false;
  const vcl::TFont* font = nullptr;
  std::string text;
};

// The trigger's marks: its level (a Y value) and its point in the picture
// (an X position), drawn under the traces.
struct TSLTriggerMarker {
  double level = 0;
  double x = 0;
  vcl::TColor color{0x0080FF};
};

class TSLScopeRenderSource {
 public:
  virtual ~TSLScopeRenderSource() = default;

  virtual vcl::TSize ClientSize() = 0;
  // The control's background colour.
  virtual vcl::TColor Color() = 0;
  // The views in the scope's list order (title, legend, X axis, Y axis,
  // data view), which decides the layout.
  virtual std::vector<TSLDisplayView*> Views() = 0;
  virtual TSLDisplayTitle& Title() = 0;
  virtual TSLScopeLegendView& Legend() = 0;
  virtual TSLScopeXAxis& XAxis() = 0;
  virtual TSLScopeYAxis& YAxis() = 0;
  virtual TSLScopeDataView& DataView() = 0;

  virtual int ChannelCount() = 0;
  // index in 0 ... ChannelCount() - 1.
  virtual TSLRenderChannel Channel(int index) = 0;
  // The channel's pixel arrays were rebuilt from its committed data.
  virtual void ClearCommitted(int index) = 0;

  // Returns whether the layout must be redone and clears the flag.
  virtual bool TakeLayoutDirty() = 0;
  // Whether the control has the keyboard focus (a focus rectangle is drawn).
  virtual bool Focused() { return false; }
  // The trace under the mouse, marked; nothing when there is none.
  virtual std::optional<TSLPointHighlight> PointHighlight() { return std::nullopt; }
  // The channel drawn with a halo first (-1: none), and the halo's colour.
  virtual int HaloChannel() { return -1; }
  virtual vcl::TColor HaloColor() { return vcl::TColor{0x00FF00}; }
  // The channel whose legend row is lit because its trace is under the
  // mouse (-1: none).
  virtual int LegendLitChannel() { return -1; }
  // The display's own toolbar, drawn last; null when there is none.
  virtual TSLDisplayToolBar* DisplayToolBar() { return nullptr; }
  virtual bool Designing() { return false; }
  // Where the mouse is over the control; false when it is not.
  virtual bool Mouse(vcl::TPoint& /*point*/) { return false; }
  // Whether the left button is held down where the mouse is.
  virtual bool MouseDown() { return false; }
  // The zoom rectangle the user is dragging, if any.
  virtual std::optional<TSLSelection> Selection() { return std::nullopt; }
  // The trigger's marks while a trigger is on.
  virtual std::optional<TSLTriggerMarker> TriggerMarker() { return std::nullopt; }
  // The measurement readout's lines for the data view's corner; none: no
  // readout. Exported pictures have it too.
  virtual std::vector<std::string> ReadoutLines() { return {}; }
};
