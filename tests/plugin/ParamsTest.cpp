// The parameter set as the host, the editor and the state see it.

#include "Zelvarin.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zelvarin;

namespace {

// gtest builds a new fixture for each test, so each starts from a fresh plug-in and no value set
// in one reaches another.
struct ParamsTest : ::testing::Test
{
  Zelvarin plugin{iplug::InstanceInfo{}};
  iplug::IParam& P(int i) { return *plugin.ParamRecord(i); }
};

TEST_F(ParamsTest, FreshInstanceHoldsTheDefaultsInIndexOrder)
{
  // The position in this list is the parameter's index, so inserting or moving a parameter means
  // moving its default here too.
  const double expected[kNumParams] = {0, 0, 20, 0, 0, 60, 0, 1.5, 0, 10, 0, 20, 10, 100, 1, 1, 3, 1, 1, 0, 0, 0, 0};
  ASSERT_EQ(plugin.NParams(), kNumParams);
  for (int i = 0; i < kNumParams; ++i)
    EXPECT_EQ(P(i).Value(), expected[i]) << "parameter " << i;
  // The meter takes up an index like the others but has neither a type nor a name.
  EXPECT_EQ(P(kMeter).Type(), iplug::IParam::kTypeNone);
  EXPECT_STREQ(P(kMeter).GetName(), "");
}

TEST_F(ParamsTest, DeclarationGivesKindsPrecisionAndFlags)
{
  struct Case
  {
    int index;
    iplug::IParam::EParamType type;
    int precision;
    bool stepped;
  };
  // Precision 0 alone does not make a parameter stepped: the mix is shown without decimals yet
  // stays continuous, while the two lists are integers that step.
  const Case cases[] = {
    {kInput, iplug::IParam::kTypeDouble, 1, false},   {kHighpass, iplug::IParam::kTypeDouble, 0, false},
    {kMidFreq, iplug::IParam::kTypeDouble, 2, false}, {kCompMix, iplug::IParam::kTypeDouble, 0, false},
    {kAttack, iplug::IParam::kTypeInt, 0, true},      {kOversampling, iplug::IParam::kTypeInt, 0, true},
  };
  for (const auto& c : cases)
  {
    EXPECT_EQ(P(c.index).Type(), c.type) << c.index;
    EXPECT_EQ(P(c.index).DisplayPrecision(), c.precision) << c.index;
    EXPECT_EQ(P(c.index).Stepped(), c.stepped) << c.index;
    EXPECT_TRUE(P(c.index).CanAutomate()) << c.index;
  }
}

TEST_F(ParamsTest, SetConstrainsAndSnapsOnlySteppedParameters)
{
  struct Case
  {
    int index;
    double set;
    double stored;
  };
  // Stepped values end on a whole index inside the range, so 0.49 gives 0 and 7 gives 2.
  // Continuous ones are only clamped: 0.01 rises to the minimum of 0.075, and 33.3 stays as it is.
  // The meter is held to 0 to 1.
  const Case cases[] = {
    {kAttack, 1.5, 2},       {kAttack, 0.49, 0},     {kAttack, 7, 2},    {kMidFreq, 1.234567, 1.234567},
    {kMidFreq, 0.01, 0.075}, {kCompMix, 33.3, 33.3}, {kMeter, 0.5, 0.5}, {kMeter, 3.0, 1.0},
    {kMeter, -1.0, 0.0},     {kRatio, -0.5, 0},      {kRatio, 2.5, 3}, // halves round away from zero
  };
  for (const auto& c : cases)
  {
    P(c.index).Set(c.set);
    EXPECT_EQ(P(c.index).Value(), c.stored) << "parameter " << c.index << " set to " << c.set;
  }
}

TEST_F(ParamsTest, NaNFallsBackToTheDefault)
{
  // Moved off the default first, so that the 10 read below must come from the NaN and not from the
  // value already there.
  P(kThreshold).Set(-5.0);
  P(kThreshold).Set(std::nan(""));
  EXPECT_EQ(P(kThreshold).Value(), 10.0);
  P(kRatio).Set(std::nan(""));
  EXPECT_EQ(P(kRatio).Value(), 3.0);
}

TEST_F(ParamsTest, ShapesMapNormalisedValues)
{
  EXPECT_DOUBLE_EQ(P(kHighpass).ValueFromNormalised(1.0), 800.0);
  // The high-pass follows the square of the normalised value over 20 to 800: 0.5 gives 20 + 780 *
  // 0.25 = 215. The input gain is linear over -24 to 24, so 12 sits at 36 / 48 = 0.75.
  EXPECT_DOUBLE_EQ(P(kHighpass).ValueFromNormalised(0.25), 20.0 + 780.0 * 0.0625);
  EXPECT_DOUBLE_EQ(P(kHighpass).ValueFromNormalised(0.5), 215.0);
  EXPECT_DOUBLE_EQ(P(kHighpass).NormalisedFromValue(215.0), 0.5);
  EXPECT_DOUBLE_EQ(P(kMidFreq).ValueFromNormalised(0.5), 3.18125);
  EXPECT_DOUBLE_EQ(P(kInput).NormalisedFromValue(12.0), 0.75);
  // Round trip through both shapes.
  for (int i = 0; i < kNumUserParams; ++i)
  {
    // A list keeps whole indices only, so a fraction such as 0.37 could not be expected back.
    if (P(i).Stepped())
      continue;
    for (double n : {0.0, 0.1, 0.37, 0.5, 0.9, 1.0})
      EXPECT_NEAR(P(i).NormalisedFromValue(P(i).ValueFromNormalised(n)), n, 1e-12) << i;
  }
}

TEST_F(ParamsTest, NormalisedIsClampedOutsideTheRange)
{
  for (int i = 0; i < kNumParams; ++i)
  {
    // Going back through a squared shape takes a root, and below the minimum that would be NaN
    // without a clamp.
    EXPECT_EQ(P(i).NormalisedFromValue(P(i).Min() - 1000.0), 0.0) << i;
    EXPECT_EQ(P(i).NormalisedFromValue(P(i).Max() + 1000.0), 1.0) << i;
  }
}

TEST_F(ParamsTest, DisplayLabelAndTextEntry)
{
  P(kCompMix).Set(33.3);
  EXPECT_EQ(P(kCompMix).GetDisplay(), "33");
  EXPECT_EQ(P(kMeter).GetDisplay(0.6), "1");
  EXPECT_EQ(P(kInput).GetDisplay(-0.0), "0.0");
  EXPECT_EQ(P(kThreshold).GetDisplay(-0.04), "0.0"); // rounds to zero: no sign, as it reads back
  EXPECT_EQ(P(kThreshold).GetDisplay(-0.06), "-0.1");
  EXPECT_EQ(P(kCompMix).GetDisplay(-0.4), "0");
  EXPECT_EQ(P(kMidFreq).GetDisplay(1.5), "1.50");
  // An index can have a text of its own, which the second argument set to false turns off in
  // favour of the number.
  EXPECT_EQ(P(kRatio).GetDisplay(6.0), "X:1");
  EXPECT_EQ(P(kRatio).GetDisplay(6.0, false), "6");
  EXPECT_STREQ(P(kInput).GetLabel(), "dB");
  EXPECT_STREQ(P(kRatio).GetLabel(), "");

  struct Case
  {
    int index;
    const char* text;
    double value;
  };
  // A text that matches a display text gives its index, so "30ms" is 2. Otherwise the leading
  // number counts and what follows it is ignored: "1e2x" is 100. With no number the value is 0,
  // then held to the range, which makes "abc" 20 for the high-pass.
  const Case cases[] = {
    {kAttack, "30ms", 2},
    {kAttack, "1", 1},
    {kAttack, "fast", 0},
    {kAttack, "30MS", 2}, // not a display text: 30, clamped
    {kHighpass, "300 Hz", 300},
    {kHighpass, "abc", 20},
    {kHighpass, "  1e2x", 100},
    {kInput, "-6.5dB", -6.5},
    {kInput, ".5", 0.5},
    {kInput, "99", 24},
    {kRatio, "X:1", 6},
    // Beyond a double: too large is the end of the range on its side, too small to tell from zero is 0.
    {kInput, "1e400", 24},
    {kInput, "-1e400", -24},
    {kInput, "1e-400", 0},
    {kInput, "-1e-400", 0},
    {kInput, "0.0000001e-400", 0},
    {kHighpass, "1e-400Hz", 20},
    {kHighpass, "1e400", 800},
    {kCompMix, "9e99999999999", 100},
    {kCompMix, "1e-99999999999", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(P(c.index).ValueFromText(c.text), c.value) << c.text;
}

} // namespace
