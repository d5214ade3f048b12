#pragma once

// The component model: persistent objects with published properties that a
// stored window description can set by name, components that own other
// components, collections, and events bound to the root form's methods.
//
// Each class describes itself once in a ClassInfo (its name, its parent
// class, its published properties and, for forms, its methods); the reader
// and writer of window descriptions work only through these descriptions.
// Everything here belongs to the main thread unless a class says otherwise.

#include <any>
#include <exception>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/vcl/DfmTree.h"

namespace vcl {

class ClassInfo;
class TComponent;
class TCollection;
class TFiler;

// A stored value that does not fit the property it is meant for, a name that
// is not known, or a handler of the wrong kind.
class EReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TObject {
 public:
  virtual ~TObject() = default;
};

class TPersistent : public TObject {
 public:
  static const ClassInfo& StaticClass();
  virtual const ClassInfo& ClassType() const { return StaticClass(); }

  // Declares values that are stored with the object but are not published
  // properties (lists of numbers, links by name, raw data).
  virtual void DefineProperties(TFiler& /*filer*/) {}
};

// Lets an object declare its extra stored values; the reader and the writer
// of descriptions each supply their own filer.
class TFiler {
 public:
  using Reader = std::function<void(const dfm::Value&)>;
  // Returns the value to store, or nothing when there is nothing to store.
  using Writer = std::function<std::optional<dfm::Value>()>;

  virtual ~TFiler() = default;
  virtual void DefineProperty(const std::string& name, Reader read, Writer write) = 0;
};

// A set of enumeration members, stored as bits.
template <typename E>
class TSet {
 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> members) {
    for (E m : members) Include(m);
  }
  constexpr bool Contains(E m) const { return (bits_ >> static_cast<unsigned>(m)) & 1u; }
  constexpr void Include(E m) { bits_ |= std::uint64_t{1} << static_cast<unsigned>(m); }
  constexpr void Exclude(E m) { bits_ &= ~(std::uint64_t{1} << static_cast<unsigned>(m)); }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr std::uint64_t Bits() const { return bits_; }
  constexpr bool operator==(const TSet&) const = default;

 private:
  std::uint64_t bits_ = 0;
};

// A colour as the description stores it: an RGB value 0x00BBGGRR, or a
// system colour (0x80000000 | index) such as clBtnFace.
struct TColor {
  std::int32_t value = 0;
  constexpr bool operator==(const TColor&) const = default;
};

namespace colors {
inline constexpr TColor clBlack{0x000000};
inline constexpr TColor clMaroon{0x000080};
inline constexpr TColor clGreen{0x008000};
inline constexpr TColor clOlive{0x008080};
inline constexpr TColor clNavy{0x800000};
inline constexpr TColor clPurple{0x800080};
inline constexpr TColor clTeal{0x808000};
inline constexpr TColor clGray{0x808080};
inline constexpr TColor clSilver{0xC0C0C0};
inline constexpr TColor clRed{0x0000FF};
inline constexpr TColor clLime{0x00FF00};
inline constexpr TColor clYellow{0x00FFFF};
inline constexpr TColor clBlue{0xFF0000};
inline constexpr TColor clFuchsia{0xFF00FF};
inline constexpr TColor clAqua{0xFFFF00};
inline constexpr TColor clWhite{0xFFFFFF};
inline constexpr TColor clBtnFace{static_cast<std::int32_t>(0x8000000F)};
inline constexpr TColor clWindow{static_cast<std::int32_t>(0x80000005)};
inline constexpr TColor clWindowText{static_cast<std::int32_t>(0x80000008)};
inline constexpr TColor clBtnShadow{static_cast<std::int32_t>(0x80000010)};
inline constexpr TColor clHighlight{static_cast<std::int32_t>(0x8000000D)};
inline constexpr TColor clNone{0x1FFFFFFF};
inline constexpr TColor clDefault{0x20000000};
}  // namespace colors

// Name of a colour constant ("clAqua"), or nothing for an unnamed value.
std::optional<std::string_view> ColorToIdent(TColor color);
std::optional<TColor> IdentToColor(std::string_view name);
// The RGB value a colour shows as; system colours get the classic defaults.
std::uint32_t ColorToRGB(TColor color);

// An event: the bound handler and the name of the method it was bound by,
// so that a description can be written back. Calling an unbound event does
// nothing.
template <typename... Args>
class TEvent {
 public:
  using Handler = std::function<void(Args...)>;

