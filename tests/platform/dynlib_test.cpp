/*
 * Loads the C maths library, calls one of its functions through a looked-up pointer and releases
 * it, then checks that bad names and null handles give null or false.
 */
#include <gtest/gtest.h>

#include "platform/dynlib.h"

namespace {

TEST(DynLib, LoadsALibraryAndFindsItsExports) {
  // The C maths library is on every Linux system.
  dynlib::HMODULE libm = dynlib::LoadLibraryA("libm.so.6");
  ASSERT_NE(libm, nullptr);
  auto cosine = reinterpret_cast<double (*)(double)>(dynlib::GetProcAddress(libm, "cos"));
  // A call through a null pointer would crash the run, so the test stops here.
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(dynlib::GetProcAddress(libm, "no_such_symbol_here"), nullptr);
  EXPECT_TRUE(dynlib::FreeLibrary(libm));
}

TEST(DynLib, MissingLibrariesAndNullHandlesAreQuietFailures) {
  EXPECT_EQ(dynlib::LoadLibraryA("libno-such-library.so"), nullptr);
  EXPECT_EQ(dynlib::LoadLibraryA(""), nullptr);
  EXPECT_EQ(dynlib::LoadLibraryA(nullptr), nullptr);
  EXPECT_EQ(dynlib::GetProcAddress(nullptr, "cos"), nullptr);
  EXPECT_FALSE(dynlib::FreeLibrary(nullptr));
}

}  // namespace
