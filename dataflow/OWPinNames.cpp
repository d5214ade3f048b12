#include "dataflow/OWPinNames.h"

#include <algorithm>
#include <strings.h>

#include "dataflow/OWPins_p.h"
#include "dataflow/OWStatePins.h"

namespace {

using vcl::dfm::Value;
using Kind = vcl::dfm::Value::Kind;

// Component names, and so pin names, ignore case.
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// "Form1.SLScope1.InputPin" -> "SLScope1.InputPin"; empty without a dot.
std::string_view WithoutFirstSegment(std::string_view name) {
  const auto dot = name.find('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

bool StartsWithForm(std::string_view name, std::string_view form) {
  return !form.empty() && name.size() > form.size() && name[form.size()] == '.' &&
         SameText(name.substr(0, form.size()), form);
}

// Names of a stored link take the loading window's name in place of the
// one they were stored under.
std::string Rewritten(std::string_view name, std::string_view storedForm,
                      const vcl::TComponent* root) {
  if (root != nullptr && !root->Name().empty() && StartsWithForm(name, storedForm)) {
    return root->Name() + std::string(name.substr(storedForm.size()));
  }
  return std::string(name);
}

vcl::TComponent* RootOf(const vcl::TComponent* owner) {
  if (owner == nullptr || owner->Owner() == nullptr) return nullptr;
  vcl::TComponent* root = owner->Owner();
  while (root->Owner() != nullptr) root = root->Owner();
  return root;
}

// The window that a pin's or a pin list's stored names are read in: its
// root, or its owner when that is the top component itself.
const vcl::TComponent* LoadingRootOf(vcl::TComponent* owner) {
  vcl::TComponent* root = RootOf(owner);
  return root != nullptr ? root : owner;
}

std::vector<std::unique_ptr<TOWUnloadedPin>>& PlaceholderList() {
  static std::vector<std::unique_ptr<TOWUnloadedPin>> placeholders;
  return placeholders;
}

std::vector<TOWPendingLink>& PendingLinks() {
  static std::vector<TOWPendingLink> links;
  return links;
}

}  // namespace

// Reads which pin sits where in a pin list, and changes its placeholder
// entries.
struct OWPinListAccess {
  // Under the registry's guard.
  static int IndexOfLocked(const TOWPinList& list, const TOWBasicPin& pin) {
    auto it = std::find(list.FPins.begin(), list.FPins.end(), &pin);
    return it == list.FPins.end() ? -1 : static_cast<int>(it - list.FPins.begin());
  }

  // Appends a placeholder entry: the list's pin `index`, missing.
  static bool AddPlaceholder(TOWPinList& list, TOWUnloadedPin& placeholder, int index) {
    auto section = list.FLock->WriteLock();
    if (!section) return false;
    std::lock_guard guard(OWRegistryMutex());
    if (placeholder.FPinList != nullptr || static_cast<int>(list.FPins.size()) != index) {
      return false;
    }
    placeholder.FPinList = &list;
    list.FPins.push_back(&placeholder);
    ++list.FPlaceholders;
    return true;
  }

  static void RemovePlaceholder(TOWPinList& list, TOWUnloadedPin& placeholder) {
    auto section = list.FLock->WriteLock();
    if (!section) return;
    std::lock_guard guard(OWRegistryMutex());
    auto it = std::find(list.FPins.begin(), list.FPins.end(), &placeholder);
    if (it == list.FPins.end()) return;
    list.FPins.erase(it);
    --list.FPlaceholders;
    placeholder.FPinList = nullptr;
  }
};

namespace {

// --- Names --------------------------------------------------------------

struct Path {
  std::string identifier;
  std::string display;
};

constexpr int kMaxPathDepth = 8;

// Where pin sits among the published sub-objects of object (derived classes'
// properties first), descending into sub-objects that are not components.
// Under the registry's guard.
bool FindPath(vcl::TPersistent& object, const TOWBasicPin& pin, Path& path, int depth) {
  const vcl::ClassInfo& info = object.ClassType();
  for (const vcl::ClassInfo* c = &info; c != nullptr; c = c->Parent()) {
    for (const vcl::PropertyInfo& p : c->OwnProperties()) {
      if (p.kind != vcl::PropertyKind::Object || !p.object) continue;
      if (info.FindProperty(p.name) != &p) continue;  // declared again further down
      vcl::TPersistent* sub = p.object(object);
      if (sub == nullptr) continue;
      if (sub == static_cast<const vcl::TPersistent*>(&pin)) {
        path = {p.name, p.name};
        return true;
      }
      if (auto* list = dynamic_cast<TOWPinList*>(sub)) {
        const int index = OWPinListAccess::IndexOfLocked(*list, pin);
        if (index < 0) continue;
        path.identifier = p.name + "._Pin" + std::to_string(index);
        path.display = p.name + "." + list->DisplayName(index);
        return true;
      }
      if (dynamic_cast<vcl::TComponent*>(sub) != nullptr || depth >= kMaxPathDepth) continue;
      Path inner;
      if (FindPath(*sub, pin, inner, depth + 1)) {
        path.identifier = p.name + "." + inner.identifier;
        path.display = p.name + "." + inner.display;
        return true;
      }
    }
  }
  return false;
}

// A pin's four names; all empty for a pin that cannot be named.
struct Names {
  std::string identifier, prefixedIdentifier, display, prefixedDisplay;
  bool Empty() const { return identifier.empty(); }
};

std::string Prefixed(const vcl::TComponent* root, const std::string& name) {
  return root != nullptr && !root->Name().empty() ? root->Name() + "." + name : name;
}

// Under the registry's guard.
Names NamesLocked(const TOWBasicPin& pin) {
  if (auto* placeholder = dynamic_cast<const TOWUnloadedPin*>(&pin)) {
    return {placeholder->IdentifierName(false), placeholder->IdentifierName(true),
            placeholder->DisplayName(false), placeholder->DisplayName(true)};
  }
  vcl::TComponent* owner = pin.GetOwner();
  if (owner == nullptr) return {"(No owner)", "(No owner)", "(No owner)", "(No owner)"};
  if (owner->Name().empty()) return {};
  Path path;
  if (!FindPath(*owner, pin, path, 0)) return {};
  Names names;
  names.identifier = owner->Name() + "." + path.identifier;
  names.display = owner->Name() + "." + path.display;
  const vcl::TComponent* root = RootOf(owner);
  names.prefixedIdentifier = Prefixed(root, names.identifier);
  names.prefixedDisplay = Prefixed(root, names.display);
  return names;
}

// --- Matching -----------------------------------------------------------

// The window names are read in: its identity (never used otherwise, it may
// be gone) and its name.
struct Window {
  const vcl::TComponent* root;
  std::string name;
};

bool SameWindow(const vcl::TComponent* pinRoot, const Window& window) {
  return pinRoot == nullptr || pinRoot == window.root;
}

bool MatchesIdentifier(const Names& names, const vcl::TComponent* pinRoot, std::string_view name,
                       const Window& window) {
  if (names.Empty() || name.empty()) return false;
  if (!SameWindow(pinRoot, window)) {
    // Another window only by its full name; one of the same name as the
    // window being read is a second copy of it, whose pins the names do not
    // mean.
    return !SameText(pinRoot->Name(), window.name) && SameText(names.prefixedIdentifier, name);
  }
  return SameText(names.identifier, name) || SameText(names.prefixedIdentifier, name) ||
         SameText(names.identifier, WithoutFirstSegment(name));
}

bool MatchesDisplay(const Names& names, const vcl::TComponent* pinRoot, std::string_view display,
                    const Window& window) {
  if (names.Empty() || display.empty() || !SameWindow(pinRoot, window)) return false;
  return SameText(names.display, display) || SameText(names.prefixedDisplay, display);
}

// A live pin that can be named: owned, and its owner not going away.
bool Nameable(const TOWBasicPin& pin) {
  return pin.GetOwner() != nullptr && !pin.IsOwnerDestroying();
}

TOWBasicPin* FindLocked(std::string_view name, std::string_view display, const Window& window) {
  if (name.empty() && display.empty()) return nullptr;
  struct Candidate {
    TOWBasicPin* pin;
    Names names;
    const vcl::TComponent* root;
  };
  std::vector<Candidate> candidates;
  for (TOWBasicPin* pin : OWLivePinList()) {
    if (!Nameable(*pin)) continue;
    Names names = NamesLocked(*pin);
    if (names.Empty()) continue;
    const vcl::TComponent* root = RootOf(pin->GetOwner());
    if (MatchesIdentifier(names, root, name, window)) return pin;
    candidates.push_back({pin, std::move(names), root});
  }
  for (const Candidate& c : candidates) {
    if (MatchesDisplay(c.names, c.root, display, window)) return c.pin;
  }
  return nullptr;
}

// --- Placeholders and the links to them ---------------------------------

bool ReferencedLocked(const TOWBasicPin* pin) {
  return std::any_of(PendingLinks().begin(), PendingLinks().end(),
                     [&](const TOWPendingLink& l) { return l.source == pin || l.sink == pin; });
}

// Takes the placeholders among `pins` out of the list when nothing needs
// them any more; they are freed by the caller with no lock held.
void CollectOrphansLocked(const std::vector<const TOWBasicPin*>& pins,
                          std::vector<std::unique_ptr<TOWUnloadedPin>>& dead) {
  auto& list = PlaceholderList();
  for (const TOWBasicPin* pin : pins) {
    auto it = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == pin; });
    if (it == list.end() || (*it)->PinList() != nullptr || ReferencedLocked(pin)) {
      continue;
    }
    dead.push_back(std::move(*it));
    list.erase(it);
  }
}

// Drops the pending links that match; returns the other ends, which may be
// placeholders that nothing needs any more.
std::vector<const TOWBasicPin*> EraseLinksLocked(
    const std::function<bool(const TOWPendingLink&)>& match) {
  std::vector<const TOWBasicPin*> ends;
  std::erase_if(PendingLinks(), [&](const TOWPendingLink& l) {
    if (!match(l)) return false;
    ends.push_back(l.source);
    ends.push_back(l.sink);
    return true;
  });
  return ends;
}

// Makes a stored link, or makes it again after a placeholder was replaced:
// a real sink links itself (to a source, a placeholder or a state pin);
// otherwise a real source links the placeholder; between two placeholders
// the link is only remembered. A link to a placeholder keeps the name of an
// after-pin not loaded yet, for when the link is made for real. A refused
// link is no error.
bool MakeLink(TOWBasicPin* source, TOWBasicPin* sink, TOWSinkPin* after,
              const std::string& afterName = {}) {
  if (source == nullptr || sink == nullptr || source == sink) return false;
  const bool sourceIsPlaceholder = dynamic_cast<TOWUnloadedPin*>(source) != nullptr;
  const bool sinkIsPlaceholder = dynamic_cast<TOWUnloadedPin*>(sink) != nullptr;
  const bool keepName = after == nullptr && !afterName.empty();
  if (auto* realSink = dynamic_cast<TOWSinkPin*>(sink)) {
    const bool linked = realSink->ConnectAfter(source, after);
    if (linked && sourceIsPlaceholder && keepName) {
      OWAddPendingLink(source, sink, nullptr, afterName);
    }
    return linked;
  }
  if (!sinkIsPlaceholder) return false;
  if (sourceIsPlaceholder || (keepName && dynamic_cast<TOWSourcePin*>(source) != nullptr)) {
    OWAddPendingLink(source, sink, after, keepName ? afterName : std::string());
    return true;
  }
  return source->ConnectAfter(sink, after);
}

// Frees a placeholder that a refused link left with nothing to stand for.
void ReleaseIfUnused(TOWBasicPin* pin) {
  if (dynamic_cast<TOWUnloadedPin*>(pin) == nullptr) return;
  std::vector<std::unique_ptr<TOWUnloadedPin>> dead;
  {
    std::lock_guard lock(OWRegistryMutex());
    CollectOrphansLocked({pin}, dead);
  }
}

void NameObserver(vcl::TComponent& component);

}  // namespace

