#pragma once

// Buffers of numbers: reals (double), 32-bit integers and complex values,
// each on a block of plain memory. Element access is checked and raises
// ERangeError "Index out of range = %u"; writing an element makes the
// buffer writable first, keeping the other elements.

#include <cstddef>
#include <cstdint>

#include "dataflow/SLGenericBuffer.h"

class TSLRealBuffer;
class TSLIntegerBuffer;
class TSLComplexBuffer;
using ISLRealBuffer = TPtr<TSLRealBuffer>;
using ISLIntegerBuffer = TPtr<TSLIntegerBuffer>;
using ISLComplexBuffer = TPtr<TSLComplexBuffer>;

class TSLRealBuffer : public TSLMemoryBuffer {
 public:
  // The two values that mark "no value here" in real data: RangeMin and
  // RangeMax pass over elements equal to either.
  static constexpr double kNoValueLow = -1.7e308;
  static constexpr double kNoValueHigh = 1.7e308;

  TSLRealBuffer() = default;
  explicit TSLRealBuffer(std::size_t count) { AllocateElements(count); }
  TSLRealBuffer(const double* values, std::size_t count);
  // Converted with ippsConvert_32s64f.
  TSLRealBuffer(const std::int32_t* values, std::size_t count);
  // Shares source's block.
  explicit TSLRealBuffer(const TSLRealBuffer* source) { ShareFrom(source); }
  explicit TSLRealBuffer(const ISLRealBuffer& source) { ShareFrom(source); }

  std::size_t ElementSize() const override { return sizeof(double); }

  const double* Read() const { return reinterpret_cast<const double*>(FData); }
  double* Write() { return reinterpret_cast<double*>(TSLGenericBuffer::Write()); }
  double* Modify() { return reinterpret_cast<double*>(TSLGenericBuffer::Modify()); }

  double GetElement(std::size_t index) const;
  void SetElement(std::size_t index, double value);

  // Between real buffers with ippsCopy_64f (ippsMove_64f when both ranges
  // lie in one block); from other buffers byte by byte.
  void CopyRange(std::size_t dstOffset, const TSLGenericBuffer& source, std::size_t count,
                 std::size_t srcOffset) override;

  // The smallest / largest of elements from .. to-1 by a plain scan that
  // passes over the no-value markers; what the display scales its Y axis
  // by. from and to are clamped to the buffer (negative to 0, to to the
  // count, from to the last element); an empty range gives 0, as does an
  // empty buffer; a range with to < from gives the element at from. The
  // first element starts the result unless it is a marker (or, for the
  // minimum, not above kNoValueLow, or NaN): then 0 does. A later element
  // replaces the result only when strictly smaller / larger and no marker,
  // so later NaNs never win.
  double RangeMin(std::int64_t from, std::int64_t to) const;
  double RangeMax(std::int64_t from, std::int64_t to) const;

  // The smallest / largest of all elements, or of from .. to-1 (clamped to
  // the buffer), by ippsMin_64f / ippsMax_64f; 0 when there are none.
  double MinValue() const;
  double MaxValue() const;
  double MinValue(std::size_t from, std::size_t to) const;
  double MaxValue(std::size_t from, std::size_t to) const;

  // Element-wise arithmetic in place.
  void MultiplyConst(double factor);  // ippsMulC_64f
  void AddConst(double value);        // ippsAddC_64f_I
  void SubtractFromConst(double value);  // x := value - x, ippsSubCRev_64f_I

  ISLRealBuffer Clone() const { return ISLRealBuffer(static_cast<TSLRealBuffer*>(NewClone())); }

 protected:
  ~TSLRealBuffer() override = default;
  TSLGenericBuffer* NewClone() const override;
  const char* KindName() const override { return "real array"; }
};

class TSLIntegerBuffer : public TSLMemoryBuffer {
 public:
  TSLIntegerBuffer() = default;
  explicit TSLIntegerBuffer(std::size_t count) { AllocateElements(count); }
  TSLIntegerBuffer(const std::int32_t* values, std::size_t count);
  explicit TSLIntegerBuffer(const TSLIntegerBuffer* source) { ShareFrom(source); }
  explicit TSLIntegerBuffer(const ISLIntegerBuffer& source) { ShareFrom(source); }

  std::size_t ElementSize() const override { return sizeof(std::int32_t); }

  const std::int32_t* Read() const { return reinterpret_cast<const std::int32_t*>(FData); }
  std::int32_t* Write() { return reinterpret_cast<std::int32_t*>(TSLGenericBuffer::Write()); }
  std::int32_t* Modify() { return reinterpret_cast<std::int32_t*>(TSLGenericBuffer::Modify()); }

  std::int32_t GetElement(std::size_t index) const;
  void SetElement(std::size_t index, std::int32_t value);

  ISLIntegerBuffer Clone() const {
    return ISLIntegerBuffer(static_cast<TSLIntegerBuffer*>(NewClone()));
  }

 protected:
  ~TSLIntegerBuffer() override = default;
  TSLGenericBuffer* NewClone() const override;
  const char* KindName() const override { return "integer array"; }
};

// One complex element: the real part, then the imaginary part.
struct TSLComplex {
  double Re = 0;
  double Im = 0;
  bool operator==(const TSLComplex&) const = default;
};
static_assert(sizeof(TSLComplex) == 16);

class TSLComplexBuffer : public TSLMemoryBuffer {
 public:
  TSLComplexBuffer() = default;
  explicit TSLComplexBuffer(std::size_t count) { AllocateElements(count); }
  TSLComplexBuffer(const TSLComplex* values, std::size_t count);
  explicit TSLComplexBuffer(const TSLComplexBuffer* source) { ShareFrom(source); }
  explicit TSLComplexBuffer(const ISLComplexBuffer& source) { ShareFrom(source); }

  std::size_t ElementSize() const override { return sizeof(TSLComplex); }

  const TSLComplex* Read() const { return reinterpret_cast<const TSLComplex*>(FData); }
  TSLComplex* Write() { return reinterpret_cast<TSLComplex*>(TSLGenericBuffer::Write()); }
  TSLComplex* Modify() { return reinterpret_cast<TSLComplex*>(TSLGenericBuffer::Modify()); }

  TSLComplex GetElement(std::size_t index) const;
  void SetElement(std::size_t index, const TSLComplex& value);

  // The real / imaginary parts as a new real buffer (ippsReal_64fc,
  // ippsImag_64fc).
  ISLRealBuffer RealPart() const;
  ISLRealBuffer ImagPart() const;

  ISLComplexBuffer Clone() const {
    return ISLComplexBuffer(static_cast<TSLComplexBuffer*>(NewClone()));
  }

 protected:
  ~TSLComplexBuffer() override = default;
  TSLGenericBuffer* NewClone() const override;
  const char* KindName() const override { return "complex array"; }
};
