// Program start. The main window is not built yet: this binds the vector
// primitives the way the program will at start and says what it found.

#include <cstdio>

#include "dataflow/IppPrimitives.h"

int main() {
  const int fromLibrary = ipp::BindPrimitives();
  std::printf("Signal Generator/Monitor\n");
  std::printf("The main window is not built yet; the signal primitives are ready");
  if (fromLibrary > 0)
    std::printf(" (%d from the optimised library).\n", fromLibrary);
  else
    std::printf(" (our own routines).\n");
  ipp::ReleasePrimitives();
  return 0;
}
