/*
 * Passes TSLScope's class info to the registry, the single class registered.
 */
#include "scope/ScopeClasses.h"

#include "scope/SLScope.h"

void RegisterScopeClasses(vcl::ClassRegistry& registry) {
  registry.Register(TSLScope::StaticClass());
}
