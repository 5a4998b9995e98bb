/*
 * Builds the two-lane NEON table by handing wrapped intrinsics and SLEEF calls to the shared run
 * loops as template arguments; kVectorMathNeon collects the results.
 */
#include "vectorMathUnit.h"

namespace zelvarin::dsp {

namespace {
float64x2_t load(const double* p) { return vld1q_f64(p); }
void store(double* p, float64x2_t v) { vst1q_f64(p, v); }
float64x2_t sinOf(float64x2_t v) { return Sleef_sind2_u35advsimd(v); }
float64x2_t atanOf(float64x2_t v)
{
  return atanSmallAround(v, [](float64x2_t x) { return Sleef_atand2_u35advsimd(x); });
}
// In a padded tail the spare lane holds 0, whose logarithm is minus infinity; runOf copies back
// only the real values, so it never reaches the caller's array.
float64x2_t logOf(float64x2_t v) { return Sleef_logd2_u35advsimd(v); }
float64x2_t expOf(float64x2_t v) { return Sleef_expd2_u10advsimd(v); }
float64x2_t tanOf(float64x2_t v) { return Sleef_tand2_u35advsimd(v); }
float64x2_t pow10Of(float64x2_t v) { return Sleef_powd2_u10advsimd(vdupq_n_f64(10.0), v); }
} // namespace

template <float64x2_t (*F)(float64x2_t)> constexpr void (*run)(double*, int) = runOf<float64x2_t, 2, load, store, F>;

constexpr void (*tanRun)(double*, int) = tanRunOf<float64x2_t, 2, load, store, tanOf>;

extern const vectorMath kVectorMathNeon = {simdTarget::neon, "neon",     run<sinOf>, run<atanOf>,
                                           run<logOf>,       run<expOf>, tanRun,     run<pow10Of>};

} // namespace zelvarin::dsp
