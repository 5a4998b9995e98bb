#pragma once
// The lane types the blocks run on: one channel as a double, or two side by side in a vector register (a
// frame's left and right, or two samples of the oversampled stream). Each lane takes the operations of the
// scalar code in the same order, so it has the scalar's bits.

// The hot loops over runs, compiled once for each of three instruction-set levels and chosen by the CPU when
// the library loads: wider and more registers, the same operations in the same order (no contraction into
// fused multiply-adds), so every level gives the same bits. Not under ThreadSanitizer, whose instrumentation of
// the choosing code would run before its runtime is up.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define ZELVARIN_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#define ZELVARIN_CLONED 1
#else
#define ZELVARIN_CLONES
#define ZELVARIN_CLONED 0
#endif

namespace zelvarin::dsp {

typedef double stereoLanes __attribute__((vector_size(2 * sizeof(double))));
typedef float stereoFloats __attribute__((vector_size(2 * sizeof(float))));

// A value rounded to single precision and back, per lane.
inline double throughFloat(double x) { return static_cast<float>(x); }
inline stereoLanes throughFloat(stereoLanes x)
{
  return __builtin_convertvector(__builtin_convertvector(x, stereoFloats), stereoLanes);
}

// a where x > y, else b, by a mask in the vector registers rather than by a jump (for choices that are as good
// as random from one sample to the next).
inline double selectGreater(double x, double y, double a, double b)
{
  const stereoLanes chosen = stereoLanes{x} > stereoLanes{y} ? stereoLanes{a} : stereoLanes{b};
  return chosen[0];
}

// A scalar as T: itself, or the same value in every lane (0 + x is x exactly).
inline double splat(double x, double) { return x; }
template <typename T> T splat(double x, T) { return T{} + x; }

} // namespace zelvarin::dsp
