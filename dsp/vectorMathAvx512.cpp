/*
 * Builds the eight-lane table: small AVX-512 wrappers around loads, stores and SLEEF calls become
 * template arguments of the run loops, and kVectorMathAvx512 holds the resulting functions.
 */
#include "vectorMathUnit.h"

namespace zelvarin::dsp {

namespace {
__m512d load(const double* p) { return _mm512_loadu_pd(p); }
void store(double* p, __m512d v) { _mm512_storeu_pd(p, v); }
__m512d sinOf(__m512d v) { return Sleef_sind8_u35avx512f(v); }
__m512d atanOf(__m512d v)
{
  return atanSmallAround(v, [](__m512d x) { return Sleef_atand8_u35avx512f(x); });
}
__m512d logOf(__m512d v) { return Sleef_logd8_u35avx512f(v); }
__m512d expOf(__m512d v) { return Sleef_expd8_u10avx512f(v); }
__m512d tanOf(__m512d v) { return Sleef_tand8_u35avx512f(v); }
__m512d pow10Of(__m512d v) { return Sleef_powd8_u10avx512f(_mm512_set1_pd(10.0), v); }
} // namespace

// With W at 8, a run of 10 values takes one whole vector and a tail of 2 padded with six zeros.
template <__m512d (*F)(__m512d)> constexpr void (*run)(double*, int) = runOf<__m512d, 8, load, store, F>;

constexpr void (*tanRun)(double*, int) = tanRunOf<__m512d, 8, load, store, tanOf>;

extern const vectorMath kVectorMathAvx512 = {simdTarget::avx512, "avx512",   run<sinOf>, run<atanOf>,
                                             run<logOf>,         run<expOf>, tanRun,     run<pow10Of>};

} // namespace zelvarin::dsp
