#include "vectorMathUnit.h"

namespace
{
__m512d load(const double* p) { return _mm512_loadu_pd(p); }
void store(double* p, __m512d v) { _mm512_storeu_pd(p, v); }
__m512d sinOf(__m512d v) { return Sleef_sind8_u10avx512f(v); }
__m512d atanOf(__m512d v) { return Sleef_atand8_u10avx512f(v); }
__m512d logOf(__m512d v) { return Sleef_logd8_u10avx512f(v); }
__m512d expOf(__m512d v) { return Sleef_expd8_u10avx512f(v); }
} // namespace

extern const vectorMath kVectorMathAvx512 = {simdTarget::avx512, "avx512", runOf<__m512d, 8, load, store, sinOf>,
                                             runOf<__m512d, 8, load, store, atanOf>, runOf<__m512d, 8, load, store, logOf>,
                                             runOf<__m512d, 8, load, store, expOf>};
