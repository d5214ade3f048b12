// Pin names, finding pins by stored names, placeholders, and the links that
// a window description stores, read from description text into a window the
// way the program loads its main window.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "dataflow/OWPinNames.h"
#include "dataflow/SLOWPins.h"
#include "tests/dataflow/pin_links_support.h"

namespace {

using namespace pinlinks;
using vcl::ClassBuilder;
using vcl::ClassInfo;
using vcl::TComponent;

// What arrived at a pin, as short words.
TOWPinHandler Logger(std::vector<std::string>& log) {
  // The handler keeps a reference to the log, not a copy, so the vector must outlive any pin that
  // holds the handler.
  return [&log](TOWBasicPin*, const TGUID&, unsigned, TOWNotifyOperation& op) {
    // An operation that is neither a stop nor a start is still logged, as "op", so an unexpected
    // arrival makes the comparisons with {"start"} fail.
    log.push_back(dynamic_cast<TOWStopOperation*>(&op)    ? "stop"
                  : dynamic_cast<TOWStartOperation*>(&op) ? "start"
                                                          : "op");
    return 0;
  };
}

// A sub-object with a pin of its own: named through its property path.
class TTestTrigger : public vcl::TPersistent {
 public:
  // The pin is given the component as its owner, not this sub-object, which is no component
  // itself. The lock comes from the component too, so both of its pins share one.
  TTestTrigger(TComponent* owner, std::shared_ptr<TOWLock> lock)
      : FClockPin(owner, std::move(lock), nullptr, nullptr) {}
  static const ClassInfo& StaticClass() {
    // The published name is what appears in pin names: this "ClockPin" ends the path
    // Form1.Gen1.Trigger.ClockPin, after the "Trigger" that TTestGen publishes.
    static const ClassInfo info =
        ClassBuilder<TTestTrigger>("TTestTrigger", &vcl::TPersistent::StaticClass())
            .Object("ClockPin", &TTestTrigger::ClockPin)
            .Build();
    return info;
  }
  const ClassInfo& ClassType() const override { return StaticClass(); }
  TOWClockSinkPin* ClockPin() { return &FClockPin; }

 private:
  TOWClockSinkPin FClockPin;
};

// A source whose stream is running from the start, so that a sink linked to
// it hears "start" once per link (and "stop" when a link is undone).
class TTestGen : public TComponent {
 public:
  explicit TTestGen(TComponent* owner)
      : TComponent(owner), FOutputPin(this, FLock, nullptr), FTrigger(this, FLock) {
    // Sent before any sink can be linked, so a sink gets its "start" at the moment of linking. The
    // tests count these to see how often a link was made.
    FOutputPin.Notify(MakePtr<TOWStartOperation>());
  }
  static const ClassInfo& StaticClass() {
    static const ClassInfo info = ClassBuilder<TTestGen>("TTestGen", &TComponent::StaticClass())
                                      .Object("OutputPin", &TTestGen::OutputPin)
                                      .Object("Trigger", &TTestGen::Trigger)
                                      .Build();
    return info;
  }
  const ClassInfo& ClassType() const override { return StaticClass(); }
  TALOWAudioSourcePin* OutputPin() { return &FOutputPin; }
  TTestTrigger* Trigger() { return &FTrigger; }

 private:
  // Must stay declared ahead of the pins. Members are initialised in order of declaration, and the
  // constructor hands this pointer to them. The other test components depend on the same order.
  std::shared_ptr<TOWLock> FLock = std::make_shared<TOWLock>();
  TALOWAudioSourcePin FOutputPin;
  TTestTrigger FTrigger;
};

// A filter: its output derives from its input.
class TTestAmp : public TComponent {
 public:
  explicit TTestAmp(TComponent* owner)
      : TComponent(owner), FInputPin(this, FLock, Logger(received)),
        FOutputPin(this, FLock, nullptr) {
    // Tells the output pin which input it depends on. The test of refused names needs this:
    // linking this output to this input would close a loop.
    FOutputPin.AddFunctionDependency(&FInputPin);
  }
  static const ClassInfo& StaticClass() {
    static const ClassInfo info = ClassBuilder<TTestAmp>("TTestAmp", &TComponent::StaticClass())
                                      .Object("InputPin", &TTestAmp::InputPin)
                                      .Object("OutputPin", &TTestAmp::OutputPin)
                                      .Build();
    return info;
  }
  const ClassInfo& ClassType() const override { return StaticClass(); }
  TALOWAudioSinkPin* InputPin() { return &FInputPin; }
  TALOWAudioSourcePin* OutputPin() { return &FOutputPin; }
  // Declared before the pins because Logger takes a reference to it: it exists when the input pin
  // gets its handler, and it is destroyed only after that pin is gone.
  std::vector<std::string> received;

