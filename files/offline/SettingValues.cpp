/*
 * Turns named text settings into parameter indices and values, with clamp warnings gathered by a
 * second pass that applies the same settings to a throwaway engine.
 */
#include "SettingValues.h"

#include "OfflineProcessor.h"

#include <algorithm>

namespace zelvarin {

namespace {

// The callback receives only the message, so its destination travels here, per thread to keep
// concurrent calls apart.
thread_local std::vector<std::string>* tWarnings = nullptr;

void CollectWarning(const std::string& message)
{
  if (tWarnings)
    tWarnings->push_back(message);
}

} // namespace

std::vector<SettingValue> ResolveSettings(const std::vector<Setting>& settings, std::vector<std::string>* warnings)
{
  std::vector<SettingValue> resolved;
  for (const Setting& s : settings)
  {
    const int index = ParamIndexFor(s.name);
    bool outOfRange = false;
    const double value = ParseParamValue(index, s.value, outOfRange);
    resolved.push_back({index, value, outOfRange});
  }
  // A value to clamp: the tool's own warning, from its settings applied to a scratch instance.
  const bool clamps = std::any_of(resolved.begin(), resolved.end(), [](const SettingValue& v) { return v.outOfRange; });
  // Making an engine allocates, so in-range settings or a null list skip it.
  if (warnings && clamps)
  {
    tWarnings = warnings;
    ApplySettings(*MakeInstance(), settings, CollectWarning);
    tWarnings = nullptr;
  }
  // One entry per setting in the given order, repeated names included.
  return resolved;
}

} // namespace zelvarin
