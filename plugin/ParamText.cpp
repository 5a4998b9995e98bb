/*
 * Converts parameter values to text and text back to values, and looks parameters up by name, all
 * driven by kParamTable. Formatting constrains a value first, then gives its item text or a
 * rounded number with its label. Parsing tries item texts, then "#index", then on/off words, and
 * last a number with an optional unit; the first form that fits decides. A refused text comes back
 * as a message that names the accepted values. Nothing is remembered between calls.
 */
#include "ParamText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace zelvarin {

namespace {

// The cast matters: std::tolower is undefined for a negative char, which any non-ASCII byte can
// be.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string Lower(std::string_view s)
{
  std::string out(s);
  for (char& c : out)
    c = Lower(c);
  return out;
}

// Strips spaces and tabs only. The result is a view into the caller's characters, so it must not
// outlive them; blank text gives an empty view.
std::string_view Trim(std::string_view s)
{
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos)
    return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

// The texts end at the first null or at kMaxDisplayTexts, so a full array needs no terminator. The
// bound is tested before the element is read.
int ItemCount(const ParamInfo& p)
{
  int n = 0;
  while (n < kMaxDisplayTexts && p.displayTexts[n])
    ++n;
  return n;
}

// Units a value may be given in, with their size in the dimension's base unit.
struct Unit
{
  const char* name; // lower case
  char dimension;   // 'f' frequency, 't' time, 'l' level, 'p' percent, 'r' ratio
  double scale;
};

// Scales compare only within one dimension: 250 ms is 250 * 0.001 = 0.25, in seconds. Names must
// be lower case because FindUnit lowers only the text it is given.
constexpr Unit kUnits[] = {
  {"hz", 'f', 1.0},  {"khz", 'f', 1000.0}, {"ms", 't', 0.001}, {"s", 't', 1.0},
  {"sec", 't', 1.0}, {"db", 'l', 1.0},     {"%", 'p', 1.0},    {":1", 'r', 1.0},
};

const Unit* FindUnit(std::string_view name)
{
  const std::string lower = Lower(name);
  for (const auto& u : kUnits)
    if (lower == u.name)
      return &u;
  return nullptr;
}

// "NUMBER [UNIT]": false when the text is not a finite number, optionally followed by a known unit.
bool ParseQuantity(std::string_view text, double& value, const Unit*& unit)
{
  const std::string_view t = Trim(text);
  size_t p = 0;
  if (p < t.size() && t[p] == '+')
    ++p;
  // from_chars takes no leading "." (".5ms" is an item of "Attack") and no '+'.
  std::string number;
  if (p < t.size() && t[p] == '-')
    number.push_back(t[p++]);
  if (p < t.size() && t[p] == '.')
    number.push_back('0');
  // Where the digits begin. A sign further on belongs to the number only straight after an 'e':
  // "1e-3" is scanned whole, while "5-3" stops at the '-' and is refused, as "-3" is no unit.
  // Testing p > digits also keeps t[p - 1] inside the number.
  const size_t digits = p;
  while (p < t.size() && (std::isdigit(static_cast<unsigned char>(t[p])) || t[p] == '.' || t[p] == 'e' || t[p] == 'E' ||
                          ((t[p] == '-' || t[p] == '+') && p > digits && Lower(t[p - 1]) == 'e')))
    number.push_back(t[p++]);
  if (number.empty() || number == "-")
    return false;
  // The scan lets through shapes such as "1.2.3" or "5e", so from_chars must consume every
  // character. A number too large for a double is refused by its error code. Callers may use value
  // only when the result is true.
  const auto r = std::from_chars(number.data(), number.data() + number.size(), value);
  if (r.ec != std::errc() || r.ptr != number.data() + number.size() || !std::isfinite(value))
    return false;
  const std::string_view rest = Trim(t.substr(p));
  unit = rest.empty() ? nullptr : FindUnit(rest);
  return rest.empty() || unit != nullptr;
}

// An item that is a number with a unit: its number and unit.
bool QuantityItem(const ParamInfo& p, int item, double& value, const Unit*& unit)
{
  return ParseQuantity(p.displayTexts[item], value, unit) && unit != nullptr;
}

// The tolerance is relative, because scaling by 0.001 can leave two equal sizes a last bit apart.
// Two zeros compare equal, since 0 <= 0.
bool SameQuantity(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b)); }

