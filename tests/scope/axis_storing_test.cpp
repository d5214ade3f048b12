// Storing the axes with a window description and reading them back,
// including the lists of older descriptions.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "axis_test_support.h"
#include "platform/vcl/Streaming.h"

namespace {

// Just enough of a scope to be stored: a component with the two axes.
class TTestScope : public vcl::TComponent {
 public:
  // The body runs after all members are built, so the host is given an axis that is complete.
  explicit TTestScope(vcl::TComponent* owner) : vcl::TComponent(owner) { host.xAxis = &x; }
  // Registers what the streaming may reach by name: the axes, whose settings are stored under
  // paths such as XAxis.Min.Value, and the handler, so that an event can be stored as a method
  // name and bound again on reading.
  static const vcl::ClassInfo& StaticClass() {
    using C = TTestScope;
    static const vcl::ClassInfo info =
        vcl::ClassBuilder<C>("TTestScope", &vcl::TComponent::StaticClass())
            .Object("XAxis", &C::XAxis)
            .Object("YAxis", &C::YAxis)
            .Method("XAxisCustomLabel", &C::XAxisCustomLabel)
            .Build();
    return info;
  }
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  TSLScopeXAxis* XAxis() { return &x; }
  TSLScopeYAxis* YAxis() { return &y; }
  // Empties the label, so that an empty result from LabelText proves the handler was found and
  // called.
  void XAxisCustomLabel(vcl::TObject*, double, std::string& label) { label.clear(); }

