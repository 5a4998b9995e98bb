// Engine::SetState with any bytes: the state read by the audio core, then written back and read again.

#include "Engine.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static zelvarin::Engine engine;
  zelvarin::EditorSize editor;
  const bool complete = engine.SetState(data, size, &editor);
  if (complete != (size >= zelvarin::kStateSize) || !editor.Possible())
    std::abort();
  for (int i = 0; i < zelvarin::kNumUserParams; ++i)
  {
    const zelvarin::ParamInfo& entry = zelvarin::kParamTable[i];
    const double v = engine.Parameter(i);
    if (!(v >= entry.min && v <= zelvarin::UpperBound(entry)))
      std::abort();
  }
  // What the engine writes, it reads back to the same bytes.
  const std::vector<uint8_t> state = engine.State(editor);
  if (state.size() != zelvarin::kStateSize || !engine.SetState(state.data(), state.size()) ||
      engine.State(editor) != state)
    std::abort();
  // A short block runs on whatever the state set.
  float left[16] = {}, right[16] = {};
  float* channels[2] = {left, right};
  engine.Process(channels, channels, 16);
  if (!std::isfinite(left[15]) || !std::isfinite(right[15]))
    std::abort();
  return 0;
}
