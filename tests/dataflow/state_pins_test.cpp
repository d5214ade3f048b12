// State pins and their groups, and the value sinks that follow a group:
// values reach the other members, a newcomer learns the group's value, and
// groups are stored with the window by name.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dataflow/OWStatePins.h"
#include "tests/dataflow/pin_links_support.h"

namespace {

using namespace pinlinks;
using vcl::ClassBuilder;
using vcl::ClassInfo;
using vcl::TComponent;

// A component that can be switched on and off, with its EnablePin.
class TTestSwitch : public TComponent {
 public:
  // The handler stores the value straight into FEnabled. Going through SetEnabled would hand the
  // value back to the pin it has just come from.
  explicit TTestSwitch(TComponent* owner)
      : TComponent(owner), FEnablePin(this, FLock, [this](TOWBoolStatePin*, bool value) {
          FEnabled = value;
          told.push_back(value);
        }) {}
  // The names registered here are the ones the form text uses, as in `Enabled = True` and
  // `EnablePin.State`, so renaming one breaks the storage test.
  static const ClassInfo& StaticClass() {
    static const ClassInfo info =
        ClassBuilder<TTestSwitch>("TTestSwitch", &TComponent::StaticClass())
            .Property("Enabled", &TTestSwitch::Enabled, &TTestSwitch::SetEnabled, false)
            .Object("EnablePin", &TTestSwitch::EnablePin)
            .Build();
    return info;
  }
  const ClassInfo& ClassType() const override { return StaticClass(); }
  bool Enabled() const { return FEnabled; }
  // The field is stored before the pin passes the value on, so a handler that runs during SetValue
  // and looks at this switch finds the new state.
  void SetEnabled(bool value) {
    FEnabled = value;
    FEnablePin.SetValue(value);
  }
  TOWBoolStatePin* EnablePin() { return &FEnablePin; }
  std::vector<bool> told;  // values that came from the group

 private:
  // The lock and FEnabled are declared ahead of the pin because members are built in this order
  // and destroyed in reverse: the pin is given the lock, and its handler writes FEnabled.
  std::shared_ptr<TOWLock> FLock = std::make_shared<TOWLock>();
  bool FEnabled = false;
  TOWBoolStatePin FEnablePin;
};

// A component with a frequency shared through a float-or-integer pin.
class TTestKnob : public TComponent {
 public:
  // The last argument is the pin's starting value, which is why members that join a knob's group
  // learn 1000. The pin itself keeps the frequency; the component has no copy.
  explicit TTestKnob(TComponent* owner)
      : TComponent(owner),
        FFrequencyPin(this, FLock, [this](TOWFloatIntStatePin*, float v) { told.push_back(v); },
                      1000) {}
  static const ClassInfo& StaticClass() {
    static const ClassInfo info = ClassBuilder<TTestKnob>("TTestKnob", &TComponent::StaticClass())
                                      .Object("FrequencyPin", &TTestKnob::FrequencyPin)
                                      .Build();
    return info;
  }
  const ClassInfo& ClassType() const override { return StaticClass(); }
  TOWFloatIntStatePin* FrequencyPin() { return &FFrequencyPin; }
  std::vector<float> told;

