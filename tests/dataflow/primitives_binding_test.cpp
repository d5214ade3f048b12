/*
 * Checks how the routine pointers are chosen at run time. BindPrimitives looks routines up in the
 * named shared libraries and returns how many it bound, the others pointing at the own:: versions,
 * and ReleasePrimitives restores those versions.
 */
#include <gtest/gtest.h>

#include <array>

#include "dataflow/IppPrimitives.h"

namespace {

using namespace ipp;

class PrimitiveBindingTest : public ::testing::Test {
 protected:
  // The pointers are global, so a binding left behind would leak into the next test and break the
  // one that expects the initial state.
  void TearDown() override { ReleasePrimitives(); }
};

TEST_F(PrimitiveBindingTest, EntriesHoldOurRoutinesBeforeAnyBinding) {
  EXPECT_EQ(ippsTone_Direct_16s, &own::ippsTone_Direct_16s);
  EXPECT_EQ(ippiAlphaComp_8u_AC4R, &own::ippiAlphaComp_8u_AC4R);
}

TEST_F(PrimitiveBindingTest, MissingLibrariesBindOurRoutinesSilently) {
  PrimitiveLibraries none;
  none.image = "libdoes-not-exist-image.so";
  none.colorConversion = "libdoes-not-exist-cc.so";
  none.signal = "libdoes-not-exist-signal.so";
  EXPECT_EQ(BindPrimitives(none), 0);
  EXPECT_EQ(ippsAdd_16s_I, &own::ippsAdd_16s_I);
  EXPECT_EQ(ippiCopy_16s_C1R, &own::ippiCopy_16s_C1R);
}

TEST_F(PrimitiveBindingTest, ExportedRoutineIsBoundAndTheRestFallBack) {
  PrimitiveLibraries libs;
  libs.image = "libdoes-not-exist-image.so";
  libs.colorConversion = "libdoes-not-exist-cc.so";
  libs.signal = FAKE_IPPS_PATH;
  ASSERT_EQ(BindPrimitives(libs), 1);
  EXPECT_NE(ippsAdd_16s_I, &own::ippsAdd_16s_I);
  EXPECT_EQ(ippsTone_Direct_16s, &own::ippsTone_Direct_16s);

  std::array<Ipp16s, 3> src{1, 2, 3};
  std::array<Ipp16s, 3> dst{0, 0, 0};
  EXPECT_EQ(ippsAdd_16s_I(src.data(), dst.data(), 3), ippStsNoErr);
  // The built-in sum would be 1, 2, 3, so 4242 proves that the call reached the loaded library.
  EXPECT_EQ(dst, (std::array<Ipp16s, 3>{4242, 4242, 4242}));

  // Signal routines are looked up in the signal library only.
  libs.signal = "libdoes-not-exist-signal.so";
  libs.image = FAKE_IPPS_PATH;
  EXPECT_EQ(BindPrimitives(libs), 0);
  EXPECT_EQ(ippsAdd_16s_I, &own::ippsAdd_16s_I);
}

TEST_F(PrimitiveBindingTest, ReleaseRestoresOurRoutines) {
  PrimitiveLibraries libs;
  libs.signal = FAKE_IPPS_PATH;
  BindPrimitives(libs);
  ReleasePrimitives();
  EXPECT_EQ(ippsAdd_16s_I, &own::ippsAdd_16s_I);
  std::array<Ipp16s, 1> src{1};
  std::array<Ipp16s, 1> dst{2};
  ippsAdd_16s_I(src.data(), dst.data(), 1);
  // 1 + 2 = 3 shows that the built-in addition runs again after the release.
  EXPECT_EQ(dst[0], 3);
}

}  // namespace