double Constrain(const ParamInfo& p, double v)
{
  // NaN has to go first: it would pass through round, max and min unchanged, and FormatValue casts
  // the result to int. Infinities simply land on an end of the range.
  if (std::isnan(v))
    v = p.defaultValue;
  if (p.kind == EParamKind::kInteger)
    v = std::round(v);
  return std::min(std::max(v, p.min), p.max);
}

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Reads the table unchecked, so the index must already be valid. The text is quoted as it was
// typed, before trimming.
ParsedValue Refuse(int index, std::string_view text, const std::string& why)
{
  ParsedValue r;
  r.error = "bad value '" + std::string(text) + "' for " + Quoted(kParamTable[index].name) + ": " + why;
  return r;
}

ParsedValue Accept(double value, bool outOfRange = false)
{
  ParsedValue r;
  r.ok = true;
  r.value = value;
  r.outOfRange = outOfRange;
  return r;
}

bool ValidIndex(int index) { return index >= 0 && index < kNumUserParams; }

} // namespace

std::string NormaliseParamName(std::string_view name)
{
  std::string out;
  for (char c : name)
    if (c != ' ' && c != '\t' && c != '-' && c != '_')
      out.push_back(Lower(c));
  return out;
}

// Case, spaces, tabs, '-' and '_' don't count on either side. A name made only of separators
// normalises to nothing and finds no parameter; when two names normalise alike, the earlier one in
// the table wins.
int FindParameter(std::string_view name)
{
  const std::string wanted = NormaliseParamName(name);
  if (wanted.empty())
    return -1;
  for (int i = 0; i < kNumUserParams; ++i)
    if (NormaliseParamName(kParamTable[i].name) == wanted)
      return i;
  return -1;
}

// Picks the name with the smallest edit distance (insertions, deletions and replacements, ignoring
// case). A tie keeps the earlier name; an empty result means nothing was near enough.
std::string ClosestName(std::string_view wrong, const std::vector<std::string>& names)
{
  const auto distance = [](std::string_view a, std::string_view b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
      row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
    {
      size_t diagonal = row[0];
      row[0] = i;
      for (size_t j = 1; j <= b.size(); ++j)
      {
        // One row serves for the whole table: before the write row[j] is still the cell above,
        // row[j - 1] is already the cell to the left, and diagonal holds the old row[j - 1].
        const size_t up = row[j];
        row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (Lower(a[i - 1]) != Lower(b[j - 1]))});
        diagonal = up;
      }
    }
    return row[b.size()];
  };
  std::string best;
  // The first distance that is too far. A wrong name of 12 letters allows max(2, 4) = 4 edits, so
  // the limit starts at 5; short names allow 2.
  size_t bestDistance = std::max<size_t>(2, wrong.size() / 3) + 1;
  for (const auto& name : names)
  {
    const size_t d = distance(wrong, name);
    if (d < bestDistance)
    {
      best = name;
      bestDistance = d;
    }
  }
  return best;
}

std::string ClosestParameterName(std::string_view wrong)
{
  std::vector<std::string> names;
  for (const ParamInfo& p : kParamTable)
    names.push_back(p.name);
  return ClosestName(wrong, names);
}

