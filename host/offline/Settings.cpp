#include "Settings.h"

#include "Zelvarin.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <strings.h>

namespace zelvarin {

std::string NormaliseParamName(const std::string& name)
{
  std::string out;
  for (char c : name)
  {
    if (c == ' ' || c == '\t' || c == '-' || c == '_')
      continue;
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

Setting ParseSettingArg(const std::string& arg)
{
  const auto eq = arg.find('=');
  if (eq == std::string::npos || eq == 0)
    throw UsageError("setting '" + arg + "' is not of the form NAME=VALUE");
  return {arg.substr(0, eq), arg.substr(eq + 1)};
}

int FindParamByName(const std::string& name)
{
  const std::string wanted = NormaliseParamName(name);
  if (wanted.empty())
    return -1;
  for (int i = 0; i < kNumUserParams; ++i)
    if (NormaliseParamName(kParamSpecs[i].name) == wanted)
      return i;
  return -1;
}

namespace {

std::string Trim(const std::string& s)
{
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos)
    return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

} // namespace

double ParseParamValue(const iplug::IParam& param, const std::string& text, bool& outOfRange)
{
  outOfRange = false;
  const std::string t = Trim(text);

  for (int i = 0; i < param.NDisplayTexts(); ++i)
    if (t == param.DisplayText(i))
      return param.DisplayTextValue(i);
  for (int i = 0; i < param.NDisplayTexts(); ++i)
    if (strcasecmp(t.c_str(), param.DisplayText(i)) == 0)
      return param.DisplayTextValue(i);

  const char* begin = t.c_str();
  const char* end = begin + t.size();
  if (*begin == '+')
    ++begin;
  double value = 0.0;
  const auto r = std::from_chars(begin, end, value);
  bool ok = r.ec == std::errc() && std::isfinite(value);
  if (ok && r.ptr != end)
  {
    // A unit label may follow the number.
    const std::string rest = Trim(std::string(r.ptr, end));
    const char* label = param.GetDeclaredLabel();
    ok = label[0] != '\0' && strcasecmp(rest.c_str(), label) == 0;
  }
  if (!ok)
  {
    std::string expected = "a number";
    if (param.NDisplayTexts() > 0)
    {
      expected += " or one of";
      for (int i = 0; i < param.NDisplayTexts(); ++i)
        expected += std::string(i ? ", \"" : " \"") + param.DisplayText(i) + "\"";
    }
    throw UsageError("bad value '" + text + "' for \"" + param.GetName() + "\": expected " + expected);
  }

  outOfRange = value < param.Min() || value > param.Max();
  return value;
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
    const int index = FindParamByName(setting.name);
    if (index < 0)
      throw UsageError("unknown parameter '" + setting.name + "' (see 'zelvarin --help' for the names)");
    bool outOfRange = false;
    const double value = ParseParamValue(*plugin.ParamRecord(index), setting.value, outOfRange);
    resolved.push_back({index, value, outOfRange});
  }

  for (const auto& r : resolved)
  {
    iplug::IParam& param = *plugin.ParamRecord(r.index);
    param.Set(r.value);
    if (r.outOfRange && warn)
      warn(std::string("\"") + param.GetName() + "\" " + Trim(std::to_string(r.value)) + " is outside " +
           param.GetDisplay(param.Min(), false) + " to " + param.GetDisplay(param.Max(), false) + ", clamped to " +
           param.GetDisplay(false));
    plugin.NotifyParamChange(r.index, iplug::kUnknown);
  }
}

} // namespace zelvarin
