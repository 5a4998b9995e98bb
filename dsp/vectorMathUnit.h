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

} // namespace zelvarin::dsp