  void Bind(Handler handler, std::string methodName = {}) {
    handler_ = std::move(handler);
    methodName_ = std::move(methodName);
  }
  void Clear() { Bind(nullptr); }
  explicit operator bool() const { return static_cast<bool>(handler_); }
  void operator()(Args... args) const {
    if (handler_) handler_(args...);
  }
  const std::string& MethodName() const { return methodName_; }

 private:
  Handler handler_;
  std::string methodName_;
};

using TNotifyEvent = TEvent<TObject* /*Sender*/>;

// --- Describing classes -------------------------------------------------

enum class PropertyKind {
  Boolean, Integer, Cardinal, Int64, Double, Single, String,
  Enumeration, Set, Colour, Object, Collection, Event,
  Component,  // a reference to another component of the form, by name
};

// What the reader offers a property while setting it.
class ReadContext {
 public:
  virtual ~ReadContext() = default;
  // The root form's method of this name, as a std::function wrapped in
  // std::any, or an empty any when there is none.
  virtual std::any ResolveMethod(const std::string& name) const = 0;
};

struct PropertyInfo {
  std::string name;
  PropertyKind kind = PropertyKind::Integer;
  // Value kinds and events.
  std::function<dfm::Value(const TPersistent&)> get;
  std::function<void(TPersistent&, const dfm::Value&, const ReadContext&)> set;
  std::optional<dfm::Value> storedDefault;  // a value equal to it is not written
  // When set and false, the property is not written at all.
  std::function<bool(const TPersistent&)> stored;
  // Sub-objects, whose own properties are reached by dotted paths.
  std::function<TPersistent*(TPersistent&)> object;
  // Collections, stored as < item ... end >.
  std::function<TCollection*(TPersistent&)> collection;
  // Component references; set once the whole description has been read.
  std::function<void(TPersistent&, TComponent*)> setComponent;
};

struct MethodInfo {
  std::string name;
  // Returns the method bound to the given instance, as std::function in
  // std::any.
  std::function<std::any(TPersistent&)> bind;
};

class ClassInfo {
 public:
  using Factory = std::function<TComponent*(TComponent* owner)>;

  ClassInfo(std::string name, const ClassInfo* parent) : name_(std::move(name)), parent_(parent) {}

  const std::string& Name() const { return name_; }
  const ClassInfo* Parent() const { return parent_; }
  bool InheritsFrom(const ClassInfo& other) const;

  // Case-insensitive, searching the parent classes too.
  const PropertyInfo* FindProperty(std::string_view name) const;
  const MethodInfo* FindMethod(std::string_view name) const;
  // This class's own properties, without the parents'.
  const std::vector<PropertyInfo>& OwnProperties() const { return properties_; }
  // Creates an instance owned by owner; empty for classes that are not
  // created from a description.
  const Factory& Create() const { return factory_; }

 private:
  template <typename C>
  friend class ClassBuilder;

  std::string name_;
  const ClassInfo* parent_;
  std::vector<PropertyInfo> properties_;
  std::vector<MethodInfo> methods_;
  Factory factory_;
};

// Conversions between property types and stored values. Specialised for
// the kinds a description can hold; enumerations provide a name table
// through an EnumNames(E) function found by argument-dependent lookup.
template <typename T, typename = void>
struct ValueTraits;

bool ValuesEqual(const dfm::Value& a, const dfm::Value& b);
std::string DescribeKind(dfm::Value::Kind kind);

dfm::Value MakeIntegerValue(std::int64_t v);
dfm::Value MakeFloatValue(double v);
dfm::Value MakeStringValue(std::string v);
dfm::Value MakeIdentValue(std::string v);

std::int64_t IntegerFrom(const dfm::Value& v, std::int64_t lo, std::int64_t hi);
double FloatFrom(const dfm::Value& v);
const std::string& IdentFrom(const dfm::Value& v);
std::size_t EnumIndexFrom(const dfm::Value& v, std::span<const char* const> names);

template <>
struct ValueTraits<bool> {
  static constexpr PropertyKind kind = PropertyKind::Boolean;
  static dfm::Value To(bool v) { return MakeIdentValue(v ? "True" : "False"); }
  static bool From(const dfm::Value& v);
};

template <typename T>
struct ValueTraits<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static constexpr PropertyKind kind = sizeof(T) > 4 ? PropertyKind::Int64
                                       : std::is_unsigned_v<T> ? PropertyKind::Cardinal
                                                               : PropertyKind::Integer;
  static dfm::Value To(T v) { return MakeIntegerValue(static_cast<std::int64_t>(v)); }
  static T From(const dfm::Value& v) {
    constexpr auto hi = std::is_same_v<T, std::uint64_t> ? std::numeric_limits<std::int64_t>::max()
                                                         : std::int64_t(std::numeric_limits<T>::max());
    return static_cast<T>(IntegerFrom(v, std::numeric_limits<T>::min(), hi));
  }
};

