// A program that runs the strip through the audio core alone: its binary shows what the core links.

#include "Engine.h"

#include <cstdio>
#include <vector>

int main()
{
  zelvarin::Engine engine;
  if (!engine.Prepare(48000.0, 1, 256))
    return 1;
  engine.SetParameter(zelvarin::kInput, 6.0);
  std::vector<float> audio(256, 0.25f);
  float* channel = audio.data();
  engine.Process(&channel, &channel, 256);
  const std::vector<uint8_t> state = engine.State();
  std::printf("latency %d, state %zu bytes, last sample %g\n", engine.Latency(), state.size(), double(audio[255]));
  return engine.SetState(state.data(), state.size()) ? 0 : 1;
}