// --- Links to placeholders ----------------------------------------------

void OWAddPendingLink(TOWBasicPin* source, TOWBasicPin* sink, TOWSinkPin* after,
                      std::string afterName) {
  std::vector<std::unique_ptr<TOWUnloadedPin>> dead;
  std::lock_guard lock(OWRegistryMutex());
  auto& links = PendingLinks();
  for (TOWPendingLink& l : links) {
    if (l.source == source && l.sink == sink) {
      l.after = after;
      l.afterName = std::move(afterName);
      return;
    }
  }
  // A sink has one source, and so has a placeholder that stands for one.
  const auto ends = EraseLinksLocked([&](const TOWPendingLink& l) { return l.sink == sink; });
  links.push_back({source, sink, after, std::move(afterName)});
  CollectOrphansLocked(ends, dead);
}

std::optional<TOWPendingLink> OWPendingSourceOf(const TOWBasicPin* sink) {
  std::lock_guard lock(OWRegistryMutex());
  for (const TOWPendingLink& l : PendingLinks()) {
    if (l.sink == sink) return l;
  }
  return std::nullopt;
}

std::vector<TOWPendingLink> OWPendingSinksOf(const TOWBasicPin* source) {
  std::vector<TOWPendingLink> found;
  std::lock_guard lock(OWRegistryMutex());
  for (const TOWPendingLink& l : PendingLinks()) {
    if (l.source == source) found.push_back(l);
  }
  return found;
}

