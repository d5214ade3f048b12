#pragma once

// The oscilloscope control: channels fed by pins, the two axes, the refresh
// tick that commits newly arrived data, and the off-screen picture the
// control paints from. Drawing itself is Render's; the layout and the
// views belong to the renderer.
//
// Threads. The main thread owns the widget, the properties, the refresh
// tick, commits and painting. Pin handlers (and with them starts, stops and
// InvalidateImage) run on whatever thread delivers the operation.
// Locks, always in this order: the component lock (Lock(), recursive; held
// by every pin handler for its whole run and by the refresh tick), the scope
// section (intake synchronisation, the commit loop), a channel's intake
// section, a channel's view section.
// Zooming. The zoom commands, the gesture entry points and the hold run on
// the main thread. Like the other main-thread properties they take no lock
// of their own: each axis call takes the component lock for itself, and
// OnZoomChanged runs with no lock held, so that its handler may call into
// other components.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>

#include "dataflow/OWLock.h"
#include "dataflow/OWPins.h"
#include "platform/mainthread.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Canvas.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/PaintedWidget.h"
#include "scope/SLAxisHost.h"
#include "scope/SLDisplayToolBar.h"
#include "scope/SLHighlighting.h"
#include "scope/SLMeasurements.h"
#include "scope/SLDisplayZoom.h"
#include "scope/SLScopeChannels.h"
#include "scope/SLScopeRender.h"
#include "scope/SLScopeTrigger.h"
#include "scope/SLScopeViews.h"
#include "scope/SLScopeXAxis.h"
#include "scope/SLScopeYAxis.h"
#include "scope/SLZoomHistory.h"
#include "scope/SLZoomMath.h"

class QPainter;
class QTimer;

// A control that keeps its zero-valued floating-point properties when
// stored ("_Floats").
class TLPCustomControl : public vcl::TWinControl {
 public:
  using vcl::TWinControl::TWinControl;
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }
  void DefineProperties(vcl::TFiler& filer) override;
};

// A point in the axes' values.
struct TSLRealPoint {
  double X = 0;
  double Y = 0;
};
// Sender, channel index, the segment's two sample indexes, the values under
// the mouse.
using TSLOverChannelEvent = vcl::TEvent<vcl::TObject*, int, int, int, const TSLRealPoint&>;
// Sender, the mouse's pixel, the values there, var the label's text.
using TSLDataToolTipEvent =
    vcl::TEvent<vcl::TObject*, const vcl::TPoint&, const TSLRealPoint&, std::string&>;
// Sender, the X and Y values, var the label's text.
using TSLCustomMouseLabelEvent = vcl::TEvent<vcl::TObject*, double, double, std::string&>;

// The trace under the mouse: which channel, the pixel on it nearest the
// mouse, the segment's samples and the values there.
struct TSLHoverItem {
  int channel = -1;
  vcl::TPoint pixel;
  int begin = 0;
  int end = 0;
  TSLRealPoint value;
};

class TSLScope : public TLPCustomControl, public TSLAxisHost {
 public:
  // One channel, 450 x 280, black, refresh timer running (unless designing).
  explicit TSLScope(vcl::TComponent* owner);
  ~TSLScope() override;
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  // Takes the stop section first: handlers and ticks after it do nothing.
  void BeforeDestruction() override;
  // Equal Y ends become -v ... v; channels check their axis indexes.
  void Loaded() override;

