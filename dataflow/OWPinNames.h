#pragma once

// Pin names, finding pins by the names stored with a window description,
// the placeholders that stand for names that do not resolve yet, and the
// links stored by name.
//
// A stored link names its pins by text, so that it can point at components
// loaded later, at pins inside pin lists and at pins of a window stored
// under another name. A name is resolved when it is read: a live pin of that
// name is linked at once; otherwise a placeholder (TOWUnloadedPin) takes the
// link and hands it over when a pin of that name appears. Pins cannot do
// that while they are constructed, because their names come from their
// owner's Name, which is set after the owner has been created. So a pin
// takes over the placeholders of its names when its owner is named (the
// description reader names each component right after creating it, before
// reading its properties; the component model tells us through its name
// observer) and when a pin list adds the pin.
//
// The stored values, in the description's own syntax (names are strings;
// '' stands for "no after-pin" where a display name follows):
//
//   OutputPin.Form = 'Form1'
//   OutputPin.SinkPins = (
//     'Form1.ALAmplifier1.InputPin'                  a sink
//     ('Form1.ALAudioOut1.InputPin' 'Form1.ALAmplifier1.InputPin')
//                                                    a sink and its after-pin
//     ('Form1.SLScope1.InputPins._Pin0' '' 'Form1.SLScope1.InputPins.Channel0'))
//                                                    a sink with its display name
//   InputPin.SourcePin = 'Form1.ALSignalGen1.OutputPin'
//   InputPin.SourcePin = ('Form1.X.OutputPins._Pin0' 'Form1.X.OutputPins.Pin [0]')
//   InputPin.SourcePin = (('Form1.ALSignalGen1.OutputPin' 'Form1.ALAudioOut1.InputPin'))
//                                                    with the link's after-pin
//   InputPin.StateConverter = ('Group' ('Form1.A.EnablePin') '{from GUID}' '{to GUID}')
//   EnablePin.State = 'Group'  or, on one member, ('Group' 'Form1.A.EnablePin' ...)
//   InputPins.Form = 'Form1'
//   InputPins.Pins = (nil 'Form1.A.OutputPin' Sinks ('Form1.B.InputPin')
//                     State ('Group' 'Form1.C.OutputPin'))
//
// "Pins" holds one item per pin of the list; items beyond its pins make
// placeholders for the missing ones, which are not counted.
//
// Threads: names, lookups and stored properties are for the main thread,
// where components are created, named and destroyed.

#include <string>
#include <string_view>
#include <vector>

#include "dataflow/OWPins.h"

// A placeholder for a pin that does not exist (yet): it holds the names that
// a stored link gave and the links made to it, which carry nothing. Created
// and freed by the stored links; never a live pin.
class TOWUnloadedPin : public TOWBasicPin {
 public:
  // root: the window whose description named the pin; kept only to tell
  // windows apart, never used. formName: its name when the name was read.
  TOWUnloadedPin(const vcl::TComponent* root, std::string formName, std::string name,
                 std::string displayName);
  ~TOWUnloadedPin() override;

  const vcl::TComponent* Root() const { return FRoot; }
  const std::string& FormName() const { return FFormName; }
  // The names as stored (after the stored window name was replaced by the
  // loading one's); without the prefix when they start with the form name.
  std::string IdentifierName(bool withFormPrefix) const override;
  std::string DisplayName(bool withFormPrefix) const override;
  // The state group the pin was stored in, joined by the pin that takes over.
  const std::string& StateName() const { return FStateName; }
  void SetStateName(std::string name) { FStateName = std::move(name); }

  // Records the link: a source pin gets this placeholder as a sink, a sink
  // pin gets it as its source. Other placeholders and state pins are
  // refused.
  bool ConnectAfter(TOWBasicPin* pin, TOWBasicPin* afterPin) override;
  void Disconnect() override;
  bool IsConnected() const override;
  bool CanConnect(TOWBasicPin* pin) override { return pin != nullptr && pin != this; }
  // Carries no data.
  int Notify(TOWNotifyOperation&) override { return 0; }
  using TOWBasicPin::Notify;

 private:
  const vcl::TComponent* FRoot;
  std::string FFormName;
  std::string FName;
  std::string FDisplayName;
  std::string FStateName;
};

// The window whose name prefixes the pin's names: the top of its owner's
// Owner chain; null when the owner has no owner (or there is no owner).
vcl::TComponent* OWPinRoot(const TOWBasicPin& pin);

// The live pin that stored names stand for while root is loaded, or null.
// Names that start with storedFormName and "." are first taken to start
// with root's name. An identifier name matches a pin of root (or of no
// window) by its name with or without the window prefix, or without its
// first segment (a window stored under another name); a pin of another
// window only by its full name, and never one of another window that has
// root's name. Failing that the display name is tried on pins of root.
TOWBasicPin* OWFindPin(std::string_view name, std::string_view displayName,
                       const vcl::TComponent* root, std::string_view storedFormName = {});
// The same, or a placeholder with those names (an existing one when the
// names were met before) when no live pin has them. Null for an empty name.
TOWBasicPin* OWFindOrCreatePin(std::string_view name, std::string_view displayName,
                               const vcl::TComponent* root,
                               std::string_view storedFormName = {});

// Hands pin the placeholders of its names (identifier name first, then
// display name): each of their links is made again with pin in the
// placeholder's place, and the placeholders are freed. Runs when a pin's
// owner is named and when a pin list adds a pin; components that create
// pins later call it themselves. A link that raises is skipped and the first
// error raised again once all are done.
void OWResolvePlaceholders(TOWBasicPin& pin);

// The placeholders alive, oldest first.
std::vector<TOWUnloadedPin*> OWPlaceholders();
