/*
 * Turns automation text into lanes of timed parameter values, and refuses bad input with a
 * UsageError. An argument is split at its equals sign, then its right side is read as a CSV file
 * or as inline points; both give pairs of time and value text. One shared step converts those
 * pairs, checks their order and collects range warnings. The check for two lanes on one parameter
 * needs the whole set, so it is a separate call once the lanes are built.
 */
#include "Automate.h"

#include "Settings.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zelvarin {

namespace {

// Lane files are a few points per second at most; a bound keeps a wrong file name from filling the memory.
constexpr std::streamoff kMaxLaneFileBytes = 64 << 20;
// Times past these (about 30 years) are refused, so that a time in frames at any rate stays finite.
constexpr double kMaxSeconds = 1e9;
constexpr double kMaxFrames = 1e15;

std::string Trim(const std::string& s)
{
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos)
    return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// Ignores case in s only, so tail must be given in lower case: "LANE.CSV" matches ".csv".
bool EndsWith(const std::string& s, const std::string& tail)
{
  if (s.size() < tail.size())
    return false;
  for (size_t i = 0; i < tail.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i])
      return false;
  return true;
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

} // namespace

double ParseAutomationTime(const std::string& text, bool& inFrames)
{
  const std::string t = Trim(text);
  inFrames = false;
  double scale = 1.0;
  size_t numberEnd = t.size();
  // "ms" is tested before "s" because it ends in "s" too: "250ms" leaves 250 with scale 0.001,
  // giving 0.25 seconds. Sample counts keep scale 1 and are told apart by inFrames.
  if (EndsWith(t, "smp"))
  {
    inFrames = true;
    numberEnd -= 3;
  }
  else if (EndsWith(t, "ms"))
  {
    scale = 0.001;
    numberEnd -= 2;
  }
  else if (EndsWith(t, "s"))
    numberEnd -= 1;
  const std::string number = Trim(t.substr(0, numberEnd));
  double value = 0.0;
  auto r = std::from_chars(number.data(), number.data() + number.size(), value);
  // from_chars leaves value unchanged when the number is out of range, hence the second reading:
  // "1e999" becomes infinity and is refused below as too far, while "1e-999" becomes 0 or nearly
  // so and passes. The pointer test leaves trailing junk to the bad-time error.
  if (r.ec == std::errc::result_out_of_range && r.ptr == number.data() + number.size())
  {
    // Beyond a double's range: as huge (or as tiny) as strtod reads it, judged below.
    value = std::strtod(number.c_str(), nullptr);
    r.ec = std::errc();
  }
  const std::string forms = "seconds (1.5 or 1.5s), milliseconds (250ms) or samples (72000smp)";
  // from_chars also accepts "nan" and "inf". NaN has to be stopped here, since it would pass the
  // comparison with 0; infinity falls to the limit check.
  if (number.empty() || r.ec != std::errc() || r.ptr != number.data() + number.size() || std::isnan(value))
    throw UsageError("bad time '" + text + "': give " + forms);
  if (value < 0.0)
    throw UsageError("bad time '" + text + "': it is negative; give " + forms + " from 0");
  if (!std::isfinite(value) || value * scale > (inFrames ? kMaxFrames : kMaxSeconds))
    throw UsageError("bad time '" + text + "': it is too far; a lane ends by " +
                     (inFrames ? std::string("1e15 samples") : std::string("1e9 seconds")));
  return value * scale;
}

std::vector<AutomationPointText> ParseAutomationCsv(const std::string& text, const std::string& fileName)
{
  std::vector<AutomationPointText> points;
  std::istringstream lines(text);
  int lineNumber = 0;
  for (std::string line; std::getline(lines, line);)
  {
    ++lineNumber;
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#')
      continue;
    const auto comma = trimmed.find(',');
    const std::string where = "'" + fileName + "' line " + std::to_string(lineNumber);
    if (comma == std::string::npos || trimmed.find(',', comma + 1) != std::string::npos)
    {
      // Forgives a header without exactly one comma, on the file's first line alone. Comment and
      // blank lines count too, so a header below one is an error.
      if (points.empty() && lineNumber == 1)
        continue;
      throw UsageError(where + " is not TIME,VALUE");
    }
    AutomationPointText point{Trim(trimmed.substr(0, comma)), Trim(trimmed.substr(comma + 1))};
    bool inFrames = false;
    try
    {
      // The result is dropped: parsing here lets a bad time be reported with its file and line.
      // The value text is not checked until the lane is made.
      ParseAutomationTime(point.time, inFrames);
    }
    catch (const UsageError& e)
    {
      if (points.empty() && lineNumber == 1)
        continue; // a header such as "time,value"
      throw UsageError(where + ": " + e.what());
    }
    points.push_back(std::move(point));
  }
  if (points.empty())
    throw UsageError("'" + fileName + "' holds no TIME,VALUE lines");
  return points;
}