  // --- Published; main thread ---
  TSLScopeChannels* Channels() { return &FChannels; }
  const TSLScopeChannels* Channels() const { return &FChannels; }
  TOWPinList* InputPins() const { return FInputPins.get(); }
  TOWPinList* XInputPins() const { return FXInputPins.get(); }
  // 0: each stored buffer replaces the last. Otherwise the newest
  // SizeLimit samples (at most kMaxSizeLimit) are kept as a rolling window.
  static constexpr unsigned kMaxSizeLimit = 1u << 24;
  unsigned SizeLimit() const { return FSizeLimit.load(); }
  void SetSizeLimit(unsigned value);
  // Milliseconds between refresh ticks, at most a minute; 0 stops the tick.
  static constexpr unsigned kMaxRefreshInterval = 60000;
  // The most channels a description can give the scope.
  static constexpr int kMaxChannels = 256;
  unsigned RefreshInterval() const { return FRefreshInterval; }
  void SetRefreshInterval(unsigned value);
  bool Vertical() const { return FVertical; }
  void SetVertical(bool value);
  bool CursorsStayInView() const { return FCursorsStayInView; }
  void SetCursorsStayInView(bool value) { FCursorsStayInView = value; }
  TSLScopeXAxis* XAxis() { return &FXAxis; }
  TSLScopeYAxis* YAxis() { return &FYAxis; }
  TSLDisplayTitle* Title() { return &FTitle; }
  TSLScopeLegendView* Legend() { return &FLegend; }
  TSLScopeDataView* DataView() { return &FDataView; }
  // What is highlighted under the mouse, and the point highlight.
  TSLDisplayHighlighting* Highlighting() { return &FHighlighting; }
  TSLOverChannelEvent OnOverChannel;
  vcl::TNotifyEvent OnLeaveChannel;
  TSLDataToolTipEvent OnDataToolTip;
  TSLCustomMouseLabelEvent OnCustomMouseHitLabel;
  // The trace under the mouse (channel -1: none). Main thread.
  const TSLHoverItem& HoverItem() const { return FHover; }
  // Finds the trace under the mouse again (after a move or a new layout).
  void UpdateHoverItem();
  // The point highlight's label for the hover item: "%X : %Y" (or the
  // label's own text) with the axes' label texts, after the two events.
  std::string PointLabelText();
  // The channel whose legend row is under the mouse, or -1.
  int LegendHighlightedChannel() const { return FLegendChannel; }

  // The display's own toolbar in its corner.
  TSLDisplayToolBar* ToolBar() { return &FToolBar; }
  TSLDisplayZoom* Zooming() { return &FZooming; }
  const TSLDisplayZoom& Zooming() const { return FZooming; }
  // Whether a drag in the data view selects a zoom rectangle or pans.
  TSLDisplayNavigateMode NavigateMode() const { return FNavigateMode; }
  void SetNavigateMode(TSLDisplayNavigateMode value);
  // After every zoom change made by a command or gesture that notifies
  // (following a LayoutChanged). Main thread, no lock held.
  TSLZoomChangedEvent OnZoomChanged;

  // --- Zoom commands; main thread ---
  // "With undo": the zoom state is saved (SaveZoomState(kZoomSaveCommand))
  // first. Factors < 1 zoom in, > 1 out; factors that are not positive
  // and finite leave that axis as it is.
  void ZoomByFactor(bool withUndo, double xFactor, double yFactor);
  void ZoomByFactor(double xFactor, double yFactor) { ZoomByFactor(true, xFactor, yFactor); }
  void ZoomByFactor(double factor) { ZoomByFactor(true, factor, factor); }
  // Zooms both axes to the windows (label values), holding the display if
  // Zooming.HoldOnZoom; notifies zoZoom.
  void ZoomToRectangle(bool withUndo, double xLow, double xHigh, double yLow, double yHigh);
  void ZoomToRectangle(double xLow, double xHigh, double yLow, double yHigh) {
    ZoomToRectangle(true, xLow, xHigh, yLow, yHigh);
  }
  // The same with the windows in positions.
  void ZoomToRectanglePositions(bool withUndo, double xLow, double xHigh, double yLow,
                                double yHigh);
  void ZoomToRectanglePositions(double xLow, double xHigh, double yLow, double yHigh) {
    ZoomToRectanglePositions(true, xLow, xHigh, yLow, yHigh);
  }
  // Sets the zoom windows of the main axes (label values or positions) and
  // moves every additional axis in proportion. Saves nothing, notifies
  // nothing. Non-finite ends leave that axis as it is.
  void ZoomToRange(bool labelValues, double xLow, double xHigh, double yLow, double yHigh);
  // The wheel zoom about a point of the data view: the value under the
  // point stays there. Does nothing unless Zooming.MouseWheelEnabled, or
  // when the data view is under 2 pixels wide or high. The first form uses
  // the data view's laid-out rectangle.
  void ZoomAtPoint(const vcl::TPoint& point, double xFactor, double yFactor);
  void ZoomAtPoint(const vcl::TPoint& point, double xFactor, double yFactor,
                   const TSLPixelRect& dataView);
  // Saves, clears every axis's zoom and notifies zoZoomOff.
  void ZoomReset();
  // Clears every axis's zoom; saves and notifies nothing.
  void ZoomOff();
  // Undo and redo of the zoom; notify zoUndo and zoRedo when they applied
  // a state.
  void ZoomPrevious();
  void ZoomNext();
  bool CanZoomPrevious() const { return FZoomHistory.CanUndo(); }
  bool CanZoomNext() const { return FZoomHistory.CanRedo(); }
  const TSLZoomHistory& ZoomHistory() const { return FZoomHistory; }
  void ClearZoomHistory() { FZoomHistory.Clear(); }
  // A snapshot of every axis's zoom, and applying one. Items of axes that
  // are not this scope's are skipped.
  TSLAxisZoomList CaptureZoomState();
  void ApplyZoomState(const TSLAxisZoomList& state);
  // Whether any axis is zoomed; whether the X or the Y axis can zoom
  // further in (out).
  bool IsZoomed();
  bool CanZoomIn();
  bool CanZoomOut();

