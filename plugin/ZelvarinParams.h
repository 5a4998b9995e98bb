#pragma once
// Zelvarin's parameter list, declared once. The plug-in declares its records from this table; host
// publication, the LV2 description, the command-line names and the editor bindings all derive from it.
// The table needs nothing of the framework: tools read it with this header alone.

#include <cmath>
#include <cstdint>

namespace iplug {
class IEditorDelegate;
} // namespace iplug

namespace zelvarin {

enum EParams
{
  kInput = 0,
  kOutput,
  kHighpass,
  kLowBoost,
  kLowAtten,
  kLowFreq,
  kMidGain,
  kMidFreq,
  kHighGain,
  kHighFreq,
  kHighAtten,
  kHighAttenFreq,
  kThreshold,
  kCompMix,
  kAttack,
  kRelease,
  kRatio,
  kEqBypass,
  kCompBypass,
  kPreampModel,
  kCompModel,
  kOversampling,
  kMeter, // never declared: carries the gain-reduction meter to the editor
  kNumParams
};

constexpr int kNumUserParams = kMeter;
constexpr int kNumPresets = 1;

enum class EParamKind
{
  kReal,
  kInteger
};

constexpr int kMaxDisplayTexts = 7;

// How the engine turns a parameter's value (in its own unit) into the value the processing reads.
enum class EMapping
{
  kAsIs,              // the value itself
  kLinear,            // the declared range [min, max] mapped linearly onto [engineMin, engineMax]
  kDbToGain,          // mapped linearly onto [engineMin, engineMax] dB, then the linear gain 10^(dB/20)
  kKiloToUnits,       // kHz to Hz: v * 1000
  kPercentToFraction, // %: v / 100
  kList               // the value truncated to an index into listValues; any other index changes nothing
};

struct ParamInfo
{
  const char* name;
  EParamKind kind;
  double defaultValue;
  double min;
  double max;
  double step; // real parameters only; integers step by 1
  const char* label;
  double powExponent;                         // 0: linear shape; otherwise the power-curve exponent
  const char* displayTexts[kMaxDisplayTexts]; // for values 0, 1, 2, ... (integers only)
  EMapping mapping;
  double engineMin; // the range of the processing value (before the gain of kDbToGain)
  double engineMax;
  double listValues[kMaxDisplayTexts]; // kList: the processing value of index 0, 1, 2, ...
};

// clang-format off
inline constexpr ParamInfo kParamTable[kNumUserParams] = {
  {"Input",                EParamKind::kReal,    0.0,   -24.0,  24.0,  0.1,  "dB",  0.0, {}, EMapping::kDbToGain,           -24.0,    36.0, {}},
  {"Output",               EParamKind::kReal,    0.0,   -24.0,  24.0,  0.1,  "dB",  0.0, {}, EMapping::kDbToGain,           -24.0,    24.0, {}},
  {"Highpass Filter",      EParamKind::kReal,    20.0,   20.0, 800.0,  1.0,  "Hz",  2.0, {}, EMapping::kLinear,               1.0,   100.0, {}},
  {"Low Boost",            EParamKind::kReal,    0.0,    0.0,   10.0,  0.1,  "dB",  2.0, {}, EMapping::kLinear,               0.01,    0.9, {}},
  {"Low Atten",            EParamKind::kReal,    0.0,    0.0,   10.0,  0.1,  "dB",  2.0, {}, EMapping::kLinear,               0.01,  0.999, {}},
  {"Low Frequency",        EParamKind::kReal,    60.0,   20.0, 100.0,  1.0,  "Hz",  0.0, {}, EMapping::kLinear,              10.0,     1.0, {}},
  {"Mid Gain",             EParamKind::kReal,    0.0,   -12.0,  12.0,  0.1,  "dB",  0.0, {}, EMapping::kAsIs,               -12.0,    12.0, {}},
  {"Mid Frequency",        EParamKind::kReal,    1.5,   0.075,  12.5,  0.01, "kHz", 2.0, {}, EMapping::kKiloToUnits,         75.0, 12500.0, {}},
  {"High Gain",            EParamKind::kReal,    0.0,   -18.0,  18.0,  0.1,  "dB",  0.0, {}, EMapping::kLinear,               0.0,     1.0, {}},
  {"High Frequency",       EParamKind::kReal,    10.0,    3.3,  15.0,  0.01, "kHz", 0.0, {}, EMapping::kLinear,              10.0,     1.0, {}},
  {"High Atten",           EParamKind::kReal,    0.0,    0.0,   10.0,  0.1,  "dB",  0.0, {}, EMapping::kLinear,               0.1,    0.99, {}},
  {"High Atten Frequency", EParamKind::kReal,    20.0,    5.0,  20.0,  0.01, "kHz", 0.0, {}, EMapping::kLinear,              10.0,     1.0, {}},
  {"Threshold",            EParamKind::kReal,    10.0,  -20.0,  10.0,  0.1,  "dB",  0.0, {}, EMapping::kLinear,             -50.0,    10.0, {}},
  {"Compressor Mix",       EParamKind::kReal,    100.0,   0.0, 100.0,  0.0,  "%",   0.0, {}, EMapping::kPercentToFraction,   0.0,     1.0, {}},
  {"Attack",               EParamKind::kInteger, 1.0,    0.0,    2.0,  1.0,  "",    0.0, {".5ms", "10ms", "30ms"}, EMapping::kList, 0.05, 30.0, {0.05, 10.0, 30.0}},
  {"Release",              EParamKind::kInteger, 1.0,    0.0,    2.0,  1.0,  "",    0.0, {"50ms", "500ms", "2sec"}, EMapping::kList, 50.0, 2000.0, {50.0, 500.0, 2000.0}},
  {"Ratio",                EParamKind::kInteger, 3.0,    0.0,    6.0,  1.0,  "",    0.0, {"1.5:1", "2:1", "3:1", "4:1", "6:1", "10:1", "X:1"}, EMapping::kList, 1.5, 100.0, {1.5, 2.0, 3.0, 4.0, 6.0, 10.0, 100.0}},
  {"EQ Bypass",            EParamKind::kInteger, 1.0,    0.0,    1.0,  1.0,  "",    0.0, {}, EMapping::kList, 0.0, 1.0, {0.0, 1.0}},
  {"Compressor Bypass",    EParamKind::kInteger, 1.0,    0.0,    1.0,  1.0,  "",    0.0, {}, EMapping::kList, 0.0, 1.0, {0.0, 1.0}},
  {"Preamp Model",         EParamKind::kInteger, 0.0,    0.0,    1.0,  1.0,  "",    0.0, {"Solid State", "Tube"}, EMapping::kList, 0.0, 1.0, {0.0, 1.0}},
  {"Compressor Model",     EParamKind::kInteger, 0.0,    0.0,    1.0,  1.0,  "",    0.0, {"Solid State", "Tube"}, EMapping::kList, 0.0, 1.0, {0.0, 1.0}},
  {"Oversampling",         EParamKind::kInteger, 0.0,    0.0,    1.0,  1.0,  "",    0.0, {"Oversampling Off", "Oversampling On"}, EMapping::kList, 0.0, 2.0, {0.0, 2.0}},
};
// clang-format on

// The number of entries of a kList parameter's listValues: one per index of its declared range.
constexpr int ListLength(const ParamInfo& entry) { return static_cast<int>(entry.max - entry.min) + 1; }

// ---- The parameter records' arithmetic, for doors that keep values without the framework (any thread) ----

// The largest value a parameter takes: its max, but at least one step above its min.
inline double UpperBound(const ParamInfo& entry)
{
  const double step = entry.kind == EParamKind::kInteger ? 1.0 : entry.step;
  return entry.max > entry.min + step ? entry.max : entry.min + step;
}

// A value brought into the parameter's range: NaN (no usable value) gives the default, integers are rounded
// to the nearest (halves away from zero), then clamped.
inline double ConstrainValue(const ParamInfo& entry, double v)
{
  if (std::isnan(v))
    v = entry.defaultValue;
  if (entry.kind == EParamKind::kInteger)
    v = std::round(v);
  const double upper = UpperBound(entry);
  if (v < entry.min)
    v = entry.min;
  if (v > upper)
    v = upper;
  return v;
}

// Normalised 0..1 to value through the parameter's shape (linear, or min + (max - min) n^k), constrained.
inline double ValueFromNormalised(const ParamInfo& entry, double n)
{
  const double upper = UpperBound(entry);
  const bool curve = entry.kind == EParamKind::kReal && entry.powExponent != 0.0;
  const double v =
    curve ? entry.min + (upper - entry.min) * std::pow(n, entry.powExponent) : entry.min + n * (upper - entry.min);
  return ConstrainValue(entry, v);
}

// Value to normalised 0..1, the inverse of the above for a constrained value; clamped to 0..1.
inline double NormalisedFromValue(const ParamInfo& entry, double v)
{
  const double upper = UpperBound(entry);
  const bool curve = entry.kind == EParamKind::kReal && entry.powExponent != 0.0;
  const double linear = (ConstrainValue(entry, v) - entry.min) / (upper - entry.min);
  const double n = curve ? std::pow(linear, 1.0 / entry.powExponent) : linear;
  return n < 0.0 ? 0.0 : (n > 1.0 ? 1.0 : n);
}

// The processing value of a (constrained) parameter value, as the mapping says. previous is returned where
// the value maps to nothing (a list index outside the list).
inline double EngineValue(const ParamInfo& entry, double v, double previous)
{
  // A range mapped onto itself leaves the value untouched (the arithmetic would round it).
  auto mapped = [&entry, v] {
    if (entry.engineMin == entry.min && entry.engineMax == entry.max)
      return v;
    return (v - entry.min) / (entry.max - entry.min) * (entry.engineMax - entry.engineMin) + entry.engineMin;
  };
  switch (entry.mapping)
  {
  case EMapping::kAsIs: return v;
  case EMapping::kLinear: return mapped();
  case EMapping::kDbToGain:
  {
    // 10^(dB / 20) as e^(dB ln 10 / 20): half what pow costs, which a control automated in short blocks pays
    // for every block; within 2 ulp of it.
    constexpr double kLn10Over20 = 0.11512925464970228420;
    return std::exp(mapped() * kLn10Over20);
  }
  case EMapping::kKiloToUnits: return v * 1000.0;
  case EMapping::kPercentToFraction: return v / 100.0;
  case EMapping::kList:
  {
    const auto index = static_cast<int64_t>(v);
    return index >= 0 && index < ListLength(entry) ? entry.listValues[index] : previous;
  }
  }
  return previous;
}

// Declares records 0 to 21 from the table, in index order, with their display texts. Construction only.
void DeclareParameters(iplug::IEditorDelegate& delegate);

} // namespace zelvarin
