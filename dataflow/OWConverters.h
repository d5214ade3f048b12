#pragma once

// The format converters placed between pins of unlike stream types: each is
// a small component with an input of the "from" type and an output of the
// "to" type. Supplied data is converted; every other operation passes
// through unchanged, so the stream's start, stop and pumping reach the sink.

#include <initializer_list>
#include <vector>

#include "dataflow/SLOWPins.h"

// A sink pin that accepts the given types, and a source pin that sends them
// (the last one preferred): the two ends of the value converters.
class TOWTypedSinkPin : public TOWSinkPin {
 public:
  TOWTypedSinkPin(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock,
                  TOWPinHandler handler, std::initializer_list<TGUID> accepted);
  ~TOWTypedSinkPin() override;
  std::span<const TGUID> AcceptedTypes() const override { return FAccepted; }

 private:
  std::vector<TGUID> FAccepted;
};

class TOWTypedSourcePin : public TOWSourcePin {
 public:
  TOWTypedSourcePin(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock,
                    TOWPinHandler handler, std::initializer_list<TGUID> sent);
  ~TOWTypedSourcePin() override;
  std::span<const TGUID> AcceptedTypes() const override { return FAccepted; }

 private:
  std::vector<TGUID> FAccepted;
};

// The shared body of the converters: an input pin whose supplied data is
// turned into the output's type by a conversion function; everything else
// passes through unchanged.
class TOWConverterBase : public TOWFormatConverter {
 public:
  // Returns the operation to send out in place of the one received, or
  // nothing to pass the received one on.
  using Conversion = std::function<TPtr<TOWNotifyOperation>(TOWNotifyOperation& received)>;

  ~TOWConverterBase() override;
  TOWSinkPin* InputPin() override { return FInput.get(); }
  TOWSourcePin* OutputPin() override { return FOutput.get(); }

 protected:
  explicit TOWConverterBase(vcl::TComponent* owner) : TOWFormatConverter(owner) {}
  // The handler the input pin must be created with.
  TOWPinHandler InputHandler();
  void SetUp(std::unique_ptr<TOWSinkPin> input, std::unique_ptr<TOWSourcePin> output,
             Conversion convert);

 private:
  Conversion FConvert;
  std::unique_ptr<TOWSinkPin> FInput;
  std::unique_ptr<TOWSourcePin> FOutput;
};

// Audio to the samples of its first channel as reals (no scaling: a 16-bit
// sample of 1000 becomes 1000.0).
class TOWAudioToRealFormatConverter : public TOWConverterBase {
 public:
  explicit TOWAudioToRealFormatConverter(vcl::TComponent* owner);
};

// Audio to the samples of its first channel as 32-bit integers.
class TOWAudioToIntFormatConverter : public TOWConverterBase {
 public:
  explicit TOWAudioToIntFormatConverter(vcl::TComponent* owner);
};

// Integer arrays to real arrays.
class TSLOWIntToRealFormatConverter : public TOWConverterBase {
 public:
  explicit TSLOWIntToRealFormatConverter(vcl::TComponent* owner);
};

// A value of one type to a value of another (integer to float, float to
// real, a time or a number to text ...).
class TOWValueFormatConverter : public TOWConverterBase {
 public:
  TOWValueFormatConverter(vcl::TComponent* owner, const TGUID& from, const TGUID& to,
                          Conversion convert);
};

// The converters every program has, in registration order.
std::vector<TOWConverterEntry> OWBuiltInConverters();