 private:
  // Declared before the pin, whose constructor receives it.
  std::shared_ptr<TOWLock> FLock = std::make_shared<TOWLock>();
  TOWFloatIntStatePin FFrequencyPin;
};

// A sink of one value type, recording what arrives.
template <typename Op, const TGUID& type>
class TTestValueSinkPin : public TOWSinkPin {
 public:
  using Value = std::decay_t<decltype(std::declval<Op>().Value())>;
  // An operation of another class fails the cast and is passed over without a record, so `values`
  // holds nothing but values of type Op.
  TTestValueSinkPin(TComponent* owner, std::shared_ptr<TOWLock> lock)
      : TOWSinkPin(owner, std::move(lock), [this](TOWBasicPin*, const TGUID&, unsigned,
                                                  TOWNotifyOperation& op) {
          if (auto* v = dynamic_cast<Op*>(&op)) values.push_back(v->Value());
          return 0;
        }) {}
  // The handler writes to `values`, and members are destroyed after this body has run, so the call
  // is made while `values` still exists.
  ~TTestValueSinkPin() override { BeginDestruction(); }
  // The span points at the GUID object named by the template argument, not at a temporary, so it
  // stays valid after the call.
  std::span<const TGUID> AcceptedTypes() const override { return {&type, 1}; }
  std::vector<Value> values;
};
using TTestRealSinkPin = TTestValueSinkPin<TOWSuppliedRealOperation, streamtype::Real>;
using TTestIntegerSinkPin = TTestValueSinkPin<TOWSuppliedIntegerOperation, streamtype::Integer32>;
using TTestInt64SinkPin = TTestValueSinkPin<TOWSuppliedInt64Operation, streamtype::Integer64>;
using TTestDateTimeSinkPin = TTestValueSinkPin<TOWSuppliedDateTimeOperation, streamtype::DateTime>;

// Keeps what a ranged 64-bit sink is told: value and both limits.
class TTestRangedSinkPin : public TOWSinkPin {
 public:
  explicit TTestRangedSinkPin(std::shared_ptr<TOWLock> lock)
      : TOWSinkPin(nullptr, std::move(lock), [this](TOWBasicPin*, const TGUID&, unsigned,
                                                    TOWNotifyOperation& op) {
          if (auto* v = dynamic_cast<TOWSuppliedInt64ValueRangeOperation*>(&op)) {
            // The order is value, low, high, and the expected arrays in the time range test follow
            // it: 11025, 0, 44100 is position 11025 within 0 to 44100.
            values.push_back({v->Value(), v->Low(), v->High()});
          }
          return 0;
        }) {}
  // As in the pin above, this comes before `values` is destroyed, because the handler appends to
  // it.
  ~TTestRangedSinkPin() override { BeginDestruction(); }
  std::span<const TGUID> AcceptedTypes() const override {
    return {&streamtype::RangedInteger64, 1};
  }
  std::vector<std::array<std::int64_t, 3>> values;
};

// A recorder's inputs: whether to record, and the file name.
class TTestLogger : public TComponent {
 public:
  // The three pins share one lock, as the inputs of one component. Their handlers do nothing but
  // record, so a test can check how often a value came as well as which.
  explicit TTestLogger(TComponent* owner)
      : TComponent(owner),
        FEnablePin(this, FLock, [this](TOWBoolSinkPin*, bool v) { enabled.push_back(v); }),
        FFileNamePin(this, FLock,
                     [this](TOWStringSinkPin*, const std::string& v) { fileNames.push_back(v); }),
        FLevelPin(this, FLock) {}
  static const ClassInfo& StaticClass() {
    static const ClassInfo info =
        ClassBuilder<TTestLogger>("TTestLogger", &TComponent::StaticClass())
            .Object("EnablePin", &TTestLogger::EnablePin)
            .Object("FileNamePin", &TTestLogger::FileNamePin)
            .Object("LevelPin", &TTestLogger::LevelPin)
            .Build();
    return info;
  }
  const ClassInfo& ClassType() const override { return StaticClass(); }
  TOWBoolSinkPin* EnablePin() { return &FEnablePin; }
  TOWStringSinkPin* FileNamePin() { return &FFileNamePin; }
  TTestRealSinkPin* LevelPin() { return &FLevelPin; }
  std::vector<bool> enabled;
  std::vector<std::string> fileNames;

