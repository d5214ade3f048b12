#pragma once

// State pins: peer pins that share one value within a named group (a
// source component's EnablePin, the generator's FrequencyPin), and the value
// sinks that follow a group (the recorder's EnablePin and FileNamePin).
//
// A group (TOWStateDispatcher) has a name and its members in joining order.
// Setting a state pin's value to a different value tells every other member;
// a member state pin stores what arrives and calls its owner's change
// handler. A pin that joins a group learns the group's value at once: the
// group asks one of its state pins with a synchronisation delivery (flag
// OW_FLAG_SYNC), which answers the newcomer with its current value. A sink
// whose types differ from the group's joins through a converter that the
// group owns.
//
// Groups live in two process-wide lists, one for design-time pins and one
// for run-time pins, guarded by one mutex that is innermost (see OWPins.h);
// a pin joins a group by name and the group is created when there is none.
// An empty group goes away.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dataflow/OWPins.h"

class TOWStatePin;

// Asks a state pin for its value: the pin answers `Asker` with its current
// value. Delivered with OW_FLAG_SYNC.
class TOWStateSyncOperation : public TOWNotifyOperation {
 public:
  explicit TOWStateSyncOperation(TOWBasicPin* asker) : FAsker(asker) {}
  TOWBasicPin* Asker() const { return FAsker; }

 private:
  TOWBasicPin* FAsker;
};

// The value of a float-or-integer state pin, as a single. Delivered as it is
// to other float-or-integer state pins, whatever the link's type, so that a
// fraction survives; other pins get it as a plain value of the link's type.
class TOWFloatIntMulticastOperation : public TOWSuppliedMulticastOperation {
 public:
  explicit TOWFloatIntMulticastOperation(float value) : FValue(value) {}
  float Value() const { return FValue; }

 private:
  float FValue;
};

class TOWStateDispatcher : public TOWPinObject {
 public:
  ~TOWStateDispatcher() override;

  const std::string& Name() const { return FName; }
  bool IsDesignTime() const { return FDesignTime; }
  // In joining order; a sink joined through a converter is there as the
  // converter's input. Any thread.
  std::vector<TOWBasicPin*> Members() const;

  // The group of this name among the design-time or the run-time groups,
  // or null. Names are compared exactly.
  static TOWStateDispatcher* Find(const std::string& name, bool designTime);
  // pin joins the group of this name in its own list, which is created when
  // there is none. The pin leaves its old group (a sink also its source)
  // first. False, with nothing changed, when a member does not accept it:
  // they must have a type in common, and be of the same time (design or run)
  // unless one of them belongs to a converter. Main thread.
  static bool Join(TOWBasicPin* pin, const std::string& name);
  // sink joins through a new converter from `from` to `to`, the registry's
  // class for that pair. False when there is none or a member refuses it.
  static bool JoinThroughConverter(TOWSinkPin* sink, const std::string& name, const TGUID& from,
                                   const TGUID& to);
  // The converter's types, for a sink that joined through one.
  struct ConverterTypes {
    TGUID from;
    TGUID to;
  };
  static std::optional<ConverterTypes> ConverterOf(const TOWBasicPin* sink);
  // A name for a group made in code, unlike any stored name.
  static std::string NewGroupName();

 private:
  friend struct OWStateGroupAccess;
  TOWStateDispatcher(std::string name, bool designTime);

  struct ConverterJoin {
    std::unique_ptr<TOWFormatConverter, vcl::ComponentDeleter> converter;
    TOWSinkPin* sink;
    TGUID from;
    TGUID to;
  };
  const std::string FName;
  const bool FDesignTime;
  std::vector<TOWBasicPin*> FMembers;
  std::vector<ConverterJoin> FConverters;
};

// Base of the state pins.
class TOWStatePin : public TOWPin {
 public:
  ~TOWStatePin() override;

  // Joins this pin and pin in one group: another state pin, or a sink pin
  // (through a converter when their types differ). A group is made when
  // neither has one. Source pins and placeholders are refused; null leaves
  // the group.
  bool ConnectAfter(TOWBasicPin* pin, TOWBasicPin* afterPin) override;
  // Leaves the group.
  void Disconnect() override;
  // In a group with at least one other member.
  bool IsConnected() const override;
  // A state pin or a sink pin with a type in common.
  bool CanConnect(TOWBasicPin* pin) override;
  // Delivers to the other members of the group.
  int Notify(TOWNotifyOperation& operation) override;
  using TOWBasicPin::Notify;

  // Joins the group of this name, creating it when there is none.
  bool JoinGroup(const std::string& name) { return TOWStateDispatcher::Join(this, name); }

 protected:
  TOWStatePin(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock);
  // A value arrived from another member.
  virtual void ValueArrived(TOWNotifyOperation& operation) = 0;
  // The current value, as the operation that tells it.
  virtual TPtr<TOWNotifyOperation> ValueOperation() const = 0;

