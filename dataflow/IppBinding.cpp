// The entries of the primitive table and their binding to the optional
// optimised libraries.

#include <cstring>

#include "dataflow/IppPrimitives.h"
#include "platform/dynlib.h"

namespace ipp {

// Constant-initialised, so every entry holds our own routine before any
// code runs, whatever the order of static initialisation.
#define IPP_DEFINE_ENTRY(name) decltype(&own::name) name = &own::name;
IPP_PRIMITIVE_ENTRIES(IPP_DEFINE_ENTRY)
#undef IPP_DEFINE_ENTRY

namespace {

struct LibraryHandles {
  dynlib::HMODULE image = nullptr;
  dynlib::HMODULE colorConversion = nullptr;
  dynlib::HMODULE signal = nullptr;
};

LibraryHandles libraries;

// Signal routines come from the signal library; image routines from the
// image library, or failing that from the colour-conversion library.
void* Resolve(const char* name) {
  if (std::strncmp(name, "ipps", 4) == 0) return dynlib::GetProcAddress(libraries.signal, name);
  if (void* routine = dynlib::GetProcAddress(libraries.image, name)) return routine;
  return dynlib::GetProcAddress(libraries.colorConversion, name);
}

template <typename Routine>
bool Bind(Routine& entry, Routine ours, const char* name) {
  void* theirs = Resolve(name);
  entry = theirs != nullptr ? reinterpret_cast<Routine>(theirs) : ours;
  return theirs != nullptr;
}

}  // namespace

int BindPrimitives(const PrimitiveLibraries& names) {
  ReleasePrimitives();
  libraries.image = dynlib::LoadLibraryA(names.image);
  libraries.colorConversion = dynlib::LoadLibraryA(names.colorConversion);
  libraries.signal = dynlib::LoadLibraryA(names.signal);

  int fromLibrary = 0;
#define IPP_BIND_ENTRY(name) fromLibrary += Bind(name, &own::name, #name);
  IPP_PRIMITIVE_ENTRIES(IPP_BIND_ENTRY)
#undef IPP_BIND_ENTRY
  return fromLibrary;
}

void ReleasePrimitives() {
  // No entry may point into a library that is about to go.
#define IPP_RESET_ENTRY(name) name = &own::name;
  IPP_PRIMITIVE_ENTRIES(IPP_RESET_ENTRY)
#undef IPP_RESET_ENTRY
  dynlib::FreeLibrary(libraries.colorConversion);
  dynlib::FreeLibrary(libraries.image);
  dynlib::FreeLibrary(libraries.signal);
  libraries = {};
}

}  // namespace ipp
