#include "SettingValues.h"

#include "OfflineProcessor.h"
#include "Zelvarin.h"

namespace zelvarin {

namespace {

thread_local std::vector<std::string>* tWarnings = nullptr;

void CollectWarning(const std::string& message)
{
  if (tWarnings)
    tWarnings->push_back(message);
}

} // namespace

std::vector<SettingValue> ResolveSettings(const std::vector<Setting>& settings, std::vector<std::string>* warnings)
{
  // The file tool's own reader checks the names and texts on a scratch instance, so that every message and
  // warning is the tool's; the values are then read as given, before any clamping.
  auto scratch = MakeInstance();
  tWarnings = warnings;
  try
  {
    ApplySettings(*scratch, settings, CollectWarning);
  }
  catch (...)
  {
    tWarnings = nullptr;
    throw;
  }
  tWarnings = nullptr;
  std::vector<SettingValue> resolved;
  for (const Setting& s : settings)
  {
    const int index = FindParamByName(s.name);
    bool outOfRange = false;
    const double value = ParseParamValue(*scratch->ParamRecord(index), s.value, outOfRange);
    resolved.push_back({index, value, outOfRange});
  }
  return resolved;
}

ValueReader::ValueReader() : mScratch(MakeInstance()) {}

ValueReader::~ValueReader() = default;

double ValueReader::Read(int index, const std::string& text, bool& outOfRange) const
{
  return ParseParamValue(*mScratch->ParamRecord(index), text, outOfRange);
}

} // namespace zelvarin
