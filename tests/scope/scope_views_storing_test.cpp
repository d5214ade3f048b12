// Storing the scope's views with a window description and reading them
// back, including the grid colours older descriptions kept on the data view.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "axis_test_support.h"
#include "platform/vcl/Streaming.h"
#include "scope/SLScopeViews.h"

namespace {

namespace clr = vcl::colors;

// Just enough of a scope to be stored: a component with its views.
class TViewsScope : public vcl::TComponent {
 public:
  // The axes are handed over here, once all members exist, because the data view draws its grid
  // from both and the host has to know the X axis.
  explicit TViewsScope(vcl::TComponent* owner) : vcl::TComponent(owner) {
    host.xAxis = &x;
    dataView.SetGridAxes(&x, &y);
  }
  static const vcl::ClassInfo& StaticClass() {
    using C = TViewsScope;
    // Built once, on first use. The names become the prefixes in the stored text, as in
    // "DataView.GridColor", so renaming one here changes what can be read back.
    static const vcl::ClassInfo info =
        vcl::ClassBuilder<C>("TViewsScope", &vcl::TComponent::StaticClass())
            .Object("Title", &C::Title)
            .Object("Legend", &C::Legend)
            .Object("DataView", &C::DataView)
            .Object("XAxis", &C::XAxis)
            .Object("YAxis", &C::YAxis)
            .Build();
    return info;
  }
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  TSLDisplayTitle* Title() { return &title; }
  TSLScopeLegendView* Legend() { return &legend; }
  TSLScopeDataView* DataView() { return &dataView; }
  TSLScopeXAxis* XAxis() { return &x; }
  TSLScopeYAxis* YAxis() { return &y; }

  // Host and lock are declared before the views that are constructed with them, and so also
  // outlive them. One lock is shared by all the views.
  FakeAxisHost host;
  std::shared_ptr<TOWLock> lock = std::make_shared<TOWLock>();
  TSLDisplayTitle title{&host, lock};
  TSLScopeLegendView legend{&host, lock};
  TSLScopeDataView dataView{&host, lock};
  TSLScopeXAxis x{&host, lock};
  TSLScopeYAxis y{&host, lock};
};

using ScopePtr = std::unique_ptr<TViewsScope, vcl::ComponentDeleter>;

// The registry is filled on the first call and reused. A read error passes through to the caller,
// and the half-read scope is freed by its pointer.
ScopePtr Load(const std::string& text) {
  static const vcl::ClassRegistry classes = [] {
    vcl::ClassRegistry r;
    r.Register(TViewsScope::StaticClass());
    return r;
  }();
  ScopePtr scope(new TViewsScope(nullptr));
  vcl::ReadComponentText(text, *scope, classes);
  return scope;
}

bool Written(const std::string& text, const std::string& name) {
  // The leading space and the " = " make it match the whole property name: "Align" is not found in
  // "  Title.Align = ".
  return text.find(" " + name + " = ") != std::string::npos;
}

TEST(ScopeViewsStoring, RoundTripKeepsChangedSettingsAndSkipsDefaults) {
  ScopePtr original(new TViewsScope(nullptr));
  original->SetName("SLScope1");
  original->title.SetText("Output Signal");
  original->legend.Channels()->Caption()->SetText("Inputs");
  original->legend.Zones()->SetVisible(false);
  original->dataView.Border()->Pen()->SetColor(clr::clLime);
  original->y.DataView()->ZeroLine()->SetVisible(false);
  original->x.DataView()->Lines()->Pen()->SetColor(clr::clRed);
  const std::string text = vcl::WriteComponentText(*original);

  // Nothing touched these three, so they must be missing from the text even though other settings
  // of the title and the legend are in it.
  EXPECT_FALSE(Written(text, "Title.Align")) << text;
  EXPECT_FALSE(Written(text, "Legend.Align")) << text;
  EXPECT_FALSE(Written(text, "Legend.Visible")) << text;

  ScopePtr copy = Load(text);
  EXPECT_EQ(copy->title.Text(), "Output Signal");
  // Settings that were not written come back as the defaults of the new scope.
  EXPECT_EQ(copy->title.Font()->Height(), -21);
  EXPECT_EQ(copy->legend.Channels()->CaptionText(), "Inputs");
  EXPECT_FALSE(copy->legend.Zones()->Visible());
  EXPECT_TRUE(copy->legend.Cursors()->Visible());
  EXPECT_EQ(copy->dataView.Border()->Pen()->Color(), clr::clLime);
  EXPECT_FALSE(copy->y.DataView()->ZeroLine()->Visible());
  EXPECT_EQ(copy->x.DataView()->Lines()->Pen()->Color(), clr::clRed);
  // Only the X axis was given red lines; the Y axis must keep its own green.
  EXPECT_EQ(copy->y.DataView()->Lines()->Pen()->Color(), clr::clGreen);
}

TEST(ScopeViewsStoring, OlderGridColoursReachBothAxes) {
  ScopePtr s = Load(
      "object SLScope1: TViewsScope\n"
      "  DataView.GridColor = clRed\n"
      "  DataView.ZeroGridColor = 65535\n"
      "end\n");
  // The list names the base class because the two axes have different types. The number 65535 is
  // 0x00FFFF, with red in the lowest byte and green above it, hence yellow.
  for (TSLDisplayAxis* axis : std::initializer_list<TSLDisplayAxis*>{&s->x, &s->y}) {
    EXPECT_EQ(axis->DataView()->Lines()->Pen()->Color(), clr::clRed);
    EXPECT_EQ(axis->DataView()->ZeroLine()->Pen()->Color(), clr::clYellow);
  }
  // They are read only: what is written is the axes' own settings.
  const std::string text = vcl::WriteComponentText(*s);
  // Searching for "GridColor" finds "ZeroGridColor" as well, so one check covers both old names.
  EXPECT_EQ(text.find("GridColor"), std::string::npos) << text;
}

TEST(ScopeViewsStoring, AGridColourThatIsNoColourIsAReadError) {
  // A quoted string in place of a colour must stop the reading, not fall back to a default colour.
  EXPECT_THROW(Load("object SLScope1: TViewsScope\n"
                    "  DataView.GridColor = 'green'\n"
                    "end\n"),
               vcl::EReadError);
}

}  // namespace
