#pragma once

// Makes the signal components known to the description reader by class name.

#include "platform/vcl/Classes.h"

void RegisterSignalClasses(vcl::ClassRegistry& classes);