 private:
  std::shared_ptr<TOWLock> FLock = std::make_shared<TOWLock>();
  TALOWAudioSinkPin FInputPin;
  TALOWAudioSourcePin FOutputPin;
};

// A plain sink with no handler, for tests that need a second target and do not care what arrives
// there.
class TTestOut : public TComponent {
 public:
  explicit TTestOut(TComponent* owner) : TComponent(owner), FInputPin(this, FLock, nullptr) {}
  static const ClassInfo& StaticClass() {
    static const ClassInfo info = ClassBuilder<TTestOut>("TTestOut", &TComponent::StaticClass())
                                      .Object("InputPin", &TTestOut::InputPin)
                                      .Build();
    return info;
  }
  const ClassInfo& ClassType() const override { return StaticClass(); }
  TALOWAudioSinkPin* InputPin() { return &FInputPin; }

 private:
  std::shared_ptr<TOWLock> FLock = std::make_shared<TOWLock>();
  TALOWAudioSinkPin FInputPin;
};

// A display with one input per channel, named after the channels.
class TTestScope : public TComponent {
 public:
  // The list gets two callbacks: one makes the pin for an index, the other gives its display name.
  // Index 1 is thus shown as "Channel1", while its identifier stays the list's own "_Pin1".
  explicit TTestScope(TComponent* owner)
      : TComponent(owner),
        FInputPins(
            this, FLock,
            [this](int) { return std::make_unique<TALOWAudioSinkPin>(this, FLock, nullptr); },
            [](int index) { return "Channel" + std::to_string(index); }) {
    // The same 2 is declared below as the default of ChannelCount, so the two have to change
    // together. Several tests also count on two channels when a description gives no number.
    FInputPins.SetCount(2);
  }
  static const ClassInfo& StaticClass() {
    static const ClassInfo info =
        ClassBuilder<TTestScope>("TTestScope", &TComponent::StaticClass())
            .Object("InputPins", &TTestScope::InputPins)
            .Property("ChannelCount", &TTestScope::ChannelCount, &TTestScope::SetChannelCount, 2)
            .Build();
    return info;
  }
  const ClassInfo& ClassType() const override { return StaticClass(); }
  TOWPinList* InputPins() { return &FInputPins; }
  // Pins returns the general pin type, so the cast recovers the sink side. It gives null for a pin
  // that is not a sink.
  TOWSinkPin* Input(int index) { return dynamic_cast<TOWSinkPin*>(FInputPins.Pins(index)); }
  int ChannelCount() const { return FInputPins.Count(); }
  // Takes effect on the list at once, so both a description and a test can add or free pins
  // through it.
  void SetChannelCount(int count) { FInputPins.SetCount(count); }

 private:
  std::shared_ptr<TOWLock> FLock = std::make_shared<TOWLock>();
  TOWPinList FInputPins;
};

// A splitter: a list of outputs with no names of their own.
class TTestSplitter : public TComponent {
 public:
  // Without a second callback the list has no display names to use, and the pins are shown by
  // position, as in "Pin [1]".
  explicit TTestSplitter(TComponent* owner)
      : TComponent(owner), FOutputPins(this, FLock, [this](int) {
          return std::make_unique<TALOWAudioSourcePin>(this, FLock, nullptr);
        }) {
    FOutputPins.SetCount(2);
  }
  static const ClassInfo& StaticClass() {
    static const ClassInfo info =
        ClassBuilder<TTestSplitter>("TTestSplitter", &TComponent::StaticClass())
            .Object("OutputPins", &TTestSplitter::OutputPins)
            .Build();
    return info;
  }
  const ClassInfo& ClassType() const override { return StaticClass(); }
  TOWPinList* OutputPins() { return &FOutputPins; }
  TOWSourcePin* Output(int index) { return dynamic_cast<TOWSourcePin*>(FOutputPins.Pins(index)); }

