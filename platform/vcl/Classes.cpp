/*
 * Translates property values to and from their stored form, describes classes at run time, and
 * manages the lifetime of components and collection items. The reading functions check the kind
 * and range of a stored value and throw EReadError when it does not fit; class, property and
 * component names are matched without regard to case. A component enters its owner's list on
 * construction, and on destruction it first tells the components linked to it, then destroys its
 * children, then leaves that list. Name observers and the exception handler are shared by the
 * whole process, so they are copied under a mutex and called after it is released.
 */
#include "platform/vcl/Classes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <strings.h>

namespace vcl {

namespace {

// The sizes are compared first, so strncasecmp reads no further than either view, and neither has
// to end in a zero byte.
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // std::tolower is undefined for negative values other than EOF, which a plain char above 127 can
  // be; hence the step through unsigned char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct NamedColor {
  const char* name;
  TColor color;
};

// Searched from the front in both directions: if two entries had the same colour, ColorToIdent
// would answer with the earlier name.
constexpr std::array kNamedColors{
    NamedColor{"clBlack", colors::clBlack},     NamedColor{"clMaroon", colors::clMaroon},
    NamedColor{"clGreen", colors::clGreen},     NamedColor{"clOlive", colors::clOlive},
    NamedColor{"clNavy", colors::clNavy},       NamedColor{"clPurple", colors::clPurple},
    NamedColor{"clTeal", colors::clTeal},       NamedColor{"clGray", colors::clGray},
    NamedColor{"clSilver", colors::clSilver},   NamedColor{"clRed", colors::clRed},
    NamedColor{"clLime", colors::clLime},       NamedColor{"clYellow", colors::clYellow},
    NamedColor{"clBlue", colors::clBlue},       NamedColor{"clFuchsia", colors::clFuchsia},
    NamedColor{"clAqua", colors::clAqua},       NamedColor{"clWhite", colors::clWhite},
    NamedColor{"clBtnFace", colors::clBtnFace}, NamedColor{"clWindow", colors::clWindow},
    NamedColor{"clWindowText", colors::clWindowText},
    NamedColor{"clBtnShadow", colors::clBtnShadow},
    NamedColor{"clHighlight", colors::clHighlight},
    NamedColor{"clNone", colors::clNone},       NamedColor{"clDefault", colors::clDefault},
};

}  // namespace

// --- Colours ------------------------------------------------------------

std::optional<std::string_view> ColorToIdent(TColor color) {
  for (const auto& c : kNamedColors) {
    if (c.color == color) return c.name;
  }
  return std::nullopt;
}

std::optional<TColor> IdentToColor(std::string_view name) {
  for (const auto& c : kNamedColors) {
    if (SameText(c.name, name)) return c.color;
  }
  return std::nullopt;
}

// Only a top byte of exactly 0x80 marks a system colour, whose low byte then selects a fixed
// colour. Any other value just loses its top byte: 0x80000005 gives 0xFFFFFF through the table,
// and -1 gives 0xFFFFFF through the mask.
std::uint32_t ColorToRGB(TColor color) {
  const auto v = static_cast<std::uint32_t>(color.value);
  if ((v & 0xFF000000u) != 0x80000000u) return v & 0x00FFFFFFu;
  switch (v & 0xFF) {
    case 0x05: return 0xFFFFFF;  // window
    case 0x08: return 0x000000;  // window text
    case 0x0D: return 0x6A240A;  // highlight
    case 0x10: return 0x808080;  // button shadow
    default: return 0xF0F0F0;    // button face and the rest of the 3-D colours
  }
}

// --- Stored values ------------------------------------------------------

std::string DescribeKind(dfm::Value::Kind kind) {
  // The phrases carry their own article because they are put straight after "found" in the error
  // messages.
  switch (kind) {
    case dfm::Value::Kind::Integer: return "an integer";
    case dfm::Value::Kind::Float: return "a number";
    case dfm::Value::Kind::String: return "a string";
    case dfm::Value::Kind::Identifier: return "an identifier";
    case dfm::Value::Kind::Set: return "a set";
    case dfm::Value::Kind::List: return "a list";
    case dfm::Value::Kind::Collection: return "a collection";
    case dfm::Value::Kind::Binary: return "binary data";
  }
  return "a value";
}

