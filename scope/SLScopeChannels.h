#pragma once

// The scope's channels: one trace each, fed by its own input pin (and an
// optional pin for X values). A channel keeps two pairs of buffers: the
// incoming ones, which the pin handlers write on whatever thread delivers,
// and the display ones, which the main thread replaces on the refresh tick
// and the renderer reads.
//
// Locks, in the scope's order: the scope's component lock, the scope
// section, then a channel's intake section (incoming buffers), then its
// view section (display buffers).

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "dataflow/SLRealBuffer.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/PenBrush.h"
#include "scope/SLScopePins.h"
#include "scope/SLScopeRender.h"
#include "scope/SLScopeRenderSource.h"
#include "scope/SLTrigger.h"

class TSLScope;
class TSLScopeChannel;

std::span<const char* const> EnumNames(TSLScopePointsShape);
std::span<const char* const> EnumNames(TSLScopeChannelMode);
std::span<const char* const> EnumNames(TSLChannelShadeMode);

// Sample markers of a channel. Main thread; every change repaints.
class TSLScopePoints : public vcl::TPersistent {
 public:
  explicit TSLScopePoints(TSLScopeChannel* channel);
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  bool Visible() const { return FVisible; }
  void SetVisible(bool value);
  TSLScopePointsShape Shape() const { return FShape; }
  void SetShape(TSLScopePointsShape value);
  // Pixels across a point, at most kMaxSize.
  static constexpr unsigned kMaxSize = 1000;
  unsigned Size() const { return FSize; }
  void SetSize(unsigned value);
  bool UseChannelColor() const { return FUseChannelColor; }
  void SetUseChannelColor(bool value);
  vcl::TBrush* Brush() { return &FBrush; }
  vcl::TPen* Pen() { return &FPen; }

 private:
  void Changed();
  TSLScopeChannel* FChannel;
  bool FVisible = false;
  TSLScopePointsShape FShape = TSLScopePointsShape::psCircle;
  unsigned FSize = 3;
  bool FUseChannelColor = true;
  vcl::TBrush FBrush;
  vcl::TPen FPen;
};

// What the renderer reads of a channel: the committed samples, point i
// being (x[i], y[i]) for i < Count().
struct TSLChannelDisplayData {
  ISLRealBuffer x;
  ISLRealBuffer y;
  std::size_t Count() const {
    const std::size_t nx = x != nullptr ? x->Count() : 0;
    const std::size_t ny = y != nullptr ? y->Count() : 0;
    return nx < ny ? nx : ny;
  }
};