 private:
  std::shared_ptr<TOWLock> FLock = std::make_shared<TOWLock>();
  TOWPinList FOutputPins;
};

// The classes that may appear as objects inside a window. TTestForm is not among them because Load
// creates the window itself and only reads the text into it.
const vcl::ClassRegistry& Classes() {
  static const vcl::ClassRegistry classes = [] {
    vcl::ClassRegistry r;
    r.Register(TTestGen::StaticClass());
    r.Register(TTestAmp::StaticClass());
    r.Register(TTestOut::StaticClass());
    r.Register(TTestScope::StaticClass());
    r.Register(TTestSplitter::StaticClass());
    return r;
  }();
  return classes;
}

// Fills in this file's classes. The qualified call picks the shared two-argument function that
// does the reading.
RootPtr Load(const std::string& text) { return pinlinks::Load(text, Classes()); }

// "object Name: Class" blocks inside a window.
std::string Window(const std::string& name, const std::string& body) {
  return "object " + name + ": TTestForm\n" + body + "end\n";
}

// The property text is inserted as it is, so callers supply the four-space indent and the line
// break that ends each property.
std::string Object(const std::string& name, const std::string& cls, const std::string& props = "") {
  return "  object " + name + ": " + cls + "\n" + props + "  end\n";
}

// The links of every source pin of a window, by name, for comparing windows.
std::string DescribeLinks(TComponent& root) {
  std::string text;
  // Live pins belong to all the windows open at the time, so pins under another root are passed
  // over. The lines come out in the order of the live pins, then of each pin's links.
  for (TOWBasicPin* pin : TOWBasicPin::LivePins()) {
    auto* source = dynamic_cast<TOWSourcePin*>(pin);
    if (source == nullptr || OWPinRoot(*pin) != &root) continue;
    for (const auto& link : source->Links()) {
      // Names are taken without the window, so that windows called Form1 and Form2 give equal text
      // when their links match. Links to placeholders would appear under the stored name.
      text += pin->IdentifierName(false) + " -> " + link.sink->IdentifierName(false);
      if (link.afterPin != nullptr) text += " after " + link.afterPin->IdentifierName(false);
      text += "\n";
    }
  }
  return text;
}

using PinNamesTest = PinLinksTest;

// Checks the identifier, which is the stable name used for storing, beside the display name meant
// for people. They differ only for pins in a list.
TEST_F(PinNamesTest, NamesWithAndWithoutTheWindow) {
  RootPtr root = Load(Window("Form1", Object("Gen1", "TTestGen") + Object("Scope1", "TTestScope") +
                                          Object("Split1", "TTestSplitter")));
  auto& gen = Get<TTestGen>(*root, "Gen1");
  auto& scope = Get<TTestScope>(*root, "Scope1");
  auto& split = Get<TTestSplitter>(*root, "Split1");
  // A component that no window holds, and a pin of no component.
  std::unique_ptr<TTestGen, vcl::ComponentDeleter> loose(new TTestGen(nullptr));
  // With no owner above it, the component's own name is the first segment, and there is no window
  // name to leave out.
  loose->SetName("Loose1");
  // A pin can exist with no owner, lock or handler. Asking for its name must still give a usable
  // text.
  TALOWAudioSinkPin ownerless(nullptr, nullptr, nullptr);

  struct Row {
    const char* what;
    TOWBasicPin* pin;
    const char* identifier;  // with the window; without it, the first segment is gone
    const char* display;
  };
  const Row rows[] = {
      {"published pin", gen.OutputPin(), "Form1.Gen1.OutputPin", "Form1.Gen1.OutputPin"},
      {"pin of a sub-object", gen.Trigger()->ClockPin(), "Form1.Gen1.Trigger.ClockPin",
       "Form1.Gen1.Trigger.ClockPin"},
      {"list pin named by its owner", scope.Input(0), "Form1.Scope1.InputPins._Pin0",
       "Form1.Scope1.InputPins.Channel0"},
      {"second list pin", scope.Input(1), "Form1.Scope1.InputPins._Pin1",
       "Form1.Scope1.InputPins.Channel1"},
      {"list pin without a name", split.Output(1), "Form1.Split1.OutputPins._Pin1",
       "Form1.Split1.OutputPins.Pin [1]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.pin->IdentifierName(true), row.identifier);
    EXPECT_EQ(row.pin->DisplayName(true), row.display);
    // Putting "Form1." back in front must give the full name, which proves that the short form
    // drops the first segment and nothing else.
    EXPECT_EQ("Form1." + row.pin->IdentifierName(false), row.identifier);
    EXPECT_EQ("Form1." + row.pin->DisplayName(false), row.display);
  }
  // No window: both forms are the same.
  EXPECT_EQ(loose->OutputPin()->IdentifierName(true), "Loose1.OutputPin");
  EXPECT_EQ(loose->OutputPin()->IdentifierName(false), "Loose1.OutputPin");
  for (bool prefixed : {true, false}) {
    EXPECT_EQ(ownerless.IdentifierName(prefixed), "(No owner)");
    EXPECT_EQ(ownerless.DisplayName(prefixed), "(No owner)");
  }
  // A renamed window renames its pins.
  root->SetName("Main");
  // The name is worked out from the owners when asked, so the new window name shows without the
  // pin being told.
  EXPECT_EQ(scope.Input(0)->DisplayName(true), "Main.Scope1.InputPins.Channel0");
}

TEST_F(PinNamesTest, StoredNamesFindTheirPin) {
  // A second copy of the window being read, made first so that it comes
  // first among the live pins; another window; and the window being read.
  const std::string body = Object("Gen1", "TTestGen") + Object("Scope1", "TTestScope");
  RootPtr copy = Load(Window("Form2", body));
  RootPtr other = Load(Window("Form3", Object("Gen1", "TTestGen")));
  RootPtr loading = Load(Window("Form2", body));
  // The expected pins are taken from the window being read. The copy holds pins with identical
  // names that come earlier, so a search that took the first match among all live pins would fail
  // here.
  TOWBasicPin* gen = Get<TTestGen>(*loading, "Gen1").OutputPin();
  TOWBasicPin* channel1 = Get<TTestScope>(*loading, "Scope1").Input(1);
  TOWBasicPin* otherGen = Get<TTestGen>(*other, "Gen1").OutputPin();

  // The first three texts are passed to OWFindPin as they stand. storedForm is the window name the
  // links were stored under, empty when unknown, and a null found means that no pin may match.
  struct Row {
    const char* what;
    const char* name;
    const char* display;
    const char* storedForm;
    TOWBasicPin* found;
  };
  // No window called Form1 is open, so 'Form1.Gen1.OutputPin' falls back to the window being read,
  // while Form3 is open and keeps its own meaning. The scope has two channels, so "_Pin7" can
  // never match, and those rows depend on the display name alone.
  const Row rows[] = {
      {"full name", "Form2.Gen1.OutputPin", "", "", gen},
      {"without the window", "Gen1.OutputPin", "", "", gen},
      {"names ignore case", "form2.GEN1.outputpin", "", "", gen},
      {"stored under another window name", "Form1.Gen1.OutputPin", "", "Form1", gen},
      {"another window name, not told which", "Form1.Gen1.OutputPin", "", "", gen},
      {"another window by its full name", "Form3.Gen1.OutputPin", "", "", otherGen},
      {"display name when the identifier fails", "Form2.Scope1.InputPins._Pin7",
       "Form2.Scope1.InputPins.Channel1", "", channel1},
      {"display name without the window", "Scope1.InputPins._Pin7", "Scope1.InputPins.Channel1",
       "", channel1},
      {"display names only within the window", "Form3.Scope1.InputPins._Pin7",
       "Form3.Scope1.InputPins.Channel1", "", nullptr},
      {"no such component", "Form2.Gen9.OutputPin", "", "", nullptr},
      {"no such pin", "Form2.Gen1.InputPin", "", "", nullptr},
      {"empty", "", "", "", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The window being read is passed as the context for the search; it decides which of the two
    // Form2 windows is meant.
    EXPECT_EQ(OWFindPin(row.name, row.display, loading.get(), row.storedForm), row.found);
  }
}

// Where the generator's description stands relative to the amplifier's.
struct Order {
  const char* name;
  // True puts the generator's text first, so its stored sink name is read before the amplifier
  // exists. False turns that round for the stored source name.
  bool sourceFirst;
};

// GoogleTest finds this overload by argument type and prints the name in place of the raw bytes of
// the struct.
void PrintTo(const Order& order, std::ostream* out) { *out << order.name; }

// PinLinksTest supplies the check after each case that no placeholder is left; the parameter
// supplies the order.
class StoredOnBothEnds : public PinLinksTest, public ::testing::WithParamInterface<Order> {};

// Both components describe the same link, and the one read first names a pin that comes later in
// the text. Once the link exists, the description at the other end must leave it as it is.
TEST_P(StoredOnBothEnds, TheLinkIsMadeOnce) {
  const std::string gen = Object("Gen1", "TTestGen",
                                 "    OutputPin.Form = 'Form1'\n"
                                 "    OutputPin.SinkPins = ('Form1.Amp1.InputPin')\n");
  const std::string amp = Object("Amp1", "TTestAmp",
                                 "    InputPin.Form = 'Form1'\n"
                                 "    InputPin.SourcePin = 'Form1.Gen1.OutputPin'\n");
  RootPtr root = Load(Window("Form1", GetParam().sourceFirst ? gen + amp : amp + gen));
  auto& g = Get<TTestGen>(*root, "Gen1");
  auto& a = Get<TTestAmp>(*root, "Amp1");
  EXPECT_EQ(g.OutputPin()->Sinks(), std::vector<TOWSinkPin*>{a.InputPin()});
  EXPECT_EQ(a.InputPin()->SourcePin(), g.OutputPin());
  // Linked once: the running stream's start, and no stop of a relink.
  EXPECT_EQ(a.received, std::vector<std::string>{"start"});
  // Asked while the window is still open. The check in TearDown comes only after the pins are
  // freed, so it would miss a placeholder left beside the finished link.
  EXPECT_EQ(PlaceholderNames(), std::vector<std::string>{});
}

// The last argument gives readable case names such as SourceFirst in place of an index.
INSTANTIATE_TEST_SUITE_P(Orders, StoredOnBothEnds,
                         ::testing::Values(Order{"SourceFirst", true}, Order{"SinkFirst", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PinNamesTest, ASinkNotLoadedYetIsHeldByAPlaceholderUntilItComes) {
  RootPtr root = Load(Window(
      "Form1",
      Object("Gen1", "TTestGen",
             "    OutputPin.SinkPins = ('Form1.Amp1.InputPin' 'Form1.Out1.InputPin')\n")));
  auto& gen = Get<TTestGen>(*root, "Gen1");
  // Neither component is in the description, so each stored name gets a placeholder, in the order
  // of the list.
  EXPECT_EQ(PlaceholderNames(),
            (std::vector<std::string>{"Form1.Amp1.InputPin", "Form1.Out1.InputPin"}));
  EXPECT_EQ(gen.OutputPin()->SinkCount(), 0);
  EXPECT_FALSE(gen.OutputPin()->IsConnected());  // placeholders carry nothing

  // The amplifier comes; naming it hands it the placeholder's link.
  auto* amp = new TTestAmp(root.get());
  EXPECT_EQ(PlaceholderNames().size(), 2u);  // not named yet: nothing to match
  // Setting the name is the moment at which the stored 'Form1.Amp1.InputPin' can match, so the
  // link moves over within this call.
  amp->SetName("Amp1");
  EXPECT_EQ(gen.OutputPin()->Sinks(), std::vector<TOWSinkPin*>{amp->InputPin()});
  EXPECT_EQ(amp->received, std::vector<std::string>{"start"});
  // Only the matching placeholder goes. The other stays with the generator's pin and is freed
  // along with it when the window closes.
  EXPECT_EQ(PlaceholderNames(), std::vector<std::string>{"Form1.Out1.InputPin"});

  // The link still waiting is stored with the others.
  const std::string written = Flat(vcl::WriteComponentText(*root));
  // The link that was made and the one still waiting are written alike and in their old order, so
  // saving a half-complete window loses nothing.
  EXPECT_NE(written.find("OutputPin.SinkPins = ('Form1.Amp1.InputPin' 'Form1.Out1.InputPin')"),
            std::string::npos)
      << written;
}

TEST_F(PinNamesTest, ASourceNotLoadedYetIsHeldByAPlaceholderToo) {
  RootPtr root = Load(Window(
      "Form1", Object("Amp1", "TTestAmp", "    InputPin.SourcePin = 'Form1.Gen1.OutputPin'\n")));
  auto& amp = Get<TTestAmp>(*root, "Amp1");
  EXPECT_EQ(PlaceholderNames(), std::vector<std::string>{"Form1.Gen1.OutputPin"});
  EXPECT_FALSE(amp.InputPin()->IsConnected());
  // Owned by the window passed to it, so nothing here deletes it.
  auto* gen = new TTestGen(root.get());
  gen->SetName("Gen1");
  // The waiting link is held from the sink's side this time, and the new source takes it over on
  // being named.
  EXPECT_EQ(amp.InputPin()->SourcePin(), gen->OutputPin());
  EXPECT_EQ(PlaceholderNames(), std::vector<std::string>{});
}

TEST_F(PinNamesTest, AMissingListPinLeavesAPlaceholderAndTheCountAlone) {
  // An item in the list may be a bare name or a list of identifier, after-pin and display name.
  // The '' in the second item is an empty after-pin, needed to keep the display name in third
  // place.
  RootPtr root = Load(Window(
      "Form1", Object("Scope1", "TTestScope", "    ChannelCount = 1\n") +
                   Object("Gen1", "TTestGen",
                          "    OutputPin.SinkPins = (\n"
                          "      'Form1.Scope1.InputPins._Pin0'\n"
                          "      ('Form1.Scope1.InputPins._Pin1' '' "
                          "'Form1.Scope1.InputPins.Channel1'))\n")));
  auto& scope = Get<TTestScope>(*root, "Scope1");
  auto& gen = Get<TTestGen>(*root, "Gen1");
  // A stored link to a second pin must not make the scope grow: its size comes from ChannelCount
  // alone.
  EXPECT_EQ(scope.InputPins()->Count(), 1);
  EXPECT_EQ(gen.OutputPin()->Sinks(), std::vector<TOWSinkPin*>{scope.Input(0)});
  ASSERT_EQ(OWPlaceholders().size(), 1u);
  EXPECT_EQ(OWPlaceholders()[0]->IdentifierName(true), "Form1.Scope1.InputPins._Pin1");
  // No real pin exists to supply this name, so the placeholder answers with the one stored in the
  // item.
  EXPECT_EQ(OWPlaceholders()[0]->DisplayName(true), "Form1.Scope1.InputPins.Channel1");

  // Stored again as it was read.
  const std::string written = Flat(vcl::WriteComponentText(*root));
  // The first item was read as a bare name but is written with its display name, because the real
  // pin has one that differs from its identifier.
  EXPECT_NE(written.find("OutputPin.SinkPins = ("
                         "('Form1.Scope1.InputPins._Pin0' '' 'Form1.Scope1.InputPins.Channel0') "
                         "('Form1.Scope1.InputPins._Pin1' '' 'Form1.Scope1.InputPins.Channel1'))"),
            std::string::npos)
      << written;

  // A second channel brings the pin, which takes the link over.
  scope.SetChannelCount(2);
  // Only the count changed here. Creating the pin called _Pin1 was enough to match the
  // placeholder, and the new link follows the one already there.
  EXPECT_EQ(gen.OutputPin()->Sinks(), (std::vector<TOWSinkPin*>{scope.Input(0), scope.Input(1)}));
}

TEST_F(PinNamesTest, RemovingOnePinKeepsTheOthersInOrder) {
  RootPtr root = Load(Window(
      "Form1", Object("Scope1", "TTestScope", "    ChannelCount = 3\n") +
                   Object("Gen1", "TTestGen",
                          "    OutputPin.SinkPins = ('Form1.Scope1.InputPins._Pin2')\n")));
  auto& scope = Get<TTestScope>(*root, "Scope1");
  auto& gen = Get<TTestGen>(*root, "Gen1");
  // Kept as pointers, because after the removal the same pins are found at other indexes.
  TOWSinkPin* second = scope.Input(1);
  TOWSinkPin* third = scope.Input(2);

  scope.InputPins()->Remove(scope.Input(0));  // an owned pin: freed
  EXPECT_EQ(scope.InputPins()->Count(), 2);
  EXPECT_EQ(scope.InputPins()->Pins(0), second);
  EXPECT_EQ(scope.InputPins()->Pins(1), third);
  // The link is to the pin itself and not to its position, so the generator still feeds the third
  // pin although that is now at index 1.
  EXPECT_EQ(gen.OutputPin()->Sinks(), std::vector<TOWSinkPin*>{third});
  // A pin that is not in the list is left alone.
  TALOWAudioSinkPin loose(nullptr, nullptr, nullptr);
  // The pin is a local variable and not owned by the list, so a Remove that freed it without
  // looking it up would corrupt memory.
  scope.InputPins()->Remove(&loose);
  scope.InputPins()->Remove(nullptr);
  EXPECT_EQ(scope.InputPins()->Count(), 2);
}

TEST_F(PinNamesTest, PinsListItemsBeyondTheListArePlaceholdersNotCounted) {
  RootPtr root = Load(Window(
      "Form1", Object("Gen1", "TTestGen") + Object("Gen2", "TTestGen") +
                   Object("Scope1", "TTestScope",
                          "    InputPins.Pins = ('Form1.Gen1.OutputPin' nil nil "
                          "'Form1.Gen2.OutputPin')\n")));
  auto& scope = Get<TTestScope>(*root, "Scope1");
  auto& gen2 = Get<TTestGen>(*root, "Gen2");
  TOWPinList& pins = *scope.InputPins();
  EXPECT_EQ(pins.Count(), 2);
  // EntryCount takes in placeholders as well: 2 real pins and 2 stored items beyond them make 4,
  // while Count stays at 2.
  EXPECT_EQ(pins.EntryCount(), 4);
  EXPECT_EQ(scope.Input(0)->SourcePin(), Get<TTestGen>(*root, "Gen1").OutputPin());
  EXPECT_EQ(scope.Input(1)->SourcePin(), nullptr);
  // The third item is nil and links nothing, yet it gets a placeholder too, which keeps the fourth
  // item in its place.
  EXPECT_EQ(PlaceholderNames(), (std::vector<std::string>{"Form1.Scope1.InputPins._Pin2",
                                                          "Form1.Scope1.InputPins._Pin3"}));
  // Gen2 is linked only to the placeholder for _Pin3, and placeholders are not counted as sinks.
  EXPECT_EQ(gen2.OutputPin()->SinkCount(), 0);

  // A new pin takes the place of its placeholder.
  scope.SetChannelCount(3);
  EXPECT_EQ(pins.Count(), 3);
  // The third pin replaced the entry for _Pin2 and added none, so the total is 3 pins and 1
  // placeholder.
  EXPECT_EQ(pins.EntryCount(), 4);
  EXPECT_EQ(PlaceholderNames(), std::vector<std::string>{"Form1.Scope1.InputPins._Pin3"});

  // Tidying drops the entries left; a name that has a link still waits for
  // its pin.
  pins.Tidy();
  EXPECT_EQ(pins.EntryCount(), 3);
  // The list has let go of this placeholder, but Gen2's link still keeps it alive.
  EXPECT_EQ(PlaceholderNames(), std::vector<std::string>{"Form1.Scope1.InputPins._Pin3"});
  scope.SetChannelCount(4);
  // The list had no entry left for this pin, so the match is made by name through the placeholder
  // that Gen2's link kept.
  EXPECT_EQ(scope.Input(3)->SourcePin(), gen2.OutputPin());
  EXPECT_EQ(pins.EntryCount(), 4);

  // Shrinking frees the last pin, which leaves its source.
  scope.SetChannelCount(1);
  // Going from 4 pins to 1 frees the pin at index 3, and its link to Gen2 has to end with it and
  // not turn back into a placeholder entry.
  EXPECT_EQ(gen2.OutputPin()->SinkCount(), 0);
  EXPECT_EQ(pins.EntryCount(), 1);
}

TEST_F(PinNamesTest, AWindowStoredUnderAnotherNameLinksItsOwnPins) {
  // Builds one description whose stored names all say Form1, whatever the window is called.
  // withForm decides whether the Form properties state that origin.
  auto description = [](const std::string& window, bool withForm) {
    const std::string form = withForm ? "    OutputPin.Form = 'Form1'\n" : "";
    const std::string inForm = withForm ? "    InputPin.Form = 'Form1'\n" : "";
    return Window(window,
                  Object("Gen1", "TTestGen",
                         form + "    OutputPin.SinkPins = ('Form1.Amp1.InputPin')\n") +
                      Object("Amp1", "TTestAmp",
                             inForm + form +
                                 "    InputPin.SourcePin = 'Form1.Gen1.OutputPin'\n"
                                 "    OutputPin.SinkPins = ('Form1.Scope1.InputPins._Pin0')\n") +
                      Object("Scope1", "TTestScope"));
  };
  // The window it was stored from is open too; "Form" tells that the names
  // mean the window being read, not that one.
  RootPtr original = Load(description("Form1", true));
  // Taken before the second window is read, as the measure for both windows afterwards.
  const std::string originalLinks = DescribeLinks(*original);
  {
    // The inner block closes this window before the second half of the test, which reads another
    // Form2.
    RootPtr renamed = Load(description("Form2", true));
    auto& gen = Get<TTestGen>(*renamed, "Gen1");
    auto& amp = Get<TTestAmp>(*renamed, "Amp1");
    auto& scope = Get<TTestScope>(*renamed, "Scope1");
    EXPECT_EQ(gen.OutputPin()->Sinks(), std::vector<TOWSinkPin*>{amp.InputPin()});
    EXPECT_EQ(amp.OutputPin()->Sinks(), std::vector<TOWSinkPin*>{scope.Input(0)});
    EXPECT_EQ(DescribeLinks(*renamed), originalLinks);
    // The open original must keep exactly its own links; reading the renamed window may neither
    // take pins from it nor add any.
    EXPECT_EQ(DescribeLinks(*original), originalLinks);
  }
  original.reset();
  // With no such window open, names stored under Form1 need no "Form".
  RootPtr renamed = Load(description("Form2", false));
  EXPECT_EQ(DescribeLinks(*renamed), originalLinks);
  // Spelling the text out matters, because the comparisons above would also hold if every window
  // had no links at all.
  EXPECT_EQ(originalLinks, "Gen1.OutputPin -> Amp1.InputPin\n"
                           "Amp1.OutputPin -> Scope1.InputPins._Pin0\n");
}

TEST_F(PinNamesTest, WrittenLinksReadBackTheSame) {
  // The scope has two channels, so 'Form1.Scope1.InputPins._Pin5' has no pin and stays a waiting
  // link. The inner pair for Out1 names Amp1's input as its after-pin.
  RootPtr root = Load(Window(
      "Form1",
      Object("Gen1", "TTestGen",
             "    OutputPin.SinkPins = (\n"
             "      'Form1.Amp1.InputPin'\n"
             "      ('Form1.Out1.InputPin' 'Form1.Amp1.InputPin')\n"
             "      'Form1.Scope1.InputPins._Pin5')\n") +
          Object("Amp1", "TTestAmp",
                 "    OutputPin.SinkPins = ('Form1.Scope1.InputPins._Pin0')\n") +
          Object("Out1", "TTestOut") + Object("Scope1", "TTestScope") +
          Object("Split1", "TTestSplitter")));
  // Links between two pin lists are made in code.
  auto& scope = Get<TTestScope>(*root, "Scope1");
  // Asserted because the text expected below for the two lists makes sense only if this link
  // exists.
  ASSERT_TRUE(scope.Input(1)->Connect(Get<TTestSplitter>(*root, "Split1").Output(1)));

  const std::string written = vcl::WriteComponentText(*root);
  // In a SourcePin value the extra inner list marks a source with its after-pin, whereas a pair
  // without it, as under InputPins.Pins, is an identifier and a display name. In OutputPins.Pins,
  // nil stands for the unlinked first output, and Sinks introduces the links of the second.
  for (const char* expected : {
           "OutputPin.Form = 'Form1'",
           // An after-pin, and a link still waiting for its pin.
           "OutputPin.SinkPins = ('Form1.Amp1.InputPin' "
           "('Form1.Out1.InputPin' 'Form1.Amp1.InputPin') 'Form1.Scope1.InputPins._Pin5')",
           "InputPin.SourcePin = 'Form1.Gen1.OutputPin'",
           "InputPin.SourcePin = (('Form1.Gen1.OutputPin' 'Form1.Amp1.InputPin'))",
           // A list pin with its display name.
           "OutputPin.SinkPins = (('Form1.Scope1.InputPins._Pin0' '' "
           "'Form1.Scope1.InputPins.Channel0'))",
           "InputPins.Form = 'Form1'",
           // Links between two lists are stored with the lists.
           "InputPins.Pins = ('Form1.Amp1.OutputPin' "
           "('Form1.Split1.OutputPins._Pin1' 'Form1.Split1.OutputPins.Pin [1]'))",
           "OutputPins.Pins = (nil Sinks (('Form1.Scope1.InputPins._Pin1' '' "
           "'Form1.Scope1.InputPins.Channel1')))",
       }) {
    EXPECT_NE(Flat(written).find(expected), std::string::npos) << expected << "\n" << written;
  }

  // Read into a second window of the same name while the first is open.
  RootPtr again = Load(written);
  EXPECT_EQ(vcl::WriteComponentText(*again), written);
  EXPECT_EQ(DescribeLinks(*again), DescribeLinks(*root));
  // Compares pins, not names. Both windows are called Form1, so equal text alone would not show
  // whether the second window was linked to pins of the first.
  EXPECT_EQ(Get<TTestScope>(*again, "Scope1").Input(1)->SourcePin(),
            Get<TTestSplitter>(*again, "Split1").Output(1));
  // Makes sure the comparison of links covers the one between the two lists, which is the link
  // made in code.
  EXPECT_NE(DescribeLinks(*root).find("Split1.OutputPins._Pin1 -> Scope1.InputPins._Pin1"),
            std::string::npos);
  // The name appears twice because each window's generator holds its own placeholder for the
  // missing pin.
  EXPECT_EQ(PlaceholderNames(), (std::vector<std::string>{"Form1.Scope1.InputPins._Pin5",
                                                          "Form1.Scope1.InputPins._Pin5"}));
}

// The names all lead to existing pins, but of a kind that cannot be linked. Load must return
// normally and leave out those links.
TEST_F(PinNamesTest, NamesOfTheWrongKindOfPinAreRefusedQuietly) {
  RootPtr root = Load(Window(
      "Form1", Object("Gen1", "TTestGen") + Object("Gen2", "TTestGen") +
                   Object("Amp1", "TTestAmp",
                          "    OutputPin.SinkPins = ('Form1.Gen1.OutputPin' "
                          "'Form1.Amp1.OutputPin' 'Form1.Amp1.InputPin')\n"
                          "    InputPin.SourcePin = 'Form1.Amp1.InputPin'\n")));
  auto& amp = Get<TTestAmp>(*root, "Amp1");
  EXPECT_EQ(amp.OutputPin()->SinkCount(), 0);  // sources, itself, and its own input (a loop)
  // The stored source is the sink itself, which is no source pin.
  EXPECT_EQ(amp.InputPin()->SourcePin(), nullptr);
  // Two sources never link, whichever asks.
  auto& gen1 = Get<TTestGen>(*root, "Gen1");
  auto& gen2 = Get<TTestGen>(*root, "Gen2");
  // The same rule is checked for calls from code, where the refusal is reported by the result.
  EXPECT_FALSE(gen1.OutputPin()->Connect(gen2.OutputPin()));
  EXPECT_FALSE(gen1.OutputPin()->Connect(gen1.OutputPin()));
}

// One wrong property value each. component is the class of the object that receives it, and
// message is a part of the error text, not necessarily all of it.
struct Malformed {
  const char* name;
  const char* component;
  const char* property;  // "Path = value"
  const char* message;
};

void PrintTo(const Malformed& m, std::ostream* out) { *out << m.property; }

// The inherited check matters here as well. A list can fail after a valid first name, as in
// SinkPinsItemNotAName, and any placeholder made by then must go when the unfinished window is
// freed.
class MalformedLinks : public PinLinksTest, public ::testing::WithParamInterface<Malformed> {};

TEST_P(MalformedLinks, GiveAnErrorNamingTheLine) {
  const Malformed& m = GetParam();
  const std::string text =
      Window("Form1", Object("Gen1", "TTestGen") +
                          Object("X1", m.component, std::string("    ") + m.property + "\n"));
  try {
    Load(text);
    // Reached only if Load returns without throwing. An exception of another type is not caught
    // below and fails the test too.
    FAIL() << "no error";
  } catch (const vcl::EReadError& e) {
    const std::string what = e.what();
    // The position expected is that of the property's start, even when the bad item is deep inside
    // its list, so it is the same for every row.
    EXPECT_NE(what.find("line 5, column 5"), std::string::npos) << what;
    EXPECT_NE(what.find(m.message), std::string::npos) << what;
  }
}

// Covers wrong value types, lists that are too long or too short, and a keyword without its list.
// Each name becomes part of a test name, so it has to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedLinks,
    ::testing::Values(
        Malformed{"SinkPinsNotAList", "TTestAmp", "OutputPin.SinkPins = 3",
                  "expected a list of sink pins, found an integer"},
        Malformed{"SinkPinsItemNotAName", "TTestAmp",
                  "OutputPin.SinkPins = ('Form1.Out1.InputPin' 3)",
                  "expected a sink pin name or a list"},
        Malformed{"SinkPinsItemTooLong", "TTestAmp",
                  "OutputPin.SinkPins = (('a' 'b' 'c' 'd'))", "expected a sink pin name or a list"},
        Malformed{"SinkPinsAfterPinNotAName", "TTestAmp", "OutputPin.SinkPins = (('a' 5))",
                  "expected an after-pin name"},
        Malformed{"SourcePinNumber", "TTestAmp", "InputPin.SourcePin = 5",
                  "expected a source pin name"},
        Malformed{"SourcePinTooLong", "TTestAmp", "InputPin.SourcePin = ('a' 'b' 'c')",
                  "expected a source pin name"},
        Malformed{"SourcePinAfterMissing", "TTestAmp", "InputPin.SourcePin = (('a'))",
                  "expected a source pin and its after-pin"},
        Malformed{"StateNumber", "TTestAmp", "InputPin.State = 4", "expected a state group name"},
        Malformed{"StateConverterBadType", "TTestAmp",
                  "InputPin.StateConverter = ('G' () '{1234}' '{5678}')",
                  "'{1234}' is not a stream type identifier"},
        Malformed{"StateConverterShort", "TTestAmp", "InputPin.StateConverter = ('G')",
                  "expected a state group name, its members"},
        Malformed{"FormNumber", "TTestAmp", "OutputPin.Form = 3", "expected a form name"},
        Malformed{"PinsNotAList", "TTestScope", "InputPins.Pins = 7",
                  "expected a list with the links of each pin"},
        Malformed{"PinsSinksWithoutList", "TTestScope", "InputPins.Pins = (Sinks)",
                  "expected a list of sink pins after Sinks"},
        Malformed{"PinsStateWithoutList", "TTestScope", "InputPins.Pins = (State 'G')",
                  "expected a list of a state group and links after State"},
        Malformed{"PinsBadItem", "TTestScope", "InputPins.Pins = (5)",
                  "expected a source pin name"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
