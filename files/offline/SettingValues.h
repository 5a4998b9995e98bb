#pragma once
// Settings by name and text resolved to parameter indices and values in real units, for the doors that run an
// Engine (the Python package): the names, value forms, messages and warnings of the file tool's --set. Not
// real-time code: allocates, throws UsageError.

#include "Settings.h"

#include <string>
#include <vector>

namespace zelvarin {

struct SettingValue
{
  int index;
  double value;    // as given, in the parameter's unit; the engine constrains it when set
  bool outOfRange; // the parameter will clamp it
};

// Every setting resolved, in order, or UsageError (with the file tool's message) for the first unknown name or
// bad value. The warnings the file tool prints for values it clamps go to *warnings when given.
std::vector<SettingValue> ResolveSettings(const std::vector<Setting>& settings,
                                          std::vector<std::string>* warnings = nullptr);

} // namespace zelvarin