void OWDropPendingLinks(const TOWBasicPin* pin, TOWPendingEnd end) {
  std::vector<std::unique_ptr<TOWUnloadedPin>> dead;
  std::lock_guard lock(OWRegistryMutex());
  const auto ends = EraseLinksLocked([&](const TOWPendingLink& l) {
    return ((end != TOWPendingEnd::Sink) && l.source == pin) ||
           ((end != TOWPendingEnd::Source) && l.sink == pin);
  });
  CollectOrphansLocked(ends, dead);
}

void OWForgetPin(const TOWBasicPin* pin) {
  std::vector<std::unique_ptr<TOWUnloadedPin>> dead;
  std::lock_guard lock(OWRegistryMutex());
  const auto ends = EraseLinksLocked(
      [&](const TOWPendingLink& l) { return l.source == pin || l.sink == pin; });
  for (TOWPendingLink& l : PendingLinks()) {
    if (l.after == pin) {
      l.after = nullptr;
      l.afterName.clear();
    }
  }
  CollectOrphansLocked(ends, dead);
}

void OWPlaceholdersLeftList(const std::vector<TOWBasicPin*>& placeholders, bool free) {
  std::vector<std::unique_ptr<TOWUnloadedPin>> dead;
  std::lock_guard lock(OWRegistryMutex());
  if (!free) {
    CollectOrphansLocked({placeholders.begin(), placeholders.end()}, dead);
    return;
  }
  auto& list = PlaceholderList();
  for (TOWBasicPin* pin : placeholders) {
    auto it = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == pin; });
    if (it == list.end()) continue;
    dead.push_back(std::move(*it));
    list.erase(it);
  }
}

void OWInstallNameObserver() {
  static std::once_flag once;
  std::call_once(once, [] { vcl::AddNameObserver(&NameObserver); });
}

// --- TOWUnloadedPin -----------------------------------------------------

