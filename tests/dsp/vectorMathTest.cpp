#include "vectorMath.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <vector>

using namespace zelvarin::dsp;

namespace {
// Every vector unit this CPU runs against the C library, on runs whose lengths leave every possible tail: the
// unit's functions are the ones named and stay within a few ulp.
TEST(VectorMath, EveryUnitMatchesTheCLibraryWithinAFewUlp)
{
  struct fn
  {
    const char* name;
    void (*vectorMath::*run)(double*, int);
    double (*reference)(double);
    double lo, hi;
    double relative; // the bound of the error relative to the value: 3.5 ulp, 1 ulp for exp and 10^x, with room
  };
  const fn fns[] = {
    {"sin", &vectorMath::sin, [](double x) { return std::sin(x); }, -8.0, 8.0, 8e-16},
    {"atan", &vectorMath::atan, [](double x) { return std::atan(x); }, -50.0, 50.0, 8e-16},
    {"log", &vectorMath::log, [](double x) { return std::log(x); }, 1e-9, 1e3, 8e-16},
    {"exp", &vectorMath::exp, [](double x) { return std::exp(x); }, -30.0, 5.0, 6e-16},
    {"tan", &vectorMath::tan, [](double x) { return std::tan(x); }, 1e-6, 1.5, 8e-16},
    // Runs with values outside [0, pi/2), which the vector units' own form of tan does not take.
    {"tan", &vectorMath::tan, [](double x) { return std::tan(x); }, -1.5, 1.5, 8e-16},
    {"tan", &vectorMath::tan, [](double x) { return std::tan(x); }, 1.6, 4.6, 8e-16},
    {"pow10", &vectorMath::pow10, [](double x) { return std::pow(10.0, x); }, -2.0, 2.0, 6e-16},
  };
  for (int t = 0; t < static_cast<int>(simdTarget::count); ++t)
  {
    const auto target = static_cast<simdTarget>(t);
    if (!simdTargetAvailable(target))
      continue;
    const vectorMath& m = vectorMathFor(target);
    EXPECT_EQ(m.target, target);
    for (const fn& f : fns)
      for (int n : {0, 1, 3, 7, 8, 9, 17, 64})
      {
        std::vector<double> x(static_cast<size_t>(n)), y;
        for (int i = 0; i < n; ++i)
          x[static_cast<size_t>(i)] = f.lo + (f.hi - f.lo) * (i + 0.37) / (n + 0.5);
        y = x;
        (m.*f.run)(y.data(), n);
        for (int i = 0; i < n; ++i)
        {
          const double expected = f.reference(x[static_cast<size_t>(i)]);
          EXPECT_NEAR(y[static_cast<size_t>(i)], expected, f.relative * std::fabs(expected) + 1e-300)
            << m.name << " " << f.name << "(" << x[static_cast<size_t>(i)] << "), run of " << n;
        }
      }
  }
}

// tan of a run within [0, pi/2), the designs' prewarped frequencies, takes the same operations in every vector
// unit: the same bits whatever the CPU chooses, on either side of pi/4 and up to the end of the quadrant.
TEST(VectorMath, TanOfTheFirstQuadrantHasTheSameBitsInEveryVectorUnit)
{
  constexpr int n = 203;
  std::vector<double> x(n);
  for (int i = 0; i < n; ++i)
    x[static_cast<size_t>(i)] = 1.5707963267948966 * i / n;
  x.back() = std::nextafter(1.5707963267948966, 0.0);
  std::vector<double> first;
  const char* firstName = nullptr;
  for (int t = 0; t < static_cast<int>(simdTarget::count); ++t)
  {
    const auto target = static_cast<simdTarget>(t);
    if (target == simdTarget::scalar || !simdTargetAvailable(target))
      continue;
    const vectorMath& m = vectorMathFor(target);
    std::vector<double> y = x;
    m.tan(y.data(), n);
    for (int i = 0; i < n; ++i)
      EXPECT_NEAR(y[static_cast<size_t>(i)], std::tan(x[static_cast<size_t>(i)]),
                  7e-16 * std::fabs(std::tan(x[static_cast<size_t>(i)])))
        << m.name << " tan(" << x[static_cast<size_t>(i)] << ")";
    if (first.empty())
    {
      first = y;
      firstName = m.name;
    }
    else
      EXPECT_EQ(std::memcmp(first.data(), y.data(), sizeof(double) * n), 0) << m.name << " against " << firstName;
  }
}

// The shapes see values near 1e-15 in silence (the anti-denormal offset): atan of values that small is the value
// itself, bit for bit, and must not pass through the subnormals on the way (no underflow is raised), which
// without flush-to-zero costs the processor's slow path. Mixed in one run with ordinary values, every lane
// position of every unit.
TEST(VectorMath, AtanOfTinyValuesIsTheValueWithoutUnderflow)
{
  const double tiny[] = {1e-9, -3e-10, 1e-10, 1e-15, -1e-15, 2e-15, 1e-30, -1e-100, 1e-300, 0.0, -0.0};
  for (int t = 0; t < static_cast<int>(simdTarget::count); ++t)
  {
    const auto target = static_cast<simdTarget>(t);
    if (!simdTargetAvailable(target))
      continue;
    const vectorMath& m = vectorMathFor(target);
    for (int lane = 0; lane < 8; ++lane)
      for (const double x : tiny)
      {
        double run[11] = {0.5, -2.0, 0.25, 3.0, -0.75, 1.5, -0.125, 8.0, 0.3, -0.6, 0.9};
        run[lane] = x;
        std::feclearexcept(FE_ALL_EXCEPT);
        m.atan(run, 11);
        const bool underflow = std::fetestexcept(FE_UNDERFLOW) != 0;
        EXPECT_FALSE(underflow) << m.name << " atan(" << x << ") in lane " << lane;
        EXPECT_EQ(std::memcmp(&run[lane], &x, sizeof x), 0) << m.name << " atan(" << x << ") = " << run[lane];
        EXPECT_NEAR(run[lane == 0 ? 1 : 0], std::atan(lane == 0 ? -2.0 : 0.5), 1e-15) << m.name;
      }
  }
}

TEST(VectorMath, TheBestUnitIsAnAvailableOne)
{
  EXPECT_TRUE(simdTargetAvailable(bestVectorMath().target));
  EXPECT_TRUE(simdTargetAvailable(simdTarget::scalar));
}

// The vector unit that every CPU of the build's architecture has is built in and is not the scalar one in
// disguise: a build whose configuration left it out would otherwise pass every test on the scalar unit alone.
TEST(VectorMath, TheArchitecturesBaselineUnitIsBuiltIn)
{
#if defined(__x86_64__)
  const simdTarget baseline = simdTarget::sse2;
#elif defined(__aarch64__)
  const simdTarget baseline = simdTarget::neon;
  EXPECT_EQ(bestVectorMath().target, simdTarget::neon);
#else
  GTEST_SKIP() << "no vector unit for this architecture";
  const simdTarget baseline = simdTarget::scalar;
#endif
  EXPECT_TRUE(simdTargetAvailable(baseline));
  EXPECT_EQ(vectorMathFor(baseline).target, baseline);
}
} // namespace
