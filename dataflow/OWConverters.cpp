/*
 * Turns supplied data from one stream type into another between two pins, and lists the ready-made
 * converters. An operation arrives at the input pin, whose handler runs the stored conversion and
 * notifies the output pin with the result, or with the original when the conversion gives nothing
 * back. Each concrete converter hands its pins and conversion to SetUp, which must run before the
 * first operation arrives because the handler reads FConvert and FOutput at call time. Single
 * values share one class configured with a mapping function; the array and audio converters have a
 * class each.
 */
#include "dataflow/OWConverters.h"

#include <cstdio>
#include <ctime>

#include "dataflow/ALAudioBuffer.h"
#include "dataflow/SLRealBuffer.h"

// --- Typed pins ---------------------------------------------------------

TOWTypedSinkPin::TOWTypedSinkPin(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock,
                                 TOWPinHandler handler, std::initializer_list<TGUID> accepted)
    : TOWSinkPin(owner, std::move(ownerLock), std::move(handler)), FAccepted(accepted) {
  // FAccepted holds copies because the initializer list's array does not outlive the call, while
  // AcceptedTypes hands out a span at later times.
  for (const TGUID& id : accepted) AddType(id);
}

// Called here, while FAccepted and the AcceptedTypes override still exist; both are gone once the
// base destructor runs.
TOWTypedSinkPin::~TOWTypedSinkPin() { BeginDestruction(); }

TOWTypedSourcePin::TOWTypedSourcePin(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock,
                                     TOWPinHandler handler, std::initializer_list<TGUID> sent)
    : TOWSourcePin(owner, std::move(ownerLock), std::move(handler)), FAccepted(sent) {
  for (const TGUID& id : sent) AddType(id);
}

TOWTypedSourcePin::~TOWTypedSourcePin() { BeginDestruction(); }

// --- TOWConverterBase ---------------------------------------------------

TOWConverterBase::~TOWConverterBase() {
  // The pins go first: they wait for conversions still running on other
  // threads, which use FConvert.
  FInput.reset();
  // The input has to go before the output, since its handler dereferences FOutput. Default member
  // destruction would run the other way round, output first.
  FOutput.reset();
}

TOWPinHandler TOWConverterBase::InputHandler() {
  return [this](TOWBasicPin*, const TGUID&, unsigned flags, TOWNotifyOperation& op) {
    // A call with this flag is answered with 0 and is neither converted nor sent on.
    if (flags & OW_FLAG_SYNC) return 0;
    TPtr<TOWNotifyOperation> converted = FConvert ? FConvert(op) : TPtr<TOWNotifyOperation>();
    // The local pointer keeps the converted operation alive during Notify, whose result goes back
    // to the caller of the handler.
    return FOutput->Notify(converted ? *converted : op);
  };
}

void TOWConverterBase::SetUp(std::unique_ptr<TOWSinkPin> input,
                             std::unique_ptr<TOWSourcePin> output, Conversion convert) {
  FConvert = std::move(convert);
  FInput = std::move(input);
  FOutput = std::move(output);
  FOutput->AddFunctionDependency(FInput.get());
}

namespace {

// The audio buffer a supplied-buffer operation carries, or nothing.
const TALAudioBuffer* AudioOf(TOWNotifyOperation& op) {
  // Null both for another kind of operation and for a supplied buffer that is not audio. The
  // pointer is borrowed from the operation's buffer.
  auto* supplied = OWAs<TOWSuppliedBufferOperation>(op);
  return supplied != nullptr ? dynamic_cast<const TALAudioBuffer*>(supplied->Buffer().Get())
                             : nullptr;
}

}  // namespace

TOWAudioToRealFormatConverter::TOWAudioToRealFormatConverter(vcl::TComponent* owner)
    : TOWConverterBase(owner) {
  // Done in the constructor body because the pins need the base part, with its FCompLock, to be
  // complete.
  SetUp(std::make_unique<TALOWAudioSinkPin>(this, FCompLock, InputHandler()),
        std::make_unique<TSLOWRealSourcePin>(this, FCompLock, nullptr),
        [](TOWNotifyOperation& op) -> TPtr<TOWNotifyOperation> {
          const TALAudioBuffer* audio = AudioOf(op);
          if (audio == nullptr) return {};
          return MakePtr<TOWSuppliedBufferOperation>(ISLGenericBuffer(audio->ToRealBuffer(0)));
        });
}

TOWAudioToIntFormatConverter::TOWAudioToIntFormatConverter(vcl::TComponent* owner)
    : TOWConverterBase(owner) {
  SetUp(std::make_unique<TALOWAudioSinkPin>(this, FCompLock, InputHandler()),
        std::make_unique<TSLOWIntegerSourcePin>(this, FCompLock, nullptr),
        [](TOWNotifyOperation& op) -> TPtr<TOWNotifyOperation> {
          const TALAudioBuffer* audio = AudioOf(op);
          if (audio == nullptr) return {};
          return MakePtr<TOWSuppliedBufferOperation>(ISLGenericBuffer(audio->ToIntegerBuffer(0)));
        });
}

TSLOWIntToRealFormatConverter::TSLOWIntToRealFormatConverter(vcl::TComponent* owner)
    : TOWConverterBase(owner) {
  SetUp(std::make_unique<TSLOWIntegerSinkPin>(this, FCompLock, InputHandler()),
        std::make_unique<TSLOWRealSourcePin>(this, FCompLock, nullptr),
        [](TOWNotifyOperation& op) -> TPtr<TOWNotifyOperation> {
          auto* supplied = OWAs<TOWSuppliedBufferOperation>(op);
          auto* integers = supplied != nullptr
                               ? dynamic_cast<const TSLIntegerBuffer*>(supplied->Buffer().Get())
                               : nullptr;
          if (integers == nullptr) return {};
          auto reals = MakePtr<TSLRealBuffer>(integers->Read(), integers->Count());
          return MakePtr<TOWSuppliedBufferOperation>(ISLGenericBuffer(reals));
        });
}

