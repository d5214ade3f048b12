// Reading and writing the signal components in a window description.

#include <gtest/gtest.h>

#include <string>

#include "platform/vcl/Streaming.h"
#include "signal/ALAmplifier.h"
#include "signal/ALAudioToReal.h"
#include "signal/SignalClasses.h"
#include "tests/support/TestWindow.h"

namespace {

using WindowPtr = std::unique_ptr<TTestWindow, vcl::ComponentDeleter>;

// The registry is filled once, on the first call, and then shared as a constant by the tests.
// Initialising a static local is thread-safe in C++11 and later.
const vcl::ClassRegistry& Classes() {
  static const vcl::ClassRegistry classes = [] {
    vcl::ClassRegistry r;
    RegisterSignalClasses(r);
    return r;
  }();
  return classes;
}

// The outermost object of the text is read into a window that already exists. The returned pointer
// owns that window, so a component found in it must not be used after the window is gone.
WindowPtr Load(const std::string& text) {
  WindowPtr window(new TTestWindow(nullptr));
  vcl::ReadComponentText(text, *window, Classes());
  return window;
}

// Gives null both when the name is missing and when the component has another type, so callers
// check the result before using it.
template <typename T>
T* Find(const vcl::TComponent& root, const char* name) {
  return dynamic_cast<T*>(root.FindComponent(name));
}

TEST(SignalDescription, TheClassesAreRegistered) {
  for (const char* name : {"TALCommonFilter", "TALAmplifier", "TALAudioToReal"}) {
    EXPECT_NE(Classes().Find(name), nullptr) << name;
  }
}

TEST(SignalDescription, AmplifierReadsItsCoefficientValue) {
  auto window = Load(R"(object Form1: TTestWindow
  object ALAmplifier1: TALAmplifier
    Enabled = False
    CoefficientValue = 0.1
  end
end
)");
  auto* amplifier = Find<TALAmplifier>(*window, "ALAmplifier1");
  ASSERT_NE(amplifier, nullptr);
  EXPECT_EQ(amplifier->Coefficient(), 0.1);
  EXPECT_FALSE(amplifier->Enabled());
}

TEST(SignalDescription, CoefficientIsAlwaysWrittenAndReadsBack) {
  WindowPtr window(new TTestWindow(nullptr));
  window->SetName("Form1");
  auto* amplifier = new TALAmplifier(window.get());
  amplifier->SetName("ALAmplifier1");
  std::string text = vcl::WriteComponentText(*window);
  // Even the default of 1 is written.
  EXPECT_NE(text.find("CoefficientValue = 1"), std::string::npos) << text;
  // Makes sure the value is not stored under the shorter name as well. The search cannot hit the
  // line above by mistake, because there "Value" stands between "Coefficient" and the space.
  EXPECT_EQ(text.find("Coefficient ="), std::string::npos) << text;

  amplifier->SetCoefficient(0.0);
  text = vcl::WriteComponentText(*window);
  EXPECT_NE(text.find("CoefficientValue = 0"), std::string::npos) << text;

  // 0.25 has an exact binary form, so the equality check after the round trip does not hinge on
  // how many digits are written.
  amplifier->SetCoefficient(0.25);
  text = vcl::WriteComponentText(*window);
  auto copy = Load(text);
  ASSERT_NE(Find<TALAmplifier>(*copy, "ALAmplifier1"), nullptr);
  EXPECT_EQ(Find<TALAmplifier>(*copy, "ALAmplifier1")->Coefficient(), 0.25);
}

TEST(SignalDescription, ANegativeStoredCoefficientReadsAsZero) {
  auto window = Load(R"(object Form1: TTestWindow
  object ALAmplifier1: TALAmplifier
    CoefficientValue = -3.0
  end
end
)");
  EXPECT_EQ(Find<TALAmplifier>(*window, "ALAmplifier1")->Coefficient(), 0.0);
}

struct PinCountCase {
  const char* name;
  const char* line;
  int pins;
};

// The first case shows that a splitter has 2 pins when nothing is stored. A count of 0 is raised
// to 1 and a huge one lowered to 32, so a description cannot ask for an unbounded number of pins.
const PinCountCase kPinCountCases[] = {
    {"None", "", 2},
    {"OutputPinsCount", "OutputPins.Count = 2", 2},
    {"OutputPinsCountFour", "OutputPins.Count = 4", 4},
    {"OutputPinsCountClamped", "OutputPins.Count = 0", 1},
    {"CountChannels", "CountChannels = 3", 3},
    {"OutputPinsCountHuge", "OutputPins.Count = 2000000000", 32},
};

class SplitterDescription : public ::testing::TestWithParam<PinCountCase> {};

TEST_P(SplitterDescription, SetsThePinCount) {
  // The line under test is placed after Normalize; for the empty case this leaves just a blank
  // line, which the reader has to accept.
  auto window = Load(std::string("object Form1: TTestWindow\n"
                                 "  object ALAudioToReal1: TALAudioToReal\n"
                                 "    Normalize = True\n    ") +
                     GetParam().line + "\n  end\nend\n");
  auto* splitter = Find<TALAudioToReal>(*window, "ALAudioToReal1");
  ASSERT_NE(splitter, nullptr);
  EXPECT_EQ(splitter->OutputPins()->Count(), GetParam().pins);
  EXPECT_TRUE(splitter->Normalize());
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitterDescription, ::testing::ValuesIn(kPinCountCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SignalDescription, ASplitterWithMorePinsWritesItsCountAndReadsBack) {
  WindowPtr window(new TTestWindow(nullptr));
  window->SetName("Form1");
  auto* splitter = new TALAudioToReal(window.get());
  splitter->SetName("ALAudioToReal1");
  // 5 differs from the default of 2, so the copy can only get it from the text. Both spellings can
  // be read, but the count is written just once, as CountChannels.
  splitter->SetCountChannels(5);
  const std::string text = vcl::WriteComponentText(*window);
  EXPECT_NE(text.find("CountChannels = 5"), std::string::npos) << text;
  EXPECT_EQ(text.find("OutputPins.Count"), std::string::npos) << text;
  auto copy = Load(text);
  EXPECT_EQ(Find<TALAudioToReal>(*copy, "ALAudioToReal1")->CountChannels(), 5);
}

}  // namespace