template <typename T>
struct ValueTraits<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static constexpr PropertyKind kind =
      std::is_same_v<T, float> ? PropertyKind::Single : PropertyKind::Double;
  static dfm::Value To(T v) { return MakeFloatValue(v); }
  static T From(const dfm::Value& v) { return static_cast<T>(FloatFrom(v)); }
};

template <>
struct ValueTraits<std::string> {
  static constexpr PropertyKind kind = PropertyKind::String;
  static dfm::Value To(const std::string& v) { return MakeStringValue(v); }
  static std::string From(const dfm::Value& v);
};

// Integer-valued types whose well-known values have names (cursors,
// character sets): they provide IntIdents(T) -> span<const IntIdent> found by
// argument-dependent lookup, and a member `int value`.
struct IntIdent {
  const char* name;
  int value;
};

dfm::Value IntToIdentValue(int value, std::span<const IntIdent> idents);
int IdentValueToInt(const dfm::Value& v, std::span<const IntIdent> idents);

template <typename T>
struct ValueTraits<T, std::enable_if_t<std::is_same_v<decltype(IntIdents(T{})), std::span<const IntIdent>>>> {
  static constexpr PropertyKind kind = PropertyKind::Integer;
  static dfm::Value To(T v) { return IntToIdentValue(v.value, IntIdents(T{})); }
  static T From(const dfm::Value& v) { return T{IdentValueToInt(v, IntIdents(T{}))}; }
};

template <>
struct ValueTraits<TColor> {
  static constexpr PropertyKind kind = PropertyKind::Colour;
  static dfm::Value To(TColor v);
  static TColor From(const dfm::Value& v);
};

template <typename E>
struct ValueTraits<E, std::enable_if_t<std::is_enum_v<E>>> {
  static constexpr PropertyKind kind = PropertyKind::Enumeration;
  static dfm::Value To(E v) { return MakeIdentValue(EnumNames(E{})[static_cast<std::size_t>(v)]); }
  static E From(const dfm::Value& v) { return static_cast<E>(EnumIndexFrom(v, EnumNames(E{}))); }
};

template <typename E>
struct ValueTraits<TSet<E>> {
  static constexpr PropertyKind kind = PropertyKind::Set;
  static dfm::Value To(TSet<E> s) {
    dfm::Value v;
    v.kind = dfm::Value::Kind::Set;
    const auto names = EnumNames(E{});
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (s.Contains(static_cast<E>(i))) v.members.emplace_back(names[i]);
    }
    return v;
  }
  static TSet<E> From(const dfm::Value& v) {
    if (v.kind != dfm::Value::Kind::Set) {
      throw EReadError("expected a set, found " + DescribeKind(v.kind));
    }
    TSet<E> s;
    for (const auto& m : v.members) {
      dfm::Value ident = MakeIdentValue(m);
      s.Include(static_cast<E>(EnumIndexFrom(ident, EnumNames(E{}))));
    }
    return s;
  }
};

// --- Components ---------------------------------------------------------

enum class TComponentStateFlag { csLoading, csReading, csDestroying, csDesigning };
std::span<const char* const> EnumNames(TComponentStateFlag);
using TComponentState = TSet<TComponentStateFlag>;

// A component has a Name, an Owner that destroys it, and owns the
// components created with it as owner.
class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name);
  int Tag() const { return tag_; }
  void SetTag(int tag) { tag_ = tag; }

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(static_cast<std::size_t>(index)); }
  // Case-insensitive search among the owned components; nullptr if none.
  TComponent* FindComponent(std::string_view name) const;

  TComponentState ComponentState() const { return state_; }
  bool IsLoading() const { return state_.Contains(TComponentStateFlag::csLoading); }
  bool IsDestroying() const { return state_.Contains(TComponentStateFlag::csDestroying); }
  bool IsDesigning() const { return state_.Contains(TComponentStateFlag::csDesigning); }

  // Called on every component of a description once all of it has been read.
  virtual void Loaded();
  // Called before the destructor; marks the component as being destroyed.
  virtual void BeforeDestruction();

  // The component a description nests this one in (a control's parent).
  virtual void SetParentComponent(TComponent* /*parent*/) {}
  virtual TComponent* GetParentComponent() const { return nullptr; }

  // Destroys the owned components, last created first.
  void DestroyComponents();

  // Asks to be told through Notification when component is destroyed, for
  // components that keep a reference to another.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  // Used by the description reader.
  void SetLoadingState(bool loading);

  // Where a non-visual component sits on the form at design time; stored as
  // Left and Top by classes that have no such properties of their own.
  int DesignLeft() const { return designLeft_; }
  int DesignTop() const { return designTop_; }
  void DefineProperties(TFiler& filer) override;

 protected:
  enum class TOperation { opInsert, opRemove };
  // Told when a component this one asked about is going away.
  virtual void Notification(TComponent* /*component*/, TOperation /*operation*/) {}

 private:
  void Insert(TComponent* child);
  void Remove(TComponent* child);

  std::string name_;
  int tag_ = 0;
  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  TComponentState state_;
  int designLeft_ = 0;
  int designTop_ = 0;
};