TOWValueFormatConverter::TOWValueFormatConverter(vcl::TComponent* owner, const TGUID& from,
                                                 const TGUID& to, Conversion convert)
    : TOWConverterBase(owner) {
  SetUp(std::make_unique<TOWTypedSinkPin>(this, FCompLock, InputHandler(),
                                          std::initializer_list<TGUID>{from}),
        std::make_unique<TOWTypedSourcePin>(this, FCompLock, nullptr,
                                            std::initializer_list<TGUID>{to}),
        std::move(convert));
}

namespace {

// Converts supplied values of type From into supplied values of type To.
template <typename From, typename To, typename Map>
TOWConverterBase::Conversion ValueConversion(Map map) {
  // The mapping is captured by value because the conversion outlives this call.
  return [map](TOWNotifyOperation& op) -> TPtr<TOWNotifyOperation> {
    // Ranges are tried first so that the limits are mapped along with the value: integer 5 in
    // 0..10 becomes 5.0 in 0.0..10.0.
    if (auto* range = OWAs<TOWSuppliedValueRangeOperation<From>>(op)) {
      return MakePtr<TOWSuppliedValueRangeOperation<To>>(map(range->Value()), map(range->Low()),
                                                         map(range->High()));
    }
    if (auto* value = OWAs<TOWSuppliedValueOperation<From>>(op)) {
      return MakePtr<TOWSuppliedValueOperation<To>>(map(value->Value()));
    }
    return {};
  };
}

std::string DateTimeText(TDateTime t) {
  // Days since 1899-12-30 to calendar time, as "YYYY-MM-DD hh:mm:ss".
  const double seconds = (t.value - 25569.0) * 86400.0;
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm parts{};
  // No time zone shift is applied, so the text shows the same clock time as the value. The _r form
  // fills our own struct, not a static one shared between threads.
  gmtime_r(&when, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

std::string RealText(double v) {
  char text[32];
  // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 gives "0.3". The longest
  // result, such as "-1.23456789012345e-308", fits the buffer.
  std::snprintf(text, sizeof text, "%.15g", v);
  return text;
}

template <typename C>
TOWConverterFactory Create() {
  return [](vcl::TComponent* owner) -> TOWFormatConverter* { return new C(owner); };
}

template <typename From, typename To, typename Map>
TOWConverterFactory CreateValue(TGUID from, TGUID to, Map map) {
  // The ids and the mapping are copied into the factory, which runs long after its arguments are
  // gone and may run repeatedly.
  return [from, to, map](vcl::TComponent* owner) -> TOWFormatConverter* {
    return new TOWValueFormatConverter(owner, from, to, ValueConversion<From, To>(map));
  };
}

}  // namespace

// Builds no converter, only factories. The C++ types given to CreateValue must match those the
// streams really carry: with a wrong From type OWAs finds nothing, and values pass through
// unconverted.
std::vector<TOWConverterEntry> OWBuiltInConverters() {
  using namespace streamtype;
  // Generic, so one lambda serves both integer widths. A float holds 24 significant bits, so
  // 16777217 becomes 16777216.
  auto toFloat = [](auto v) { return static_cast<float>(v); };
  auto toReal = [](auto v) { return static_cast<double>(v); };
  return {
      {Integer32, Float, "TOWIntToFloatFormatConverter",
       CreateValue<std::int32_t, float>(Integer32, Float, toFloat)},
      {Integer32, Real, "TOWIntToRealFormatConverter",
       CreateValue<std::int32_t, double>(Integer32, Real, toReal)},
      {Integer64, Float, "TOWInt64ToFloatFormatConverter",
       CreateValue<std::int64_t, float>(Integer64, Float, toFloat)},
      {Integer64, Real, "TOWInt64ToRealFormatConverter",
       CreateValue<std::int64_t, double>(Integer64, Real, toReal)},
      {Float, Real, "TOWFloatToRealFormatConverter",
       CreateValue<float, double>(Float, Real, toReal)},
      {RangedInteger32, RangedReal, "TOWIntToRealRangedFormatConverter",
       CreateValue<std::int32_t, double>(RangedInteger32, RangedReal, toReal)},
      {RangedInteger64, RangedReal, "TOWInt64ToRealRangedFormatConverter",
       CreateValue<std::int64_t, double>(RangedInteger64, RangedReal, toReal)},
      {IntegerArray, RealArray, "TSLOWIntToRealFormatConverter",
       Create<TSLOWIntToRealFormatConverter>()},
      {DateTime, StringStream, "TSLOWTimeToStringFormatConverter",
       CreateValue<TDateTime, std::string>(DateTime, StringStream, DateTimeText)},
      {Integer32, StringStream, "TSLOWIntegerToStringFormatConverter",
       CreateValue<std::int32_t, std::string>(Integer32, StringStream,
                                              [](std::int32_t v) { return std::to_string(v); })},
      {Real, StringStream, "TSLOWRealToStringFormatConverter",
       CreateValue<double, std::string>(Real, StringStream, RealText)},
      {Audio, IntegerArray, "TOWAudioToIntFormatConverter", Create<TOWAudioToIntFormatConverter>()},
      {Audio, RealArray, "TOWAudioToRealFormatConverter", Create<TOWAudioToRealFormatConverter>()},
  };
}
