/*
 * Fills a table of function pointers with C library loops and chooses between it and the vector
 * tables the platform's build links in. simdTargetAvailable asks the CPU, vectorMathFor turns a
 * target into a table with the scalar one as fallback, and bestVectorMath searches the targets
 * once and keeps the result for later calls.
 */
#include "vectorMath.h"

#include <cmath>

namespace zelvarin::dsp {

namespace {
void scalarSin(double* x, int n)
{
  for (int i = 0; i < n; ++i)
    x[i] = std::sin(x[i]);
}
void scalarAtan(double* x, int n)
{
  for (int i = 0; i < n; ++i)
    x[i] = std::atan(x[i]);
}
void scalarLog(double* x, int n)
{
  for (int i = 0; i < n; ++i)
    x[i] = std::log(x[i]);
}
void scalarExp(double* x, int n)
{
  for (int i = 0; i < n; ++i)
    x[i] = std::exp(x[i]);
}

void scalarTan(double* x, int n)
{
  for (int i = 0; i < n; ++i)
    x[i] = std::tan(x[i]);
}
void scalarPow10(double* x, int n)
{
  for (int i = 0; i < n; ++i)
    x[i] = std::pow(10.0, x[i]);
}

const vectorMath kScalar = {simdTarget::scalar, "scalar",  scalarSin, scalarAtan,
                            scalarLog,          scalarExp, scalarTan, scalarPow10};
} // namespace

#if ZELVARIN_SIMD_X86
// Defined in the units built for each instruction set.
extern const vectorMath kVectorMathSse2;
extern const vectorMath kVectorMathAvx2;
extern const vectorMath kVectorMathAvx512;
#endif
#if ZELVARIN_SIMD_NEON
extern const vectorMath kVectorMathNeon;
#endif

bool simdTargetAvailable(simdTarget target)
{
  switch (target)
  {
  case simdTarget::scalar: return true;
#if ZELVARIN_SIMD_X86
  case simdTarget::sse2: return true;
  // Both flags are needed, since the AVX2 unit counts on FMA too.
  case simdTarget::avx2: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  case simdTarget::avx512: return __builtin_cpu_supports("avx512f");
#endif
#if ZELVARIN_SIMD_NEON
  case simdTarget::neon: return true;
#endif
  default: return false;
  }
}

const vectorMath& vectorMathFor(simdTarget target)
{
  // Checked first, because a table's code would stop on an illegal instruction on a CPU that lacks
  // its set.
  if (!simdTargetAvailable(target))
    return kScalar;
  switch (target)
  {
#if ZELVARIN_SIMD_X86
  case simdTarget::sse2: return kVectorMathSse2;
  case simdTarget::avx2: return kVectorMathAvx2;
  case simdTarget::avx512: return kVectorMathAvx512;
#endif
#if ZELVARIN_SIMD_NEON
  case simdTarget::neon: return kVectorMathNeon;
#endif
  default: return kScalar;
  }
}

const vectorMath& bestVectorMath()
{
  static const vectorMath& best = []() -> const vectorMath& {
    // Counts down so that wider x86 targets come first: with AVX2 but no AVX-512, 4 and 3 are
    // refused and 2 wins. Scalar, 0, is left to the fallback below.
    for (int t = static_cast<int>(simdTarget::count) - 1; t > 0; --t)
      if (simdTargetAvailable(static_cast<simdTarget>(t)))
        return vectorMathFor(static_cast<simdTarget>(t));
    return kScalar;
  }();
  return best;
}

} // namespace zelvarin::dsp