std::string ShortestNumber(double v)
{
  if (!std::isfinite(v))
    return std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf";
  char buf[64];
  // Without a format to_chars takes the shorter notation, which would turn 100000 into "1e+05".
  // Whole numbers below 1e15 are therefore forced to fixed; the rest get the shortest text that
  // reads back to the same double.
  const auto r = v == std::trunc(v) && std::fabs(v) < 1e15
                   ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                   : std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

int DisplayPrecision(int index)
{
  if (!ValidIndex(index) || kParamTable[index].kind == EParamKind::kInteger)
    return 0;
  int precision = 0;
  // Counts the tens needed to make the step whole: 0.25, 2.5, 25 gives 2 decimals. The cap ends
  // the loop at 6 for a step that never gets there.
  for (double s = kParamTable[index].step; precision <= 5 && s != std::floor(s); s *= 10.0)
    ++precision;
  return precision;
}

std::string FixedNumber(double value, int decimals)
{
  // The limit keeps the cast to long long below in range, which ends near 9.2e18.
  if (!std::isfinite(value) || std::fabs(value) >= 1e18)
    return ShortestNumber(value);
  char buf[400];
  // to_chars formats as "%d" and "%.*f" do in the C locale, whatever locale the host has set.
  const auto r = decimals <= 0 ? std::to_chars(buf, buf + sizeof buf, static_cast<long long>(std::round(value)))
                               : std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc())
    return ShortestNumber(value);
  std::string text(buf, r.ptr);
  // A value that rounds to zero is shown as zero: "-0.0" would read back as another value than the one shown
  // by the text it came from.
  if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos)
    text.erase(0, 1);
  return text;
}

std::string FormatNumber(int index, double value) { return FixedNumber(value, DisplayPrecision(index)); }

std::string FormatValue(int index, double value)
{
  if (!ValidIndex(index))
    return ShortestNumber(value);
  const ParamInfo& p = kParamTable[index];
  // Constraining first makes the cast to int defined and keeps item within the parameter's range.
  // For an integer parameter from 0 to 5, 7.6 rounds to 8 and then shows item 5.
  const double v = Constrain(p, value);
  const int item = static_cast<int>(v);
  if (p.kind == EParamKind::kInteger && item < ItemCount(p))
    return p.displayTexts[item];
  const std::string number = FormatNumber(index, v);
  return p.label[0] ? number + " " + p.label : number;
}

// The texts must end in "off" and "on" in that order, since ParseValue maps the word "on" to 1 and
// "off" to 0. A 0 to 1 integer without texts counts as well.
bool IsOnOffSwitch(int index)
{
  if (!ValidIndex(index))
    return false;
  const ParamInfo& p = kParamTable[index];
  if (p.kind != EParamKind::kInteger || p.min != 0.0 || p.max != 1.0)
    return false;
  const auto endsWith = [](std::string_view s, std::string_view end) {
    return s.size() >= end.size() && Lower(s.substr(s.size() - end.size())) == Lower(end);
  };
  const int n = ItemCount(p);
  return n == 0 || (n == 2 && endsWith(p.displayTexts[0], "off") && endsWith(p.displayTexts[1], "on"));
}

// One such item is enough. It changes what a bare number means to ParseValue: an item's size, no
// longer its index.
bool HasQuantityItems(int index)
{
  if (!ValidIndex(index))
    return false;
  const ParamInfo& p = kParamTable[index];
  double value = 0.0;
  const Unit* unit = nullptr;
  for (int i = 0; i < ItemCount(p); ++i)
    if (QuantityItem(p, i, value, unit))
      return true;
  return false;
}