TOWUnloadedPin::TOWUnloadedPin(const vcl::TComponent* root, std::string formName,
                               std::string name, std::string displayName)
    : TOWBasicPin(PlaceholderTag{}, nullptr), FRoot(root), FFormName(std::move(formName)),
      FName(std::move(name)), FDisplayName(std::move(displayName)) {}

TOWUnloadedPin::~TOWUnloadedPin() { BeginDestruction(); }

std::string TOWUnloadedPin::IdentifierName(bool withFormPrefix) const {
  return withFormPrefix || !StartsWithForm(FName, FFormName) ? FName
                                                              : FName.substr(FFormName.size() + 1);
}

std::string TOWUnloadedPin::DisplayName(bool withFormPrefix) const {
  if (FDisplayName.empty()) return IdentifierName(withFormPrefix);
  return withFormPrefix || !StartsWithForm(FDisplayName, FFormName)
             ? FDisplayName
             : FDisplayName.substr(FFormName.size() + 1);
}

bool TOWUnloadedPin::ConnectAfter(TOWBasicPin* pin, TOWBasicPin* afterPin) {
  if (pin == nullptr || pin == this) return false;
  if (auto* sink = dynamic_cast<TOWSinkPin*>(pin)) return sink->ConnectAfter(this, afterPin);
  if (dynamic_cast<TOWSourcePin*>(pin) != nullptr) {
    OWAddPendingLink(pin, this, dynamic_cast<TOWSinkPin*>(afterPin));
    return true;
  }
  return false;
}

void TOWUnloadedPin::Disconnect() { OWDropPendingLinks(this, TOWPendingEnd::Either); }

bool TOWUnloadedPin::IsConnected() const {
  std::lock_guard lock(OWRegistryMutex());
  return ReferencedLocked(this);
}

// --- Names of live pins -------------------------------------------------

std::string TOWBasicPin::IdentifierName(bool withFormPrefix) const {
  std::lock_guard lock(OWRegistryMutex());
  const Names names = NamesLocked(*this);
  return withFormPrefix ? names.prefixedIdentifier : names.identifier;
}

std::string TOWBasicPin::DisplayName(bool withFormPrefix) const {
  std::lock_guard lock(OWRegistryMutex());
  const Names names = NamesLocked(*this);
  return withFormPrefix ? names.prefixedDisplay : names.display;
}

vcl::TComponent* OWPinRoot(const TOWBasicPin& pin) { return RootOf(pin.GetOwner()); }

TOWBasicPin* OWFindPin(std::string_view name, std::string_view displayName,
                       const vcl::TComponent* root, std::string_view storedFormName) {
  const Window window{root, root != nullptr ? root->Name() : std::string()};
  const std::string n = Rewritten(name, storedFormName, root);
  const std::string d = Rewritten(displayName, storedFormName, root);
  std::lock_guard lock(OWRegistryMutex());
  return FindLocked(n, d, window);
}

TOWBasicPin* OWFindOrCreatePin(std::string_view name, std::string_view displayName,
                               const vcl::TComponent* root, std::string_view storedFormName) {
  if (name.empty()) return nullptr;
  const Window window{root, root != nullptr ? root->Name() : std::string()};
  std::string n = Rewritten(name, storedFormName, root);
  std::string d = Rewritten(displayName, storedFormName, root);
  std::lock_guard lock(OWRegistryMutex());
  if (TOWBasicPin* pin = FindLocked(n, d, window)) return pin;
  for (auto& placeholder : PlaceholderList()) {
    if (placeholder->Root() == root && SameText(placeholder->IdentifierName(true), n)) {
      return placeholder.get();
    }
  }
  PlaceholderList().push_back(
      std::make_unique<TOWUnloadedPin>(root, window.name, std::move(n), std::move(d)));
  return PlaceholderList().back().get();
}

std::vector<TOWUnloadedPin*> OWPlaceholders() {
  std::vector<TOWUnloadedPin*> result;
  std::lock_guard lock(OWRegistryMutex());
  for (auto& p : PlaceholderList()) result.push_back(p.get());
  return result;
}