 private:
  friend struct OWStateGroupAccess;
  int Arrived(unsigned flags, TOWNotifyOperation& operation);
  void AnswerSync(TOWBasicPin* asker);

  std::atomic<int> FDepth{0};
};

// A shared boolean ("Boolean single"): a component's EnablePin.
class TOWBoolStatePin : public TOWStatePin {
 public:
  // Called when a value arrives from the group (not for SetValue).
  using ChangeHandler = std::function<void(TOWBoolStatePin* pin, bool value)>;
  TOWBoolStatePin(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock,
                  ChangeHandler onChange, bool value = false);
  ~TOWBoolStatePin() override;
  std::span<const TGUID> AcceptedTypes() const override;

  bool Value() const { return FValue.load(); }
  // Stores a different value and tells the group with a supplied-bool
  // operation. Any thread.
  void SetValue(bool value);

 protected:
  void ValueArrived(TOWNotifyOperation& operation) override;
  TPtr<TOWNotifyOperation> ValueOperation() const override;

 private:
  ChangeHandler FOnChange;
  std::atomic<bool> FValue;
};

// A shared single-precision value that also speaks 32-bit integers ("Float
// single", "32 bit Integer single"): the generator's FrequencyPin.
class TOWFloatIntStatePin : public TOWStatePin {
 public:
  using ChangeHandler = std::function<void(TOWFloatIntStatePin* pin, float value)>;
  TOWFloatIntStatePin(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock,
                      ChangeHandler onChange, float value = 0);
  ~TOWFloatIntStatePin() override;
  std::span<const TGUID> AcceptedTypes() const override;

  float Value() const { return FValue.load(); }
  // Stores a different value and tells the group with a supplied-multicast
  // operation. Any thread.
  void SetValue(float value);

 protected:
  void ValueArrived(TOWNotifyOperation& operation) override;
  TPtr<TOWNotifyOperation> ValueOperation() const override;

 private:
  ChangeHandler FOnChange;
  std::atomic<float> FValue;
};

// A play range and a position, as the player's ProgressPin shares them: the
// range in sample frames and as times in days, and the position in frames.
struct TOWTimeRange {
  std::int64_t StartSample = 0;
  std::int64_t StopSample = 0;
  double StartTime = 0;  // days
  double StopTime = 0;   // days
  std::int64_t Position = 0;
  bool operator==(const TOWTimeRange&) const = default;
  // The position as a time, placed within the range by proportion; the
  // start time when the range holds no frames.
  double PositionTime() const;
  // The frame at a time within the range (the inverse of PositionTime).
  std::int64_t SampleAt(double time) const;
};

// The whole state of a time-ranged pin, delivered as it is to other such
// pins; other pins get the position in their own type.
class TOWTimeRangedOperation : public TOWSuppliedMulticastOperation {
 public:
  explicit TOWTimeRangedOperation(const TOWTimeRange& value) : FValue(value) {}
  const TOWTimeRange& Value() const { return FValue; }

 private:
  TOWTimeRange FValue;
};

// A shared position within a range ("64 bit Integer single", "Ranged 64 bit
// Integer single", "Date/Time" and its own type): the player's ProgressPin.
// A position that arrives from the group is handed to the owner, which
// seeks to it.
class TOWInt64TimeRangedStatePin : public TOWStatePin {
 public:
  using PositionHandler = std::function<void(TOWInt64TimeRangedStatePin* pin, std::int64_t position)>;
  TOWInt64TimeRangedStatePin(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock,
                             PositionHandler onPosition);
  ~TOWInt64TimeRangedStatePin() override;
  std::span<const TGUID> AcceptedTypes() const override;

  TOWTimeRange Value() const;
  // Stores a different state and tells the group. Any thread.
  void SetValue(const TOWTimeRange& value);
  void SetRange(double startTime, double stopTime, std::int64_t startSample,
                std::int64_t stopSample, std::int64_t position);

 protected:
  void ValueArrived(TOWNotifyOperation& operation) override;
  TPtr<TOWNotifyOperation> ValueOperation() const override;

 private:
  PositionHandler FOnPosition;
  mutable std::mutex FValueMutex;
  TOWTimeRange FValue;
};

// --- Value sinks --------------------------------------------------------

// Takes booleans ("Boolean single"): the recorder's EnablePin.
class TOWBoolSinkPin : public TOWSinkPin {
 public:
  using ValueHandler = std::function<void(TOWBoolSinkPin* pin, bool value)>;
  TOWBoolSinkPin(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock, ValueHandler onValue);
  ~TOWBoolSinkPin() override;
  std::span<const TGUID> AcceptedTypes() const override;
};

// Takes strings ("Sting"): the recorder's FileNamePin.
class TOWStringSinkPin : public TOWSinkPin {
 public:
  using ValueHandler = std::function<void(TOWStringSinkPin* pin, const std::string& value)>;
  TOWStringSinkPin(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock,
                   ValueHandler onValue);
  ~TOWStringSinkPin() override;
  std::span<const TGUID> AcceptedTypes() const override;
};
