#pragma once
// Parameter settings given by name and text, as the command line gives them. Not real-time code: these
// allocate and report errors with exceptions.

#include "IParam.h"
#include "UsageError.h"

#include <string>
#include <vector>

namespace zelvarin {

class Zelvarin;

struct Setting
{
  std::string name;
  std::string value;
};

// "NAME=VALUE" split at the first '='. Throws UsageError when there is no '=' or no name.
Setting ParseSettingArg(const std::string& arg);

// The parameter index for a name, matched without regard to case, blanks, hyphens and underscores
// ("compressor-mix", "HighAttenFrequency"); -1 when no user parameter has that name.
int FindParamByName(const std::string& name);

// The value for a text, read as the editor's text entry reads it: an exact display text gives its value (a
// display text differing only in case is accepted too); otherwise a number in the parameter's unit, optionally
// followed by a unit of the same kind, converted ("300 Hz", "0.8 kHz" for a kHz control, "-6dB", "2 s" for a
// list of times such as "2sec"); for a list parameter a plain number is its index. Unlike the editor, a text
// that is neither, or a number between a stepped parameter's steps, is refused (UsageError), as the preset
// reader refuses it. Out-of-range values are returned as given; `outOfRange` tells whether the parameter will
// clamp them.
double ParseParamValue(const iplug::IParam& param, const std::string& text, bool& outOfRange);

// Applies the settings in order (set, then OnParamChange). Out-of-range values are clamped and reported
// through `warn`. Throws UsageError for an unknown name or a bad value, before anything is applied.
void ApplySettings(Zelvarin& plugin, const std::vector<Setting>& settings,
                   void (*warn)(const std::string& message) = nullptr);

// The shortest text that reads back as exactly `v` ("0.1", not "0.10000000000000001").
std::string ShortestNumber(double v);

// The name of `names` closest to `wrong` (by edits, without regard to case), when it is close enough to be what
// was meant; empty otherwise. For "did you mean".
std::string ClosestName(const std::string& wrong, const std::vector<std::string>& names);

// A normalised form of a parameter name for matching: lower case, without blanks, hyphens and underscores.
std::string NormaliseParamName(const std::string& name);

} // namespace zelvarin