// Told after a component's Name changed, whether a description or code set
// it. Lets layers that name things after components catch up: pins that are
// linked by name wait for the component that owns them to be named. An
// observer added twice is kept once. Any thread may add; names change on the
// main thread.
using TNameObserver = void (*)(TComponent& component);
void AddNameObserver(TNameObserver observer);

// Destroys a component the way its owner would: BeforeDestruction, then
// delete. Use with std::unique_ptr for components without an owner.
struct ComponentDeleter {
  void operator()(TComponent* component) const;
};

// --- Collections --------------------------------------------------------

class TCollectionItem : public TPersistent {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
  TCollection* Collection() const { return collection_; }
  int Index() const;

 private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
};

// An ordered list of items of one class, owned by the collection.
class TCollection : public TPersistent {
 public:
  using ItemFactory = std::function<std::unique_ptr<TCollectionItem>()>;
  explicit TCollection(ItemFactory factory) : factory_(std::move(factory)) {}

  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  int Count() const { return static_cast<int>(items_.size()); }
  TCollectionItem* Items(int index) const { return items_.at(static_cast<std::size_t>(index)).get(); }
  virtual TCollectionItem* Add();
  virtual void Clear();
  void Delete(int index);

 protected:
  // Told after the items changed.
  virtual void Changed() {}

 private:
  ItemFactory factory_;
  std::vector<std::unique_ptr<TCollectionItem>> items_;
};

// Declares the extra stored value "_Floats": the (name, value) pairs of the
// object's published floating-point properties that are exactly 0, which
// are otherwise never written (a zero that is the property's stored default
// is left out as well). A class that must keep its zeros calls this
// from DefineProperties.
void DefineZeroFloats(TFiler& filer, TPersistent& object);

// --- Exceptions nobody else can take ------------------------------------

// Where an exception goes that no caller can handle: one raised on a worker
// thread (a device's completion thread, say) or by an event handler that the
// event loop called. The application installs a handler that shows it to
// the user; without one the message is written to standard error. Any
// thread; the handler is called on the thread that met the exception.
using TExceptionHandler = std::function<void(std::exception_ptr)>;
void SetApplicationExceptionHandler(TExceptionHandler handler);
void ApplicationHandleException(std::exception_ptr error);
// The message of an exception, or a generic text for unknown ones.
std::string ExceptionMessage(const std::exception_ptr& error);

// --- Class descriptions, continued ---------------------------------------

// Builds the description of class C. Used once per class, in its
// StaticClass():
//   static const ClassInfo info = ClassBuilder<TLabel>("TLabel", &TControl::StaticClass())
//       .Property("Caption", &TLabel::Caption, &TLabel::SetCaption, std::string())
//       .Build();
template <typename C>
class ClassBuilder {
 public:
  ClassBuilder(std::string name, const ClassInfo* parent) : info_(std::move(name), parent) {
    if constexpr (std::is_base_of_v<TComponent, C> && std::is_constructible_v<C, TComponent*> &&
                  !std::is_abstract_v<C>) {
      info_.factory_ = [](TComponent* owner) -> TComponent* { return new C(owner); };
    }
  }

  // A value property read by getter and written by setter (member functions
  // of C). The stored default, when given, is not written.
  template <typename Getter, typename Setter>
  ClassBuilder& Property(std::string name, Getter getter, Setter setter,
                         std::optional<std::decay_t<std::invoke_result_t<Getter, const C&>>>
                             storedDefault = std::nullopt) {
    using T = std::decay_t<std::invoke_result_t<Getter, const C&>>;
    PropertyInfo p;
    p.name = std::move(name);
    p.kind = ValueTraits<T>::kind;
    p.get = [getter](const TPersistent& self) {
      return ValueTraits<T>::To(std::invoke(getter, static_cast<const C&>(self)));
    };
    p.set = [setter](TPersistent& self, const dfm::Value& v, const ReadContext&) {
      std::invoke(setter, static_cast<C&>(self), ValueTraits<T>::From(v));
    };
    if (storedDefault) p.storedDefault = ValueTraits<T>::To(*storedDefault);
    info_.properties_.push_back(std::move(p));
    return *this;
  }