  // The host and the lock stand before the axes because members are built in this order and both
  // axes take them in their constructors.
  FakeAxisHost host;
  std::shared_ptr<TOWLock> lock = std::make_shared<TOWLock>();
  TSLScopeXAxis x{&host, lock};
  TSLScopeYAxis y{&host, lock};
};

using ScopePtr = std::unique_ptr<TTestScope, vcl::ComponentDeleter>;

ScopePtr NewScope() {
  ScopePtr scope(new TTestScope(nullptr));
  scope->SetName("SLScope1");
  return scope;
}

// Reads into a fresh scope, so anything the text leaves out keeps its default. If the reading
// throws, the pointer frees the half-filled scope.
ScopePtr Load(const std::string& text) {
  static const vcl::ClassRegistry classes = [] {
    vcl::ClassRegistry r;
    r.Register(TTestScope::StaticClass());
    return r;
  }();
  ScopePtr scope(new TTestScope(nullptr));
  vcl::ReadComponentText(text, *scope, classes);
  return scope;
}

// The name is the whole dotted path. Null means the property was not written, which several checks
// rely on. The result points into o and is good only as long as that tree lives unchanged.
const vcl::dfm::Property* Find(const vcl::dfm::Object& o, const std::string& name) {
  const auto it = std::find_if(o.properties.begin(), o.properties.end(),
                               [&](const auto& p) { return p.name == name; });
  return it == o.properties.end() ? nullptr : &*it;
}

std::vector<double> Numbers(const vcl::dfm::Property& p) {
  std::vector<double> n;
  for (const auto& item : p.value.items) n.push_back(vcl::FloatFrom(item));
  return n;
}

// The axes as the main window keeps them.
void SystemSettings(TTestScope& s) {
  TSLScopeXAxis& x = s.x;
  x.SetTicksMode(TSLDisplayAxisTicksMode::atmAxis);
  x.Min()->SetAutoScale(false);
  x.Min()->SetValue(0);
  x.Max()->SetAutoScale(false);
  x.Max()->SetValue(8196);
  x.Max()->Range()->High()->SetValue(8196);
  x.MaxSample()->SetValue(8196);
  x.MajorTicks()->SetMode(TSLMajorTicksMode::mtmCustom);
  x.MajorTicks()->SetStep(100);
  x.MajorTicks()->StartFrom()->SetMode(TSLMajorTicksMode::mtmCustom);
  x.AxisLabel()->SetText("X Axis");
  x.AxisLabel()->Font()->SetHeight(-13);
  TSLScopeYAxis& y = s.y;
  y.AxisLabel()->SetText("mV");
  y.AutoScaling()->SetEnabled(false);
  y.Font()->SetName("Arial");
}

TEST(AxisStoring, RoundTripOfTheSystemsAxes) {
  ScopePtr original = NewScope();
  SystemSettings(*original);
  // Only the X axis is changed, so the same property must appear for X and stay out for Y below.
  original->x.Zooming()->Range()->Low()->SetEnabled(false);  // differs from its default
  const vcl::dfm::Object tree = vcl::WriteComponent(*original);

  // Zeros are written; the range ends go into the lists only.
  const auto* minValue = Find(tree, "XAxis.Min.Value");
  ASSERT_NE(minValue, nullptr);
  EXPECT_EQ(vcl::FloatFrom(minValue->value), 0);
  EXPECT_EQ(Find(tree, "XAxis.Min.Range.Low.Value"), nullptr);
  const auto* range = Find(tree, "XAxis.MinMaxRange");
  ASSERT_NE(range, nullptr);
  // The pairs are the range of the minimum, the range of the maximum and the zoom range. 8196 is
  // the raised upper end of the maximum's range; the rest is untouched.
  EXPECT_EQ(Numbers(*range), (std::vector<double>{-1000, 1000, -1000, 8196, 1e-07, 1e8}));
  const auto* minMax = Find(tree, "YAxis.MinMax");
  ASSERT_NE(minMax, nullptr);
  // The Y list begins with the minimum and maximum themselves, followed by the same three pairs.
  EXPECT_EQ(Numbers(*minMax),
            (std::vector<double>{-1000, 1000, -1000, 1000, -1000, 1000, 1e-07, 1e8}));
  EXPECT_NE(Find(tree, "XAxis.Zooming.Range.Low.Enabled"), nullptr);
  EXPECT_EQ(Find(tree, "YAxis.Zooming.Range.Low.Enabled"), nullptr);
  // Older lists are never written; the default alignment is not written.
  EXPECT_EQ(Find(tree, "XAxis.MinMax"), nullptr);
  EXPECT_EQ(Find(tree, "XAxis.AutoScale"), nullptr);
  EXPECT_EQ(Find(tree, "XAxis.Align"), nullptr);

  ScopePtr copy = Load(vcl::dfm::Write(tree));
  const TSLScopeXAxis& x = copy->x;
  EXPECT_EQ(copy->x.TicksMode(), TSLDisplayAxisTicksMode::atmAxis);
  EXPECT_FALSE(x.Min().AutoScale());
  EXPECT_DOUBLE_EQ(x.Min().Value(), 0);
  EXPECT_FALSE(x.Max().AutoScale());
  EXPECT_DOUBLE_EQ(x.Max().Value(), 8196);
  EXPECT_DOUBLE_EQ(x.Max().Range().High().Value(), 8196);
  // SystemSettings leaves the tick alone, so this shows that loading the value and range of the
  // maximum did not spill over into it.
  EXPECT_DOUBLE_EQ(x.Max().Tick().Value(), 1024);
  EXPECT_EQ(copy->x.MaxSample()->Value(), 8196);
  EXPECT_EQ(copy->x.MajorTicks()->Mode(), TSLMajorTicksMode::mtmCustom);
  EXPECT_DOUBLE_EQ(copy->x.MajorTicks()->Step(), 100);
  EXPECT_EQ(copy->x.MajorTicks()->StartFrom()->Mode(), TSLMajorTicksMode::mtmCustom);
  EXPECT_EQ(copy->x.AxisLabel()->Text(), "X Axis");
  EXPECT_EQ(copy->x.AxisLabel()->Font()->Height(), -13);
  EXPECT_FALSE(copy->x.Zooming()->Range()->Low()->Enabled());
  EXPECT_EQ(copy->y.AxisLabel()->Text(), "mV");
  EXPECT_FALSE(copy->y.AutoScaling()->Enabled());
  EXPECT_DOUBLE_EQ(copy->y.Min()->Value(), -1000);
  EXPECT_DOUBLE_EQ(copy->y.Zooming()->Range()->Low()->Value(), 1e-07);
  EXPECT_TRUE(copy->y.Zooming()->Range()->Low()->Enabled());
  EXPECT_EQ(copy->y.Font()->Name(), "Arial");
  // What was read writes back the same.
  EXPECT_EQ(vcl::dfm::Write(vcl::WriteComponent(*copy)), vcl::dfm::Write(tree));
}

TEST(AxisStoring, ToolBarSettingsRoundTrip) {
  // Defaults are not written at all.
  ScopePtr plain = NewScope();
  // The search covers both axes, as the property paths of each would contain the word.
  EXPECT_EQ(vcl::WriteComponentText(*plain).find("ToolBar"), std::string::npos);

  ScopePtr original = NewScope();
  TSLAxisToolBar& bar = *original->x.ToolBar();
  bar.SetAutoHide(false);
  bar.SetGlyphColor(vcl::colors::clRed);
  bar.SetCursor(vcl::TCursor{vcl::crDefault});
  bar.Buttons()->ZoomOff()->SetVisible(false);
  original->y.ToolBar()->SetVisible(false);
  const std::string text = vcl::WriteComponentText(*original);
  EXPECT_NE(text.find("XAxis.ToolBar.AutoHide = False"), std::string::npos) << text;
  EXPECT_NE(text.find("XAxis.ToolBar.Buttons.ZoomOff.Visible = False"), std::string::npos);
  EXPECT_EQ(text.find("BorderColor"), std::string::npos) << "unchanged colours stay out";

  ScopePtr copy = Load(text);
  EXPECT_FALSE(copy->x.ToolBar()->AutoHide());
  EXPECT_EQ(copy->x.ToolBar()->GlyphColor(), vcl::colors::clRed);
  EXPECT_EQ(copy->x.ToolBar()->Cursor(), vcl::TCursor{vcl::crDefault});
  EXPECT_FALSE(copy->x.ToolBar()->Buttons()->ZoomOff()->Visible());
  // A neighbour of the hidden button must keep its own setting, just as the Y bar below must not
  // take over the AutoHide of X.
  EXPECT_TRUE(copy->x.ToolBar()->Buttons()->ZoomIn()->Visible());
  EXPECT_FALSE(copy->y.ToolBar()->Visible());
  EXPECT_TRUE(copy->y.ToolBar()->AutoHide());
  EXPECT_EQ(vcl::WriteComponentText(*copy), text);
}

// The default space is 20, as the untouched lower side shows. If the writer dropped a 0 as an
// empty value, reading would bring back 20 instead.
TEST(AxisStoring, ZeroSpaceSurvives) {
  ScopePtr original = NewScope();
  original->y.AutoScaling()->SpaceAbove()->SetSpace(0);
  original->y.MajorTicks()->StartFrom()->SetStartFrom(0);
  ScopePtr copy = Load(vcl::WriteComponentText(*original));
  EXPECT_DOUBLE_EQ(copy->y.AutoScaling()->SpaceAbove()->Space(), 0);
  EXPECT_DOUBLE_EQ(copy->y.AutoScaling()->SpaceBelow()->Space(), 20);
}

// Old names are turned into today's settings, not always under the same meaning: on X, MinMax
// fills the tick values while MinMaxScale fills the ends of the axis. A single AutoScale switches
// off both ends of X, but the AutoScaling object of Y.
TEST(AxisStoring, OlderPropertiesAreRead) {
  ScopePtr s = Load(
      "object SLScope1: TTestScope\n"
      "  XAxis.MinMax = (5 500)\n"
      "  XAxis.MinMaxScale = (1 2.5)\n"
      "  XAxis.AutoScale = False\n"
      "  XAxis.FixedPrecision = True\n"
      "  XAxis.Precision = 25\n"
      "  XAxis.Logarithmic = True\n"
      "  YAxis.AutoScale = False\n"
      "  YAxis.Logarithmic = True\n"
      "  YAxis.FixedPrecision = True\n"
      "  YAxis.Precision = 5\n"
      "  YAxis.MinMax = (-5 5 -10 10 -20 20)\n"
      "  XAxis.OnCustomLabel = XAxisCustomLabel\n"
      "end\n");
  EXPECT_DOUBLE_EQ(s->x.Min()->Tick()->Value(), 5);
  EXPECT_DOUBLE_EQ(s->x.Max()->Tick()->Value(), 500);
  EXPECT_DOUBLE_EQ(s->x.Min()->Value(), 1);
  EXPECT_DOUBLE_EQ(s->x.Max()->Value(), 2.5);
  EXPECT_FALSE(s->x.Min()->AutoScale());
  EXPECT_FALSE(s->x.Max()->AutoScale());
  EXPECT_TRUE(s->x.Format()->FixedPrecision());
  // The stored 25 is cut to the limit of 18; the 5 of the Y axis is within it and stays.
  EXPECT_EQ(s->x.Format()->Precision(), 18);
  EXPECT_EQ(s->x.ScaleMode(), TSLScaleMode::smLogarithmic);
  EXPECT_FALSE(s->y.AutoScaling()->Enabled());
  EXPECT_EQ(s->y.ScaleMode(), TSLScaleMode::smLogarithmic);
  EXPECT_TRUE(s->y.Format()->FixedPrecision());
  EXPECT_EQ(s->y.Format()->Precision(), 5);
  EXPECT_DOUBLE_EQ(s->y.Min()->Value(), -5);
  EXPECT_DOUBLE_EQ(s->y.Max()->Value(), 5);
  // With six numbers the list holds the two ends, then the range of the minimum (-10 10) and the
  // range of the maximum (-20 20). The zoom range would be the fourth pair, so it keeps its
  // default.
  EXPECT_DOUBLE_EQ(s->y.Min()->Range()->Low()->Value(), -10);
  EXPECT_DOUBLE_EQ(s->y.Max()->Range()->High()->Value(), 20);
  EXPECT_DOUBLE_EQ(s->y.Zooming()->Range()->Low()->Value(), 1e-07);  // not in the list
  EXPECT_EQ(s->x.LabelText(42), "");
  // Older properties are not written back.
  const std::string text = vcl::WriteComponentText(*s);
  EXPECT_EQ(text.find("MinMaxScale"), std::string::npos);
  // The space after the name matters: without it the search would also find XAxis.MinMaxRange,
  // which is still written.
  EXPECT_EQ(text.find("XAxis.MinMax "), std::string::npos);
  EXPECT_NE(text.find("XAxis.OnCustomLabel = XAxisCustomLabel"), std::string::npos);
}

TEST(AxisStoring, MalformedListsGiveClearErrors) {
  struct Case {
    const char* name;
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"wrong count", "YAxis.MinMax = (1 2 3)", "'MinMax' expects 2 or 6 or 8 numbers, found 3"},
      {"not a list", "XAxis.MinMaxRange = 5", "'MinMaxRange' expects a list of numbers"},
      {"not a number", "XAxis.MinMaxRange = ('a' 1 2 3 4 5)", "expected a number"},
      {"not a boolean", "YAxis.AutoScale = 7", "YAxis.AutoScale"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Load(std::string("object SLScope1: TTestScope\n  ") + c.line + "\nend\n");
      // Reached only if the malformed text was accepted without an exception.
      ADD_FAILURE() << "no error";
    } catch (const vcl::EReadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