 private:
  std::shared_ptr<TOWLock> FLock = std::make_shared<TOWLock>();
  TOWBoolSinkPin FEnablePin;
  TOWStringSinkPin FFileNamePin;
  TTestRealSinkPin FLevelPin;
};

const vcl::ClassRegistry& Classes() {
  // Built once, on first use, and shared by the loads in the storage test, which need it to turn
  // class names such as TTestSwitch in the text into components.
  static const vcl::ClassRegistry classes = [] {
    vcl::ClassRegistry r;
    r.Register(TTestSwitch::StaticClass());
    r.Register(TTestKnob::StaticClass());
    r.Register(TTestLogger::StaticClass());
    return r;
  }();
  return classes;
}

// Every test leaves no group behind.
struct StatePinsTest : PinLinksTest {
  // Groups are found by name across the whole process, so one left open would hand its members and
  // its value to the next test that uses the name. A test that uses another name has to check for
  // itself, as the one with "Progress" does.
  void TearDown() override {
    PinLinksTest::TearDown();
    for (const char* name : {"Power", "Other", "Pitch"}) {
      EXPECT_EQ(TOWStateDispatcher::Find(name, false), nullptr) << name;
    }
  }
};

using Switch = std::unique_ptr<TTestSwitch, vcl::ComponentDeleter>;
// The value is set before the switch is in a group, so nobody else hears it, and `told` stays
// empty because a pin does not report its own change.
Switch MakeSwitch(bool enabled = false) {
  Switch s(new TTestSwitch(nullptr));
  s->SetEnabled(enabled);
  return s;
}

TEST_F(StatePinsTest, ASetValueReachesEveryOtherMember) {
  Switch a = MakeSwitch(), b = MakeSwitch(), c = MakeSwitch();
  for (auto* s : {a.get(), b.get(), c.get()}) ASSERT_TRUE(s->EnablePin()->JoinGroup("Power"));
  // Joining can already have told b and c the group's value; clearing the records leaves just what
  // the change below sends.
  b->told.clear();
  c->told.clear();

  a->SetEnabled(true);
  EXPECT_EQ(b->told, std::vector<bool>{true});
  EXPECT_EQ(c->told, std::vector<bool>{true});
  EXPECT_TRUE(b->Enabled() && c->Enabled() && b->EnablePin()->Value());
  EXPECT_EQ(a->told, std::vector<bool>{});  // its own change is not news to it

  a->SetEnabled(true);  // no change, nothing sent
  EXPECT_EQ(b->told.size(), 1u);

  // A member that left hears nothing more.
  c->EnablePin()->Disconnect();
  // A member that has only listened so far can set the value too; a hears it, while c keeps the
  // single value from before it left.
  b->SetEnabled(false);
  EXPECT_EQ(a->told, std::vector<bool>{false});
  EXPECT_EQ(c->told, std::vector<bool>{true});
}

TEST_F(StatePinsTest, JoiningByNameMakesTheGroupAndTeachesTheNewcomer) {
  Switch on = MakeSwitch(true), off = MakeSwitch(false);
  // Looking a group up does not create it; joining does.
  EXPECT_EQ(TOWStateDispatcher::Find("Power", false), nullptr);
  ASSERT_TRUE(on->EnablePin()->JoinGroup("Power"));
  TOWStateDispatcher* group = TOWStateDispatcher::Find("Power", false);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(TOWStateDispatcher::Find("Power", true), nullptr);  // design-time groups apart
  EXPECT_FALSE(on->EnablePin()->IsConnected());                   // alone in it

  // The newcomer asks the group and takes its value.
  ASSERT_TRUE(off->EnablePin()->JoinGroup("Power"));
  EXPECT_EQ(off->EnablePin()->StateGroup(), group);
  // The value goes from the group to the newcomer: `off` gives up its own false, and `on` is not
  // told anything.
  EXPECT_EQ(off->told, std::vector<bool>{true});
  EXPECT_TRUE(off->Enabled());
  EXPECT_EQ(on->told, std::vector<bool>{});
  EXPECT_TRUE(on->EnablePin()->IsConnected());
  EXPECT_TRUE(off->EnablePin()->JoinGroup("Power"));  // already there: nothing happens
  EXPECT_EQ(off->told.size(), 1u);

  // Joining another group leaves this one; the last one out closes it.
  ASSERT_TRUE(off->EnablePin()->JoinGroup("Other"));
  // The raw `group` pointer may be used here because `on` is still a member. Once `on` has left,
  // the test goes by name instead.
  EXPECT_EQ(group->Members(), std::vector<TOWBasicPin*>{on->EnablePin()});
  on->EnablePin()->Disconnect();
  EXPECT_EQ(TOWStateDispatcher::Find("Power", false), nullptr);
  off.reset();  // a destroyed pin leaves its group
  EXPECT_EQ(TOWStateDispatcher::Find("Other", false), nullptr);
}

TEST_F(StatePinsTest, LinkingTwoStatePinsMakesAGroupForThem) {
  Switch a = MakeSwitch(true), b = MakeSwitch();
  // Neither pin has a group yet, so the link has to make one. The pin that Connect is called on
  // supplies the value: b turns true, a does not turn false.
  ASSERT_TRUE(a->EnablePin()->Connect(b->EnablePin()));
  ASSERT_NE(a->EnablePin()->StateGroup(), nullptr);
  EXPECT_EQ(a->EnablePin()->StateGroup(), b->EnablePin()->StateGroup());
  EXPECT_EQ(b->told, std::vector<bool>{true});  // b learnt a's value
  // Linking the other way round succeeds without adding a pin twice, so the group still has two
  // members.
  EXPECT_TRUE(b->EnablePin()->Connect(a->EnablePin()));  // already together
  EXPECT_EQ(a->EnablePin()->StateGroup()->Members().size(), 2u);
}

TEST_F(StatePinsTest, FloatValuesKeepTheirFractionAndIntegersAreRounded) {
  std::unique_ptr<TTestKnob, vcl::ComponentDeleter> a(new TTestKnob(nullptr)),
      b(new TTestKnob(nullptr));
  std::shared_ptr<TOWLock> lock = std::make_shared<TOWLock>();
  TTestIntegerSinkPin integers(nullptr, lock);
  ASSERT_TRUE(a->FrequencyPin()->JoinGroup("Pitch"));
  ASSERT_TRUE(b->FrequencyPin()->JoinGroup("Pitch"));
  // The frequency pin deals in integers as well as floats, so this sink joins the group and gets
  // the current 1000 at once as an integer.
  ASSERT_TRUE(integers.Connect(a->FrequencyPin()));  // a sink that speaks integers only
  EXPECT_EQ(integers.values, std::vector<std::int32_t>{1000});  // learnt on joining

  struct Row {
    float set;
    std::int32_t asInteger;  // half to even
  };
  // 440.5 lies midway between 440 and 441 and goes to the even 440, while 441.5 goes to 442. These
  // values are exact in a float, so they can be compared with plain equality.
  for (const Row& row : {Row{440.5f, 440}, Row{441.5f, 442}, Row{-2.5f, -2}, Row{0.25f, 0}}) {
    a->FrequencyPin()->SetValue(row.set);
    // The same change reaches b with its fraction and the integer sink rounded; rounding for one
    // member must not alter what another one gets.
    EXPECT_EQ(b->told.back(), row.set);
    EXPECT_EQ(b->FrequencyPin()->Value(), row.set);
    EXPECT_EQ(integers.values.back(), row.asInteger) << row.set;
  }
  integers.Disconnect();
  a.reset();
  b.reset();
}

TEST_F(StatePinsTest, ValueSinksFollowAGroupAndLearnItsValueWhenLinked) {
  Switch power = MakeSwitch(true);
  std::unique_ptr<TTestLogger, vcl::ComponentDeleter> logger(new TTestLogger(nullptr));
  // The sink asks for the link, yet the value comes from the state pin: a group is made for the
  // two, and the logger hears true straight away.
  ASSERT_TRUE(logger->EnablePin()->Connect(power->EnablePin()));
  EXPECT_EQ(logger->EnablePin()->StateGroup(), power->EnablePin()->StateGroup());
  EXPECT_EQ(logger->enabled, std::vector<bool>{true});
  power->SetEnabled(false);
  EXPECT_EQ(logger->enabled, (std::vector<bool>{true, false}));

  // Unlike members are refused and nothing changes.
  std::unique_ptr<TTestKnob, vcl::ComponentDeleter> knob(new TTestKnob(nullptr));
  // Both directions are tried: a state pin without a group and a sink that is already in one. A
  // refusal must neither leave a new group behind nor take the sink out of its old one.
  EXPECT_FALSE(knob->FrequencyPin()->Connect(power->EnablePin()));
  EXPECT_FALSE(logger->EnablePin()->Connect(knob->FrequencyPin()));
  EXPECT_EQ(knob->FrequencyPin()->StateGroup(), nullptr);
  EXPECT_EQ(logger->EnablePin()->StateGroup(), power->EnablePin()->StateGroup());
  // A source pin is no member.
  TOWSourcePin source(nullptr, nullptr, nullptr);
  EXPECT_FALSE(power->EnablePin()->Connect(&source));
}

TEST_F(StatePinsTest, ASinkOfAnotherTypeJoinsThroughAConverter) {
  std::unique_ptr<TTestKnob, vcl::ComponentDeleter> knob(new TTestKnob(nullptr));
  std::unique_ptr<TTestLogger, vcl::ComponentDeleter> logger(new TTestLogger(nullptr));
  TTestRealSinkPin& level = *logger->LevelPin();
  // The sink accepts Real alone and the knob supplies Float, so the link succeeds through a
  // converter placed between them.
  ASSERT_TRUE(level.Connect(knob->FrequencyPin()));
  const auto types = TOWStateDispatcher::ConverterOf(&level);
  ASSERT_TRUE(types.has_value());
  EXPECT_EQ(types->from, streamtype::Float);
  EXPECT_EQ(types->to, streamtype::Real);
  EXPECT_EQ(level.values, std::vector<double>{1000.0});
  // 2.25 is exact as a float and as a double, so the converted value can be compared for equality.
  knob->FrequencyPin()->SetValue(2.25f);
  EXPECT_EQ(level.values, (std::vector<double>{1000.0, 2.25}));

  level.Disconnect();
  EXPECT_EQ(level.SourcePin(), nullptr);  // the converter went with the link
  // With the sink gone the knob is alone in its group, which does not count as connected, and the
  // next value it sets reaches nobody.
  EXPECT_FALSE(knob->FrequencyPin()->IsConnected());
  knob->FrequencyPin()->SetValue(3);
  EXPECT_EQ(level.values.size(), 2u);
}

TEST_F(StatePinsTest, AStringSinkTakesStrings) {
  std::unique_ptr<TTestLogger, vcl::ComponentDeleter> logger(new TTestLogger(nullptr));
  TOWSourcePin names(nullptr, nullptr, nullptr);
  // The source has to offer String, the type the file name pin takes. This is an ordinary link to
  // a source pin, with no state group involved.
  names.AddType(streamtype::String);
  ASSERT_TRUE(logger->FileNamePin()->Connect(&names));
  // The value is checked on the next line without any waiting, so it must have reached the handler
  // by the time Notify returns.
  names.Notify(MakePtr<TOWSuppliedStringOperation>("Recorded.wav"));
  EXPECT_EQ(logger->fileNames, std::vector<std::string>{"Recorded.wav"});
}

TEST_F(StatePinsTest, AStateLoopIsStopped) {
  // Each one flips itself whenever the other changes: a loop without end.
  Switch a = MakeSwitch(), b = MakeSwitch();
  for (auto* s : {a.get(), b.get()}) {
    // This replaces the handler from the constructor, so an arriving value no longer sets FEnabled
    // or `told`; the flip is the sole reaction.
    s->EnablePin()->SetHandler([s](TOWBasicPin*, const TGUID&, unsigned flags,
                                   TOWNotifyOperation&) {
      // Values sent with the sync flag are left alone, so they do not start the flipping.
      if (!(flags & OW_FLAG_SYNC)) s->SetEnabled(!s->Enabled());
      return 0;
    });
  }
  ASSERT_TRUE(a->EnablePin()->JoinGroup("Power"));
  ASSERT_TRUE(b->EnablePin()->JoinGroup("Power"));
  // The exception has to come out of the very call that began the loop, through the nested handler
  // calls, instead of the recursion running on.
  EXPECT_THROW(a->SetEnabled(true), EOWException);
}

TEST_F(StatePinsTest, MembersComeAndGoWhileAnotherThreadSetsTheValue) {
  // The handlers can run on the setter thread, and on this one when a newcomer learns the value,
  // so the counter is atomic.
  std::atomic<int> heard{0};
  // This pin stays in the group for the whole test, which keeps the group open while the others
  // come and go. It needs no handler, as it is the one that sets the value.
  TOWBoolStatePin a(nullptr, std::make_shared<TOWLock>(), nullptr);
  ASSERT_TRUE(a.JoinGroup("Power"));
  std::atomic<bool> done{false};
  std::thread setter([&] {
    // The value alternates because setting an unchanged one sends nothing, and then there would be
    // no delivery to race with.
    for (bool v = true; !done; v = !v) a.SetValue(v);
  });
  for (int i = 0; i < 300; ++i) {
    // Each is freed while the other thread may be delivering to it.
    TOWBoolStatePin b(nullptr, std::make_shared<TOWLock>(),
                      [&](TOWBoolStatePin*, bool) { ++heard; });
    TOWBoolSinkPin sink(nullptr, std::make_shared<TOWLock>(),
                        [&](TOWBoolSinkPin*, bool) { ++heard; });
    ASSERT_TRUE(b.JoinGroup("Power"));
    ASSERT_TRUE(sink.Connect(&a));
    // On even rounds b leaves by Disconnect, on odd rounds its destructor has to take it out, so
    // both ways of leaving run against the setter.
    if (i % 2 == 0) b.Disconnect();
  }
  done = true;
  setter.join();
  // After 300 rounds `a` must be the one member left; a pin that had been freed but not removed
  // would still be listed.
  EXPECT_EQ(TOWStateDispatcher::Find("Power", false)->Members(), std::vector<TOWBasicPin*>{&a});
  EXPECT_GT(heard.load(), 0);
}

TEST_F(StatePinsTest, GroupsAreStoredByNameAndReadBack) {
  // Switch1 lists the members, including Switch2, which comes later in the text. Switch2 and
  // Logger1 just name the group, and Logger1 joins although no list mentions it. Logger2 stores
  // its converter with the group, the group's member and the two type ids.
  const std::string text = R"(object Form1: TTestForm
  object Switch1: TTestSwitch
    Enabled = True
    EnablePin.State = ('Power' 'Form1.Switch1.EnablePin' 'Form1.Switch2.EnablePin')
  end
  object Switch2: TTestSwitch
    EnablePin.State = 'Power'
  end
  object Logger1: TTestLogger
    EnablePin.State = 'Power'
  end
  object Knob1: TTestKnob
    FrequencyPin.State = 'Pitch'
  end
  object Logger2: TTestLogger
    LevelPin.StateConverter = ('Pitch' ('Form1.Knob1.FrequencyPin')
      '{67F6997B-7EB4-4E2F-8320-4A512B5F2BC7}' '{208F9564-3C20-4C97-BB77-2FC5AE6E4194}')
  end
end
)";
  // Declared outside the block so that it outlives the first window. The block destroys that
  // window before the text is read back; otherwise the second set of pins would join the groups of
  // the first.
  std::string written;
  {
    RootPtr root = Load(text, Classes());
    auto& switch1 = Get<TTestSwitch>(*root, "Switch1");
    auto& switch2 = Get<TTestSwitch>(*root, "Switch2");
    auto& logger1 = Get<TTestLogger>(*root, "Logger1");
    auto& logger2 = Get<TTestLogger>(*root, "Logger2");
    TOWStateDispatcher* power = TOWStateDispatcher::Find("Power", false);
    ASSERT_NE(power, nullptr);
    // The members stand in the order they joined, which here is the order of the components in the
    // text.
    EXPECT_EQ(power->Members(), (std::vector<TOWBasicPin*>{switch1.EnablePin(), switch2.EnablePin(),
                                                           logger1.EnablePin()}));
    // The later members took the value of the first.
    EXPECT_TRUE(switch2.Enabled());
    EXPECT_EQ(logger1.enabled, std::vector<bool>{true});
    // The knob's starting value reached this sink through the converter that was read from the
    // text.
    EXPECT_EQ(logger2.LevelPin()->values, std::vector<double>{1000.0});

    written = vcl::WriteComponentText(*root);
    // The list now includes Logger1, which had joined by name alone, and Knob1's group is written
    // as a list although the text read in gave just its name.
    for (const char* expected : {
             "EnablePin.Form = 'Form1'",
             // One member lists the group; the others name it.
             "EnablePin.State = ('Power' 'Form1.Switch1.EnablePin' 'Form1.Switch2.EnablePin' "
             "'Form1.Logger1.EnablePin')",
             "EnablePin.State = 'Power'",
             "FrequencyPin.State = ('Pitch' 'Form1.Knob1.FrequencyPin')",
             "LevelPin.StateConverter = ('Pitch' ('Form1.Knob1.FrequencyPin') "
             "'{67F6997B-7EB4-4E2F-8320-4A512B5F2BC7}' '{208F9564-3C20-4C97-BB77-2FC5AE6E4194}')",
         }) {
      EXPECT_NE(Flat(written).find(expected), std::string::npos) << expected << "\n" << written;
    }
    // A sink in a group through a converter is not stored as linked to it.
    EXPECT_EQ(written.find("LevelPin.SourcePin"), std::string::npos) << written;
  }
  // Groups are process-wide by name: the window read back joins them anew.
  RootPtr again = Load(written, Classes());
  // Writing the window that was read back must give the same text, so nothing is lost or added by
  // another round of storing and loading.
  EXPECT_EQ(vcl::WriteComponentText(*again), written);
  // Three, not six: the pins of the first window left the group when it was destroyed.
  EXPECT_EQ(TOWStateDispatcher::Find("Power", false)->Members().size(), 3u);
  // Setting the second switch shows that the groups read back are live links, not just matching
  // names.
  Get<TTestSwitch>(*again, "Switch2").SetEnabled(false);
  EXPECT_FALSE(Get<TTestSwitch>(*again, "Switch1").Enabled());
}