void OWResolvePlaceholders(TOWBasicPin& pin) {
  if (dynamic_cast<TOWUnloadedPin*>(&pin) != nullptr || !Nameable(pin)) return;
  if (pin.GetOwner()->Name().empty()) return;  // still being made: its names are not known

  std::vector<std::unique_ptr<TOWUnloadedPin>> taken;
  std::vector<TOWPendingLink> links;
  {
    std::lock_guard lock(OWRegistryMutex());
    auto& list = PlaceholderList();
    if (list.empty()) return;
    const Names names = NamesLocked(pin);
    if (names.Empty()) return;
    const vcl::TComponent* root = RootOf(pin.GetOwner());
    // Identifier names first, then display names.
    for (const bool byIdentifier : {true, false}) {
      for (auto it = list.begin(); it != list.end();) {
        const TOWUnloadedPin& p = **it;
        const Window window{p.Root(), p.FormName()};
        const bool match = byIdentifier
                               ? MatchesIdentifier(names, root, p.IdentifierName(true), window)
                               : MatchesDisplay(names, root, p.DisplayName(true), window);
        if (match) {
          taken.push_back(std::move(*it));
          it = list.erase(it);
        } else {
          ++it;
        }
      }
    }
    if (taken.empty()) return;
    auto isTaken = [&](const TOWBasicPin* p) {
      return std::any_of(taken.begin(), taken.end(), [&](auto& t) { return t.get() == p; });
    };
    std::erase_if(PendingLinks(), [&](const TOWPendingLink& l) {
      if (!isTaken(l.source) && !isTaken(l.sink)) return false;
      links.push_back(l);
      return true;
    });
  }

  // Each link again, with the pin in the placeholder's place; an after-pin
  // known by name only may have come meanwhile.
  const vcl::TComponent* window = LoadingRootOf(pin.GetOwner());
  std::exception_ptr firstError;
  for (TOWPendingLink& l : links) {
    TOWBasicPin* source = l.source;
    TOWBasicPin* sink = l.sink;
    for (auto& t : taken) {
      if (source == t.get()) source = &pin;
      if (sink == t.get()) sink = &pin;
    }
    TOWSinkPin* after = l.after;
    if (after == nullptr && !l.afterName.empty()) {
      after = dynamic_cast<TOWSinkPin*>(OWFindPin(l.afterName, {}, window));
    }
    try {
      MakeLink(source, sink, after, l.afterName);
    } catch (...) {
      if (!firstError) firstError = std::current_exception();
    }
  }
  for (auto& t : taken) {
    if (TOWPinList* list = t->PinList()) OWPinListAccess::RemovePlaceholder(*list, *t);
    if (!t->StateName().empty()) TOWStateDispatcher::Join(&pin, t->StateName());
  }
  taken.clear();
  if (firstError) std::rethrow_exception(firstError);
}