bool ValuesEqual(const dfm::Value& a, const dfm::Value& b) {
  using K = dfm::Value::Kind;
  // Kinds are not converted for the comparison, so the integer 0 and the float 0.0 are different
  // values.
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case K::Integer: return a.integer == b.integer;
    // The == operator takes 0.0 and -0.0 as equal; the sign test keeps them apart. A NaN is
    // unequal even to itself.
    case K::Float: return a.real == b.real && std::signbit(a.real) == std::signbit(b.real);
    case K::String: return a.text == b.text;
    case K::Identifier: return SameText(a.text, b.text);
    case K::Set: return a.members == b.members;
    case K::Binary: return a.bytes == b.bytes;
    case K::List:
      // Compares element by element through this same function; the four-iterator form also
      // answers false when the lengths differ.
      return std::equal(a.items.begin(), a.items.end(), b.items.begin(), b.items.end(),
                        ValuesEqual);
    case K::Collection:
      return std::equal(a.collection.begin(), a.collection.end(), b.collection.begin(),
                        b.collection.end(), [](const auto& x, const auto& y) {
                          // Properties are compared by position, so two items holding the same
                          // properties in another order are unequal.
                          return std::equal(
                              x.properties.begin(), x.properties.end(), y.properties.begin(),
                              y.properties.end(), [](const auto& p, const auto& q) {
                                return SameText(p.name, q.name) && ValuesEqual(p.value, q.value);
                              });
                        });
  }
  return false;
}

dfm::Value MakeIntegerValue(std::int64_t v) {
  dfm::Value value;
  value.kind = dfm::Value::Kind::Integer;
  value.integer = v;
  return value;
}

dfm::Value MakeFloatValue(double v) {
  dfm::Value value;
  value.kind = dfm::Value::Kind::Float;
  value.real = v;
  return value;
}

dfm::Value MakeStringValue(std::string v) {
  dfm::Value value;
  value.kind = dfm::Value::Kind::String;
  value.text = std::move(v);
  return value;
}

dfm::Value MakeIdentValue(std::string v) {
  dfm::Value value;
  value.kind = dfm::Value::Kind::Identifier;
  value.text = std::move(v);
  return value;
}

// Both bounds are allowed values. Callers that narrow the result pass the limits of their target
// type, so that the later cast loses nothing.
std::int64_t IntegerFrom(const dfm::Value& v, std::int64_t lo, std::int64_t hi) {
  if (v.kind != dfm::Value::Kind::Integer) {
    throw EReadError("expected an integer, found " + DescribeKind(v.kind));
  }
  if (v.integer < lo || v.integer > hi) {
    throw EReadError("the integer " + std::to_string(v.integer) + " is outside " +
                     std::to_string(lo) + ".." + std::to_string(hi));
  }
  return v.integer;
}

double FloatFrom(const dfm::Value& v) {
  if (v.kind == dfm::Value::Kind::Float) return v.real;
  // Whole numbers are accepted where a float is expected, so 3 reads as 3.0; beyond 2 to the power
  // 53 the conversion may round.
  if (v.kind == dfm::Value::Kind::Integer) return static_cast<double>(v.integer);
  throw EReadError("expected a number, found " + DescribeKind(v.kind));
}

// The result refers to the text inside v and is valid only as long as v is.
const std::string& IdentFrom(const dfm::Value& v) {
  if (v.kind != dfm::Value::Kind::Identifier) {
    throw EReadError("expected an identifier, found " + DescribeKind(v.kind));
  }
  return v.text;
}

// The result is a position in names, so the order of that table carries the meaning. With the
// names {"a", "b"}, the identifier "B" gives 1.
std::size_t EnumIndexFrom(const dfm::Value& v, std::span<const char* const> names) {
  const std::string& ident = IdentFrom(v);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (SameText(names[i], ident)) return i;
  }
  std::string known;
  for (const char* n : names) known += (known.empty() ? "" : ", ") + std::string(n);
  throw EReadError("'" + ident + "' is not one of " + known);
}

bool ValueTraits<bool>::From(const dfm::Value& v) {
  const std::string& ident = IdentFrom(v);
  if (SameText(ident, "True")) return true;
  if (SameText(ident, "False")) return false;
  throw EReadError("expected True or False, found '" + ident + "'");
}

std::string ValueTraits<std::string>::From(const dfm::Value& v) {
  if (v.kind != dfm::Value::Kind::String) {
    throw EReadError("expected a string, found " + DescribeKind(v.kind));
  }
  return v.text;
}

// A number without a name is stored as a plain integer, which IdentValueToInt accepts, so the
// value survives being written and read again.
dfm::Value IntToIdentValue(int value, std::span<const IntIdent> idents) {
  for (const auto& i : idents) {
    if (i.value == value) return MakeIdentValue(i.name);
  }
  return MakeIntegerValue(value);
}