// Shared progress: a range in frames and in days, and a position.
TEST_F(StatePinsTest, ATimeRangedPinSharesRangeAndPositionAndSeeksOnArrival) {
  // `a` and the three sinks below share this lock, while `b` gets one of its own, as a pin of
  // another component would.
  auto lock = std::make_shared<TOWLock>();
  // Declared before the pins because their handlers keep references to these vectors.
  std::vector<std::int64_t> seeksA, seeksB;
  TOWInt64TimeRangedStatePin a(nullptr, lock, [&](auto*, std::int64_t p) { seeksA.push_back(p); });
  TOWInt64TimeRangedStatePin b(nullptr, std::make_shared<TOWLock>(),
                               [&](auto*, std::int64_t p) { seeksB.push_back(p); });
  // 0..44100 frames at 44100 Hz: 0 to 1 s in days.
  const double second = 1.0 / 86400;
  // The arguments are start and stop time, start and stop sample, then the position. 11025 is a
  // quarter of the way through 0 to 44100.
  a.SetRange(0, second, 0, 44100, 11025);
  TTestInt64SinkPin positions(nullptr, lock);
  TTestDateTimeSinkPin times(nullptr, lock);
  TTestRangedSinkPin ranged(lock);
  ASSERT_TRUE(a.JoinGroup("Progress"));
  // Three sinks follow the same pin, each in another form: the bare position, the time that
  // belongs to it, and the position with both limits.
  ASSERT_TRUE(positions.Connect(&a));
  ASSERT_TRUE(times.Connect(&a));
  ASSERT_TRUE(ranged.Connect(&a));
  ASSERT_TRUE(b.JoinGroup("Progress"));
  // The newcomers learnt the whole state.
  EXPECT_EQ(b.Value(), a.Value());
  EXPECT_EQ(seeksB, std::vector<std::int64_t>{11025});
  EXPECT_EQ(positions.values, std::vector<std::int64_t>{11025});
  ASSERT_EQ(times.values.size(), 1u);
  // The time is worked out from the place within the range: 11025 of 44100 samples is 0.25 of the
  // one second.
  EXPECT_DOUBLE_EQ(times.values[0].value, 0.25 * second);
  EXPECT_EQ(ranged.values.back(), (std::array<std::int64_t, 3>{11025, 0, 44100}));

  // A position from another member is a seek; its own change is no news.
  b.SetRange(second, 3 * second, 44100, 132300, 88200);
  EXPECT_EQ(seeksA, std::vector<std::int64_t>{88200});
  EXPECT_EQ(a.Value().StopSample, 132300);
  EXPECT_DOUBLE_EQ(a.Value().StopTime, 3 * second);
  EXPECT_EQ(seeksB.size(), 1u);
  // 88200 is halfway between 44100 and 132300, and halfway between 1 s and 3 s is 2 s.
  EXPECT_DOUBLE_EQ(times.values.back().value, 2 * second);
  EXPECT_EQ(ranged.values.back(), (std::array<std::int64_t, 3>{88200, 44100, 132300}));
  b.SetRange(second, 3 * second, 44100, 132300, 88200);  // unchanged: nothing sent
  EXPECT_EQ(seeksA.size(), 1u);
  // The two values are 11025 from joining and 88200 from the change; the repeated SetRange added
  // none.
  EXPECT_EQ(positions.values.size(), 2u);

  // Plain values arriving: a position, a ranged position, a time.
  struct Row {
    TPtr<TOWNotifyOperation> op;
    TGUID type;
    std::int64_t position, start, stop;
  };
  // A plain position keeps the limits, a ranged one brings its own. The time 1.5 s is a quarter of
  // the way from 1 s to 3 s, so it gives 44100 + 0.25 * 88200 = 66150.
  const Row rows[] = {
      {MakePtr<TOWSuppliedInt64Operation>(1000), streamtype::Integer64, 1000, 44100, 132300},
      {MakePtr<TOWSuppliedInt64ValueRangeOperation>(50, 10, 90), streamtype::RangedInteger64, 50,
       10, 90},
      {MakePtr<TOWSuppliedDateTimeOperation>(TDateTime{1.5 * second}), streamtype::DateTime,
       66150, 44100, 132300},
      // A range without length: any time is its start.
      {MakePtr<TOWSuppliedDateTimeOperation>(TDateTime{7.0}), streamtype::DateTime, 44100, 44100,
       44100},
  };
  for (const Row& row : rows) {
    // The range is set anew for each row because the ranged row replaces the limits. The last row
    // gets one without length, where a time cannot be placed by proportion; its position is
    // already 44100, and the seek is still expected.
    if (row.start == row.stop) a.SetRange(second, second, 44100, 44100, 44100);
    else a.SetRange(second, 3 * second, 44100, 132300, 0);
    // Drops the seek of the row before, so the check below sees the one that this row causes.
    seeksA.clear();
    // The operation is handed straight to the pin, not sent through another member, so `type` has
    // to match the class of `op` in each row.
    a.Receive(row.type, OW_FLAG_LAST, *row.op);
    EXPECT_EQ(seeksA, std::vector<std::int64_t>{row.position}) << row.position;
    EXPECT_EQ(a.Value().Position, row.position);
    EXPECT_EQ(a.Value().StartSample, row.start);
    EXPECT_EQ(a.Value().StopSample, row.stop);
  }
  // The pins leave one by one, `a` last, so that the group is closed before the check below, while
  // the pins themselves still exist.
  b.Disconnect();
  positions.Disconnect();
  times.Disconnect();
  ranged.Disconnect();
  a.Disconnect();
  EXPECT_EQ(TOWStateDispatcher::Find("Progress", false), nullptr);
}

}  // namespace
