#pragma once

// Makes the scope's classes known to the reader of window descriptions.

#include "platform/vcl/Classes.h"

void RegisterScopeClasses(vcl::ClassRegistry& registry);