AutomationLane MakeAutomationLane(const std::string& name, const std::vector<AutomationPointText>& points,
                                  std::vector<std::string>* warnings)
{
  AutomationLane lane;
  lane.index = ParamIndexFor(name);
  const std::string param = Quoted(kParamTable[lane.index].name);
  if (points.empty())
    throw UsageError("the automation of " + param + " has no points");
  bool warned = false;
  for (const AutomationPointText& text : points)
  {
    AutomationPoint point;
    point.time = ParseAutomationTime(text.time, point.inFrames);
    bool outOfRange = false;
    point.value = ParseParamValue(lane.index, text.value, outOfRange);
    if (!lane.points.empty())
    {
      // Equal times are accepted and keep their given order, so "1s:0,1s:5" holds two points at 1
      // second. Comparing with the previous point is enough to keep the whole lane in order and in
      // one unit.
      const AutomationPoint& before = lane.points.back();
      // Seconds and samples compare only at a known rate; one lane keeps to one of them.
      if (before.inFrames != point.inFrames)
        throw UsageError("the automation of " + param + " mixes times in samples and in seconds");
      if (point.time < before.time)
        throw UsageError("the automation of " + param + " goes back in time at '" + text.time +
                         "': give its points in time order");
    }
    // One warning per lane, naming the first point outside the range; a null warnings skips it.
    if (outOfRange && warnings && !warned)
    {
      const ParamInfo& info = kParamTable[lane.index];
      warnings->push_back("the automation of " + param + " goes outside " + ShortestNumber(info.min) + " to " +
                          ShortestNumber(info.max) + (info.label[0] ? std::string(" ") + info.label : "") + " (at '" +
                          text.time + "'): clamped there");
      warned = true;
    }
    lane.points.push_back(point);
  }
  return lane;
}

AutomationLane MakeAutomationLane(const std::string& name, const std::string& spec, std::vector<std::string>* warnings)
{
  std::vector<AutomationPointText> points;
  if (EndsWith(spec, ".csv"))
  {
    struct stat st;
    // stat follows links, so a link to a regular file is taken, while a directory or FIFO is
    // refused before anything opens it. The second stat just picks the wording.
    if (stat(spec.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      throw UsageError("cannot read the automation file '" + spec + "'" +
                       (stat(spec.c_str(), &st) == 0 ? ": not a file" : ": no such file"));
    if (st.st_size > kMaxLaneFileBytes)
      throw UsageError("the automation file '" + spec + "' is larger than 64 MB");
    std::ifstream file(spec, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // Catches a file that exists but could not be opened. An empty file passes, and is then
    // refused for holding no points.
    if (!file.good() && !file.eof())
      throw UsageError("cannot read the automation file '" + spec + "'");
    points = ParseAutomationCsv(text.str(), spec);
  }
  else
  {
    std::istringstream items(spec);
    // "0:1,2s:3" gives the pairs (0, 1) and (2s, 3). An empty spec gives no items, and the
    // overload called below refuses the empty list.
    for (std::string item; std::getline(items, item, ',');)
    {
      const auto colon = item.find(':');
      if (colon == std::string::npos)
        throw UsageError("automation point '" + Trim(item) + "' for '" + name +
                         "' is not TIME:VALUE (or name a .csv file of TIME,VALUE lines)");
      points.push_back({Trim(item.substr(0, colon)), Trim(item.substr(colon + 1))});
    }
  }
  return MakeAutomationLane(name, points, warnings);
}

AutomationLane ParseAutomateArg(const std::string& arg, std::vector<std::string>* warnings)
{
  // Splits at the first equals sign, so a file name may contain more of them.
  const auto eq = arg.find('=');
  if (eq == std::string::npos || eq == 0)
    throw UsageError("automation '" + arg + "' is not of the form NAME=TIME:VALUE,... or NAME=FILE.csv");
  return MakeAutomationLane(arg.substr(0, eq), arg.substr(eq + 1), warnings);
}

void CheckAutomation(const Automation& automation)
{
  // Compares each pair once, by index rather than by the name given, so different spellings that
  // resolve to one parameter still clash.
  for (size_t i = 0; i < automation.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (automation[i].index == automation[j].index)
        throw UsageError("two automation lanes for " + Quoted(kParamTable[automation[i].index].name));
}

} // namespace zelvarin
