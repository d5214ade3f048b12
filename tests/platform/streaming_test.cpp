// Reading descriptions into components and writing them back, with small
// component classes made for the test that use every kind of property.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/Streaming.h"

namespace {

using namespace vcl;

enum class TMode { mdOff, mdSlow, mdFast };
// The names stand in the order of the enumerators, so index 2 and mdFast, whose value is 2, belong
// together. The parameter only picks the overload. The array is static because the returned span
// merely points at it.
std::span<const char* const> EnumNames(TMode) {
  static constexpr const char* names[] = {"mdOff", "mdSlow", "mdFast"};
  return names;
}

// The sub-object behind Settings. Gain defaults to 1.0 and Offset to 0.0, so zero is a change for
// the one and the default for the other; ZeroFloatsSurviveThroughTheirExtraList depends on that
// difference.
class TSettings : public TPersistent {
 public:
  static const ClassInfo& StaticClass() {
    // Built on the first call and shared by all objects of the class. The parent's ClassInfo is
    // fetched on the way, so it exists before this one refers to it.
    static const ClassInfo info = ClassBuilder<TSettings>("TSettings", &TPersistent::StaticClass())
                                      .Property("Gain", &TSettings::Gain, &TSettings::SetGain, 1.0)
                                      .Property("Label", &TSettings::Label, &TSettings::SetLabel,
                                                std::string())
                                      .Property("Offset", &TSettings::Offset,
                                                &TSettings::SetOffset, 0.0)
                                      .Build();
    return info;
  }
  const ClassInfo& ClassType() const override { return StaticClass(); }
  double Gain() const { return gain_; }
  void SetGain(double v) { gain_ = v; }
  // Zero by default: a zero offset is never written, not even as an extra.
  double Offset() const { return offset_; }
  void SetOffset(double v) { offset_ = v; }
  const std::string& Label() const { return label_; }
  void SetLabel(const std::string& v) { label_ = v; }
  // A zero gain is not written as a number, so it is kept among the extras.
  void DefineProperties(TFiler& filer) override { DefineZeroFloats(filer, *this); }

 private:
  // Must equal the default given to the builder. A property at its default is left out of the
  // text, so with 2.0 here a gain of 1.0 would be dropped on writing and come back as 2.0.
  double gain_ = 1.0;
  double offset_ = 0.0;
  std::string label_;
};

// One entry of Channels, described by an item block. A property missing from the block keeps its
// initial value: Channel1 in kDescription has no Color line and stays clBlack.
class TChannelItem : public TCollectionItem {
 public:
  static const ClassInfo& StaticClass() {
    static const ClassInfo info =
        ClassBuilder<TChannelItem>("TChannelItem", &TCollectionItem::StaticClass())
            .Property("Name", &TChannelItem::Name, &TChannelItem::SetName, std::string())
            .Property("Color", &TChannelItem::Color, &TChannelItem::SetColor, colors::clBlack)
            .Build();
    return info;
  }
  const ClassInfo& ClassType() const override { return StaticClass(); }
  const std::string& Name() const { return name_; }
  void SetName(const std::string& v) { name_ = v; }
  TColor Color() const { return color_; }
  void SetColor(TColor v) { color_ = v; }

 private:
  std::string name_;
  TColor color_ = colors::clBlack;
};

// A component with a property of every kind, a sub-object, a collection, a
// reference, an event and an extra stored list of numbers.
class TThing : public TComponent {
 public:
  // The collection gets a factory because it has to make a new TChannelItem for each item block
  // that is read. The static_cast to TChannelItem in the tests relies on the factory making
  // nothing else.
  explicit TThing(TComponent* owner)
      : TComponent(owner), channels_([] { return std::make_unique<TChannelItem>(); }) {}

