#include "devices/DevicesClasses.h"

#include "devices/ALAudioOut.h"

void RegisterDevicesClasses(vcl::ClassRegistry& registry) {
  registry.Register(TALAudioOut::StaticClass());
}
