/*
 * Turns NAME=VALUE arguments into parameter changes on an engine. An argument is split into two
 * strings, the name is looked up as an index, and the text is then parsed for that index, so the
 * name has to resolve first. A failure at any of these stages leaves as a UsageError.
 */
#include "Settings.h"

#include "Engine.h"

namespace zelvarin {

Setting ParseSettingArg(const std::string& arg)
{
  const auto eq = arg.find('=');
  // "=3" is refused for its empty name, while "Ratio=" passes with an empty value that
  // ParseParamValue has to judge.
  if (eq == std::string::npos || eq == 0)
    throw UsageError("setting '" + arg + "' is not of the form NAME=VALUE");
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

void ApplySettings(Engine& engine, const std::vector<Setting>& settings, void (*warn)(const std::string&))
{
  struct Resolved
  {
    int index;
    double value;
    bool outOfRange;
  };
  // Two passes are needed: setting values inside the first loop would leave earlier settings
  // applied when a later one throws.
  std::vector<Resolved> resolved;
  for (const auto& setting : settings)
  {
    const int index = ParamIndexFor(setting.name);
    bool outOfRange = false;
    const double value = ParseParamValue(index, setting.value, outOfRange);
    resolved.push_back({index, value, outOfRange});
  }

  for (const auto& r : resolved)
  {
    // The warning quotes this returned value as the clamped result.
    const double inForce = engine.SetParameter(r.index, r.value);
    const ParamInfo& param = kParamTable[r.index];
    const std::string unit = param.label;
    if (r.outOfRange && warn)
      warn(std::string("\"") + param.name + "\" " + ShortestNumber(r.value) + " is outside " +
           ShortestNumber(param.min) + " to " + ShortestNumber(param.max) + (unit.empty() ? "" : " " + unit) +
           ", clamped to " + ShortestNumber(inForce));
  }
}

} // namespace zelvarin
