#pragma once
// What the doors' lifecycle tests change while a plug-in is stopped: every equaliser control a held design
// depends on and more, or both sections taken out; and a state with such changes as another instance saves it.

#include "Engine.h"
#include "ZelvarinParams.h"

#include <cstdint>
#include <vector>

namespace zelvarin::test {

struct Setting
{
  int index;
  double value; // in the parameter's unit
};

inline const std::vector<Setting> kStoppedChanges = {{kHighGain, 6.0}, {kHighpass, 300.0}, {kHighAtten, 8.0},
                                                     {kLowBoost, 7.0}, {kMidFreq, 0.3},    {kThreshold, -10.0},
                                                     {kInput, 4.0}};
inline const std::vector<Setting> kBothSectionsOut = {{kEqBypass, 0.0}, {kCompBypass, 0.0}};

// The state of an instance with `from`'s parameters and then `settings`.
inline std::vector<uint8_t> StateWith(const Engine& from, const std::vector<Setting>& settings)
{
  Engine other;
  for (int i = 0; i < kNumUserParams; ++i)
    other.SetParameter(i, from.Parameter(i));
  for (const Setting& s : settings)
    other.SetParameter(s.index, s.value);
  return other.State();
}

} // namespace zelvarin::test
