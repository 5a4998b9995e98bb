#pragma once
// Parameter names and value texts as people write and read them, from the parameter table alone: every door
// (the editor, the file tool, the harness, the LV2 description, the VST3 and CLAP plug-ins, the Python
// package) finds, shows and reads parameters through these, so that a name or a value written for one is
// understood by all. Nothing of the framework.
//
// Any thread; not real-time code: these allocate.

#include "ZelvarinParams.h"

#include <string>
#include <string_view>
#include <vector>

namespace zelvarin {

// ---- Names ----

// A name reduced for matching: lower case, without blanks, hyphens and underscores ("compressormix").
std::string NormaliseParamName(std::string_view name);
// The user parameter a name means, matched without regard to case, blanks, hyphens and underscores
// ("compressor-mix", "HighAttenFrequency"); -1 when none has that name.
int FindParameter(std::string_view name);
// The entry of `names` closest to `wrong` (by edits, without regard to case) when it is close enough to be what
// was meant; empty otherwise. For "did you mean".
std::string ClosestName(std::string_view wrong, const std::vector<std::string>& names);
// The closest user parameter name, as ClosestName over the table.
std::string ClosestParameterName(std::string_view wrong);

// ---- Showing values ----

// The shortest text that reads back as exactly `v` ("0.1", not "0.10000000000000001"; "500000", not "5e+05").
std::string ShortestNumber(double v);
// The decimals a parameter's number is shown with: its step's (0.1 gives 1, 0.01 gives 2; 1 and 0 give 0).
int DisplayPrecision(int index);
// A number with a given count of decimals in the C locale ("%.*f"; 0 gives a whole number, rounded half away
// from zero); a value that rounds to zero shows no sign ("0.0", never "-0.0").
std::string FixedNumber(double value, int decimals);
// The number alone, with the step's decimals ("-6.0", "1.50", "215"); zero without a sign. Unconstrained.
std::string FormatNumber(int index, double value);
// What the editor and `zelvarin info` show for a value, constrained first (clamped, lists and switches rounded
// to an item): a list item's text ("30ms", "Tube"), or the number with its unit ("-6.0 dB", "1.50 kHz").
std::string FormatValue(int index, double value);

// ---- Reading values ----

// Whether a parameter is a two-item switch that reads "on"/"off"/"true"/"false": 0 or 1, with no item texts or
// with texts that say "Off" and "On" ("EQ Bypass", "Oversampling"; not "Preamp Model").
bool IsOnOffSwitch(int index);
// Whether a parameter is a list whose items are numbers with a unit (".5ms", "2sec", "4:1").
bool HasQuantityItems(int index);

struct ParsedValue
{
  bool ok = false;
  double value = 0.0;      // in the parameter's real unit; for a list or switch the item's index
  bool outOfRange = false; // a number outside the range: the parameter will clamp it
  std::string error;       // when not ok: one line naming the text, the parameter and what it accepts
};

// Reads a value text, as `--set` and the editor's text entry take it:
// - an item text, exactly or differing only in case ("30ms", "x:1", "tube");
// - "#N": the item with index N, for a list or switch;
// - "on"/"true" (1) and "off"/"false" (0) for a two-item switch;
// - for a list whose items are numbers with a unit, a number means the item with that number ("Ratio" 4 is
//   "4:1", 1.5 is "1.5:1"; "Attack" 10 is "10ms", "Release" 2 is "2sec"), in any unit of its kind ("2 s",
//   "500 ms"); a number that is no item is refused;
// - for another list or switch a whole number is the index ("Preamp Model" 1 is "Tube");
// - for a real parameter a number in its unit, optionally followed by a unit of the same kind, converted
//   ("300 Hz", "0.8 kHz" for a kHz control, "-6dB"). A number outside the range is returned with
//   `outOfRange` set.
// Anything else is refused with an error that lists what the parameter accepts.
ParsedValue ParseValue(int index, std::string_view text);
// What a parameter accepts, for error and help texts ("one of \".5ms\", \"10ms\", \"30ms\" ...").
std::string AcceptedValues(int index);

} // namespace zelvarin
