#pragma once

// The input lines of a capture device (the microphone, the line input...)
// and the stored choice among them. Each line is an input pin of the
// capture filter with its mixer switch. The stored choice ("Selections":
// pairs of index and name) is applied once, on the first build after the
// description was read: the line of that name, else the line at that index.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dshow.h"
#include "platform/vcl/Classes.h"

class TVLDSCaptureSource : public vcl::TPersistent {
 public:
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  virtual std::string Name() const = 0;
  virtual bool Enabled() const = 0;
  virtual void SetEnabled(bool value) = 0;
};

// One input pin of the capture filter and its mixer switch.
class TVLDSMixerSource : public TVLDSCaptureSource {
 public:
  explicit TVLDSMixerSource(dshow::TPtr<dshow::IPin> pin);
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  // The pin's name, "Unknown pin" when it cannot be read.
  std::string Name() const override;
  // False when the pin has no mixer switch.
  bool Enabled() const override;
  void SetEnabled(bool value) override;

 private:
  dshow::TPtr<dshow::IPin> FPin;
  dshow::TPtr<dshow::IAMAudioInputMixer> FMixer;
};

class TDSSwitches : public vcl::TPersistent {
 public:
  // The owner's callback: true makes sure the graph exists, false lets it go.
  using TGraphNeed = std::function<void(bool needed)>;

  explicit TDSSwitches(TGraphNeed graphNeed = {});
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }
  void DefineProperties(vcl::TFiler& filer) override;

  bool LinkRelated() const { return FLinkRelated; }
  void SetLinkRelated(bool value) { FLinkRelated = value; }
  // Whether the selections are written with the component.
  bool UseCurrent() const { return FUseCurrent; }
  void SetUseCurrent(bool value) { FUseCurrent = value; }

  using TSelection = std::pair<int, std::string>;
  const std::vector<TSelection>& Selections() const { return FSelections; }
  void SetSelections(std::vector<TSelection> selections) { FSelections = std::move(selections); }

  // The lines; reading them builds the graph when needed.
  int Count();
  TVLDSCaptureSource* Source(int index);

  // Used by the owner while it builds its graph.
  // Finds the lines of the capture filter: every input pin when the filter
  // has a mixer and two or more inputs (one line leaves nothing to choose).
  void DiscoverSources(dshow::IBaseFilter* captureFilter);
  // Enables the stored choices; outside design mode forgets them, so that
  // they are applied once.
  void ApplySelections(bool designing);
  void ClearSources() { FSources.clear(); }
  // Copies the settings of another.
  void Assign(const TDSSwitches& other);

 private:
  TGraphNeed FGraphNeed;
  bool FLinkRelated = true;
  bool FUseCurrent = true;
  std::vector<TSelection> FSelections;
  std::vector<std::unique_ptr<TVLDSCaptureSource>> FSources;
  int FApplying = 0;
};
