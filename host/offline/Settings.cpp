/*
 * Turns NAME=VALUE texts into parameter changes on an instance. ApplySettings works in two passes:
 * the first resolves each name and value and may throw, the second sets the parameters and
 * notifies the plug-in. A bad last setting therefore leaves the instance unchanged.
 */
#include "Settings.h"

#include "Zelvarin.h"

namespace zelvarin {

Setting ParseSettingArg(const std::string& arg)
{
  const auto eq = arg.find('=');
  if (eq == std::string::npos || eq == 0)
    throw UsageError("setting '" + arg + "' is not of the form NAME=VALUE");
  // "a=b=c" gives the name "a" and the value "b=c"; "a=" is accepted with an empty value.
  return {arg.substr(0, eq), arg.substr(eq + 1)};
}

int ParamIndexFor(const std::string& name)
{
  const int index = FindParameter(name);
  if (index >= 0)
    return index;
  const std::string guess = ClosestParameterName(name);
  throw UsageError(
    "unknown parameter '" + name + "'" +
    (guess.empty() ? std::string(" (see 'zelvarin --help' for the names)") : "; did you mean '" + guess + "'?"));
}

double ParseParamValue(int index, const std::string& text, bool& outOfRange)
{
  const ParsedValue parsed = ParseValue(index, text);
  if (!parsed.ok)
    throw UsageError(parsed.error);
  outOfRange = parsed.outOfRange;
  return parsed.value;
}

void ApplySettings(Zelvarin& plugin, const std::vector<Setting>& settings, void (*warn)(const std::string&))
{
  struct Resolved
  {
    int index;
    double value;
    bool outOfRange;
  };
  std::vector<Resolved> resolved;
  for (const auto& setting : settings)
  {
    const int index = ParamIndexFor(setting.name);
    bool outOfRange = false;
    const double value = ParseParamValue(index, setting.value, outOfRange);
    resolved.push_back({index, value, outOfRange});
  }

  // Goes in the order given, so the last of several settings for one parameter wins.
  for (const auto& r : resolved)
  {
    iplug::IParam& param = *plugin.ParamRecord(r.index);
    param.Set(r.value);
    if (r.outOfRange && warn)
    {
      const std::string unit = kParamTable[r.index].label;
      // r.value is still the number asked for, while param.Value() is what the parameter holds
      // after Set.
      warn(std::string("\"") + param.GetName() + "\" " + ShortestNumber(r.value) + " is outside " +
           ShortestNumber(param.Min()) + " to " + ShortestNumber(param.Max()) + (unit.empty() ? "" : " " + unit) +
           ", clamped to " + ShortestNumber(param.Value()));
    }
    plugin.NotifyParamChange(r.index, iplug::kUnknown);
  }
}

} // namespace zelvarin
