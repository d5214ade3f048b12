#pragma once

// The capture graph of one component (the sound capture, the recorder):
// creating the graph and its builder, extra filters chosen by name, the
// debug registration of a built graph, error and warning reporting, and the
// graph's events brought to the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "dataflow/OWLock.h"
#include "devices/SLErrorEvents.h"
#include "platform/dshow.h"
#include "platform/vcl/Classes.h"

// An extra filter of the graph, by its unique name among the system's
// filters. Stores "Data": the filter's display name, then its name.
class TDSFilterItem : public vcl::TCollectionItem {
 public:
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }
  void DefineProperties(vcl::TFiler& filer) override;

  std::string FilterName() const { return FFilterName; }
  // Empty clears the name and the display name; a name no filter has keeps
  // the old one.
  void SetFilterName(const std::string& name);
  std::string DisplayName() const { return FDisplayName; }

 private:
  std::string FFilterName;
  std::string FDisplayName;
};

class TDSFilterItems : public vcl::TCollection {
 public:
  TDSFilterItems();
  TDSFilterItem* Item(int index) const;
};

class TDSGraph : public vcl::TPersistent {
 public:
  // The owner's graph-event callback: event code and both parameters.
  using TEventCallback = std::function<void(long code, dshow::LONG_PTR p1, dshow::LONG_PTR p2)>;

  TDSGraph(vcl::TComponent* owner, std::shared_ptr<TOWLock> lock, TEventCallback onEvent = {});
  ~TDSGraph() override;

  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  TDSFilterItems* AdditionalFilters() { return &FAdditionalFilters; }
  bool Register() const { return FRegister; }
  // Registers or revokes at once while built.
  void SetRegister(bool value);
  // Copies the settings and handlers of another graph.
  void Assign(const TDSGraph& other);

  TSLErrorEvent OnError;
  TSLWarningEvent OnWarning;
  vcl::TNotifyEvent OnGraphBuilt;
  vcl::TNotifyEvent OnDeviceLost;
  vcl::TNotifyEvent OnAborted;
  vcl::TNotifyEvent OnStarvation;

  // Main thread, under the owner's write section.
  bool CreateFilterGraph();
  bool CreateCaptureBuilder();
  bool AddAdditionalFilters();
  void MarkBuilt();
  void MarkUnbuilt();
  bool Built() const { return FBuilt; }
  // Routes the graph's events to the main thread; false without events.
  bool ConnectEvents();
  // Takes everything downstream of filter out of the graph.
  void RemoveDownstream(dshow::IBaseFilter* filter);
  // Lets go of the graph, its builder and its events.
  void ReleaseInterfaces();

  // OnError, else ESLException "%s - %u - %x"; the cause becomes a second
  // line of the message.
  void ReportError(const std::string& text, std::int32_t code, const std::string& cause = {});
  void ReportWarning(const std::string& text, std::int32_t code);

  dshow::TPtr<dshow::IGraphBuilder> FilterGraph() const { return FFilterGraph; }
  dshow::TPtr<dshow::ICaptureGraphBuilder2> CaptureBuilder() const { return FCaptureBuilder; }
  dshow::TPtr<dshow::IMediaEventEx> MediaEvent() const { return FMediaEvent; }

  // Main thread: takes the queued graph events one by one, for the owner's
  // callback and the events above (what a posted notice runs).
  void HandleGraphEvents();

 private:
  void RegisterInTable();
  void RevokeFromTable();

  vcl::TComponent* FOwner;
  std::shared_ptr<TOWLock> FLock;
  TEventCallback FOnEvent;
  TDSFilterItems FAdditionalFilters;
  bool FRegister = false;
  bool FBuilt = false;
  std::uint32_t FTableCookie = 0;
  dshow::TPtr<dshow::IGraphBuilder> FFilterGraph;
  dshow::TPtr<dshow::ICaptureGraphBuilder2> FCaptureBuilder;
  dshow::TPtr<dshow::IMediaEventEx> FMediaEvent;
  // Cleared when the graph goes, so that notices posted before that find
  // nothing to do.
  std::shared_ptr<TDSGraph*> FAlive;
};
