// Names and value texts as every door reads and shows them: a table of texts with the value each must give,
// or its refusal, for every kind of parameter (real with a unit, list of quantities, list of names, switch
// with and without item texts).

#include "ParamText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace zelvarin {
namespace {

TEST(ParamText, FindsParametersByLooseName)
{
  EXPECT_EQ(FindParameter("compressor-mix"), kCompMix);
  EXPECT_EQ(FindParameter("HighAttenFrequency"), kHighAttenFreq);
  EXPECT_EQ(FindParameter(" eq_BYPASS "), kEqBypass);
  EXPECT_EQ(FindParameter("Thresh"), -1);
  EXPECT_EQ(FindParameter(""), -1);
  EXPECT_EQ(FindParameter("Meter"), -1);
  EXPECT_EQ(ClosestParameterName("Treshold"), "Threshold");
  EXPECT_EQ(ClosestParameterName("Oversamplign"), "Oversampling");
  EXPECT_EQ(ClosestParameterName("zzz"), "");
}

TEST(ParamText, ReadsEveryValueForm)
{
  constexpr double kRefused = std::numeric_limits<double>::quiet_NaN();
  struct Case
  {
    int index;
    const char* text;
    double value; // kRefused: the text is refused
    bool outOfRange;
  };
  const Case cases[] = {
    // Real parameters: a number in the unit, or in another unit of its kind.
    {kInput, "-6", -6, false},
    {kInput, " +3.5 dB ", 3.5, false},
    {kInput, "-6dB", -6, false},
    {kInput, "30", 30, true},
    {kInput, "1e1", 10, false},
    {kInput, "6 Hz", kRefused, false},
    {kInput, "loud", kRefused, false},
    {kInput, "", kRefused, false},
    {kInput, "nan", kRefused, false},
    {kInput, "1e999", kRefused, false},
    {kHighpass, "300 Hz", 300, false},
    {kHighpass, "0.3kHz", 300, false},
    {kMidFreq, "2.5", 2.5, false},
    {kMidFreq, "800 Hz", 0.8, false},
    {kMidFreq, "0.01", 0.01, true},
    {kCompMix, "50 %", 50, false},
    {kCompMix, "#1", kRefused, false},
    {kThreshold, "on", kRefused, false},
    // Lists of quantities: a number is the item with that number; the index needs '#'.
    {kRatio, "4", 3, false},
    {kRatio, "1.5", 0, false},
    {kRatio, "10", 5, false},
    {kRatio, "4:1", 3, false},
    {kRatio, "2.0:1", 1, false},
    {kRatio, "x:1", 6, false},
    {kRatio, "#4", 4, false},
    {kRatio, "#0", 0, false},
    {kRatio, "#7", kRefused, false},
    {kRatio, "#", kRefused, false},
    {kRatio, "#1.5", kRefused, false},
    {kRatio, "7", kRefused, false},
    {kRatio, "2.5", kRefused, false},
    {kRatio, "4 dB", kRefused, false},
    {kAttack, "10", 1, false},
    {kAttack, ".5", 0, false},
    {kAttack, "0.5 ms", 0, false},
    {kAttack, "30ms", 2, false},
    {kAttack, "0.03 s", 2, false},
    {kAttack, "1", kRefused, false},
    {kAttack, "fast", kRefused, false},
    {kRelease, "2", 2, false},
    {kRelease, "500", 1, false},
    {kRelease, "2 s", 2, false},
    {kRelease, "2000ms", 2, false},
    {kRelease, "2sec", 2, false},
    {kRelease, "0.5", kRefused, false},
    {kRelease, "2 Hz", kRefused, false},
    // Lists of names: the text in any case, or the index, bare or with '#'.
    {kPreampModel, "Tube", 1, false},
    {kPreampModel, "solid state", 0, false},
    {kPreampModel, "1", 1, false},
    {kPreampModel, "#1", 1, false},
    {kPreampModel, "2", kRefused, false},
    {kPreampModel, "0.5", kRefused, false},
    {kPreampModel, "on", kRefused, false},
    {kCompModel, "TUBE", 1, false},
    // Switches: on/off, true/false, the index, and for Oversampling its texts.
    {kOversampling, "on", 1, false},
    {kOversampling, "OFF", 0, false},
    {kOversampling, "true", 1, false},
    {kOversampling, "Oversampling On", 1, false},
    {kOversampling, "1", 1, false},
    {kOversampling, "yes", kRefused, false},
    {kEqBypass, "on", 1, false},
    {kEqBypass, "false", 0, false},
    {kEqBypass, "0", 0, false},
    {kEqBypass, "#1", 1, false},
    {kEqBypass, "2", kRefused, false},
    {kCompBypass, "off", 0, false},
  };
  for (const Case& c : cases)
  {
    const ParsedValue r = ParseValue(c.index, c.text);
    const std::string what = std::string(kParamTable[c.index].name) + "=" + c.text;
    if (std::isnan(c.value))
    {
      EXPECT_FALSE(r.ok) << what << " gave " << r.value;
      // One line that names the text and the parameter, and says what it takes.
      EXPECT_NE(r.error.find(std::string("'") + c.text + "'"), std::string::npos) << r.error;
      EXPECT_NE(r.error.find(kParamTable[c.index].name), std::string::npos) << r.error;
      EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
    }
    else
    {
      EXPECT_TRUE(r.ok) << what << ": " << r.error;
      EXPECT_DOUBLE_EQ(r.value, c.value) << what;
      EXPECT_EQ(r.outOfRange, c.outOfRange) << what;
    }
  }
}

TEST(ParamText, RefusalsListWhatIsAccepted)
{
  const std::string ratio = ParseValue(kRatio, "7").error;
  for (const char* item : {"\"1.5:1\"", "\"10:1\"", "\"X:1\"", "#0 to #6"})
    EXPECT_NE(ratio.find(item), std::string::npos) << ratio;
  const std::string input = ParseValue(kInput, "loud").error;
  EXPECT_NE(input.find("-24 to 24 dB"), std::string::npos) << input;
  EXPECT_NE(ParseValue(kMidFreq, "x").error.find("0.075 to 12.5 kHz"), std::string::npos);
}

TEST(ParamText, EveryItemTextAndShownValueReadsBack)
{
  for (int i = 0; i < kNumUserParams; ++i)
  {
    const ParamInfo& p = kParamTable[i];
    for (int t = 0; t < kMaxDisplayTexts && p.displayTexts[t]; ++t)
    {
      const ParsedValue r = ParseValue(i, p.displayTexts[t]);
      EXPECT_TRUE(r.ok && r.value == t) << p.name << " " << p.displayTexts[t];
    }
    for (double v : {p.min, p.defaultValue, p.max})
    {
      const ParsedValue r = ParseValue(i, FormatValue(i, v));
      ASSERT_TRUE(r.ok) << p.name << " " << FormatValue(i, v) << ": " << r.error;
      EXPECT_NEAR(r.value, v, p.kind == EParamKind::kReal ? 0.5 * std::pow(10.0, -DisplayPrecision(i)) + 1e-9 : 0.0)
        << p.name;
    }
  }
}

// What a host does with a parameter's text: shows it, reads it back, shows the value it read. Over every
// quarter step of each range and every 1/4096 of its normalised range (a host's grid), the second text is the
// first, and no text is a negative zero.
TEST(ParamText, TextOfEveryStepReadsBackToTheSameText)
{
  const auto negativeZero = [](const std::string& t) {
    return t[0] == '-' && t.find_first_not_of("-0.") == t.find(' ');
  };
  for (int i = 0; i < kNumUserParams; ++i)
  {
    const ParamInfo& p = kParamTable[i];
    std::vector<double> values;
    const double quarter = (p.step > 0.0 ? p.step : 1.0) / 4.0;
    for (double v = p.min - quarter; v <= p.max + quarter; v += quarter)
      values.push_back(v);
    for (int k = 0; k <= 4096; ++k)
    {
      const double n = k / 4096.0;
      values.push_back(ValueFromNormalised(p, n));
    }
    int failures = 0;
    for (const double v : values)
    {
      const std::string shown = FormatValue(i, v);
      const ParsedValue read = ParseValue(i, shown);
      const bool stable = read.ok && FormatValue(i, read.value) == shown && !negativeZero(shown);
      if (!stable && ++failures <= 3)
        ADD_FAILURE() << p.name << " at " << ShortestNumber(v) << " shows \"" << shown << "\", which reads back as "
                      << (read.ok ? "\"" + FormatValue(i, read.value) + "\"" : read.error);
    }
    EXPECT_EQ(failures, 0) << p.name;
  }
}

TEST(ParamText, ShowsValuesAsTheEditorDoes)
{
  struct Case
  {
    int index;
    double value;
    const char* text;
  };
  const Case cases[] = {
    {kInput, -6.0, "-6.0 dB"},
    {kInput, -0.0, "0.0 dB"},
    {kInput, 99.0, "24.0 dB"},
    {kHighpass, 215.4, "215 Hz"},
    {kMidFreq, 1.5, "1.50 kHz"},
    {kCompMix, 33.3, "33 %"},
    {kAttack, 2.0, "30ms"},
    {kAttack, 1.6, "30ms"},
    {kRatio, 6.0, "X:1"},
    {kEqBypass, 1.0, "1"},
    {kPreampModel, 1.0, "Tube"},
    {kOversampling, 0.0, "Oversampling Off"},
    {kThreshold, std::nan(""), "10.0 dB"},
    {kThreshold, -20.0 + 0.665 * 30.0, "0.0 dB"}, // -0.05 a hair above: rounds to zero, shows no sign
    {kMidGain, -0.049, "0.0 dB"},
    {kMidGain, -0.051, "-0.1 dB"},
    {kHighFreq, 3.3, "3.30 kHz"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatValue(c.index, c.value), c.text) << kParamTable[c.index].name << " " << c.value;
  EXPECT_EQ(FormatNumber(kMidFreq, 0.075), "0.07"); // the step's decimals, as the editor shows it
  EXPECT_EQ(FixedNumber(-0.004, 2), "0.00");
  EXPECT_EQ(FixedNumber(-0.4, 0), "0");
  EXPECT_EQ(FixedNumber(-0.6, 0), "-1");
  EXPECT_EQ(FixedNumber(-1e-300, 1), "0.0");
  EXPECT_EQ(DisplayPrecision(kCompMix), 0);
  EXPECT_EQ(DisplayPrecision(kHighFreq), 2);
}

TEST(ParamText, ShortestNumberReadsBackExactly)
{
  EXPECT_EQ(ShortestNumber(0.1), "0.1");
  EXPECT_EQ(ShortestNumber(500000.0), "500000");
  EXPECT_EQ(ShortestNumber(-2.5), "-2.5");
  EXPECT_EQ(ShortestNumber(1e300), "1e+300");
  for (double v : {0.075, 1.0 / 3.0, 12.5, -24.0, 3.3})
    EXPECT_EQ(std::stod(ShortestNumber(v)), v);
}

TEST(ParamText, KindsOfLists)
{
  for (int i = 0; i < kNumUserParams; ++i)
  {
    const bool quantities = i == kAttack || i == kRelease || i == kRatio;
    const bool onOff = i == kEqBypass || i == kCompBypass || i == kOversampling;
    EXPECT_EQ(HasQuantityItems(i), quantities) << kParamTable[i].name;
    EXPECT_EQ(IsOnOffSwitch(i), onOff) << kParamTable[i].name;
  }
}

} // namespace
} // namespace zelvarin