int IdentValueToInt(const dfm::Value& v, std::span<const IntIdent> idents) {
  if (v.kind == dfm::Value::Kind::Identifier) {
    for (const auto& i : idents) {
      if (SameText(i.name, v.text)) return i.value;
    }
    // Only an integer may stand for an unnamed value; an identifier that is not in the table is an
    // error.
    throw EReadError("unknown value '" + v.text + "'");
  }
  return static_cast<int>(
      IntegerFrom(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

dfm::Value ValueTraits<TColor>::To(TColor v) {
  if (auto name = ColorToIdent(v)) return MakeIdentValue(std::string(*name));
  return MakeIntegerValue(v.value);
}

TColor ValueTraits<TColor>::From(const dfm::Value& v) {
  if (v.kind == dfm::Value::Kind::Identifier) {
    if (auto color = IdentToColor(v.text)) return *color;
    throw EReadError("unknown colour '" + v.text + "'");
  }
  // Stored colours are 32-bit patterns: $80000005 and -2147483643 are alike.
  const std::int64_t raw = IntegerFrom(v, std::numeric_limits<std::int32_t>::min(),
                                       std::numeric_limits<std::uint32_t>::max());
  // The cast to unsigned keeps the value modulo 2 to the power 32: 2147483653 stays as it is and
  // -2147483643 becomes 2147483653, so both end as the same colour.
  return TColor{static_cast<std::int32_t>(static_cast<std::uint32_t>(raw))};
}

// Keeps float properties that are zero against their default in an extra "_Floats" list of
// alternating names and values. A property with default 1.5 that is now 0 adds its name and 0.0.
// The callbacks refer to object, which must outlive their use.
void DefineZeroFloats(TFiler& filer, TPersistent& object) {
  auto zeroFloats = [&object] {
    std::vector<const PropertyInfo*> found;
    for (const ClassInfo* c = &object.ClassType(); c != nullptr; c = c->Parent()) {
      for (const PropertyInfo& p : c->OwnProperties()) {
        // FindProperty returns the declaration nearest to the object's own class, so a base
        // property declared again further down is passed over here and listed once.
        if ((p.kind != PropertyKind::Double && p.kind != PropertyKind::Single) ||
            object.ClassType().FindProperty(p.name) != &p) {
          continue;
        }
        // A zero that is the declared default needs no keeping: reading
        // leaves the property at its default anyway.
        const dfm::Value value = p.get(object);
        if (value.real != 0) continue;
        // ValuesEqual looks at the sign, so a -0.0 is still listed when the declared default is
        // 0.0.
        if (p.storedDefault && ValuesEqual(value, *p.storedDefault)) continue;
        found.push_back(&p);
      }
    }
    return found;
  };
  filer.DefineProperty(
      "_Floats",
      [&object](const dfm::Value& v) {
        // Names and values come in pairs, so an odd count is refused before any property is
        // touched.
        if (v.kind != dfm::Value::Kind::List || v.items.size() % 2 != 0) {
          throw EReadError("expected a list of names and numbers");
        }
        // Setting a property takes a context that can look up methods; number properties need
        // none, so this one resolves each name to an empty value.
        static const struct : ReadContext {
          std::any ResolveMethod(const std::string&) const override { return {}; }
        } noMethods;
        for (std::size_t i = 0; i < v.items.size(); i += 2) {
          if (v.items[i].kind != dfm::Value::Kind::String) {
            throw EReadError("expected a property name, found " + DescribeKind(v.items[i].kind));
          }
          const PropertyInfo* p = object.ClassType().FindProperty(v.items[i].text);
          // The check is made pair by pair, so properties named earlier in the list are already
          // set when this throws.
          if (p == nullptr || (p->kind != PropertyKind::Double && p->kind != PropertyKind::Single)) {
            throw EReadError("'" + v.items[i].text + "' is not a number property of class '" +
                             object.ClassType().Name() + "'");
          }
          p->set(object, v.items[i + 1], noMethods);
        }
      },
      [zeroFloats, &object]() -> std::optional<dfm::Value> {
        const auto zeros = zeroFloats();
        if (zeros.empty()) return std::nullopt;
        dfm::Value list;
        list.kind = dfm::Value::Kind::List;
        for (const PropertyInfo* p : zeros) {
          list.items.push_back(MakeStringValue(p->name));
          list.items.push_back(p->get(object));
        }
        return list;
      });
}

// --- Class descriptions -------------------------------------------------

bool ClassInfo::InheritsFrom(const ClassInfo& other) const {
  // A class inherits from itself here. Descriptions are compared by address, so each class must
  // have a single ClassInfo, which the static inside its StaticClass provides.
  for (const ClassInfo* c = this; c != nullptr; c = c->parent_) {
    if (c == &other) return true;
  }
  return false;
}

const PropertyInfo* ClassInfo::FindProperty(std::string_view name) const {
  // The class itself is searched before its parents, so a property declared again in a derived
  // class hides the inherited one.
  for (const ClassInfo* c = this; c != nullptr; c = c->parent_) {
    for (const auto& p : c->properties_) {
      if (SameText(p.name, name)) return &p;
    }
  }
  return nullptr;
}

const MethodInfo* ClassInfo::FindMethod(std::string_view name) const {
  for (const ClassInfo* c = this; c != nullptr; c = c->parent_) {
    for (const auto& m : c->methods_) {
      if (SameText(m.name, name)) return &m;
    }
  }
  return nullptr;
}

// Only the address is stored, so info must live as long as the registry is used. Registering a
// name again, in whatever case, replaces the earlier class.
void ClassRegistry::Register(const ClassInfo& info) { classes_[Lower(info.Name())] = &info; }

const ClassInfo* ClassRegistry::Find(std::string_view name) const {
  auto it = classes_.find(Lower(name));
  return it == classes_.end() ? nullptr : it->second;
}

const ClassInfo& TPersistent::StaticClass() {
  static const ClassInfo info = ClassBuilder<TPersistent>("TPersistent", nullptr).Build();
  return info;
}

// --- Components ---------------------------------------------------------

std::span<const char* const> EnumNames(TComponentStateFlag) {
  static constexpr const char* names[] = {"csLoading", "csReading", "csDestroying", "csDesigning"};
  return names;
}

const ClassInfo& TComponent::StaticClass() {
  // Built on the first call, which builds the parent's description first; the order in which
  // source files are initialised therefore does not matter.
  static const ClassInfo info = ClassBuilder<TComponent>("TComponent", &TPersistent::StaticClass())
                                    .Property("Tag", &TComponent::Tag, &TComponent::SetTag, 0)
                                    .Build();
  return info;
}

// An owner will delete this component in its own destructor; without one, whoever created it must
// do so.
TComponent::TComponent(TComponent* owner) {
  if (owner != nullptr) owner->Insert(this);
}

TComponent::~TComponent() {
  state_.Include(TComponentStateFlag::csDestroying);
  // Those that keep a reference to this component forget it now.
  const auto notifies = std::move(freeNotifies_);
  for (TComponent* other : notifies) {
    std::erase(other->freeNotifies_, this);
    // The derived parts of this object are already destroyed here, so a receiver may drop its
    // pointer but must not use it as the derived type.
    other->Notification(this, TOperation::opRemove);
  }
  DestroyComponents();
  if (owner_ != nullptr) owner_->Remove(this);
}

// The link is entered on both sides, so whichever component dies first can tell the other. Both
// lists change together, which is why looking for a duplicate in one is enough.
void TComponent::FreeNotification(TComponent* component) {
  if (component == nullptr || component == this) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end()) {
    freeNotifies_.push_back(component);
    component->freeNotifies_.push_back(this);
  }
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (component == nullptr) return;
  std::erase(freeNotifies_, component);
  std::erase(component->freeNotifies_, this);
}

namespace {

std::mutex& NameObserversMutex() {
  static std::mutex m;
  return m;
}
std::vector<TNameObserver>& NameObservers() {
  static std::vector<TNameObserver> observers;
  return observers;
}

}  // namespace

void AddNameObserver(TNameObserver observer) {
  std::lock_guard lock(NameObserversMutex());
  auto& observers = NameObservers();
  // An observer added twice is kept once, so that it hears of each change a single time.
  if (std::find(observers.begin(), observers.end(), observer) == observers.end()) {
    observers.push_back(observer);
  }
}

void TComponent::SetName(const std::string& name) {
  if (name == name_) return;
  name_ = name;
  // The observers run on a copy, outside the lock: one that renames a component or adds an
  // observer would otherwise block on a mutex its own thread holds.
  std::vector<TNameObserver> observers;
  {
    std::lock_guard lock(NameObserversMutex());
    observers = NameObservers();
  }
  for (TNameObserver observer : observers) observer(*this);
}

void TComponent::DefineProperties(TFiler& filer) {
  if (ClassType().FindProperty("Left") != nullptr) return;  // a control: published
  // Each callback captures the component's own field through the reference, so it remains usable
  // after define has returned, for as long as the component lives.
  auto define = [&filer](const char* name, int& field) {
    filer.DefineProperty(
        name,
        [&field](const dfm::Value& v) {
          field = static_cast<int>(IntegerFrom(v, std::numeric_limits<int>::min(),
                                               std::numeric_limits<int>::max()));
        },
        [&field]() -> std::optional<dfm::Value> {
          // Zero is left out of the stored form, so a missing Left or Top stands for 0.
          if (field == 0) return std::nullopt;
          return MakeIntegerValue(field);
        });
  };
  define("Left", designLeft_);
  define("Top", designTop_);
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  // Unnamed components have an empty name and would otherwise match. The search covers direct
  // children only, not their children.
  if (name.empty()) return nullptr;
  for (TComponent* c : components_) {
    if (SameText(c->name_, name)) return c;
  }
  return nullptr;
}

void TComponent::Loaded() { state_.Exclude(TComponentStateFlag::csLoading); }

void TComponent::BeforeDestruction() { state_.Include(TComponentStateFlag::csDestroying); }

void TComponent::DestroyComponents() {
  // Destroys the newest child first. The list is read afresh on each round because a child's
  // destructor may take others with it; the loop ends only because each destroyed child removes
  // itself.
  while (!components_.empty()) {
    TComponent* last = components_.back();
    ComponentDeleter{}(last);  // its destructor removes it from the list
  }
}

void TComponent::SetLoadingState(bool loading) {
  if (loading) {
    state_.Include(TComponentStateFlag::csLoading);
    state_.Include(TComponentStateFlag::csReading);
  } else {
    // Only csReading ends here; csLoading stays set until Loaded is called, so a component can
    // tell that its properties are read but not yet settled.
    state_.Exclude(TComponentStateFlag::csReading);
  }
}

void TComponent::Insert(TComponent* child) {
  components_.push_back(child);
  child->owner_ = this;
}

void TComponent::Remove(TComponent* child) {
  std::erase(components_, child);
  child->owner_ = nullptr;
}

void ComponentDeleter::operator()(TComponent* component) const {
  if (component == nullptr) return;
  // Runs while the object is still whole, unlike the mark set in the destructor, which comes after
  // the derived parts are gone.
  component->BeforeDestruction();
  delete component;
}

// --- Collections --------------------------------------------------------

const ClassInfo& TCollectionItem::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TCollectionItem>("TCollectionItem", &TPersistent::StaticClass()).Build();
  return info;
}

// Searched anew on each call, since deleting an earlier item shifts those behind it; an item
// without a collection answers -1.
int TCollectionItem::Index() const {
  if (collection_ == nullptr) return -1;
  for (int i = 0; i < collection_->Count(); ++i) {
    if (collection_->Items(i) == this) return i;
  }
  return -1;
}

const ClassInfo& TCollection::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TCollection>("TCollection", &TPersistent::StaticClass()).Build();
  return info;
}

