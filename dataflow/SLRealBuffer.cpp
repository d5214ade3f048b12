/*
 * Implements the real, integer and complex buffers on top of the shared memory block of their base
 * class. Constructors check the source, allocate and then fill the block through Write; later
 * changes go through Modify, which keeps the existing elements. Bulk work on reals is left to the
 * ipp functions, whose lengths are int, while the marker-aware range scan is written out here.
 * Most bulk operations skip the ipp call when there are no elements.
 */
#include "dataflow/SLRealBuffer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "dataflow/IppPrimitives.h"

namespace {

void CheckSource(const void* values, std::size_t count) {
  // A null pointer is accepted with a count of 0, which gives an empty buffer.
  if (values == nullptr && count > 0) throw std::invalid_argument("No values to copy into a buffer");
}

// Exact comparison is intended: only these two values are markers. NaN equals neither and is dealt
// with by the scan's comparisons.
bool IsMarker(double v) {
  return v == TSLRealBuffer::kNoValueLow || v == TSLRealBuffer::kNoValueHigh;
}

}  // namespace

// --- TSLRealBuffer -------------------------------------------------------------

TSLRealBuffer::TSLRealBuffer(const double* values, std::size_t count) {
  CheckSource(values, count);
  AllocateElements(count);
  if (count > 0) ipp::ippsCopy_64f(values, Write(), static_cast<int>(count));
}

TSLRealBuffer::TSLRealBuffer(const std::int32_t* values, std::size_t count) {
  CheckSource(values, count);
  AllocateElements(count);
  if (count > 0) ipp::ippsConvert_32s64f(values, Write(), static_cast<int>(count));
}

double TSLRealBuffer::GetElement(std::size_t index) const {
  if (index >= Count()) RaiseIndex(index);
  return Read()[index];
}

void TSLRealBuffer::SetElement(std::size_t index, double value) {
  if (index >= Count()) RaiseIndex(index);
  Modify()[index] = value;
}

void TSLRealBuffer::CopyRange(std::size_t dstOffset, const TSLGenericBuffer& source,
                              std::size_t count, std::size_t srcOffset) {
  const auto* real = dynamic_cast<const TSLRealBuffer*>(&source);
  if (real == nullptr) {
    TSLGenericBuffer::CopyRange(dstOffset, source, count, srcOffset);
    return;
  }
  // Both ranges are checked before Modify, so a bad range throws with the target unchanged.
  CheckRange(dstOffset, count);
  real->CheckRange(srcOffset, count);
  if (count == 0) return;
  const double* from = real->Read() + srcOffset;
  double* to = Modify() + dstOffset;
  const int n = static_cast<int>(count);
  // ippsCopy_64f assumes the ranges do not overlap.
  if (from < to + count && to < from + count) {
    // Example: copying 4 elements from offset 0 to offset 2 of one block makes elements 2 and 3
    // both source and target; a plain copy could overwrite them before they are read.
    ipp::ippsMove_64f(from, to, n);
  } else {
    ipp::ippsCopy_64f(from, to, n);
  }
}

namespace {

// The scan both range extremes share: from and to clamped to the buffer
// (nothing may read before the first element, and the display never asks
// an empty buffer), the start value from `start`, then every later element
// that is no marker and `better` than the result replaces it.
template <typename Start, typename Better>
double ScanRange(const double* v, std::int64_t n, std::int64_t from, std::int64_t to, Start start,
                 Better better) {
  if (n == 0) return 0;
  // With 10 elements, -3 to 4 scans elements 0 to 3, while 12 to 20 becomes 9 to 10 and gives the
  // last element.
  from = std::max<std::int64_t>(from, 0);
  to = std::min(std::max<std::int64_t>(to, 0), n);
  if (from >= n) from = n - 1;
  if (to == from) return 0;
  double result = start(v[from]);
  for (std::int64_t i = from + 1; i < to; ++i) {
    // Comparisons with NaN are false, so a later NaN is passed over without a test of its own.
    if (!IsMarker(v[i]) && better(v[i], result)) result = v[i];
  }
  return result;
}

}  // namespace

double TSLRealBuffer::RangeMin(std::int64_t from, std::int64_t to) const {
  return ScanRange(
      Read(), static_cast<std::int64_t>(Count()), from, to,
      [](double first) { return (IsMarker(first) || !(first > kNoValueLow)) ? 0 : first; },
      [](double x, double result) { return x < result; });
}