  static const ClassInfo& StaticClass() {
    // Each default repeats the initialiser of its field, and its literal has the getter's type: 0u
    // for unsigned, 0.0f for float, std::int64_t{0} for the position. Settings and Channels have
    // no setter, because reading fills members that already exist instead of replacing them.
    static const ClassInfo info =
        ClassBuilder<TThing>("TThing", &TComponent::StaticClass())
            .Property("Enabled", &TThing::Enabled, &TThing::SetEnabled, true)
            .Property("Count", &TThing::Count, &TThing::SetCount, 0)
            .Property("Mask", &TThing::Mask, &TThing::SetMask, 0u)
            .Property("Position", &TThing::Position, &TThing::SetPosition, std::int64_t{0})
            .Property("Ratio", &TThing::Ratio, &TThing::SetRatio, 0.0f)
            .Property("Mode", &TThing::Mode, &TThing::SetMode, TMode::mdOff)
            .Property("Modes", &TThing::Modes, &TThing::SetModes, TSet<TMode>{})
            .Property("Color", &TThing::Color, &TThing::SetColor, colors::clBlack)
            .Object("Settings", &TThing::Settings)
            .Collection("Channels", &TThing::Channels)
            .Reference("Partner", &TThing::Partner, &TThing::SetPartner)
            .Event("OnChange", &TThing::OnChange)
            .Build();
    return info;
  }
  const ClassInfo& ClassType() const override { return StaticClass(); }

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v) { enabled_ = v; }
  int Count() const { return count_; }
  void SetCount(int v) { count_ = v; }
  unsigned Mask() const { return mask_; }
  void SetMask(unsigned v) { mask_ = v; }
  std::int64_t Position() const { return position_; }
  void SetPosition(std::int64_t v) { position_ = v; }
  float Ratio() const { return ratio_; }
  void SetRatio(float v) { ratio_ = v; }
  TMode Mode() const { return mode_; }
  void SetMode(TMode v) { mode_ = v; }
  TSet<TMode> Modes() const { return modes_; }
  void SetModes(TSet<TMode> v) { modes_ = v; }
  TColor Color() const { return color_; }
  void SetColor(TColor v) { color_ = v; }
  // Points at a member, so the component keeps ownership and the pointer is good only while the
  // component lives.
  TSettings* Settings() { return &settings_; }
  TCollection* Channels() { return &channels_; }
  TThing* Partner() const { return partner_; }
  // Withdraws the request made to the old partner, then asks the new one to report its
  // destruction. That report arrives in Notification, which clears partner_. Null clears the
  // reference and makes no new request.
  void SetPartner(TThing* p) {
    if (partner_ != nullptr) RemoveFreeNotification(partner_);
    partner_ = p;
    if (partner_ != nullptr) FreeNotification(partner_);
  }

  // Stored but not published: written only when there are any.
  std::vector<double> floats;
  // Adds _Floats to what the base class defines. The first function takes a value found in the
  // text; the second returns the value to write, or nullopt to write nothing.
  void DefineProperties(TFiler& filer) override {
    TComponent::DefineProperties(filer);
    filer.DefineProperty(
        "_Floats",
        [this](const dfm::Value& v) {
          if (v.kind != dfm::Value::Kind::List) throw EReadError("expected a list of numbers");
          // Reading replaces the list; without this, numbers already present would stay in front
          // of the new ones.
          floats.clear();
          for (const auto& item : v.items) floats.push_back(FloatFrom(item));
        },
        [this]() -> std::optional<dfm::Value> {
          if (floats.empty()) return std::nullopt;
          dfm::Value list;
          list.kind = dfm::Value::Kind::List;
          for (double f : floats) list.items.push_back(MakeFloatValue(f));
          return list;
        });
  }

  TNotifyEvent OnChange;
  std::vector<std::string> loadedAt;  // what Loaded saw
  // Records the partner's name, or an empty text without a partner, each time it runs. A single
  // entry therefore proves a single call, and its content proves that the reference was resolved
  // by then.
  void Loaded() override {
    TComponent::Loaded();
    loadedAt.push_back(partner_ != nullptr ? partner_->Name() : "");
  }

 protected:
  // Forgets the partner when it is removed. Another component going away leaves the reference
  // alone.
  void Notification(TComponent* component, TOperation operation) override {
    if (operation == TOperation::opRemove && component == partner_) partner_ = nullptr;
  }

 private:
  bool enabled_ = true;
  int count_ = 0;
  unsigned mask_ = 0;
  std::int64_t position_ = 0;
  float ratio_ = 0;
  TMode mode_ = TMode::mdOff;
  TSet<TMode> modes_;
  TColor color_ = colors::clBlack;
  TSettings settings_;
  TCollection channels_;
  TThing* partner_ = nullptr;
};

