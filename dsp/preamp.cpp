/*
 * Evaluates the memoryless curves of the clipper and the preamp, one value at a time or over runs
 * in place. The run versions split each formula so that sin and atan go over whole arrays through
 * the vectorMath argument, with the remaining arithmetic in the scalar order. Both harmonic
 * shapers share one polynomial sum and differ only in their coefficient table.
 */
#include "preamp.h"

#include "lanes.h"

#include <cmath>
#include <cstring>

namespace zelvarin::dsp {

namespace {
// The sine clip's argument scale: the constant 0.785, deliberately not pi/4.
constexpr double kSineArg = 0.785;
constexpr double kClipInverse = 0.12589254117941673; // 10^-0.9

// The shapes' runs keep their quadratic terms on the stack in pieces of this many values.
constexpr int kRunChunk = 64;

struct chebyshevCoefs
{
  double c1, c2, c3, c4, c5, c6, c7, c8;
};

constexpr chebyshevCoefs kSolidState = {1.0, 3.83e-5, 2.044e-4, -2.233e-5, 1.755e-4, 2.371e-5, 1.714e-4, 1.889e-5};
constexpr chebyshevCoefs kTube = {1.0, 3.83e-3, -2.044e-4, -2.233e-4, 1.755e-5, 2.371e-5, -1.714e-5, 1.889e-5};

template <typename T> T chebyshevSum(const chebyshevCoefs& c, T y)
{
  const T y2 = y * y;
  const T y3 = y2 * y;
  const T y4 = y3 * y;
  const T y5 = y4 * y;
  const T y6 = y5 * y;
  const T y7 = y6 * y;
  const T y8 = y7 * y;
  const T t1 = y;
  const T t2 = 2.0 * y2 - 1.0;
  const T t3 = 4.0 * y3 - 3.0 * y;
  const T t4 = 8.0 * y4 - 8.0 * y2 + 1.0;
  const T t5 = 16.0 * y5 - 20.0 * y3 + 5.0 * y;
  const T t6 = 32.0 * y6 - 48.0 * y4 + 18.0 * y2 - 1.0;
  const T t7 = 64.0 * y7 - 112.0 * y5 + 56.0 * y3 - 7.0 * y;
  const T t8 = 128.0 * y8 - 256.0 * y6 + 160.0 * y4 - 32.0 * y2 + 1.0;
  // Zero does not map to zero: at y = 0 the even polynomials are -1, 1, -1, 1, so kTube gives
  // about -0.00406.
  return c.c1 * t1 + c.c2 * t2 + c.c3 * t3 + c.c4 * t4 + c.c5 * t5 + c.c6 * t6 + c.c7 * t7 + c.c8 * t8;
}
} // namespace

double sineClip(double e)
{
  double a = e * kClipInverse;
  // NaN fails both comparisons and goes on to the sine. For e = 10, a = 1.259 is clamped to 1 and
  // the result is kClipScale.
  if (a > 1.0)
    a = 1.0;
  else if (a < -1.0)
    a = -1.0;
  return std::sin(kSineArg * a) / std::sin(kSineArg) * kClipScale;
}

double solidStateShape(double K) { return std::atan(std::atan(K)) + 1e-6 * (K * K); }

double tubeShape(double K, double input)
{
  const double even = 0.01 * (K * K);
  // An input of exactly 0 takes the atan branch.
  if (input > 0.0)
    return std::sin(std::sin(K)) + even;
  return std::atan(std::sin(K)) + even;
}

double solidStateHarmonics(double y) { return chebyshevSum(kSolidState, y); }

double tubeHarmonics(double y) { return chebyshevSum(kTube, y); }

void sineClipRun(double* e, int n, const vectorMath& m)
{
  for (int i = 0; i < n; ++i)
  {
    double a = e[i] * kClipInverse;
    if (a > 1.0)
      a = 1.0;
    else if (a < -1.0)
      a = -1.0;
    e[i] = kSineArg * a;
  }
  m.sin(e, n);
  // Divides before scaling, as sineClip does, because another order could round differently.
  for (int i = 0; i < n; ++i)
    e[i] = e[i] / std::sin(kSineArg) * kClipScale;
}

void solidStateShapeRun(double* K, int n, const vectorMath& m)
{
  double even[kRunChunk];
  for (int at = 0; at < n; at += kRunChunk)
  {
    // The last piece may be short: n = 150 runs as 64, 64 and 22.
    const int c = n - at < kRunChunk ? n - at : kRunChunk;
    double* k = K + at;
    // Must come before the atan calls, which overwrite K.
    for (int i = 0; i < c; ++i)
      even[i] = 1e-6 * (k[i] * k[i]);
    m.atan(k, c);
    m.atan(k, c);
    for (int i = 0; i < c; ++i)
      k[i] = k[i] + even[i];
  }
}

void tubeShapeRun(double* K, const double* input, double* scratch, int n, const vectorMath& m)
{
  double even[kRunChunk];
  for (int at = 0; at < n; at += kRunChunk)
  {
    const int c = n - at < kRunChunk ? n - at : kRunChunk;
    double* k = K + at;
    double* s = scratch + at;
    for (int i = 0; i < c; ++i)
      even[i] = 0.01 * (k[i] * k[i]);
    m.sin(k, c);
    // Both half-waves share the first sine, so it is copied before the second sine overwrites it.
    for (int i = 0; i < c; ++i)
      s[i] = k[i];
    m.sin(k, c);  // positive half-wave
    m.atan(s, c); // the other
    // Both curves are computed for every value and one is picked here. K is already overwritten,
    // so input must not overlap it.
    for (int i = 0; i < c; ++i)
      k[i] = (input[at + i] > 0.0 ? k[i] : s[i]) + even[i];
  }
}

namespace {
// Element by element, so the vectoriser takes several values side by side, each through the scalar operations.
ZELVARIN_CLONES void harmonicsRun(const chebyshevCoefs& c, double* y, int n)
{
  for (int i = 0; i < n; ++i)
    y[i] = chebyshevSum(c, y[i]);
}
} // namespace

void solidStateHarmonicsRun(double* y, int n) { harmonicsRun(kSolidState, y, n); }

void tubeHarmonicsRun(double* y, int n) { harmonicsRun(kTube, y, n); }

} // namespace zelvarin::dsp
