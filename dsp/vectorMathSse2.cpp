#include "vectorMathUnit.h"

namespace
{
__m128d load(const double* p) { return _mm_loadu_pd(p); }
void store(double* p, __m128d v) { _mm_storeu_pd(p, v); }
__m128d sinOf(__m128d v) { return Sleef_sind2_u10sse2(v); }
__m128d atanOf(__m128d v) { return Sleef_atand2_u10sse2(v); }
__m128d logOf(__m128d v) { return Sleef_logd2_u10sse2(v); }
__m128d expOf(__m128d v) { return Sleef_expd2_u10sse2(v); }
} // namespace

extern const vectorMath kVectorMathSse2 = {simdTarget::sse2, "sse2", runOf<__m128d, 2, load, store, sinOf>,
                                           runOf<__m128d, 2, load, store, atanOf>, runOf<__m128d, 2, load, store, logOf>,
                                           runOf<__m128d, 2, load, store, expOf>};
