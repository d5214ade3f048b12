#pragma once

#include "platform/vcl/Classes.h"

// Makes the sound device components known to window descriptions.
void RegisterDevicesClasses(vcl::ClassRegistry& registry);
