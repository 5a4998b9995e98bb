#pragma once
// The sums of the half-band filters' symmetric taps for a run of outputs: output j of the run is
//   centreFactor * centre[j] + sum over the pairs k = 0, 1, ... (in that order) of taps[k] * (before_k[j] + after_k[j]),
// where before_k = before - k * step and after_k = after + k * step (the two values of pair k lie k steps
// further out on either side). Each output's sum is formed in exactly that order, so every output has the bits
// of the scalar sum; the outputs advance side by side, in four blocks of the registers' width held in registers.
// Included by the filters' units, whose functions around it are compiled for each instruction-set level.

#include "lanes.h"

#include <cstring>

namespace zelvarin::dsp::symmetric {

// Vectors of W doubles, W the width of the registers the code runs on: a vector wider than the instruction set's
// registers has no register form and would be taken apart through the stack (a tap spread into eight lanes by
// eight stores, accumulators written and read back in halves), which costs more than the arithmetic.
typedef double block2 __attribute__((vector_size(2 * sizeof(double))));
typedef double block4 __attribute__((vector_size(4 * sizeof(double))));
typedef double block8 __attribute__((vector_size(8 * sizeof(double))));
template <int W> struct blockOf;
template <> struct blockOf<2>
{
  using type = block2;
};
template <> struct blockOf<4>
{
  using type = block4;
};
template <> struct blockOf<8>
{
  using type = block8;
};
template <int W> using block = typename blockOf<W>::type;

template <typename B> __attribute__((always_inline)) inline void load(B& v, const double* p)
{
  std::memcpy(&v, p, sizeof v);
}
template <typename B> __attribute__((always_inline)) inline void store(double* p, const B& v)
{
  std::memcpy(p, &v, sizeof v);
}
template <int W>
__attribute__((always_inline)) inline void sumsOf(const double* centre, double centreFactor, const double* before,
                                                  const double* after, int step, const double* taps, int pairs,
                                                  double* out, int n)
{
  const double c = centreFactor;
  int j = 0;
  for (; j + 4 * W <= n; j += 4 * W)
  {
    block<W> a0, a1, a2, a3, x, y;
    load(x, centre + j);
    a0 = c * x;
    load(x, centre + j + W);
    a1 = c * x;
    load(x, centre + j + 2 * W);
    a2 = c * x;
    load(x, centre + j + 3 * W);
    a3 = c * x;
    for (int k = 0; k < pairs; ++k)
    {
      const double h = taps[k];
      const double* b = before - k * step + j;
      const double* a = after + k * step + j;
      load(x, b);
      load(y, a);
      a0 += h * (x + y);
      load(x, b + W);
      load(y, a + W);
      a1 += h * (x + y);
      load(x, b + 2 * W);
      load(y, a + 2 * W);
      a2 += h * (x + y);
      load(x, b + 3 * W);
      load(y, a + 3 * W);
      a3 += h * (x + y);
    }
    store(out + j, a0);
    store(out + j + W, a1);
    store(out + j + 2 * W, a2);
    store(out + j + 3 * W, a3);
  }
  for (; j + W <= n; j += W)
  {
    block<W> a0, x, y;
    load(x, centre + j);
    a0 = c * x;
    for (int k = 0; k < pairs; ++k)
    {
      load(x, before - k * step + j);
      load(y, after + k * step + j);
      a0 += taps[k] * (x + y);
    }
    store(out + j, a0);
  }
  for (; j < n; ++j)
  {
    double sum = centreFactor * centre[j];
    for (int k = 0; k < pairs; ++k)
      sum += taps[k] * (before[j - k * step] + after[j + k * step]);
    out[j] = sum;
  }
}

template <int W>
__attribute__((always_inline)) inline void constantSumsOf(const double* centre, double centreFactor,
                                                          const double* terms, int pairs, double* out, int n)
{
  const double c = centreFactor;
  int j = 0;
  for (; j + 4 * W <= n; j += 4 * W)
  {
    block<W> a0, a1, a2, a3;
    load(a0, centre + j);
    load(a1, centre + j + W);
    load(a2, centre + j + 2 * W);
    load(a3, centre + j + 3 * W);
    a0 = c * a0;
    a1 = c * a1;
    a2 = c * a2;
    a3 = c * a3;
    for (int k = 0; k < pairs; ++k)
    {
      const double t = terms[k];
      a0 += t;
      a1 += t;
      a2 += t;
      a3 += t;
    }
    store(out + j, a0);
    store(out + j + W, a1);
    store(out + j + 2 * W, a2);
    store(out + j + 3 * W, a3);
  }
  for (; j < n; ++j)
  {
    double sum = centreFactor * centre[j];
    for (int k = 0; k < pairs; ++k)
      sum += terms[k];
    out[j] = sum;
  }
}

// The width of the registers for doubles the code runs on, in lanes. Where the functions that include this file
// are compiled for several instruction-set levels and the CPU picks one (ZELVARIN_CLONES), each level is the
// widest the CPU has, so the CPU says; elsewhere the instruction set the whole build is compiled for.
__attribute__((always_inline)) inline int lanes()
{
#if ZELVARIN_CLONED
  if (__builtin_cpu_supports("avx512f"))
    return 8;
  if (__builtin_cpu_supports("avx2"))
    return 4;
  return 2;
#elif defined(__AVX512F__)
  return 8;
#elif defined(__AVX__)
  return 4;
#else
  return 2;
#endif
}

// Writes out[0 .. n). Always inlined, so that it takes the instruction set of the function it is written in.
__attribute__((always_inline)) inline void sums(const double* centre, double centreFactor, const double* before,
                                                const double* after, int step, const double* taps, int pairs,
                                                double* out, int n)
{
  switch (lanes())
  {
  case 8: sumsOf<8>(centre, centreFactor, before, after, step, taps, pairs, out, n); break;
  case 4: sumsOf<4>(centre, centreFactor, before, after, step, taps, pairs, out, n); break;
  default: sumsOf<2>(centre, centreFactor, before, after, step, taps, pairs, out, n); break;
  }
}

// The same sums when every pair's values are known ahead: out[j] = centreFactor * centre[j] + terms[0] + terms[1]
// + ..., added in that order, terms[k] being the pair's product taps[k] * (before + after).
__attribute__((always_inline)) inline void constantSums(const double* centre, double centreFactor, const double* terms,
                                                        int pairs, double* out, int n)
{
  switch (lanes())
  {
  case 8: constantSumsOf<8>(centre, centreFactor, terms, pairs, out, n); break;
  case 4: constantSumsOf<4>(centre, centreFactor, terms, pairs, out, n); break;
  default: constantSumsOf<2>(centre, centreFactor, terms, pairs, out, n); break;
  }
}

} // namespace zelvarin::dsp::symmetric