  // --- Gestures, as the control's mouse handling calls them; main thread ---
  // Each takes the data view's rectangle and plain coordinates of the
  // control. A data view under 2 pixels wide or high ignores them.
  // Release of a zoom rectangle pressed at press: ends the drag; under 5
  // pixels in both directions (a click) only lays out again, otherwise
  // zooms the axes that Zooming.Mode selects (the other one to its current
  // view) with undo and notifies zoZoom twice (after the zoom, after the
  // hold). Nothing unless Zooming.MouseZoom.
  void RectangleZoom(const vcl::TPoint& press, const vcl::TPoint& release,
                     const TSLPixelRect& dataView);
  // A press in the data view in nmPan: the next PanBy is the first of a
  // drag.
  void BeginPan() { FPanned = false; }
  // One mouse move of a pan from previous to point: the content follows the
  // mouse, X never beyond its full range. The first move of a drag saves
  // the state and, with Zooming.HoldOnPan, holds. Notifies nothing.
  void PanBy(const vcl::TPoint& previous, const vcl::TPoint& point, const TSLPixelRect& dataView);
  // The release ending a pan: notifies zoZoom when the drag panned.
  void EndPan();
  // A wheel step at point: the wheel zoom (1.1 down, 0.9 up) when the point
  // lies inside the data view.
  void WheelAt(const vcl::TPoint& point, bool down, const TSLPixelRect& dataView);
  // A wheel step over axis's strip: that axis alone zooms about the point.
  // Axes that are not this scope's are ignored.
  void AxisWheel(TSLDisplayAxis& axis, const vcl::TPoint& point, bool down,
                 const TSLPixelRect& dataView);
  // A press in axis's strip starts dragging it; each move pans the axis
  // while it is zoomed (X never beyond its full range) and notifies
  // zoZoom; the release ends the drag.
  void AxisDragStart(TSLDisplayAxis& axis, const vcl::TPoint& point);
  void AxisDragMove(const vcl::TPoint& point, const TSLPixelRect& dataView);
  void AxisDragEnd() { FAxisDrag.reset(); }

  // --- Mouse, wheel and keys over the control; main thread ---
  // What the widget's events come down to, in control pixels; free of
  // widgets so that tests can drive them. Each move re-renders the picture.
  void MouseMove(const vcl::TPoint& point);
  void MousePress(const vcl::TPoint& point, bool leftButton);
  void MouseRelease(const vcl::TPoint& point, bool leftButton);
  // One wheel step: down zooms out (1.1), up zooms in (0.9), about the
  // mouse; over an axis strip only that axis.
  void MouseWheel(const vcl::TPoint& point, bool down);
  void MouseLeave();
  // "+" zooms both axes in by 2, "-" out by 2 (with undo), while
  // Zooming.KeyboardZoom.
  void KeyPress(char key);
  bool MousePoint(int& x, int& y) const override;
  // The zoom rectangle being dragged, for the renderer.
  std::optional<TSLSelection> Selection() const;

  // --- Trigger and readout; main thread (scope/SLScopeTriggering.cpp) ---
  // Off by default: every commit shows as it comes.
  TSLScopeTrigger* Trigger() { return &FTriggerSettings; }
  TSLScopeReadout* Readout() { return &FReadout; }
  // Single: waits for the next crossing and takes another picture.
  void RearmTrigger();
  // The readout's lines for the picture shown: measured once per picture
  // (and view), not at each paint. Empty while the readout is hidden.
  const std::vector<std::string>& ReadoutLines();
  // The measurements behind them.
  const TSLMeasurements& ReadoutMeasurements() { ReadoutLines(); return FReadoutValues; }
  // --- end of trigger and readout ---

