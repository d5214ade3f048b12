/*
 * Hands each component's StaticClass description to the caller's registry; a component added here
 * also needs its header included above.
 */
#include "signal/SignalClasses.h"

#include "signal/ALAmplifier.h"
#include "signal/ALAudioToReal.h"
#include "signal/ALCommonFilter.h"
#include "signal/ALSignalGen.h"

void RegisterSignalClasses(vcl::ClassRegistry& classes) {
  classes.Register(TALCommonFilter::StaticClass());
  classes.Register(TALAmplifier::StaticClass());
  classes.Register(TALAudioToReal::StaticClass());
  classes.Register(TALSignalGen::StaticClass());
}