// The root that descriptions are read into. It publishes two methods for events to name:
// ThingChange fits TNotifyEvent, while Other takes an extra int, so the HandlerOfWrongKind case
// can expect it to be refused.
class TRoot : public TComponent {
 public:
  explicit TRoot(TComponent* owner) : TComponent(owner) {}
  static const ClassInfo& StaticClass() {
    static const ClassInfo info = ClassBuilder<TRoot>("TRoot", &TComponent::StaticClass())
                                      .Method("ThingChange", &TRoot::ThingChange)
                                      .Method("Other", &TRoot::Other)
                                      .Build();
    return info;
  }
  const ClassInfo& ClassType() const override { return StaticClass(); }
  void ThingChange(TObject* sender) { changedBy.push_back(sender); }
  void Other(TObject*, int) {}
  std::vector<TObject*> changedBy;
};

// Only TThing is registered, because it is the only class that the valid descriptions nest by
// name. Read creates the root, the collection's factory creates the items, and the settings are a
// member of TThing.
ClassRegistry& Classes() {
  static ClassRegistry classes = [] {
    ClassRegistry r;
    r.Register(TThing::StaticClass());
    return r;
  }();
  return classes;
}

// Partner names Thing2 before Thing2 is described, which makes it a forward reference. The doubled
// quote stands for one quote, $FFFFFFFF fills all 32 bits of Mask, 9000000000 needs more than 32
// bits, and $0000B0 is a colour without a name.
const char* const kDescription = R"(object Root1: TRoot
  object Thing1: TThing
    Enabled = False
    Count = -7
    Mask = $FFFFFFFF
    Position = 9000000000
    Ratio = 0.25
    Mode = mdFast
    Modes = [mdSlow, mdFast]
    Color = clAqua
    Settings.Gain = 0.1
    Settings.Label = 'it''s'
    Channels = <
      item
        Name = 'Channel0'
        Color = clRed
      end
      item
        Name = 'Channel1'
      end>
    Partner = Thing2
    OnChange = ThingChange
    Left = 12
    _Floats = (
      0.0
      -1.5E-3)
  end
  object Thing2: TThing
    Color = $0000B0
  end
end
)";

using RootPtr = std::unique_ptr<TRoot, ComponentDeleter>;

// The root has no owner, so the returned pointer owns it and, through it, the components read into
// it. When reading throws, the same pointer frees what was built so far.
RootPtr Read(const std::string& text) {
  RootPtr root(new TRoot(nullptr));
  ReadComponentText(text, *root, Classes());
  return root;
}

std::string Thing(const std::string& body) {
  return "object Root1: TRoot\n  object Thing1: TThing\n" + body + "  end\nend\n";
}

