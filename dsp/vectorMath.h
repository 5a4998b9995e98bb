#pragma once

namespace zelvarin::dsp {

// Element-wise sin, tan, atan, log, exp and 10^x over runs of doubles, for the stages of the strip that have no memory
// from one sample to the next. The widest vector unit the CPU offers is chosen once, at run time, so that a
// generic x86-64 build uses AVX-512 or AVX2 where they exist (a 64-bit ARM build has NEON, always); the vector
// units take SLEEF's functions (error bound 3.5 ulp for sin, tan, atan and log, 1 ulp for exp and 10^x: the
// faster forms where SLEEF has them), and for tan over runs within [0, pi/2) a rational form of their own (3
// ulp, the same bits in every vector unit); the scalar unit takes the C library's. Results of two units may
// differ by that rounding.
// Every function works in place on x[0 .. n), any n >= 0; any thread, no allocation, no latency.

enum class simdTarget
{
  scalar = 0, // the C library, one value at a time; every build has it
  sse2,       // 2 lanes (x86-64 baseline)
  avx2,       // 4 lanes (AVX2 with FMA)
  avx512,     // 8 lanes (AVX-512 F)
  neon,       // 2 lanes (AArch64 Advanced SIMD, which every 64-bit ARM CPU has)
  count
};

struct vectorMath
{
  simdTarget target;
  const char* name;
  void (*sin)(double* x, int n);
  void (*atan)(double* x, int n);
  void (*log)(double* x, int n);
  void (*exp)(double* x, int n);
  void (*tan)(double* x, int n);
  void (*pow10)(double* x, int n); // 10^x, as pow(10, x)
};

// Any thread. Whether this build and this CPU can run the target.
bool simdTargetAvailable(simdTarget target);

// Any thread. The functions for a target; an unavailable target gives the scalar ones.
const vectorMath& vectorMathFor(simdTarget target);

// Any thread. The widest available target's functions (chosen on the first call).
const vectorMath& bestVectorMath();

} // namespace zelvarin::dsp
