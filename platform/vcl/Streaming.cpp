/*
 * Builds a live component tree from a parsed description and produces a description from such a
 * tree. Reading creates the components through the class registry and sets their properties
 * through ClassInfo; references between components wait until the whole tree exists, and only then
 * does Loaded run. Writing goes over the same property tables, leaves out what need not be stored,
 * and rebuilds the nesting from each component's parent. Values outside the tables pass through
 * DefineProperties in both directions, with one filer that looks up a name and another that
 * collects values.
 */
#include "platform/vcl/Streaming.h"

#include <sstream>

namespace vcl {

namespace {

std::string At(dfm::Position where, const std::string& message) {
  std::ostringstream out;
  out << "line " << where.line << ", column " << where.column << ": " << message;
  return out.str();
}

// Splits at the dots: "Items.Strings" gives "Items" and "Strings". The result has at least one
// part, even for an empty path, so callers may use back().
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    const auto dot = path.find('.', start);
    // For the last part dot is npos, and the huge count makes substr take the rest of the path.
    parts.push_back(path.substr(start, dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts;
}

// Finds one extra stored value by name while reading.
class FindingFiler : public TFiler {
 public:
  explicit FindingFiler(std::string_view name) : name_(name) {}
  void DefineProperty(const std::string& name, Reader read, Writer) override {
    // Names compare without regard to case, and the first match is kept.
    if (!reader_ && name.size() == name_.size() &&
        std::equal(name.begin(), name.end(), name_.begin(),
                   [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
      reader_ = std::move(read);
    }
  }
  const Reader& Found() const { return reader_; }

 private:
  // A view of the caller's string, which has to outlive the filer.
  std::string_view name_;
  Reader reader_;
};

// Collects the extra stored values while writing.
class CollectingFiler : public TFiler {
 public:
  explicit CollectingFiler(std::vector<dfm::Property>& out) : out_(out) {}
  void DefineProperty(const std::string& name, Reader, Writer write) override {
    // An entry without a writer, or whose writer returns no value, leaves nothing in the output.
    if (!write) return;
    if (auto value = write()) out_.push_back(dfm::Property{name, std::move(*value), {}});
  }

 private:
  std::vector<dfm::Property>& out_;
};

// Holds the state of one read. loaded_ and references_ grow during the recursion and are not
// emptied afterwards, so each read takes a new Reader.
class Reader : public ReadContext {
 public:
  Reader(TComponent& root, const ClassRegistry& classes) : root_(root), classes_(classes) {}

  void ReadRoot(const dfm::Object& description) {
    if (!SameClass(description.className, root_.ClassType().Name())) {
      throw EReadError(At(description.where, "the description is of class '" +
                                                 description.className + "', not '" +
                                                 root_.ClassType().Name() + "'"));
    }
    ReadObject(description, root_);
    ResolveReferences();
    // The loading state is cleared for the whole tree before the first Loaded runs, so a Loaded
    // that touches another component does not find it still loading. Parents come before their
    // children in loaded_.
    for (TComponent* c : loaded_) c->SetLoadingState(false);
    for (TComponent* c : loaded_) c->Loaded();
  }

  // Handlers are looked up in the root's class and bound to the root, whichever component the
  // event belongs to. An unknown name gives an empty any.
  std::any ResolveMethod(const std::string& name) const override {
    const MethodInfo* method = root_.ClassType().FindMethod(name);
    return method != nullptr ? method->bind(root_) : std::any{};
  }

 private:
  static bool SameClass(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y) { return std::tolower(x) == std::tolower(y); });
  }

  void ReadObject(const dfm::Object& description, TComponent& instance) {
    if (!description.name.empty()) instance.SetName(description.name);
    // The state is set before any property is read, because setters depend on it:
    // TComboBox::SetItemIndex, for one, only remembers the index while loading.
    instance.SetLoadingState(true);
    loaded_.push_back(&instance);
    for (const auto& property : description.properties) ReadProperty(instance, property);
    for (const auto& child : description.children) ReadChild(child, instance);
  }

  void ReadChild(const dfm::Object& description, TComponent& parent) {
    const ClassInfo* info = classes_.Find(description.className);
    if (info == nullptr) {
      throw EReadError(At(description.where, "unknown class '" + description.className + "'"));
    }
    if (!info->Create()) {
      throw EReadError(
          At(description.where, "class '" + description.className + "' cannot be created"));
    }
    // The root owns every component created here, however deeply nested, so a name has to be
    // unique in the whole tree and not just within its parent.
    if (!description.name.empty() && root_.FindComponent(description.name) != nullptr) {
      throw EReadError(At(description.where, "a component named '" + description.name +
                                                 "' already exists"));
    }
    TComponent* child = info->Create()(&root_);
    child->SetName(description.name);
    // The owner is the root but the parent is the enclosing component. The parent is set before
    // the properties are read, so setters run on a component that already has its place.
    child->SetParentComponent(&parent);
    ReadObject(description, *child);
  }

  void ReadProperty(TPersistent& instance, const dfm::Property& property) {
    // Kept for SetOne, which records it with a component reference whose error may only show up
    // after the whole tree is read.
    currentPosition_ = property.where;
    try {
      // A fault inside a collection item passes through here twice, so its message names the
      // collection property with its position and then the item's property with its own.
      SetPath(instance, property.name, property.value);
    } catch (const EReadError& e) {
      throw EReadError(At(property.where, "property '" + property.name + "': " + e.what()));
    } catch (const std::exception& e) {
      // A setter that refuses a value reads as a fault of the description.
      throw EReadError(At(property.where, "property '" + property.name + "': " + e.what()));
    }
  }

  // Every part but the last has to name a sub-object, and the last is set on the object reached.
  // For "Items.Strings" on a combo box this steps to the TStrings, where SetOne finds no published
  // "Strings" and gets the reader from DefineProperties.
  void SetPath(TPersistent& instance, const std::string& path, const dfm::Value& value) {
    const auto parts = SplitPath(path);
    TPersistent* target = &instance;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      const PropertyInfo* p = target->ClassType().FindProperty(parts[i]);
      if (p == nullptr || p->kind != PropertyKind::Object) {
        throw EReadError("'" + parts[i] + "' is not a sub-object of class '" +
                         target->ClassType().Name() + "'");
      }
      TPersistent* next = p->object(*target);
      if (next == nullptr) throw EReadError("'" + parts[i] + "' is not set");
      target = next;
    }
    SetOne(*target, parts.back(), value);
  }

  void SetOne(TPersistent& target, const std::string& name, const dfm::Value& value) {
    const PropertyInfo* p = target.ClassType().FindProperty(name);
    if (p == nullptr) {
      FindingFiler filer(name);
      target.DefineProperties(filer);
      if (!filer.Found()) {
        throw EReadError("unknown property '" + name + "' of class '" +
                         target.ClassType().Name() + "'");
      }
      filer.Found()(value);
      return;
    }
    switch (p->kind) {
      case PropertyKind::Component:
        // The component named may come later in the description.
        references_.push_back(Reference{&target, p, IdentFrom(value), currentPosition_});
        return;
      case PropertyKind::Object:
        throw EReadError("'" + name + "' is a sub-object; set its properties instead");
      case PropertyKind::Collection:
        ReadCollection(*p->collection(target), value);
        return;
      default:
        // Passing the reader as context gives the setter access to ResolveMethod.
        p->set(target, value, *this);
    }
  }

  void ReadCollection(TCollection& collection, const dfm::Value& value) {
    if (value.kind != dfm::Value::Kind::Collection) {
      throw EReadError("expected a collection, found " + DescribeKind(value.kind));
    }
    // The items read replace those already there, such as ones added by a constructor, instead of
    // following them.
    collection.Clear();
    for (const auto& item : value.collection) {
      TCollectionItem* instance = collection.Add();
      for (const auto& property : item.properties) ReadProperty(*instance, property);
    }
  }

  void ResolveReferences() {
    for (const Reference& r : references_) {
      // The root is compared separately because FindComponent searches the components it owns, not
      // the root itself.
      TComponent* component = SameClass(r.name, root_.Name()) ? &root_ : root_.FindComponent(r.name);
      if (component == nullptr) {
        throw EReadError(At(r.where, "property '" + r.property->name + "': unknown component '" +
                                         r.name + "'"));
      }
      try {
        r.property->setComponent(*r.target, component);
      } catch (const std::exception& e) {
        throw EReadError(At(r.where, "property '" + r.property->name + "': " + e.what()));
      }
    }
  }

  struct Reference {
    // A plain pointer, so the target has to stay alive until ResolveReferences has run.
    TPersistent* target;
    const PropertyInfo* property;
    std::string name;
    dfm::Position where;
  };

  TComponent& root_;
  const ClassRegistry& classes_;
  std::vector<TComponent*> loaded_;
  std::vector<Reference> references_;
  dfm::Position currentPosition_;
};

// Declared ahead because WriteClassProperties calls it for sub-objects and collection items, and
// it calls WriteClassProperties in turn.
void WriteProperties(TPersistent& instance, const std::string& prefix,
                     std::vector<dfm::Property>& out);

// The properties of a class, base classes' first; a property that a derived
// class declares again (to change how it is stored) replaces the base one.
std::vector<const PropertyInfo*> PublishedProperties(const ClassInfo& info) {
  std::vector<const ClassInfo*> chain;
  for (const ClassInfo* c = &info; c != nullptr; c = c->Parent()) chain.push_back(c);
  std::vector<const PropertyInfo*> result;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    for (const PropertyInfo& p : (*it)->OwnProperties()) {
      // FindProperty on the most derived class returns the declaration that counts. If a derived
      // class declares a name again, the base entry has another address and is dropped, and the
      // property takes its place among the derived ones.
      if (info.FindProperty(p.name) == &p) result.push_back(&p);
    }
  }
  return result;
}

void WriteClassProperties(TPersistent& instance, const ClassInfo& info, const std::string& prefix,
                          std::vector<dfm::Property>& out) {
  for (const PropertyInfo* property : PublishedProperties(info)) {
    const PropertyInfo& p = *property;
    // This test comes first: a property it rejects is left out even if its value differs from the
    // default.
    if (p.stored && !p.stored(instance)) continue;
    const std::string name = prefix + p.name;
    switch (p.kind) {
      case PropertyKind::Object:
        // Components referenced by a property are written on their own.
        if (TPersistent* sub = p.object(instance); sub != nullptr &&
                                                   dynamic_cast<TComponent*>(sub) == nullptr) {
          // The prefix builds the dotted path that SetPath later splits, such as "Items." before
          // "Strings".
          WriteProperties(*sub, name + ".", out);
        }
        break;
      case PropertyKind::Collection: {
        TCollection* collection = p.collection(instance);
        if (collection == nullptr || collection->Count() == 0) break;
        dfm::Value value;
        value.kind = dfm::Value::Kind::Collection;
        for (int i = 0; i < collection->Count(); ++i) {
          dfm::CollectionItem item;
          // Names inside an item are relative to that item, so the prefix starts empty again.
          WriteProperties(*collection->Items(i), "", item.properties);
          value.collection.push_back(std::move(item));
        }
        out.push_back(dfm::Property{name, std::move(value), {}});
        break;
      }
      case PropertyKind::Component:
      case PropertyKind::Event: {
        dfm::Value value = p.get(instance);
        // An unset reference or event has no name to write and is skipped.
        if (value.kind == dfm::Value::Kind::Identifier && !value.text.empty()) {
          out.push_back(dfm::Property{name, std::move(value), {}});
        }
        break;
      }
      default: {
        dfm::Value value = p.get(instance);
        // As in the classic format, a floating-point 0 is never written:
        // classes that must keep a zero store it among their extra values
        // (see DefineZeroFloats).
        if (value.kind == dfm::Value::Kind::Float && value.real == 0) break;
        // A property without a declared default is written whatever its value, apart from the zero
        // above; one with a default only when it differs.
        if (!p.storedDefault || !ValuesEqual(value, *p.storedDefault)) {
          out.push_back(dfm::Property{name, std::move(value), {}});
        }
      }
    }
  }
}

void WriteProperties(TPersistent& instance, const std::string& prefix,
                     std::vector<dfm::Property>& out) {
  WriteClassProperties(instance, instance.ClassType(), prefix, out);
  std::vector<dfm::Property> extra;
  CollectingFiler filer(extra);
  instance.DefineProperties(filer);
  for (auto& p : extra) {
    // The filer collects bare names, so the path of the sub-object is added here.
    p.name = prefix + p.name;
    out.push_back(std::move(p));
  }
}

dfm::Object WriteObject(TComponent& component, TComponent& root) {
  dfm::Object object;
  object.name = component.Name();
  object.className = component.ClassType().Name();
  WriteProperties(component, "", object.properties);
  // Components nest inside their parent component; the rest sit in the root.
  for (int i = 0; i < root.ComponentCount(); ++i) {
    TComponent* child = root.Components(i);
    TComponent* parent = child->GetParentComponent();
    // A parent that the root does not own is not written itself, so a child of it goes directly
    // under the root; otherwise it would match neither case below and be lost.
    const bool inRoot = parent == nullptr || parent == &root || parent->Owner() != &root;
    if ((&component == &root && inRoot) || (&component != &root && parent == &component)) {
      // Each level scans all of the root's components again and takes its own children. With a
      // button in a panel, the root takes the panel, and the call for the panel takes the button.
      // Siblings keep their order in the root's list.
      object.children.push_back(WriteObject(*child, root));
    }
  }
  return object;
}

}  // namespace

void ReadComponent(const dfm::Object& description, TComponent& root, const ClassRegistry& classes) {
  Reader(root, classes).ReadRoot(description);
}

void ReadComponentText(std::string_view text, TComponent& root, const ClassRegistry& classes) {
  dfm::Object description;
  try {
    description = dfm::Parse(text);
  } catch (const dfm::ParseError& e) {
    // Bad syntax reaches the caller as the same exception type as unfit content. Parsing is
    // complete before reading starts, so a syntax error leaves the root untouched.
    throw EReadError(e.what());
  }
  ReadComponent(description, root, classes);
}

dfm::Object WriteComponent(TComponent& root) { return WriteObject(root, root); }

std::string WriteComponentText(TComponent& root) { return dfm::Write(WriteComponent(root)); }

}  // namespace vcl
