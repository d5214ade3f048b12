#pragma once

// What an axis needs from the display that owns it. The scope implements
// this; the axes only ever talk to their display through it, so the value
// model can be exercised without a control.
//
// Every call is made with the display's component lock held by the calling
// thread (the lock is recursive, so the host may take it again).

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

  // --- Zoom, as the axis toolbars use it ---
  // Stores the current zoom for undo (kind 1: a wheel step, 0: anything else).
  virtual void SaveZoomState(int kind) {}
  // Tells the display's listeners about a zoom (0 undo, 1 redo, 2 mouse
  // wheel, 3 zoom, 4 zoom off).
  virtual void NotifyZoom(int operation) {}
  // Which axes a dragged rectangle zooms: 0 both, 1 the X axis, 2 the Y axis.
  virtual int ZoomMode() const { return 0; }
  virtual void SetZoomMode(int mode) {}

  // The last mouse position over the control, in its pixels; false when
  // the mouse is not over it (or nobody tracks it).
  virtual bool MousePoint(int& x, int& y) const { return false; }
};