  // A sub-object whose properties are stored as Name.Property.
  template <typename Getter>
  ClassBuilder& Object(std::string name, Getter getter) {
    PropertyInfo p;
    p.name = std::move(name);
    p.kind = PropertyKind::Object;
    p.object = [getter](TPersistent& self) -> TPersistent* {
      return std::invoke(getter, static_cast<C&>(self));
    };
    info_.properties_.push_back(std::move(p));
    return *this;
  }

  template <typename Getter>
  ClassBuilder& Collection(std::string name, Getter getter) {
    PropertyInfo p;
    p.name = std::move(name);
    p.kind = PropertyKind::Collection;
    p.collection = [getter](TPersistent& self) -> TCollection* {
      return std::invoke(getter, static_cast<C&>(self));
    };
    info_.properties_.push_back(std::move(p));
    return *this;
  }

  // A reference to another component, stored by its name. getter returns
  // T*, setter takes T*; a component of another class is refused.
  template <typename Getter, typename Setter>
  ClassBuilder& Reference(std::string name, Getter getter, Setter setter) {
    using Ptr = std::invoke_result_t<Getter, const C&>;
    using T = std::remove_pointer_t<Ptr>;
    PropertyInfo p;
    p.name = std::move(name);
    p.kind = PropertyKind::Component;
    p.get = [getter](const TPersistent& self) {
      const T* target = std::invoke(getter, static_cast<const C&>(self));
      return target != nullptr ? MakeIdentValue(target->Name()) : dfm::Value{};
    };
    p.setComponent = [setter](TPersistent& self, TComponent* component) {
      auto* target = dynamic_cast<T*>(component);
      if (component != nullptr && target == nullptr) {
        throw EReadError("'" + component->Name() + "' is not a " + T::StaticClass().Name());
      }
      std::invoke(setter, static_cast<C&>(self), target);
    };
    info_.properties_.push_back(std::move(p));
    return *this;
  }

  // An event field of C, bound by the name of one of the root form's methods.
  template <typename Owner, typename... Args>
  ClassBuilder& Event(std::string name, TEvent<Args...> Owner::*field) {
    static_assert(std::is_base_of_v<Owner, C>);
    PropertyInfo p;
    p.name = name;
    p.kind = PropertyKind::Event;
    p.get = [field](const TPersistent& self) {
      const auto& event = static_cast<const C&>(self).*field;
      return event ? MakeIdentValue(event.MethodName()) : dfm::Value{};
    };
    p.set = [field, name](TPersistent& self, const dfm::Value& v, const ReadContext& context) {
      const std::string& method = IdentFrom(v);
      std::any bound = context.ResolveMethod(method);
      if (!bound.has_value()) throw EReadError("unknown handler '" + method + "'");
      auto* handler = std::any_cast<std::function<void(Args...)>>(&bound);
      if (handler == nullptr) {
        throw EReadError("handler '" + method + "' does not fit the event '" + name + "'");
      }
      (static_cast<C&>(self).*field).Bind(std::move(*handler), method);
    };
    info_.properties_.push_back(std::move(p));
    return *this;
  }

  // A method of a form that events can be bound to by name.
  template <typename... Args>
  ClassBuilder& Method(std::string name, void (C::*method)(Args...)) {
    MethodInfo m;
    m.name = std::move(name);
    m.bind = [method](TPersistent& self) -> std::any {
      C* instance = &static_cast<C&>(self);
      return std::function<void(Args...)>(
          [instance, method](Args... args) { (instance->*method)(args...); });
    };
    info_.methods_.push_back(std::move(m));
    return *this;
  }

  // The property registered last is written only when pred(instance) holds.
  template <typename Pred>
  ClassBuilder& StoredWhen(Pred pred) {
    info_.properties_.back().stored = [pred](const TPersistent& self) {
      return std::invoke(pred, static_cast<const C&>(self));
    };
    return *this;
  }

  ClassInfo Build() { return std::move(info_); }

 private:
  ClassInfo info_;
};

// The classes a description may name, by class name.
class ClassRegistry {
 public:
  void Register(const ClassInfo& info);
  // Case-insensitive; nullptr when unknown.
  const ClassInfo* Find(std::string_view name) const;

 private:
  std::map<std::string, const ClassInfo*> classes_;
};

}  // namespace vcl
