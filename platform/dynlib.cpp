#include "platform/dynlib.h"

#include <dlfcn.h>

namespace dynlib {

HMODULE LoadLibraryA(const char* fileName) {
  if (fileName == nullptr || *fileName == '\0') return nullptr;
  // RTLD_LOCAL keeps the library's symbols from resolving other libraries'
  // references; we only ever look its entry points up ourselves.
  return dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
}

void* GetProcAddress(HMODULE module, const char* procName) {
  if (module == nullptr || procName == nullptr) return nullptr;
  return dlsym(module, procName);
}

bool FreeLibrary(HMODULE module) {
  if (module == nullptr) return false;
  return dlclose(module) == 0;
}

}  // namespace dynlib