TCollectionItem* TCollection::Add() {
  items_.push_back(factory_());
  // Set before Changed, so code reacting to the change can already ask the new item for its Index.
  items_.back()->collection_ = this;
  Changed();
  // The collection remains the owner; the pointer is good until the item is deleted or the
  // collection cleared.
  return items_.back().get();
}

void TCollection::Clear() {
  // Clearing an empty collection reports no change.
  if (items_.empty()) return;
  items_.clear();
  Changed();
}

void TCollection::Delete(int index) {
  // Checked before anything is altered: with three items, 0 to 2 are accepted and 3 throws without
  // a call to Changed.
  if (index < 0 || index >= Count()) throw std::out_of_range("collection index out of range");
  items_.erase(items_.begin() + index);
  Changed();
}

// --- Exceptions nobody else can take ------------------------------------

namespace {

std::mutex& ExceptionHandlerMutex() {
  static std::mutex mutex;
  return mutex;
}

TExceptionHandler& ExceptionHandlerSlot() {
  static TExceptionHandler handler;
  return handler;
}

}  // namespace

// Replaces the previous handler; passing an empty one brings back the message on stderr.
void SetApplicationExceptionHandler(TExceptionHandler handler) {
  std::lock_guard lock(ExceptionHandlerMutex());
  ExceptionHandlerSlot() = std::move(handler);
}

// The exception has to be thrown again to learn its type. The error must not be null, which
// ApplicationHandleException rules out beforehand. The text is returned as a copy because what()
// belongs to the exception.
std::string ExceptionMessage(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

void ApplicationHandleException(std::exception_ptr error) {
  if (!error) return;
  TExceptionHandler handler;
  {
    std::lock_guard lock(ExceptionHandlerMutex());
    // Copied so that the handler runs without the lock and may itself install another handler.
    handler = ExceptionHandlerSlot();
  }
  if (handler) {
    handler(error);
  } else {
    std::fprintf(stderr, "signal-monitor: %s\n", ExceptionMessage(error).c_str());
  }
}

}  // namespace vcl
