#pragma once
// Automation lanes as the file tool (--automate) and the Python package take them:
//   NAME=TIME:VALUE,TIME:VALUE,...  the points inline
//   NAME=FILE.csv                   a file of lines TIME,VALUE; a first line that is not a point ("time,value")
//                                   is a header, blank lines and lines starting with '#' are skipped
// TIME is in seconds ("1.5", "1.5s"), milliseconds ("250ms") or samples ("72000smp"), not negative, the points
// in time order (two at one time make a step). VALUE takes the forms of --set ("-12", "4:1", "Tube", "2 kHz").
// Not real-time code: these allocate and throw UsageError with a one-line message.

#include "Automation.h"

#include <string>
#include <vector>

namespace zelvarin {

struct AutomationPointText
{
  std::string time;
  std::string value;
};

// A time as above: seconds, or frames when *inFrames is set.
double ParseAutomationTime(const std::string& text, bool& inFrames);

// The points of a lane file's text; `fileName` names it in messages.
std::vector<AutomationPointText> ParseAutomationCsv(const std::string& text, const std::string& fileName);

// A lane from points given as texts; values outside the parameter's range are kept (the engine clamps what it
// is given) and reported through *warnings when given.
AutomationLane MakeAutomationLane(const std::string& name, const std::vector<AutomationPointText>& points,
                                  std::vector<std::string>* warnings = nullptr);

// A lane from NAME and its points inline or a .csv file's name.
AutomationLane MakeAutomationLane(const std::string& name, const std::string& spec,
                                  std::vector<std::string>* warnings = nullptr);

// "NAME=SPEC", as --automate takes it.
AutomationLane ParseAutomateArg(const std::string& arg, std::vector<std::string>* warnings = nullptr);

// Refuses two lanes for one parameter.
void CheckAutomation(const Automation& automation);

} // namespace zelvarin