  // --- Properties dialog; main thread (scope/SLScopeProperties.cpp) ---
  // Ends the mouse's hover state, then shows the properties dialog
  // modally on the page of pageKind (a TSLPropertiesPageKind) with item
  // itemIndex selected. True when the user confirmed with OK; Cancel
  // restores what the dialog changed.
  bool ShowProperties(int pageKind, int itemIndex);
  // --- end of the properties dialog ---

  // --- State for zooming and the renderer; main thread ---
  // While held, commits stop; arriving data waits in the incoming buffers.
  bool Hold() const { return FHold; }
  // Holds or releases the picture. Releasing commits what arrived meanwhile
  // at once; either way the picture is redrawn.
  void SetHoldState(bool value);
  void SetHold(bool value) { SetHoldState(value); }
  // Set by the data view while the user drags a zoom rectangle: commits
  // wait until it ends.
  void SetZoomDragging(bool value) { FZoomDragging = value; }
  bool IsVertical() const { return FVertical; }
  bool LayoutDirty() const { return FLayoutDirty.load(); }
  // The renderer laid out the views.
  void ClearLayoutDirty() { FLayoutDirty = false; }
  bool ImageStale() const { return FImageStale.load(); }
  // While a channel's draw handler runs, layout changes and window
  // invalidations are ignored (the handler may set properties).
  void BeginChannelDraw() { ++FChannelDrawDepth; }
  void EndChannelDraw() { --FChannelDrawDepth; }

  // Moves newly arrived data into the display buffers; returns whether the
  // layout must be redone. Main thread; takes the component lock.
  virtual bool CollectChannelData();
  // Sets both cached drawing positions of every channel to -1.
  virtual void ResetChannelCaches();
  // Forgets the cached sample rate and the axis's time and frequency ends.
  virtual void ResetScaleCaches();
  // Expands a label template: "%%" gives "%", "%X" and "%Y" the value
  // texts, "%D" the default text; anything else is kept as written.
  static std::string FormatTemplate(const std::string& text, const std::string& xText,
                                    const std::string& yText, const std::string& defaultText);
  // The refresh tick's work: commits and invalidates when something
  // changed. Main thread.
  void RefreshTick();

  // --- TSLAxisHost ---
  double SampleRate() override;
  double XDataMinimum() override;
  double XDataMaximum() override;
  std::vector<TSLValueExtent> YDataExtents(const TSLDisplayAxis& yAxis) override;
  bool HasVisibleSamples() override;
  // Layout dirty, first cached drawing positions forgotten, image stale.
  // Any thread.
  void LayoutChanged() override;
  // Marks the image stale and asks for a repaint: directly on the main
  // thread, through a posted task from any other. Any thread.
  void InvalidateImage() override;
  bool IsDesigning() const override { return vcl::TComponent::IsDesigning(); }
  // The zoom hooks of the axis toolbars. Main thread.
  void SaveZoomState(int kind) override;
  void NotifyZoom(int operation) override;
  int ZoomMode() const override { return static_cast<int>(FZooming.Mode()); }
  void SetZoomMode(int mode) override;

  // --- Painting; main thread ---
  // Draws the whole control into canvas. forOutput: for export rather than
  // the window. region: the client area in canvas coordinates.
  virtual void Render(vcl::TCanvas& canvas, bool forOutput, const vcl::TRect& region);
  // Re-renders into the off-screen bitmap when stale or resized, then
  // copies it to the window.
  void PaintTo(QPainter& painter);
  // The picture as last rendered (empty before the first paint).
  vcl::TBitmap& OffscreenBitmap() { return FBitmap; }
  // How many times the off-screen picture was rendered (for tests and
  // diagnostics).
  int RenderCount() const { return FRenderCount; }