double TSLRealBuffer::RangeMax(std::int64_t from, std::int64_t to) const {
  return ScanRange(
      Read(), static_cast<std::int64_t>(Count()), from, to,
      [](double first) { return IsMarker(first) ? 0 : first; },
      [](double x, double result) { return x > result; });
}

double TSLRealBuffer::MinValue() const { return MinValue(0, Count()); }
double TSLRealBuffer::MaxValue() const { return MaxValue(0, Count()); }

// Unlike RangeMin, this does not pass over the markers: a kNoValueLow in the range is the result.
double TSLRealBuffer::MinValue(std::size_t from, std::size_t to) const {
  to = std::min(to, Count());
  // Also covers a start beyond the end, where the unsigned to - from would wrap to a huge length.
  if (from >= to) return 0;
  double result = 0;
  ipp::ippsMin_64f(Read() + from, static_cast<int>(to - from), &result);
  return result;
}

double TSLRealBuffer::MaxValue(std::size_t from, std::size_t to) const {
  to = std::min(to, Count());
  if (from >= to) return 0;
  double result = 0;
  ipp::ippsMax_64f(Read() + from, static_cast<int>(to - from), &result);
  return result;
}

void TSLRealBuffer::MultiplyConst(double factor) {
  const int n = static_cast<int>(Count());
  if (n == 0) return;
  double* v = Modify();
  ipp::ippsMulC_64f(v, factor, v, n);
}

void TSLRealBuffer::AddConst(double value) {
  const int n = static_cast<int>(Count());
  if (n > 0) ipp::ippsAddC_64f_I(value, Modify(), n);
}

void TSLRealBuffer::SubtractFromConst(double value) {
  const int n = static_cast<int>(Count());
  // The operands are reversed: with a value of 10, elements 3 and 12 become 7 and -2.
  if (n > 0) ipp::ippsSubCRev_64f_I(value, Modify(), n);
}

// Uses the constructor that shares the block, so cloning copies no elements.
TSLGenericBuffer* TSLRealBuffer::NewClone() const { return new TSLRealBuffer(this); }

// --- TSLIntegerBuffer ----------------------------------------------------------

TSLIntegerBuffer::TSLIntegerBuffer(const std::int32_t* values, std::size_t count) {
  CheckSource(values, count);
  AllocateElements(count);
  if (count > 0) std::memcpy(Write(), values, count * sizeof(std::int32_t));
}

std::int32_t TSLIntegerBuffer::GetElement(std::size_t index) const {
  if (index >= Count()) RaiseIndex(index);
  return Read()[index];
}

void TSLIntegerBuffer::SetElement(std::size_t index, std::int32_t value) {
  if (index >= Count()) RaiseIndex(index);
  Modify()[index] = value;
}

TSLGenericBuffer* TSLIntegerBuffer::NewClone() const { return new TSLIntegerBuffer(this); }

// --- TSLComplexBuffer ----------------------------------------------------------

static_assert(sizeof(TSLComplex) == sizeof(ipp::Ipp64fc));

TSLComplexBuffer::TSLComplexBuffer(const TSLComplex* values, std::size_t count) {
  CheckSource(values, count);
  AllocateElements(count);
  if (count > 0) std::memcpy(Write(), values, count * sizeof(TSLComplex));
}

TSLComplex TSLComplexBuffer::GetElement(std::size_t index) const {
  if (index >= Count()) RaiseIndex(index);
  return Read()[index];
}

void TSLComplexBuffer::SetElement(std::size_t index, const TSLComplex& value) {
  if (index >= Count()) RaiseIndex(index);
  Modify()[index] = value;
}

ISLRealBuffer TSLComplexBuffer::RealPart() const {
  auto part = MakePtr<TSLRealBuffer>(Count());
  if (Count() > 0) {
    // The cast relies on TSLComplex having the layout of Ipp64fc, real part first; the assertion
    // above checks only the size, so keep the order of the fields.
    ipp::ippsReal_64fc(reinterpret_cast<const ipp::Ipp64fc*>(FData), part->Write(),
                       static_cast<int>(Count()));
  }
  return part;
}

ISLRealBuffer TSLComplexBuffer::ImagPart() const {
  auto part = MakePtr<TSLRealBuffer>(Count());
  if (Count() > 0) {
    ipp::ippsImag_64fc(reinterpret_cast<const ipp::Ipp64fc*>(FData), part->Write(),
                       static_cast<int>(Count()));
  }
  return part;
}

TSLGenericBuffer* TSLComplexBuffer::NewClone() const { return new TSLComplexBuffer(this); }
