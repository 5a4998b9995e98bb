#pragma once
#include "vectorMath.h"

namespace zelvarin::dsp {

// Memoryless shapes of the channel's non-linear front: the input clipper's sine clip, the two preamp models'
// saturation curves and their Chebyshev harmonic shapers. All are pure functions, callable on any thread,
// with no allocation and no latency; all values are linear amplitudes (full scale = 1).
//
// Preamp, per sample, with the undriven input u and the input gain g (linear):
//   K = kDriveScale * g * u;  y = S(K) * kOutputScale / g;  p = H(y).

// Drive scale h = 10^-0.5 and its inverse, the output scale l = 10^0.5.
constexpr double kDriveScale = 0.31622776601683794;
constexpr double kOutputScale = 3.1622776601683795;
// Clip level of the sine clipper, 10^0.9 (+18 dB), and the trim after the de-emphasis, 10^-0.05 (-0.5 dB).
constexpr double kClipScale = 7.943282347242816;
constexpr double kClipTrim = 0.8912509381337456;

// Sine clip, the middle step of the input clipper:
//   a = clamp(e * 10^-0.9, -1, 1);  q = sin(0.785 a) / sin(0.785) * 10^0.9.
// Slope 0.785 / sin(0.785) at 0; the output stays at +-10^0.9 for |e| >= 10^0.9. NaN passes through.
double sineClip(double e);

// "Solid State" saturation of the driven value K: S_ss(K) = atan(atan(K)) + 1e-6 K^2.
double solidStateShape(double K);

// "Tube" saturation of the driven value K: sin(sin(K)) + 0.01 K^2 when the undriven input is > 0,
// else atan(sin(K)) + 0.01 K^2. The half-wave test is on the input before drive.
double tubeShape(double K, double input);

// Harmonic shapers H(y) = c1 T1(y) + c2 T2(y) + ... + c8 T8(y), Tn the Chebyshev polynomials of the first
// kind, evaluated term by term as written, the powers as left-to-right products y*y*...*y (this order of
// operations defines the output bits). y is not clamped: outside -1..1 the polynomials grow as they do.
//   Solid State c1..c8: 1, 3.83e-5, 2.044e-4, -2.233e-5, 1.755e-4, 2.371e-5, 1.714e-4, 1.889e-5
//   Tube        c1..c8: 1, 3.83e-3, -2.044e-4, -2.233e-4, 1.755e-5, 2.371e-5, -1.714e-5, 1.889e-5
double solidStateHarmonics(double y);
double tubeHarmonics(double y);

// The same functions over runs of n values, in place, with sin and atan taken from m (the scalar unit gives
// the bits of the functions above; a vector unit differs by its rounding). Any thread, no allocation.
// tubeShapeRun takes each value's undriven input from input[i] and needs n values of scratch.
void sineClipRun(double* e, int n, const vectorMath& m);
void solidStateShapeRun(double* K, int n, const vectorMath& m);
void tubeShapeRun(double* K, const double* input, double* scratch, int n, const vectorMath& m);
void solidStateHarmonicsRun(double* y, int n);
void tubeHarmonicsRun(double* y, int n);

} // namespace zelvarin::dsp
