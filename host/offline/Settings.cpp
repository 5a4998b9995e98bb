#include "Settings.h"

#include "Zelvarin.h"

#include <algorithm>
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
    if (NormaliseParamName(kParamTable[i].name) == wanted)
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

std::string Lower(std::string s)
{
  for (char& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Units a value may be given in, with their size in the dimension's base unit.
struct Unit
{
  const char* name; // lower case
  char dimension;   // 'f' frequency, 't' time, 'l' level, 'p' percent
  double scale;
};

constexpr Unit kUnits[] = {
  {"hz", 'f', 1.0},  {"khz", 'f', 1000.0}, {"ms", 't', 0.001}, {"s", 't', 1.0},
  {"sec", 't', 1.0}, {"db", 'l', 1.0},     {"%", 'p', 1.0},
};

const Unit* FindUnit(const std::string& name)
{
  const std::string lower = Lower(name);
  for (const auto& u : kUnits)
    if (lower == u.name)
      return &u;
  return nullptr;
}

// "NUMBER [UNIT]": false when the text is not a number, optionally followed by a unit name.
bool ParseQuantity(const std::string& text, double& value, std::string& unit)
{
  const std::string t = Trim(text);
  const char* begin = t.c_str();
  const char* end = begin + t.size();
  if (*begin == '+')
    ++begin;
  // from_chars takes no leading "." (".5ms" is a display text of the plug-in).
  std::string number;
  const char* p = begin;
  if (*p == '-')
    number.push_back(*p++);
  if (*p == '.')
    number.push_back('0');
  const char* digits = p;
  while (p < end && (std::isdigit(static_cast<unsigned char>(*p)) || *p == '.' || *p == 'e' || *p == 'E' ||
                     ((*p == '-' || *p == '+') && p > digits && (p[-1] == 'e' || p[-1] == 'E'))))
    number.push_back(*p++);
  if (number.empty() || number == "-")
    return false;
  const auto r = std::from_chars(number.data(), number.data() + number.size(), value);
  if (r.ec != std::errc() || r.ptr != number.data() + number.size() || !std::isfinite(value))
    return false;
  unit = Trim(std::string(p, end));
  return unit.empty() || FindUnit(unit) != nullptr;
}

std::string Expected(const iplug::IParam& param)
{
  std::string expected = param.NDisplayTexts() > 0 ? "the index or one of" : "a number";
  if (param.GetDeclaredLabel()[0] != '\0')
    expected += std::string(" (in ") + param.GetDeclaredLabel() + " or a unit of its kind)";
  for (int i = 0; i < param.NDisplayTexts(); ++i)
    expected += std::string(i ? ", \"" : " \"") + param.DisplayText(i) + "\"";
  return expected;
}

} // namespace

std::string ShortestNumber(double v)
{
  if (!std::isfinite(v))
    return std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf";
  char buf[64];
  // Whole numbers as people write them ("500000", not the shorter "5e+05").
  const auto r = v == std::trunc(v) && std::fabs(v) < 1e15
                   ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                   : std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

size_t EditDistance(const std::string& a, const std::string& b)
{
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j)
    row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
  {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j)
    {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                         diagonal + (std::tolower(static_cast<unsigned char>(a[i - 1])) !=
                                     std::tolower(static_cast<unsigned char>(b[j - 1])))});
      diagonal = up;
    }
  }
  return row[b.size()];
}

std::string ClosestName(const std::string& wrong, const std::vector<std::string>& names)
{
  std::string best;
  size_t bestDistance = std::max<size_t>(2, wrong.size() / 3) + 1;
  for (const auto& name : names)
  {
    const size_t d = EditDistance(wrong, name);
    if (d < bestDistance)
    {
      best = name;
      bestDistance = d;
    }
  }
  return best;
}

double ParseParamValue(const iplug::IParam& param, const std::string& text, bool& outOfRange)
{
  outOfRange = false;
  const std::string t = Trim(text);
  const std::string name = std::string("\"") + param.GetName() + "\"";

  for (int i = 0; i < param.NDisplayTexts(); ++i)
    if (t == param.DisplayText(i))
      return param.DisplayTextValue(i);
  for (int i = 0; i < param.NDisplayTexts(); ++i)
    if (strcasecmp(t.c_str(), param.DisplayText(i)) == 0)
      return param.DisplayTextValue(i);

  double value = 0.0;
  std::string unit;
  if (!ParseQuantity(t, value, unit))
    throw UsageError("bad value '" + text + "' for " + name + ": expected " + Expected(param));

  if (!unit.empty())
  {
    const Unit* given = FindUnit(unit);
    // A list whose texts are quantities ("30ms", "2sec") takes the same quantity in any unit of its kind.
    for (int i = 0; i < param.NDisplayTexts(); ++i)
    {
      double textValue = 0.0;
      std::string textUnit;
      if (ParseQuantity(param.DisplayText(i), textValue, textUnit) && !textUnit.empty())
      {
        const Unit* own = FindUnit(textUnit);
        if (own->dimension == given->dimension &&
            std::fabs(value * given->scale - textValue * own->scale) <= 1e-9 * std::fabs(textValue * own->scale))
          return param.DisplayTextValue(i);
      }
    }
    const Unit* label = FindUnit(param.GetDeclaredLabel());
    if (param.NDisplayTexts() > 0 || !label || label->dimension != given->dimension)
      throw UsageError("bad value '" + text + "' for " + name + ": expected " + Expected(param));
    value = value * given->scale / label->scale;
  }

  if (param.Stepped() && value != std::round(value / param.Step()) * param.Step())
    throw UsageError("bad value '" + text + "' for " + name + ": not one of its steps (" + Expected(param) + ")");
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
    {
      std::vector<std::string> names;
      for (int i = 0; i < kNumUserParams; ++i)
        names.push_back(kParamTable[i].name);
      const std::string guess = ClosestName(setting.name, names);
      throw UsageError(
        "unknown parameter '" + setting.name + "'" +
        (guess.empty() ? std::string(" (see 'zelvarin --help' for the names)") : "; did you mean '" + guess + "'?"));
    }
    bool outOfRange = false;
    const double value = ParseParamValue(*plugin.ParamRecord(index), setting.value, outOfRange);
    resolved.push_back({index, value, outOfRange});
  }

  for (const auto& r : resolved)
  {
    iplug::IParam& param = *plugin.ParamRecord(r.index);
    param.Set(r.value);
    if (r.outOfRange && warn)
      warn(std::string("\"") + param.GetName() + "\" " + ShortestNumber(r.value) + " is outside " +
           param.GetDisplay(param.Min(), false) + " to " + param.GetDisplay(param.Max(), false) + ", clamped to " +
           param.GetDisplay(false));
    plugin.NotifyParamChange(r.index, iplug::kUnknown);
  }
}

} // namespace zelvarin
