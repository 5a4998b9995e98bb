/*
 * Wraps the four-lane AVX2 intrinsics and SLEEF calls in plain functions, then passes them as
 * template arguments to the shared run loops, whose addresses fill kVectorMathAvx2.
 */
#include "vectorMathUnit.h"

namespace zelvarin::dsp {

namespace {
__m256d load(const double* p) { return _mm256_loadu_pd(p); }
void store(double* p, __m256d v) { _mm256_storeu_pd(p, v); }
__m256d sinOf(__m256d v) { return Sleef_sind4_u35avx2(v); }
__m256d atanOf(__m256d v)
{
  return atanSmallAround(v, [](__m256d x) { return Sleef_atand4_u35avx2(x); });
}
__m256d logOf(__m256d v) { return Sleef_logd4_u35avx2(v); }
__m256d expOf(__m256d v) { return Sleef_expd4_u10avx2(v); }
__m256d tanOf(__m256d v) { return Sleef_tand4_u35avx2(v); }
__m256d pow10Of(__m256d v) { return Sleef_powd4_u10avx2(_mm256_set1_pd(10.0), v); }
} // namespace

template <__m256d (*F)(__m256d)> constexpr void (*run)(double*, int) = runOf<__m256d, 4, load, store, F>;

constexpr void (*tanRun)(double*, int) = tanRunOf<__m256d, 4, load, store, tanOf>;

// The extern is needed: a const at namespace scope otherwise has internal linkage, and
// vectorMath.cpp could not link to it.
extern const vectorMath kVectorMathAvx2 = {simdTarget::avx2, "avx2",     run<sinOf>, run<atanOf>,
                                           run<logOf>,       run<expOf>, tanRun,     run<pow10Of>};

} // namespace zelvarin::dsp
