#include "devices/DevicesClasses.h"

#include "devices/ALAudioOut.h"
#include "devices/ALDSAudioIn.h"

void RegisterDevicesClasses(vcl::ClassRegistry& registry) {
  registry.Register(TALAudioOut::StaticClass());
  registry.Register(TALDSAudioIn::StaticClass());
}
