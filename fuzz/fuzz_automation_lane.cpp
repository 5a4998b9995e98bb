// Automation lane files with any text: a lane is read or refused with UsageError, and a lane read plays
// values between its points' lowest and highest at every frame.

#include "Automate.h"
#include "UsageError.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string text(reinterpret_cast<const char*>(data), size);
  zelvarin::AutomationLane lane;
  try
  {
    lane = zelvarin::MakeAutomationLane("Threshold", zelvarin::ParseAutomationCsv(text, "fuzz.csv"));
  }
  catch (const zelvarin::UsageError&)
  {
    return 0;
  }
  if (lane.points.empty())
    std::abort();
  double lo = lane.points.front().value, hi = lo;
  for (const auto& p : lane.points)
  {
    lo = std::min(lo, p.value);
    hi = std::max(hi, p.value);
  }
  for (const double rate : {22050.0, 384000.0})
    for (const auto& p : lane.points)
      for (const double offset : {-1.0, 0.0, 0.5, 1.0})
      {
        const double frame = std::max(0.0, (p.inFrames ? p.time : p.time * rate) + offset);
        const double v = lane.ValueAt(frame, rate);
        if (!(v >= lo - 1e-9 * std::fabs(lo) && v <= hi + 1e-9 * std::fabs(hi)))
          std::abort();
      }
  return 0;
}
