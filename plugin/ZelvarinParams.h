#pragma once
// Zelvarin's parameter list, declared once. The plug-in declares its records from this table; host
// publication, the LV2 description, the command-line names and the editor bindings all derive from it.
// The table needs nothing of the framework: tools read it with this header alone.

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
};

// clang-format off
inline constexpr ParamInfo kParamTable[kNumUserParams] = {
  {"Input",                EParamKind::kReal,    0.0,   -24.0,  24.0,  0.1,  "dB",  0.0, {}},
  {"Output",               EParamKind::kReal,    0.0,   -24.0,  24.0,  0.1,  "dB",  0.0, {}},
  {"Highpass Filter",      EParamKind::kReal,    20.0,   20.0, 800.0,  1.0,  "Hz",  2.0, {}},
  {"Low Boost",            EParamKind::kReal,    0.0,    0.0,   10.0,  0.1,  "dB",  2.0, {}},
  {"Low Atten",            EParamKind::kReal,    0.0,    0.0,   10.0,  0.1,  "dB",  2.0, {}},
  {"Low Frequency",        EParamKind::kReal,    60.0,   20.0, 100.0,  1.0,  "Hz",  0.0, {}},
  {"Mid Gain",             EParamKind::kReal,    0.0,   -12.0,  12.0,  0.1,  "dB",  0.0, {}},
  {"Mid Frequency",        EParamKind::kReal,    1.5,   0.075,  12.5,  0.01, "kHz", 2.0, {}},
  {"High Gain",            EParamKind::kReal,    0.0,   -18.0,  18.0,  0.1,  "dB",  0.0, {}},
  {"High Frequency",       EParamKind::kReal,    10.0,    3.3,  15.0,  0.01, "kHz", 0.0, {}},
  {"High Atten",           EParamKind::kReal,    0.0,    0.0,   10.0,  0.1,  "dB",  0.0, {}},
  {"High Atten Frequency", EParamKind::kReal,    20.0,    5.0,  20.0,  0.01, "kHz", 0.0, {}},
  {"Threshold",            EParamKind::kReal,    10.0,  -20.0,  10.0,  0.1,  "dB",  0.0, {}},
  {"Compressor Mix",       EParamKind::kReal,    100.0,   0.0, 100.0,  0.0,  "%",   0.0, {}},
  {"Attack",               EParamKind::kInteger, 1.0,    0.0,    2.0,  1.0,  "",    0.0, {".5ms", "10ms", "30ms"}},
  {"Release",              EParamKind::kInteger, 1.0,    0.0,    2.0,  1.0,  "",    0.0, {"50ms", "500ms", "2sec"}},
  {"Ratio",                EParamKind::kInteger, 3.0,    0.0,    6.0,  1.0,  "",    0.0, {"1.5:1", "2:1", "3:1", "4:1", "6:1", "10:1", "X:1"}},
  {"EQ Bypass",            EParamKind::kInteger, 1.0,    0.0,    1.0,  1.0,  "",    0.0, {}},
  {"Compressor Bypass",    EParamKind::kInteger, 1.0,    0.0,    1.0,  1.0,  "",    0.0, {}},
  {"Preamp Model",         EParamKind::kInteger, 0.0,    0.0,    1.0,  1.0,  "",    0.0, {"Solid State", "Tube"}},
  {"Compressor Model",     EParamKind::kInteger, 0.0,    0.0,    1.0,  1.0,  "",    0.0, {"Solid State", "Tube"}},
  {"Oversampling",         EParamKind::kInteger, 0.0,    0.0,    1.0,  1.0,  "",    0.0, {"Oversampling Off", "Oversampling On"}},
};
// clang-format on

// Declares records 0 to 21 from the table, in index order, with their display texts. Construction only.
void DeclareParameters(iplug::IEditorDelegate& delegate);

} // namespace zelvarin