namespace {

// A component got its name: its pins, and the pins of the components it
// holds, may now stand for placeholders.
void NameObserver(vcl::TComponent& component) {
  std::vector<TOWBasicPin*> pins;
  {
    std::lock_guard lock(OWRegistryMutex());
    if (PlaceholderList().empty()) return;
    for (TOWBasicPin* pin : OWLivePinList()) {
      for (const vcl::TComponent* c = pin->GetOwner(); c != nullptr; c = c->Owner()) {
        if (c == &component) {
          pins.push_back(pin);
          break;
        }
      }
    }
  }
  for (TOWBasicPin* pin : pins) OWResolvePlaceholders(*pin);
}

// --- Stored values: reading ----------------------------------------------

// One stored reference to a pin.
struct StoredName {
  std::string name;
  std::string display;
  std::string after;  // the link's after-pin
};

bool IsName(const Value& v) { return v.kind == Kind::String || v.kind == Kind::Identifier; }

const std::string& NameFrom(const Value& v, const char* what) {
  if (!IsName(v)) {
    throw vcl::EReadError(std::string("expected ") + what + ", found " + vcl::DescribeKind(v.kind));
  }
  return v.text;
}

// A "SinkPins" item: 'name', or ('name' 'after-pin' ['display']), where ''
// stands for no after-pin.
StoredName SinkItemFrom(const Value& v) {
  if (IsName(v)) return {v.text, {}, {}};
  if (v.kind != Kind::List || v.items.empty() || v.items.size() > 3) {
    throw vcl::EReadError("expected a sink pin name or a list of a name, an after-pin and a "
                          "display name, found " +
                          vcl::DescribeKind(v.kind));
  }
  StoredName stored;
  stored.name = NameFrom(v.items[0], "a sink pin name");
  if (v.items.size() > 1) stored.after = NameFrom(v.items[1], "an after-pin name");
  if (v.items.size() > 2) stored.display = NameFrom(v.items[2], "a display name");
  return stored;
}

// A "SourcePin" value: 'name', ('name' 'display'), or (('name' 'after-pin'))
// and ((('name' 'display') 'after-pin')) for a link with an after-pin.
StoredName SourceFrom(const Value& v) {
  if (IsName(v)) return {v.text, {}, {}};
  if (v.kind == Kind::List && v.items.size() == 1 && v.items[0].kind == Kind::List) {
    const Value& inner = v.items[0];
    if (inner.items.size() != 2) {
      throw vcl::EReadError("expected a source pin and its after-pin");
    }
    StoredName stored = SourceFrom(inner.items[0]);
    if (!stored.after.empty()) throw vcl::EReadError("a source pin has one after-pin");
    stored.after = NameFrom(inner.items[1], "an after-pin name");
    return stored;
  }
  if (v.kind == Kind::List && (v.items.size() == 1 || v.items.size() == 2)) {
    StoredName stored{NameFrom(v.items[0], "a source pin name"), {}, {}};
    if (v.items.size() == 2) stored.display = NameFrom(v.items[1], "a display name");
    return stored;
  }
  throw vcl::EReadError("expected a source pin name, or a list of its name and display name, "
                        "found " +
                        vcl::DescribeKind(v.kind));
}

// A "State" value: 'group', or ('group' member names...), which are skipped.
std::string StateFrom(const Value& v) {
  if (v.kind == Kind::String) return v.text;
  if (v.kind == Kind::List && !v.items.empty() && v.items[0].kind == Kind::String) {
    return v.items[0].text;
  }
  throw vcl::EReadError("expected a state group name, or a list of it and its members, found " +
                        vcl::DescribeKind(v.kind));
}

// Where the names a pin or a pin list reads are meant.
struct ReadContext {
  const vcl::TComponent* root;
  std::string storedForm;
};

TOWSinkPin* AfterPinFrom(const std::string& name, const ReadContext& context) {
  if (name.empty()) return nullptr;
  return dynamic_cast<TOWSinkPin*>(OWFindPin(name, {}, context.root, context.storedForm));
}

// source links the sinks named; a name that does not resolve yet gets a
// placeholder.
void ReadSinkPins(TOWBasicPin& source, const Value& v, const ReadContext& context) {
  if (v.kind != Kind::List) {
    throw vcl::EReadError("expected a list of sink pins, found " + vcl::DescribeKind(v.kind));
  }
  std::vector<StoredName> items;
  for (const Value& item : v.items) items.push_back(SinkItemFrom(item));  // all checked first
  for (const StoredName& item : items) {
    TOWBasicPin* sink =
        OWFindOrCreatePin(item.name, item.display, context.root, context.storedForm);
    if (sink == nullptr) continue;
    MakeLink(&source, sink, AfterPinFrom(item.after, context), item.after);
    ReleaseIfUnused(sink);
  }
}

void ReadSourcePin(TOWBasicPin& sink, const Value& v, const ReadContext& context) {
  const StoredName stored = SourceFrom(v);
  TOWBasicPin* source =
      OWFindOrCreatePin(stored.name, stored.display, context.root, context.storedForm);
  if (source == nullptr) return;
  MakeLink(source, &sink, AfterPinFrom(stored.after, context), stored.after);
  ReleaseIfUnused(source);
}

void ReadState(TOWBasicPin& pin, const Value& v) {
  const std::string group = StateFrom(v);
  if (auto* placeholder = dynamic_cast<TOWUnloadedPin*>(&pin)) {
    placeholder->SetStateName(group);
  } else {
    TOWStateDispatcher::Join(&pin, group);  // a refusal leaves the pin as it was
  }
}

void ReadStateConverter(TOWSinkPin& sink, const Value& v) {
  if (v.kind != Kind::List || v.items.size() != 4 || v.items[0].kind != Kind::String ||
      v.items[2].kind != Kind::String || v.items[3].kind != Kind::String) {
    throw vcl::EReadError(
        "expected a state group name, its members and the converter's two stream types");
  }
  const auto from = TGUID::Parse(v.items[2].text);
  const auto to = TGUID::Parse(v.items[3].text);
  if (!from || !to) {
    throw vcl::EReadError("'" + (!from ? v.items[2].text : v.items[3].text) +
                          "' is not a stream type identifier");
  }
  TOWStateDispatcher::JoinThroughConverter(&sink, v.items[0].text, *from, *to);
}

// --- Stored values: writing ----------------------------------------------

Value String(std::string text) { return vcl::MakeStringValue(std::move(text)); }

Value List(std::vector<Value> items) {
  Value v;
  v.kind = Kind::List;
  v.items = std::move(items);
  return v;
}

// A pin's name, or ('name' 'display') when they differ.
Value NameValue(const TOWBasicPin& pin) {
  const std::string name = pin.IdentifierName(true);
  const std::string display = pin.DisplayName(true);
  if (display.empty() || display == name) return String(name);
  return List({String(name), String(display)});
}

// The sinks of a source, real links in delivery order, then links to
// placeholders; nothing when there are none.
std::optional<Value> SinkPinsValue(const TOWBasicPin& pin) {
  std::vector<std::pair<const TOWBasicPin*, std::string>> sinks;  // and the after-pin's name
  if (auto* source = dynamic_cast<const TOWSourcePin*>(&pin)) {
    for (const auto& link : source->Links()) {
      sinks.emplace_back(link.sink, link.afterPin != nullptr ? link.afterPin->IdentifierName(true)
                                                             : std::string());
    }
  }
  for (const auto& link : OWPendingSinksOf(&pin)) {
    sinks.emplace_back(link.sink,
                       link.after != nullptr ? link.after->IdentifierName(true) : link.afterName);
  }
  std::vector<Value> items;
  for (const auto& [sink, afterName] : sinks) {
    const std::string name = sink->IdentifierName(true);
    if (name.empty()) continue;  // a pin that cannot be named is not stored
    const std::string display = sink->DisplayName(true);
    const bool withDisplay = !display.empty() && display != name;
    if (afterName.empty() && !withDisplay) {
      items.push_back(String(name));
      continue;
    }
    std::vector<Value> item{String(name), String(afterName)};
    if (withDisplay) item.push_back(String(display));
    items.push_back(List(std::move(item)));
  }
  if (items.empty()) return std::nullopt;
  return List(std::move(items));
}

// The source of a sink (or of a placeholder standing for one), unless the
// sink follows a state group through a converter.
std::optional<Value> SourcePinValue(const TOWBasicPin& pin) {
  const TOWBasicPin* source = nullptr;
  std::string afterName;
  if (auto* sink = dynamic_cast<const TOWSinkPin*>(&pin)) {
    if (TOWStateDispatcher::ConverterOf(sink)) return std::nullopt;
    if (TOWSourcePin* real = sink->SourcePin()) {
      source = real;
      for (const auto& link : real->Links()) {
        if (link.sink == sink && link.afterPin != nullptr) {
          afterName = link.afterPin->IdentifierName(true);
        }
      }
    }
  }
  if (source == nullptr) {
    const auto pending = OWPendingSourceOf(&pin);
    if (!pending) return std::nullopt;
    source = pending->source;
    afterName =
        pending->after != nullptr ? pending->after->IdentifierName(true) : pending->afterName;
  }
  if (source->IdentifierName(true).empty()) return std::nullopt;
  Value value = NameValue(*source);
  if (afterName.empty()) return value;
  return List({List({std::move(value), String(afterName)})});
}

// The group's name; for the group's first member that can be named, a list
// of it and the names of the members.
std::optional<Value> StateValue(const TOWBasicPin& pin) {
  if (auto* placeholder = dynamic_cast<const TOWUnloadedPin*>(&pin)) {
    if (placeholder->StateName().empty()) return std::nullopt;
    return String(placeholder->StateName());
  }
  const TOWStateDispatcher* group = pin.StateGroup();
  if (group == nullptr || TOWStateDispatcher::ConverterOf(&pin)) return std::nullopt;
  std::vector<Value> members;
  bool first = true;
  bool firstNamed = false;
  for (const TOWBasicPin* member : group->Members()) {
    if (member->IdentifierName(true).empty()) continue;
    if (first) firstNamed = member == &pin;
    first = false;
    members.push_back(NameValue(*member));
  }
  if (!firstNamed) return String(group->Name());
  members.insert(members.begin(), String(group->Name()));
  return List(std::move(members));
}

std::optional<Value> StateConverterValue(const TOWBasicPin& pin) {
  const auto types = TOWStateDispatcher::ConverterOf(&pin);
  if (!types) return std::nullopt;
  const TOWStateDispatcher* group = pin.StateGroup();
  if (group == nullptr) return std::nullopt;
  std::vector<Value> members;
  for (const TOWBasicPin* member : group->Members()) {
    if (!member->IdentifierName(true).empty()) members.push_back(NameValue(*member));
  }
  return List({String(group->Name()), List(std::move(members)), String(types->from.ToString()),
               String(types->to.ToString())});
}

bool HasStoredLinks(const TOWBasicPin& pin) {
  return SinkPinsValue(pin) || SourcePinValue(pin) || StateValue(pin) || StateConverterValue(pin);
}

// --- Pin lists ----------------------------------------------------------

// "Pins" item for one entry: nil, a source ("SourcePin"), Sinks (...), or
// State (group, then the links).
void AppendPinsItem(const TOWBasicPin& pin, std::vector<Value>& out) {
  const auto state = StateValue(pin);
  const auto sinks = SinkPinsValue(pin);
  const auto source = sinks ? std::nullopt : SourcePinValue(pin);
  if (state) {
    std::vector<Value> inner{*state};
    if (sinks) {
      inner.push_back(vcl::MakeIdentValue("Sinks"));
      inner.push_back(*sinks);
    } else if (source) {
      inner.push_back(*source);
    }
    out.push_back(vcl::MakeIdentValue("State"));
    out.push_back(List(std::move(inner)));
  } else if (sinks) {
    out.push_back(vcl::MakeIdentValue("Sinks"));
    out.push_back(*sinks);
  } else if (source) {
    out.push_back(*source);
  } else {
    out.push_back(vcl::MakeIdentValue("nil"));
  }
}

// The list's property path in its owner ("InputPins"), or empty.
std::string ListPath(TOWPinList& list) {
  vcl::TComponent* owner = list.GetOwner();
  if (owner == nullptr || owner->Name().empty()) return {};
  for (const vcl::ClassInfo* c = &owner->ClassType(); c != nullptr; c = c->Parent()) {
    for (const vcl::PropertyInfo& p : c->OwnProperties()) {
      if (p.kind == vcl::PropertyKind::Object && p.object &&
          p.object(*owner) == static_cast<vcl::TPersistent*>(&list)) {
        return p.name;
      }
    }
  }
  return {};
}

// The entry index of the list: its pin, the placeholder already there, or a
// new placeholder for the missing pin, named like it would be.
TOWBasicPin* EntryOf(TOWPinList& list, int index, const ReadContext& context) {
  if (index < list.EntryCount()) return list.Pins(index);
  const std::string path = ListPath(list);
  if (path.empty()) return nullptr;
  const std::string base = Prefixed(RootOf(list.GetOwner()), list.GetOwner()->Name() + "." + path);
  TOWBasicPin* pin = OWFindOrCreatePin(base + "._Pin" + std::to_string(index),
                                       base + "." + list.DisplayName(index), context.root);
  if (auto* placeholder = dynamic_cast<TOWUnloadedPin*>(pin)) {
    OWPinListAccess::AddPlaceholder(list, *placeholder, index);
  }
  return pin;
}

bool IsIdent(const Value& v, const char* ident) {
  return v.kind == Kind::Identifier && SameText(v.text, ident);
}

void ReadPins(TOWPinList& list, const Value& v) {
  if (v.kind != Kind::List) {
    throw vcl::EReadError("expected a list with the links of each pin, found " +
                          vcl::DescribeKind(v.kind));
  }
  const ReadContext context{LoadingRootOf(list.GetOwner()), list.StoredFormName()};
  // The whole list is checked before anything is linked.
  struct Item {
    const Value* state = nullptr;
    const Value* sinks = nullptr;
    const Value* source = nullptr;
  };
  std::vector<Item> items;
  const auto& values = v.items;
  auto links = [&](std::size_t& i, Item& item, const std::vector<Value>& from) {
    if (IsIdent(from[i], "Sinks")) {
      if (i + 1 >= from.size() || from[i + 1].kind != Kind::List) {
        throw vcl::EReadError("expected a list of sink pins after Sinks");
      }
      item.sinks = &from[++i];
    } else {
      SourceFrom(from[i]);
      item.source = &from[i];
    }
  };
  for (std::size_t i = 0; i < values.size(); ++i) {
    Item item;
    if (IsIdent(values[i], "nil")) {
      // an unlinked pin
    } else if (IsIdent(values[i], "State")) {
      if (i + 1 >= values.size() || values[i + 1].kind != Kind::List ||
          values[i + 1].items.empty()) {
        throw vcl::EReadError("expected a list of a state group and links after State");
      }
      const Value& inner = values[++i];
      StateFrom(inner.items[0]);
      item.state = &inner.items[0];
      std::size_t at = 1;
      if (at < inner.items.size()) links(at, item, inner.items);
      if (at + 1 < inner.items.size()) throw vcl::EReadError("too many links after State");
    } else {
      links(i, item, values);
    }
    items.push_back(item);
  }
  for (std::size_t index = 0; index < items.size(); ++index) {
    const Item& item = items[index];
    // Every item beyond the list's entries makes a placeholder, so that the
    // entries keep their places.
    const bool linked = item.state || item.sinks || item.source;
    if (!linked && static_cast<int>(index) < list.EntryCount()) continue;
    TOWBasicPin* pin = EntryOf(list, static_cast<int>(index), context);
    if (pin == nullptr) continue;
    if (item.state) ReadState(*pin, *item.state);
    if (item.sinks) ReadSinkPins(*pin, *item.sinks, context);
    if (item.source) ReadSourcePin(*pin, *item.source, context);
    ReleaseIfUnused(pin);
  }
}

std::optional<Value> PinsValue(TOWPinList& list) {
  std::vector<Value> items;
  bool any = false;
  const int entries = list.EntryCount();
  for (int i = 0; i < entries; ++i) {
    AppendPinsItem(*list.Pins(i), items);
    any = any || !IsIdent(items.back(), "nil");
  }
  if (!any) return std::nullopt;
  return List(std::move(items));
}

}  // namespace