  // --- Export of the picture (SLScopeExport.cpp); main thread ---
  // Each renders the picture for output (no toolbars, track marks or row
  // highlights) under the component lock's write section, so that no
  // commit interleaves. Failures throw ESLException with a message that
  // names the file or the printer and the cause.
  // The picture at the control's size onto the system clipboard.
  void CopyToClipboard();
  // The picture at the control's size as a BMP file, or as a JPEG file at
  // the writer's default quality. A failed save leaves any earlier file of
  // that name as it was.
  void SaveToBitmapFile(const std::string& fileName);
  void SaveToJpegFile(const std::string& fileName);
  // One page, job name "Unknown": the picture laid out for the page's size
  // in screen pixels and stretched over the whole page. Whatever happens the
  // document is ended and the control's own layout and picture come back.
  void PrintImage(class QPrinter& printer);
  // The display toolbar's Save and Print buttons: hold the picture, ask
  // the user (a save dialog for a .bmp or .jpg name; the print dialog),
  // export, then restore the hold state of before. A cancelled dialog or a
  // failed export leaves the picture held; a failure goes to
  // vcl::ApplicationHandleException.
  void SaveImageFlow();
  void PrintImageFlow();
  // For tests: while installed, the print flow asks the hook instead of
  // showing the print dialog; it may set the printer up (a PDF file, say)
  // and returns whether to print. An empty function removes the hook.
  using PrintDialogHook = std::function<bool(QPrinter&)>;
  static void SetPrintDialogHook(PrintDialogHook hook);

  const std::shared_ptr<TOWLock>& Lock() const { return FCompLock; }

 protected:
  void ColorChanged() override { InvalidateImage(); }

 private:
  friend class TSLScopeChannel;
  friend class TSLScopeChannels;
  friend class TSLScopeRenderAdapter;

  // Pin handlers; any thread.
  int InputOperation(TSLScopeChannel* channel, TSLOWComboRealIntComplexPairedQueuedSinkPin* pin,
                     TOWNotifyOperation& operation);
  int XInputOperation(TSLScopeChannel* channel, TSLOWQueuedIntegerRealSinkPin* pin,
                      TOWNotifyOperation& operation);
  void StartChannel(TSLScopeChannel& channel, TSLOWComboRealIntComplexPairedQueuedSinkPin& pin,
                    TOWNotifyOperation& start);
  void SupplyBuffer(TSLScopeChannel& channel, TSLOWComboRealIntComplexPairedQueuedSinkPin& pin,
                    const TPtr<TSLGenericBuffer>& buffer);
  // Under the scope section.
  void RefreshLinkFlags();
  bool AllChannelsReady(TSLScopeChannel& channel, std::size_t count, double rate);
  void PairedSynchronisation(TSLScopeChannel& channel);
  bool ConsumePair(TSLScopeChannel& channel);
  void ForgetXExtents() { FXExtentsValid = false; }
  // The trigger's side of the intake, under the channel's intake section:
  // keeps the channel's history for pictures of `length` samples and
  // searches the source's new samples. Nothing while the trigger is off.
  void TriggerIntake(TSLScopeChannel& channel, std::span<const double> values,
                     std::size_t length);
  // The channel's stream started over.
  void TriggerRestart(TSLScopeChannel& channel);
  // The commit while the trigger is on: every channel from the same
  // instant, or nothing when the trigger keeps the last picture. Under the
  // component lock.
  bool CommitTriggeredPicture();
  void TriggerSettingsChanged();
  TSLTriggerSettings TriggerSettingsNow();
  void ComputeXExtents();

  // The channels' names in pin-list order, for the pin lists' display
  // names (read under the pin registry's guard: a leaf mutex only).
  void RefreshPinNames();
  std::string PinName(int index) const;
  // Held to 0..kMaxChannels.
  void SetChannelCount(int count);

  // Zooming.
  // LayoutChanged, then OnZoomChanged with the main axes' zoom windows.
  void Notify(TSLZoomOperation operation);
  // The axes whose zoom the commands and snapshots cover, in snapshot
  // order: main X, additional X axes, main Y, additional Y axes.
  std::vector<TSLDisplayAxis*> ZoomAxes();
  // The additional X (or Y) axes. The scope has none yet; the zoom code
  // already moves them along with their main axis.
  std::vector<TSLDisplayAxis*> AdditionalAxes(bool xAxes) const;
  bool IsXAxis(const TSLDisplayAxis* axis) const;
  bool OwnsAxis(const TSLDisplayAxis* axis);
  // The scope is going: zoom commands do nothing.
  bool ZoomRefused() const { return FTakingApart.load() || IsDestroying(); }
  static TSLZoomRange ViewRange(TSLDisplayAxis& axis);
  static TSLZoomRange ViewLabelRange(TSLDisplayAxis& axis);
  void ZoomToRectangleIn(bool labelValues, bool withUndo, double xLow, double xHigh, double yLow,
                         double yHigh);

