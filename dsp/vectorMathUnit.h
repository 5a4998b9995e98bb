#pragma once
// One instruction set's run functions, built from SLEEF's vector functions of width W over the type V:
// whole vectors first, then the tail through a zero-padded vector. Included once by each unit built for its
// instruction set (vectorMathSse2.cpp, vectorMathAvx2.cpp, vectorMathAvx512.cpp; vectorMathNeon.cpp on 64-bit ARM).

#include "vectorMath.h"

#include <sleef.h>

#include <cstring>

namespace zelvarin::dsp {

template <typename V, int W, V (*Load)(const double*), void (*Store)(double*, V), V (*F)(V)>
void runOf(double* x, int n)
{
  int i = 0;
  for (; i + W <= n; i += W)
    Store(x + i, F(Load(x + i)));
  if (i < n)
  {
    double tail[W] = {};
    std::memcpy(tail, x + i, sizeof(double) * static_cast<size_t>(n - i));
    Store(tail, F(Load(tail)));
    std::memcpy(x + i, tail, sizeof(double) * static_cast<size_t>(n - i));
  }
}

// atan through SLEEF's F, but values so small that atan gives them back unchanged (below 2^-30: the next term,
// x^3/3, lies far below half a unit in the last place, and SLEEF returns x there too) pass around it: its
// polynomial takes powers of x that fall into the subnormals from about 1e-10 down, and without flush-to-zero
// every one of them costs the processor's slow path. The strip's silence, its anti-denormal offset driven
// into the shapes, lives there. The function sees 0 in their place, which it takes exactly.
template <typename V, typename F> V atanSmallAround(V v, F atan)
{
  constexpr double kSmall = 0x1p-30;
  const auto small = (v < kSmall) & (v > -kSmall);
  const V zero = {};
  return small ? v : atan(small ? zero : v);
}

// tan(x) for x in [0, pi/2), by the rational form of tan on [-pi/4, pi/4] (Cody and Waite, with Moshier's
// coefficients): below pi/4 directly, above as -1 / tan(x - pi/2), with pi/2 taken in three parts so that the
// difference is exact; the quotient and the reciprocal in one division. Within 3 ulp of tan there (SLEEF's bound
// is 3.5), in plain operations, the same in every unit and so with the same bits.
template <typename V> V tanFirstQuadrant(V v)
{
  constexpr double kQuarterPi = 0.78539816339744830962;
  constexpr double kP0 = -1.30936939181383777646e4, kP1 = 1.15351664838587416140e6, kP2 = -1.79565251976484877988e7;
  constexpr double kQ1 = 1.36812963470692954678e4, kQ2 = -1.32089234440210967447e6, kQ3 = 2.50083801823357915839e7,
                   kQ4 = -5.38695755929454629881e7;
  // pi/4 in three parts, carrying it far beyond a double's precision; x less twice the first is exact.
  constexpr double kPart1 = 7.853981554508209228515625e-1, kPart2 = 7.94662735614792836714e-9,
                   kPart3 = 3.06161699786838294307e-17;
  const V zero = {};
  const auto upper = v > kQuarterPi;
  const V turns = upper ? zero + 2.0 : zero; // quarter turns taken off
  const V z = ((v - turns * kPart1) - turns * kPart2) - turns * kPart3;
  const V zz = z * z;
  const V p = (kP0 * zz + kP1) * zz + kP2;
  const V q = (((zz + kQ1) * zz + kQ2) * zz + kQ3) * zz + kQ4;
  const V t = z * q + z * (zz * p); // tan z = t / q
  return (upper ? -q : t) / (upper ? t : q);
}

// tan over a run: by tanFirstQuadrant when every value lies in [0, pi/2), as every prewarped frequency of the
// designs does (a frequency below the sample rate), and about 40 % cheaper; otherwise by SLEEF's F.
template <typename V, int W, V (*Load)(const double*), void (*Store)(double*, V), V (*F)(V)>
void tanRunOf(double* x, int n)
{
  constexpr double kHalfPi = 1.57079632679489661923;
  // Lane by lane, without a jump per value: all ones where every value so far lay inside (NaN does not).
  auto inside = ~decltype(V{} < V{}){};
  int i = 0;
  for (; i + W <= n; i += W)
  {
    const V v = Load(x + i);
    inside &= (v >= 0.0) & (v < kHalfPi);
  }
  bool all = true;
  for (int lane = 0; lane < W; ++lane)
    all &= inside[lane] != 0;
  for (; i < n; ++i)
    all &= x[i] >= 0.0 && x[i] < kHalfPi;
  if (all)
    runOf<V, W, Load, Store, tanFirstQuadrant<V>>(x, n);
  else
    runOf<V, W, Load, Store, F>(x, n);
}

} // namespace zelvarin::dsp