// --- Stored properties --------------------------------------------------

void OWDefinePinProperties(vcl::TFiler& filer, TOWPin& pin) {
  auto context = [&pin] {
    return ReadContext{LoadingRootOf(pin.GetOwner()), pin.StoredFormName()};
  };
  // "Form" first: the names after it are read relative to it.
  filer.DefineProperty(
      "Form", [&pin](const Value& v) { pin.SetStoredFormName(NameFrom(v, "a form name")); },
      [&pin]() -> std::optional<Value> {
        const vcl::TComponent* root = OWPinRoot(pin);
        if (root == nullptr || root->Name().empty() || !HasStoredLinks(pin)) return std::nullopt;
        return String(root->Name());
      });
  if (dynamic_cast<TOWSourcePin*>(&pin) != nullptr) {
    filer.DefineProperty(
        "SinkPins", [&pin, context](const Value& v) { ReadSinkPins(pin, v, context()); },
        [&pin] { return SinkPinsValue(pin); });
  }
  if (auto* sink = dynamic_cast<TOWSinkPin*>(&pin)) {
    filer.DefineProperty(
        "SourcePin", [&pin, context](const Value& v) { ReadSourcePin(pin, v, context()); },
        [&pin] { return SourcePinValue(pin); });
    filer.DefineProperty(
        "StateConverter", [sink](const Value& v) { ReadStateConverter(*sink, v); },
        [&pin] { return StateConverterValue(pin); });
  }
  filer.DefineProperty(
      "State", [&pin](const Value& v) { ReadState(pin, v); }, [&pin] { return StateValue(pin); });
}

void OWDefinePinListProperties(vcl::TFiler& filer, TOWPinList& list) {
  filer.DefineProperty(
      "Form", [&list](const Value& v) { list.SetStoredFormName(NameFrom(v, "a form name")); },
      [&list]() -> std::optional<Value> {
        const vcl::TComponent* root = LoadingRootOf(list.GetOwner());
        if (root == nullptr || root->Name().empty()) return std::nullopt;
        return String(root->Name());
      });
  // Links between two list pins are stored nowhere else, so "Pins" is
  // written whenever a pin of the list has one.
  filer.DefineProperty(
      "Pins", [&list](const Value& v) { ReadPins(list, v); }, [&list] { return PinsValue(list); });
  // Written by older descriptions; nothing in it is needed.
  filer.DefineProperty("PinsOwner", [](const Value&) {}, nullptr);
}
