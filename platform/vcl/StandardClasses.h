#pragma once

#include "platform/vcl/Classes.h"

namespace vcl {

// Adds every control, dialog and non-visual class of this layer that a
// window description may name.
void RegisterStandardClasses(ClassRegistry& classes);

}  // namespace vcl