TEST(Streaming, EveryKindOfPropertyIsRead) {
  RootPtr root = Read(kDescription);
  EXPECT_EQ(root->Name(), "Root1");
  ASSERT_EQ(root->ComponentCount(), 2);
  auto* thing = dynamic_cast<TThing*>(root->FindComponent("thing1"));  // names ignore case
  auto* other = dynamic_cast<TThing*>(root->FindComponent("Thing2"));
  ASSERT_NE(thing, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(thing->Enabled());
  EXPECT_EQ(thing->Count(), -7);
  EXPECT_EQ(thing->Mask(), 0xFFFFFFFFu);
  EXPECT_EQ(thing->Position(), 9000000000);
  EXPECT_EQ(thing->Ratio(), 0.25f);
  EXPECT_EQ(thing->Mode(), TMode::mdFast);
  EXPECT_EQ(thing->Modes(), (TSet<TMode>{TMode::mdSlow, TMode::mdFast}));
  EXPECT_EQ(thing->Color(), colors::clAqua);
  EXPECT_EQ(other->Color(), TColor{0x0000B0});
  EXPECT_DOUBLE_EQ(thing->Settings()->Gain(), 0.1);
  EXPECT_EQ(thing->Settings()->Label(), "it's");
  ASSERT_EQ(thing->Channels()->Count(), 2);
  EXPECT_EQ(static_cast<TChannelItem*>(thing->Channels()->Items(0))->Color(), colors::clRed);
  EXPECT_EQ(static_cast<TChannelItem*>(thing->Channels()->Items(1))->Name(), "Channel1");
  EXPECT_EQ(thing->Partner(), other);
  EXPECT_EQ(thing->DesignLeft(), 12);
  EXPECT_EQ(thing->floats, (std::vector<double>{0.0, -1.5e-3}));

  // A reference to a component named later is resolved before Loaded runs,
  // and Loaded runs once per component after everything is read.
  EXPECT_EQ(thing->loadedAt, std::vector<std::string>{"Thing2"});
  EXPECT_FALSE(thing->IsLoading());
  EXPECT_FALSE(root->IsLoading());

  // The description bound OnChange by name to the root's ThingChange, so a call with thing as the
  // sender must show up in changedBy.
  thing->OnChange(thing);
  EXPECT_EQ(root->changedBy, std::vector<TObject*>{thing});
  EXPECT_EQ(thing->OnChange.MethodName(), "ThingChange");
}

TEST(Streaming, WrittenDescriptionReadsBackToTheSameComponents) {
  RootPtr root = Read(kDescription);
  const std::string written = WriteComponentText(*root);
  RootPtr again = Read(written);
  // Two written texts are compared, not a written text with kDescription, because the notation may
  // differ: $0000B0 is written as 176, which is 11 times 16.
  EXPECT_EQ(WriteComponentText(*again), written);

  // Defaults are left out; everything else is there.
  EXPECT_EQ(written.find("Enabled = True"), std::string::npos);
  EXPECT_NE(written.find("Enabled = False"), std::string::npos);
  EXPECT_NE(written.find("Settings.Gain = 0.1"), std::string::npos);
  EXPECT_NE(written.find("Partner = Thing2"), std::string::npos);
  EXPECT_NE(written.find("_Floats = ("), std::string::npos);
  EXPECT_NE(written.find("Color = clAqua"), std::string::npos);
  EXPECT_NE(written.find("Color = 176"), std::string::npos);  // an unnamed colour
}

TEST(Streaming, ZeroFloatsSurviveThroughTheirExtraList) {
  RootPtr root = Read(kDescription);
  auto* thing = dynamic_cast<TThing*>(root->FindComponent("Thing1"));
  // Zero differs from the default of 1.0 and must be kept, yet it is not written as Settings.Gain.
  // It goes into the extra list as the name 'Gain' followed by its value.
  thing->Settings()->SetGain(0.0);
  const std::string written = WriteComponentText(*root);
  EXPECT_EQ(written.find("Settings.Gain"), std::string::npos) << written;
  EXPECT_NE(written.find("Settings._Floats = ("), std::string::npos) << written;
  RootPtr again = Read(written);
  EXPECT_EQ(dynamic_cast<TThing*>(again->FindComponent("Thing1"))->Settings()->Gain(), 0.0);
  // Only the zero that differs from its default is listed.
  EXPECT_NE(written.find("Settings._Floats = (\n      'Gain'"), std::string::npos) << written;
  EXPECT_EQ(written.find("'Offset'"), std::string::npos) << written;

  // An offset away from its zero default is written as usual and read back.
  thing->Settings()->SetOffset(-2.5);
  // Gain is still zero here, so this text holds both forms at once: the extra list for Gain and a
  // plain line for Offset.
  const std::string offset = WriteComponentText(*root);
  EXPECT_NE(offset.find("Settings.Offset = -2.5"), std::string::npos) << offset;
  EXPECT_EQ(dynamic_cast<TThing*>(Read(offset)->FindComponent("Thing1"))->Settings()->Offset(),
            -2.5);

  // The list pairs a name with a number. Label is a text property, and the second list ends before
  // the number for Gain; both must be refused, not skipped.
  EXPECT_THROW(Read(Thing("    Settings._Floats = ('Label' 0.0)\n")), EReadError);
  EXPECT_THROW(Read(Thing("    Settings._Floats = ('Gain')\n")), EReadError);
}

TEST(Streaming, DestroyedReferenceIsForgotten) {
  RootPtr root = Read(kDescription);
  auto* thing = dynamic_cast<TThing*>(root->FindComponent("Thing1"));
  // Frees Thing2 alone while the root still holds both things. Thing1 must learn of it through
  // Notification and drop its pointer.
  ComponentDeleter{}(root->FindComponent("Thing2"));
  EXPECT_EQ(thing->Partner(), nullptr);
}

// One row of the error table. The text is a std::string because Thing builds it at run time. The
// last two fields are only searched for in what(), so a row need not spell out the whole message.
struct Malformed {
  const char* name;
  std::string text;
  const char* where;    // "line L, column C"
  const char* message;  // a fragment of the message
};

class StreamingErrors : public ::testing::TestWithParam<Malformed> {};

// Passes only when EReadError is thrown and its text holds both fragments. FAIL is reached when
// Read returns normally; an exception of another type is not caught here and fails the test in
// googletest.
TEST_P(StreamingErrors, NameTheLineColumnAndFault) {
  const Malformed& m = GetParam();
  try {
    Read(m.text);
    FAIL() << "no error for " << m.name;
  } catch (const EReadError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find(m.where), std::string::npos) << what;
    EXPECT_NE(what.find(m.message), std::string::npos) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StreamingErrors,
    ::testing::Values(
        Malformed{"UnknownClass", "object Root1: TRoot\n  object X: TNoSuchClass\n  end\nend\n",
                  "line 2, column 3", "unknown class 'TNoSuchClass'"},
        Malformed{"WrongRootClass", "object Root1: TThing\nend\n", "line 1, column 1",
                  "not 'TRoot'"},
        Malformed{"UnknownProperty", Thing("    Colour = clRed\n"), "line 3, column 5",
                  "unknown property 'Colour' of class 'TThing'"},
        Malformed{"UnknownSubProperty", Thing("    Settings.Volume = 1\n"), "line 3, column 5",
                  "unknown property 'Volume' of class 'TSettings'"},
        Malformed{"PathThroughAValue", Thing("    Count.Low = 1\n"), "line 3, column 5",
                  "'Count' is not a sub-object"},
        Malformed{"UnknownHandler", Thing("    OnChange = NoSuchMethod\n"), "line 3, column 5",
                  "unknown handler 'NoSuchMethod'"},
        Malformed{"HandlerOfWrongKind", Thing("    OnChange = Other\n"), "line 3, column 5",
                  "does not fit the event 'OnChange'"},
        Malformed{"StringForInteger", Thing("    Count = 'seven'\n"), "line 3, column 5",
                  "expected an integer, found a string"},
        Malformed{"IntegerOutOfRange", Thing("    Count = 3000000000\n"), "line 3, column 5",
                  "outside"},
        Malformed{"NegativeCardinal", Thing("    Mask = -1\n"), "line 3, column 5", "outside"},
        Malformed{"UnknownEnumMember", Thing("    Mode = mdWarp\n"), "line 3, column 5",
                  "'mdWarp' is not one of mdOff, mdSlow, mdFast"},
        Malformed{"BadBoolean", Thing("    Enabled = Yes\n"), "line 3, column 5",
                  "expected True or False"},
        Malformed{"UnknownColour", Thing("    Color = clPink\n"), "line 3, column 5",
                  "unknown colour 'clPink'"},
        Malformed{"UnknownReference", Thing("    Partner = Thing9\n"), "line 3, column 5",
                  "unknown component 'Thing9'"},
        Malformed{"CollectionExpected", Thing("    Channels = 3\n"), "line 3, column 5",
                  "expected a collection"},
        Malformed{"BadExtraValue", Thing("    _Floats = 3\n"), "line 3, column 5",
                  "expected a list of numbers"},
        Malformed{"DuplicateName",
                  "object Root1: TRoot\n  object A: TThing\n  end\n  object A: TThing\n  end\nend\n",
                  "line 4, column 3", "a component named 'A' already exists"},
        Malformed{"MissingEnd", "object Root1: TRoot\n  object A: TThing\n  end\n", "line 4",
                  "end"},
        Malformed{"MissingEquals", Thing("    Count 3\n"), "line 3", "'='"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
