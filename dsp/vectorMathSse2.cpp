/*
 * Builds the two-lane SSE2 table: intrinsics and SLEEF calls are wrapped as functions, bound into
 * the shared run loops at compile time and gathered in kVectorMathSse2.
 */
#include "vectorMathUnit.h"

namespace zelvarin::dsp {

namespace {
// Unaligned access, because x may start at any double and runOf's tail array is only promised a
// double's alignment.
__m128d load(const double* p) { return _mm_loadu_pd(p); }
void store(double* p, __m128d v) { _mm_storeu_pd(p, v); }
__m128d sinOf(__m128d v) { return Sleef_sind2_u35sse2(v); }
__m128d atanOf(__m128d v)
{
  return atanSmallAround(v, [](__m128d x) { return Sleef_atand2_u35sse2(x); });
}
__m128d logOf(__m128d v) { return Sleef_logd2_u35sse2(v); }
__m128d expOf(__m128d v) { return Sleef_expd2_u10sse2(v); }
__m128d tanOf(__m128d v) { return Sleef_tand2_u35sse2(v); }
__m128d pow10Of(__m128d v) { return Sleef_powd2_u10sse2(_mm_set1_pd(10.0), v); }
} // namespace

template <__m128d (*F)(__m128d)> constexpr void (*run)(double*, int) = runOf<__m128d, 2, load, store, F>;

constexpr void (*tanRun)(double*, int) = tanRunOf<__m128d, 2, load, store, tanOf>;

extern const vectorMath kVectorMathSse2 = {simdTarget::sse2, "sse2",     run<sinOf>, run<atanOf>,
                                           run<logOf>,       run<expOf>, tanRun,     run<pow10Of>};

} // namespace zelvarin::dsp