class TSLScopeChannel : public vcl::TCollectionItem {
 public:
  // Creates the two pins, names the channel after the scope's input pin
  // count and adds the pins to the scope's pin lists. Main thread.
  explicit TSLScopeChannel(TSLScope* scope);
  // Unlinks the pins and takes them out of the pin lists (the collection
  // marks the layout dirty). Main thread.
  ~TSLScopeChannel() override;

  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }
  void DefineProperties(vcl::TFiler& filer) override;

  // --- Published; main thread ---
  const std::string& Name() const { return FName; }
  // Also the name both pins show in InputPins and XInputPins.
  void SetName(const std::string& name);
  bool Visible() const { return FVisible.load(); }
  void SetVisible(bool value);
  vcl::TColor Color() const { return FColor; }
  void SetColor(vcl::TColor value);
  // Clamped to 1 ... 2000.
  int Width() const { return FWidth; }
  void SetWidth(int value);
  TSLScopePoints* Points() { return &FPoints; }
  TSLScopeChannelMode ChannelMode() const { return FChannelMode; }
  void SetChannelMode(TSLScopeChannelMode value);
  TSLChannelShadeMode ShadeMode() const { return FShadeMode; }
  void SetShadeMode(TSLChannelShadeMode value);
  // 0 the main axis, k >= 1 the k-th additional one. Stored together as
  // "AxisIndex_" (Y first). An index naming no axis means the main axis.
  int XAxisIndex() const { return FXAxisIndex; }
  void SetXAxisIndex(int value);
  int YAxisIndex() const { return FYAxisIndex; }
  void SetYAxisIndex(int value);
  // The axis indexes to draw against, once the stored ones were checked
  // against the axes that exist (after loading).
  int ResolvedXAxisIndex() const { return FResolvedX; }
  int ResolvedYAxisIndex() const { return FResolvedY; }
  void ResolveAxisIndexes(int additionalXAxes, int additionalYAxes);

  // Null only while the channel is being taken apart.
  TSLOWComboRealIntComplexPairedQueuedSinkPin* InputPin() const { return FInputPin.get(); }
  TSLOWQueuedIntegerRealSinkPin* XInputPin() const { return FXInputPin.get(); }

  TSLScope* Scope() const { return FScope; }

  // --- Data ---
  // The committed samples. Main thread (the display buffers change only
  // there); taken under the view section so other threads may call it too.
  TSLChannelDisplayData DisplayData() const;
  // The incoming samples not yet committed (or committed already). Any
  // thread; under the intake section.
  TSLChannelDisplayData IncomingData() const;
  // Set once a commit replaced the display buffers.
  bool Committed() const { return FCommitted.load(); }
  // Set by each commit until the renderer has rebuilt the pixel arrays
  // from the new data. Main thread.
  bool FreshForRender() const { return FFreshForRender.load(); }
  void ClearFreshForRender() { FFreshForRender = false; }
  // The pixel arrays the renderer keeps for this channel. Main thread.
  TSLChannelPixelCache* PixelCache() { return &FPixelCache; }
  bool HasNewData() const { return FNewData.load(); }
  // Samples per second from the last start of the stream (10000 without).
  double SampleRate() const { return FSampleRate.load(); }

  // The renderer's cached drawing positions, -1 for none.
  std::array<int, 2> CachedDrawPositions() const { return {FCachedDraw[0], FCachedDraw[1]}; }
  void SetCachedDrawPosition(int which, int value) { FCachedDraw.at(static_cast<std::size_t>(which)) = value; }

 private:
  friend class TSLScope;
  friend class TSLScopeChannels;
  friend class TSLScopePoints;

  // Called by the scope, see TSLScope for the locks each expects.
  void StoreBuffer(const TSLGenericBuffer& buffer, std::size_t sizeLimit);
  void StorePair(const TSLRealBuffer& x, const TSLRealBuffer& y, std::size_t sizeLimit);
  void AppendValue(double value, std::size_t sizeLimit);
  void ClearIncoming();
  void TruncateIncoming(std::size_t limit);
  bool Commit();
  // Shows a triggered picture.
  void CommitPicture(ISLRealBuffer x, ISLRealBuffer y);
  // Unlinks and frees the pins and takes them out of the lists; the
  // channel stays in the collection. Main thread, no lock held.
  void ReleasePins();
  void Changed(bool layout);

  TSLScope* FScope;
  std::string FName;
  std::atomic<bool> FVisible{true};
  vcl::TColor FColor = vcl::colors::clRed;
  int FWidth = 1;
  TSLScopePoints FPoints{this};
  TSLScopeChannelMode FChannelMode = TSLScopeChannelMode::cmLine;
  TSLChannelShadeMode FShadeMode = TSLChannelShadeMode::csmZero;
  int FXAxisIndex = 0;
  int FYAxisIndex = 0;
  int FResolvedX = 0;
  int FResolvedY = 0;

  ISLRealBuffer FDisplayX;
  ISLRealBuffer FDisplayY;
  ISLRealBuffer FIncomingX;
  ISLRealBuffer FIncomingY;
  std::atomic<bool> FCommitted{false};
  std::atomic<bool> FFreshForRender{false};
  TSLChannelPixelCache FPixelCache;
  std::atomic<bool> FNewData{false};
  mutable std::recursive_mutex FViewSection;
  mutable std::recursive_mutex FIntakeSection;
  std::atomic<double> FSampleRate{10000};
  std::atomic<bool> FXInputInUse{false};
  bool FInputConnected = false;   // under the scope section
  bool FXInputConnected = false;  // under the scope section
  std::array<int, 2> FCachedDraw{-1, -1};
  // The newest samples for the trigger, under the intake section; empty
  // while the trigger is off.
  TSLSampleHistory FHistory;

  std::unique_ptr<TSLOWComboRealIntComplexPairedQueuedSinkPin> FInputPin;
  std::unique_ptr<TSLOWQueuedIntegerRealSinkPin> FXInputPin;
};

class TSLScopeChannels : public vcl::TCollection {
 public:
  explicit TSLScopeChannels(TSLScope* scope);
  ~TSLScopeChannels() override;
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  // Creates a channel with its pins and picks its colour. Main thread.
  TSLScopeChannel* Add() override;
  // Removes every channel: pins first, with no lock held, then the items.
  void Clear() override;
  // Removes channel index. Main thread.
  void DeleteChannel(int index);
  TSLScopeChannel* Items(int index) const {
    return static_cast<TSLScopeChannel*>(vcl::TCollection::Items(index));
  }

  // Sender, channel index.
  vcl::TEvent<vcl::TObject*, int> OnClick;

 protected:
  void Changed() override;

 private:
  TSLScope* FScope;
};

// The colour a new channel gets: the first palette entry used least often
// among colours.
vcl::TColor SLPickChannelColor(std::span<const vcl::TColor> usedColors);
