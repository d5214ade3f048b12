#pragma once

// What an axis needs from the display that owns it. The scope implements
// this; the axes only ever talk to their display through it, so the value
// model can be exercised without a control.
//
// The axes make their calls with the display's component lock held by the
// calling thread (the lock is recursive, so the host may take it again).
// The zoom hooks at the end are for the axis toolbars, which call them on
// the main thread from their click actions.

#include <vector>

class TSLDisplayAxis;

// The smallest and largest value of one channel's samples.
struct TSLValueExtent {
  double minimum = 0;
  double maximum = 0;
};

class TSLAxisHost {
 public:
  virtual ~TSLAxisHost() = default;

  // Samples per second of the visible channels; what the X axis's time and
  // frequency labels are computed from. A value <= 0 is read as 10000.
  virtual double SampleRate() = 0;
  // Smallest and largest X value held by any channel; 0 and N - 1 (N the X
  // axis's SampleCount()) while no channel holds samples.
  virtual double XDataMinimum() = 0;
  virtual double XDataMaximum() = 0;
  // One entry per visible channel drawn against yAxis whose display Y holds
  // more than one sample, in channel order: the range minimum and maximum of
  // its Y values from the X axis's FirstSample() up to, not including,
  // LastSample(). Empty when there is no such channel.
  virtual std::vector<TSLValueExtent> YDataExtents(const TSLDisplayAxis& yAxis) = 0;
  // True when some visible channel holds samples at all.
  virtual bool HasVisibleSamples() = 0;

  // The views must be laid out again (and the picture redrawn).
  virtual void LayoutChanged() = 0;
  // The picture must be redrawn; the layout stands.
  virtual void InvalidateImage() = 0;
  // True while the control is edited in a designer rather than running.
  virtual bool IsDesigning() const { return false; }

  // --- Zoom, for the axis toolbars; main thread, without the lock held ---
  // Saves the display's zoom state before a change (kind 0 for a command,
  // 1 for a wheel step), so that it can be undone.
  virtual void SaveZoomState(int /*kind*/) {}
  // Tells the display's zoom listeners that the zoom changed; operation is
  // a TSLZoomOperation's underlying value. Unknown values are ignored.
  virtual void NotifyZoom(int /*operation*/) {}
  // Which axes a dragged rectangle zooms, as a TSLDisplayZoomMode's
  // underlying value (0: both). Unknown values are ignored.
  virtual int ZoomMode() const { return 0; }
  virtual void SetZoomMode(int /*mode*/) {}

  // The last mouse position over the control, in its pixels; false when
  // the mouse is not over it (or nobody tracks it).
  virtual bool MousePoint(int& /*x*/, int& /*y*/) const { return false; }
};
