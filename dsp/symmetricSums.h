#pragma once
// The sums of the half-band filters' symmetric taps for a run of outputs: output j of the run is
//   centreFactor * centre[j] + sum over the pairs k = 0, 1, ... (in that order) of taps[k] * (before_k[j] + after_k[j]),
// where before_k = before - k * step and after_k = after + k * step (the two values of pair k lie k steps
// further out on either side). Each output's sum is formed in exactly that order, so every output has the bits
// of the scalar sum; the outputs advance side by side, 32 at a time in four blocks of eight held in registers.
// Included by the filters' units, whose functions around it are compiled for each instruction-set level.

#include <cstring>

namespace zelvarin::dsp::symmetric {

typedef double block __attribute__((vector_size(8 * sizeof(double))));

__attribute__((always_inline)) inline void load(block& v, const double* p) { std::memcpy(&v, p, sizeof v); }
__attribute__((always_inline)) inline void store(double* p, const block& v) { std::memcpy(p, &v, sizeof v); }

// Writes out[0 .. n). Always inlined, so that it takes the instruction set of the function it is written in.
__attribute__((always_inline)) inline void sums(const double* centre, double centreFactor, const double* before,
                                                const double* after, int step, const double* taps, int pairs,
                                                double* out, int n)
{
  int j = 0;
  for (; j + 32 <= n; j += 32)
  {
    block a0, a1, a2, a3, x, y;
    load(x, centre + j);
    a0 = centreFactor * x;
    load(x, centre + j + 8);
    a1 = centreFactor * x;
    load(x, centre + j + 16);
    a2 = centreFactor * x;
    load(x, centre + j + 24);
    a3 = centreFactor * x;
    for (int k = 0; k < pairs; ++k)
    {
      const double h = taps[k];
      const double* b = before - k * step + j;
      const double* a = after + k * step + j;
      load(x, b);
      load(y, a);
      a0 += h * (x + y);
      load(x, b + 8);
      load(y, a + 8);
      a1 += h * (x + y);
      load(x, b + 16);
      load(y, a + 16);
      a2 += h * (x + y);
      load(x, b + 24);
      load(y, a + 24);
      a3 += h * (x + y);
    }
    store(out + j, a0);
    store(out + j + 8, a1);
    store(out + j + 16, a2);
    store(out + j + 24, a3);
  }
  for (; j + 8 <= n; j += 8)
  {
    block a0, x, y;
    load(x, centre + j);
    a0 = centreFactor * x;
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

// The same sums when every pair's values are known ahead: out[j] = centreFactor * centre[j] + terms[0] + terms[1]
// + ..., added in that order, terms[k] being the pair's product taps[k] * (before + after).
__attribute__((always_inline)) inline void constantSums(const double* centre, double centreFactor, const double* terms,
                                                        int pairs, double* out, int n)
{
  int j = 0;
  for (; j + 32 <= n; j += 32)
  {
    block a0, a1, a2, a3;
    load(a0, centre + j);
    load(a1, centre + j + 8);
    load(a2, centre + j + 16);
    load(a3, centre + j + 24);
    a0 = centreFactor * a0;
    a1 = centreFactor * a1;
    a2 = centreFactor * a2;
    a3 = centreFactor * a3;
    for (int k = 0; k < pairs; ++k)
    {
      const double t = terms[k];
      a0 += t;
      a1 += t;
      a2 += t;
      a3 += t;
    }
    store(out + j, a0);
    store(out + j + 8, a1);
    store(out + j + 16, a2);
    store(out + j + 24, a3);
  }
  for (; j < n; ++j)
  {
    double sum = centreFactor * centre[j];
    for (int k = 0; k < pairs; ++k)
      sum += terms[k];
    out[j] = sum;
  }
}

} // namespace zelvarin::dsp::symmetric
