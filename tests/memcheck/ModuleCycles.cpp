// The module through our host harness, again and again, to be run under a leak checker: per cycle it is
// loaded, started and registered, a stereo instance renders two blocks with its editor shown offscreen and
// a mono one renders a block, and the module is shut down and unloaded. Every cycle must give back all it
// took, and the module must be unmapped after each.
//
//   module_cycles MODULE CYCLES

#include "AAXHostHarness.h"
#include "Mapped.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool Cycle(const char* path)
{
  using namespace zelvarin::harness;
  Host host(path);
  std::string error;
  if (!host.Load(&error) || host.Startup() != AAX_SUCCESS || host.Register() != AAX_SUCCESS)
  {
    std::fprintf(stderr, "cannot load, start or register the module: %s\n", error.c_str());
    return false;
  }
  for (int channels = 2; channels >= 1; --channels)
  {
    std::unique_ptr<Instance> instance = host.CreateInstance(channels, 48000.0);
    if (!instance)
    {
      std::fprintf(stderr, "no instance\n");
      return false;
    }
    std::vector<std::vector<float>> audio(static_cast<size_t>(channels), std::vector<float>(256, 0.25f));
    View view;
    Editor editor(host.CreateGUI());
    if (channels == 2 && editor.Open(*instance, view) != AAX_SUCCESS)
    {
      std::fprintf(stderr, "the editor did not open\n");
      return false;
    }
    for (int block = 0; block < channels; ++block)
    {
      instance->RenderInPlace(audio, 256);
      editor.Tick(*instance);
    }
  }
  return host.Shutdown() == AAX_SUCCESS;
}

} // namespace

int main(int argc, char** argv)
{
  if (argc != 3 || std::atoi(argv[2]) < 1)
  {
    std::fprintf(stderr, "usage: %s MODULE CYCLES\n", argv[0]);
    return 2;
  }
  const int cycles = std::atoi(argv[2]);
  for (int c = 1; c <= cycles; ++c)
  {
    if (!Cycle(argv[1]))
      return 1;
    if (zelvarin::test::IsMapped(argv[1]))
    {
      std::fprintf(stderr, "cycle %d: %s is still mapped after unloading\n", c, argv[1]);
      return 1;
    }
  }
  std::printf("%d cycles: loaded, used and unmapped each time\n", cycles);
  return 0;
}
