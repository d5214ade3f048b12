#pragma once

// Loading optional shared libraries by file name. The names follow the
// calls the rest of the program was written against; the bodies are dlopen,
// dlsym and dlclose.

namespace dynlib {

using HMODULE = void*;

// Loads a library by file name, through the normal search order when the name
// has no slash. Returns nullptr when it cannot be loaded; never reports.
HMODULE LoadLibraryA(const char* fileName);

// Address of an exported symbol of exactly this name, or nullptr.
void* GetProcAddress(HMODULE module, const char* procName);

// Releases a handle from LoadLibraryA. A null handle is ignored.
bool FreeLibrary(HMODULE module);

}  // namespace dynlib