// Describes the forms ParseValue takes, so the two must change together.
std::string AcceptedValues(int index)
{
  if (!ValidIndex(index))
    return {};
  const ParamInfo& p = kParamTable[index];
  const int n = ItemCount(p);
  const std::string last = ShortestNumber(p.max);
  if (p.kind == EParamKind::kReal)
    return "a number from " + ShortestNumber(p.min) + " to " + last + (p.label[0] ? std::string(" ") + p.label : "") +
           (FindUnit(p.label) ? " (or in a unit of its kind)" : "");
  std::string items;
  for (int i = 0; i < n; ++i)
    items += (i ? ", " : "") + Quoted(p.displayTexts[i]);
  if (n == 0)
    return "1 (the section in) or 0 (out), on or off";
  std::string accepted = "one of " + items;
  if (HasQuantityItems(index))
    accepted += " (a number means the item with that number), or the index as #0 to #" + last;
  else
    accepted += ", or the index 0 to " + last;
  if (IsOnOffSwitch(index))
    accepted += ", on or off";
  return accepted;
}

ParsedValue ParseValue(int index, std::string_view text)
{
  if (!ValidIndex(index))
  {
    ParsedValue r;
    r.error = "no parameter " + std::to_string(index);
    return r;
  }
  const ParamInfo& p = kParamTable[index];
  const std::string_view t = Trim(text);
  const int n = ItemCount(p);
  const bool list = p.kind == EParamKind::kInteger;
  const std::string expected = "expected " + AcceptedValues(index);

  if (t.empty())
    return Refuse(index, text, "the value is empty; " + expected);
  for (int i = 0; i < n; ++i)
    if (t == p.displayTexts[i])
      return Accept(i);
  // A second pass, so that an exact match anywhere in the list beats an earlier item differing
  // only in case.
  for (int i = 0; i < n; ++i)
    if (Lower(t) == Lower(p.displayTexts[i]))
      return Accept(i);

  // "#3" is index 3 even in a list where "3" would mean a size. "#" alone, trailing characters and
  // indexes out of range are refused.
  if (list && t[0] == '#')
  {
    const std::string_view digits = t.substr(1);
    int item = -1;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), item);
    if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() || item < p.min || item > p.max)
      return Refuse(index, text, "no item has that index; " + expected);
    return Accept(item);
  }

  if (IsOnOffSwitch(index))
  {
    const std::string word = Lower(t);
    if (word == "on" || word == "true")
      return Accept(1.0);
    if (word == "off" || word == "false")
      return Accept(0.0);
  }

  double value = 0.0;
  const Unit* unit = nullptr;
  if (!ParseQuantity(t, value, unit))
    return Refuse(index, text, expected);

  if (HasQuantityItems(index))
  {
    // A bare number is the item with that number in the item's own unit ("2" is "2sec" of "Release");
    // a number with a unit is the item of that size in any unit of its kind.
    for (int i = 0; i < n; ++i)
    {
      double itemValue = 0.0;
      const Unit* itemUnit = nullptr;
      if (!QuantityItem(p, i, itemValue, itemUnit))
        continue;
      // "500ms" finds an item ".5s", as 500 * 0.001 equals 0.5 * 1. A unit of another dimension
      // never matches.
      if (!unit
            ? SameQuantity(value, itemValue)
            : unit->dimension == itemUnit->dimension && SameQuantity(value * unit->scale, itemValue * itemUnit->scale))
        return Accept(i);
    }
    // An unmatched number is not tried as an index, which would silently pick an item of another
    // size.
    return Refuse(index, text, "no item is " + std::string(t) + "; " + expected);
  }

  if (unit)
  {
    const Unit* own = FindUnit(p.label);
    if (list || !own || own->dimension != unit->dimension)
      return Refuse(index, text, expected);
    // Through the base unit into the label's own: "2 kHz" for a label in Hz is 2 * 1000 / 1 =
    // 2000.
    value = value * unit->scale / own->scale;
  }

  if (list)
  {
    if (value != std::round(value) || value < p.min || value > p.max)
      return Refuse(index, text, "no item is " + std::string(t) + "; " + expected);
    return Accept(value);
  }
  // Unlike a list index, a real value beyond the range is accepted unclamped and flagged, leaving
  // the decision to the caller.
  return Accept(value, value < p.min || value > p.max);
}

} // namespace zelvarin
