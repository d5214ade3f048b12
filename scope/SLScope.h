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

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include <QPointer>

#include "dataflow/OWLock.h"
#include "dataflow/OWPins.h"
#include "platform/mainthread.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Canvas.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/PaintedWidget.h"
#include "scope/SLAxisHost.h"
#include "scope/SLScopeChannels.h"
#include "scope/SLScopeRender.h"
#include "scope/SLScopeViews.h"
#include "scope/SLScopeXAxis.h"
#include "scope/SLScopeYAxis.h"

class QPainter;

// A control that keeps its zero-valued floating-point properties when
// stored ("_Floats").
class TLPCustomControl : public vcl::TWinControl {
 public:
  using vcl::TWinControl::TWinControl;
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }
  void DefineProperties(vcl::TFiler& filer) override;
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

  // --- State for zooming and the renderer; main thread ---
  // While held, commits stop; arriving data waits in the incoming buffers.
  bool Hold() const { return FHold; }
  void SetHold(bool value);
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
  void ComputeXExtents();

  // The channels' names in pin-list order, for the pin lists' display
  // names (read under the pin registry's guard: a leaf mutex only).
  void RefreshPinNames();
  std::string PinName(int index) const;
  // Held to 0..kMaxChannels.
  void SetChannelCount(int count);

  void RequestRepaint();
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

  vcl::TBitmap FBitmap;
  int FRenderCount = 0;
  std::atomic<bool> FRendering{false};
  std::atomic<bool> FTakingApart{false};
};
