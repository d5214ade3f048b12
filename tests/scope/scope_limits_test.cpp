// Values a stored description can give the scope are held to limits, so that
// a damaged or hostile description cannot make reading or painting endless
// or exhaust memory. Each row reads a real scope and paints it.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "platform/mainthread.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Streaming.h"
#include "scope/SLScope.h"
#include "scope/ScopeClasses.h"

namespace {

// One row of the table: lines is pasted as property text into a stored scope, read fetches the
// value the scope ended up with, and kept is what that value must be.
struct LimitCase {
  const char* name;
  const char* lines;
  // Signed counts are cast to unsigned here, so a negative count that got through would compare as
  // a huge number and fail against 0.
  std::function<unsigned(TSLScope&)> read;
  unsigned kept;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

// The inputs sit at the edges of 32 bits: 4294967295 is the largest unsigned value, and -5 must
// end as no channels at all. The last row guards the other direction: 4 must stay 4, so a reader
// that put the limit in place of whatever it read would fail.
const LimitCase kCases[] = {
    {"MinorTicksCount", "XAxis.MinorTicks.Count = 4000000000",
     [](TSLScope& s) { return s.XAxis()->MinorTicks()->Count(); }, TSLMinorTicks::kMaxCount},
    {"YMinorTicksCount", "YAxis.MinorTicks.Count = 4294967295",
     [](TSLScope& s) { return s.YAxis()->MinorTicks()->Count(); }, TSLMinorTicks::kMaxCount},
    {"InputPinsCount", "InputPins.Count = 2000000000",
     [](TSLScope& s) { return unsigned(s.Channels()->Count()); }, unsigned(TSLScope::kMaxChannels)},
    {"NegativePinsCount", "InputPins.Count = -5",
     [](TSLScope& s) { return unsigned(s.Channels()->Count()); }, 0u},
    {"SizeLimit", "SizeLimit = 4294967295", [](TSLScope& s) { return s.SizeLimit(); },
     TSLScope::kMaxSizeLimit},
    {"RefreshInterval", "RefreshInterval = 4294967295",
     [](TSLScope& s) { return s.RefreshInterval(); }, TSLScope::kMaxRefreshInterval},
    {"MaxHistory", "YAxis.AutoScaling.MaxHistory = 4294967295",
     [](TSLScope& s) { return s.YAxis()->AutoScaling()->MaxHistory(); },
     TSLScopeAutoScaling::kMaxMaxHistory},
    {"PointSize",
     "Channels = <\n    item\n      Points.Visible = True\n      Points.Size = 4294967295\n    end>",
     [](TSLScope& s) { return s.Channels()->Items(0)->Points()->Size(); },
     TSLScopePoints::kMaxSize},
    {"ASensibleValueIsKept", "XAxis.MinorTicks.Count = 4",
     [](TSLScope& s) { return s.XAxis()->MinorTicks()->Count(); }, 4u},
};

class ScopeLimits : public ::testing::TestWithParam<LimitCase> {
 protected:
  // The hook is in place before the test body creates its scope, and the body's scope is gone
  // before TearDown removes the hook.
  void SetUp() override { mainthread::Install(&hook_); }
  void TearDown() override { mainthread::Install(nullptr); }
  mainthread::QueueHook hook_;
};

TEST_P(ScopeLimits, AStoredValueIsHeldToItsLimitAndTheScopeStillPaints) {
  vcl::ClassRegistry classes;
  RegisterScopeClasses(classes);
  std::unique_ptr<TSLScope, vcl::ComponentDeleter> scope(new TSLScope(nullptr));
  // A row's lines follow the two-space indent given here, so a row of several lines has to carry
  // the indentation of its later lines itself.
  vcl::ReadComponentText(std::string("object SLScope1: TSLScope\n  Width = 510\n  Height = 230\n  ") +
                             GetParam().lines + "\nend\n",
                         *scope, classes);
  EXPECT_EQ(GetParam().read(*scope), GetParam().kept);

  // Painting finishes (with a minor tick count of billions it never did)
  // and draws the data view.
  vcl::TBitmap bitmap(scope->Width(), scope->Height());
  // Taken before rendering, so that the same pixel can be compared afterwards. At 510 x 230 it is
  // pixel (255, 115).
  const vcl::TColor blank = bitmap.Canvas().Pixel(scope->Width() / 2, scope->Height() / 2);
  scope->Render(bitmap.Canvas(), true, vcl::TRect{0, 0, scope->Width(), scope->Height()});
  EXPECT_NE(bitmap.Canvas().Pixel(scope->Width() / 2, scope->Height() / 2), blank);
}

INSTANTIATE_TEST_SUITE_P(Rows, ScopeLimits, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
