/*
 * Adds the class information of four sound components to the caller's registry, taking each from
 * the component's own StaticClass.
 */
#include "devices/DevicesClasses.h"

#include "devices/ALAudioOut.h"
#include "devices/ALDSAudioIn.h"
#include "devices/ALDSAudioLogger.h"
#include "devices/ALWavePlayer.h"

void RegisterDevicesClasses(vcl::ClassRegistry& registry) {
  registry.Register(TALAudioOut::StaticClass());
  registry.Register(TALDSAudioIn::StaticClass());
  registry.Register(TALDSAudioLogger::StaticClass());
  registry.Register(TALWavePlayer::StaticClass());
}
