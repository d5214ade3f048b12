#pragma once

// Reading a stored window description into live components, and writing
// components back as a description. Main thread.

#include <string>
#include <string_view>

#include "platform/vcl/Classes.h"
#include "platform/vcl/DfmTree.h"

namespace vcl {

// Sets root's properties from the description and creates the components
// it nests, each through the class registry with root as owner; events are
// bound to root's methods by name. Once everything is read, Loaded is called
// on root and on every component created, in creation order.
// Throws EReadError naming the line and column of the fault: an unknown
// class, property or handler, or a value that does not fit its property.
void ReadComponent(const dfm::Object& description, TComponent& root, const ClassRegistry& classes);
// The same from text; a malformed text also gives EReadError.
void ReadComponentText(std::string_view text, TComponent& root, const ClassRegistry& classes);

// The description of root and the components it owns: every property that
// differs from its stored default, plus the extra stored values. Components
// are nested inside their parent component.
dfm::Object WriteComponent(TComponent& root);
std::string WriteComponentText(TComponent& root);

}  // namespace vcl
