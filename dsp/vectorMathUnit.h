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

} // namespace zelvarin::dsp