  void RequestRepaint();
  // The widget's events, on to the handlers above.
  void ConnectInput();
  // The hand over a toolbar or an axis title; the control's own otherwise.
  void ShowHandCursor(bool hand);
  // The legend's channel row under a point, or -1.
  int LegendRowAt(const vcl::TPoint& point);
  // The axis strip under a point, or null.
  TSLDisplayAxis* AxisAt(const vcl::TPoint& point);
  // True on the main thread while Render runs.
  bool RenderingHere() const;
  void StartTimer();
  void StopTimer();
  bool CanPaint() const;

  std::shared_ptr<TOWLock> FCompLock = std::make_shared<TOWLock>();
  std::recursive_mutex FScopeSection;
  vcl::PaintedWidget* FSurface;
  std::unique_ptr<TOWPinList> FInputPins;
  std::unique_ptr<TOWPinList> FXInputPins;
  TSLScopeXAxis FXAxis;
  TSLScopeYAxis FYAxis;
  TSLScopeChannels FChannels;
  // The views besides the axes, in layout order around them.
  TSLDisplayTitle FTitle;
  TSLScopeLegendView FLegend;
  TSLScopeDataView FDataView;
  TSLScopeRenderer FRenderer;
  TSLDisplayZoom FZooming;
  TSLDisplayToolBar FToolBar;
  TSLDisplayHighlighting FHighlighting;
  TSLHoverItem FHover;
  std::string FHoverLabel;
  int FLegendChannel = -1;
  TSLDisplayNavigateMode FNavigateMode = TSLDisplayNavigateMode::nmZoom;
  TSLZoomHistory FZoomHistory;
  bool FPanned = false;
  // The axis strip being dragged: the press point and the view at the
  // press (positions).
  struct AxisDrag {
    TSLDisplayAxis* axis = nullptr;
    vcl::TPoint start;
    TSLZoomRange startView;
  };
  std::optional<AxisDrag> FAxisDrag;
  // The mouse over the control: where, whether a left press in the data
  // view is held (and where it was), whether the cursor shows the hand.
  bool FMouseOver = false;
  vcl::TPoint FMouse{-1000, -1000};
  bool FDataViewHeld = false;
  vcl::TPoint FPressPoint;
  bool FHandCursor = false;
  bool FLeftDown = false;
  QTimer* FHoverTimer = nullptr;

  std::atomic<unsigned> FSizeLimit{0};
  unsigned FRefreshInterval = 100;
  bool FVertical = false;
  bool FCursorsStayInView = true;
  bool FHold = false;
  bool FZoomDragging = false;

  std::atomic<bool> FLayoutDirty{true};
  std::atomic<bool> FImageStale{true};
  std::atomic<int> FChannelDrawDepth{0};
  std::atomic<bool> FRepaintPosted{false};
  // Shared with posted repaint requests: false once the control is going.
  std::shared_ptr<std::atomic<bool>> FAlive = std::make_shared<std::atomic<bool>>(true);

  std::atomic<bool> FSampleRateValid{false};
  std::atomic<double> FCachedSampleRate{10000};
  bool FXExtentsValid = false;  // under the component lock
  double FXMinimum = 0;
  double FXMaximum = 0;

  mutable std::mutex FPinNamesMutex;  // leaf
  std::vector<std::string> FPinNames;

  mainthread::Hook* FTimerHook = nullptr;
  mainthread::TimerId FTimer = 0;

  TSLScopeTrigger FTriggerSettings;
  TSLScopeReadout FReadout;
  std::atomic<bool> FTriggerOn{false};
  std::mutex FTriggerMutex;  // FTrigger; taken after a channel's intake section
  TSLTrigger FTrigger;
  // Counts committed pictures; the readout is measured once for each.
  std::uint64_t FPictureSerial = 0;
  struct ReadoutKey {
    std::uint64_t picture = 0;
    int channel = -1;
    double viewMin = 0, viewMax = 0, rate = 0;
    std::string unit;
    bool operator==(const ReadoutKey&) const = default;
  };
  std::optional<ReadoutKey> FReadoutKey;
  std::vector<std::string> FReadoutLines;
  TSLMeasurements FReadoutValues;

  vcl::TBitmap FBitmap;
  int FRenderCount = 0;
  std::atomic<bool> FRendering{false};
  std::atomic<bool> FTakingApart{false};
};
