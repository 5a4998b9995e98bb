// zelvarin-aax-harness: loads the AAX module the way a host does. Without a command it prints what it sees;
// `run` renders a file through it (HarnessRun.h). --help prints the usage.

#include "AAXHostHarness.h"
#include "HarnessRun.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifndef ZELVARIN_AAX_MODULE_PATH
// Fallback for builds that define no module path, a relative name. It serves both the plain
// listing and `run`.
#define ZELVARIN_AAX_MODULE_PATH "Zelvarin.aaxplugin"
#endif

using namespace zelvarin::harness;

namespace {

// Takes the most significant byte first, so 0x41424344 gives "ABCD" whatever the machine's byte
// order.
std::string FourCC(uint32_t v)
{
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8)
    s += static_cast<char>((v >> shift) & 0xFF);
  return s;
}

// Covers only the first n samples, so a short block can be measured in a longer buffer; n must not
// exceed x.size(). An n of zero gives 0 instead of a division by zero.
double Rms(const std::vector<float>& x, int n)
{
  double sum = 0.0;
  for (int i = 0; i < n; ++i)
    sum += double(x[size_t(i)]) * x[size_t(i)];
  return n > 0 ? std::sqrt(sum / n) : 0.0;
}

} // namespace

// Exits with 2 for bad arguments or failed help output, and 1 when the module, its effect or an
// instance cannot be had. Result codes that are merely printed do not change the exit status.
int main(int argc, char** argv)
{
  if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h" || std::string(argv[1]) == "help"))
  {
    std::fputs(kUsage, stdout);
    // Output is buffered, so a write error, say on a full disk, may only surface at the flush.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
    {
      std::fprintf(stderr, "zelvarin-aax-harness: error: cannot write standard output: %s\n", std::strerror(errno));
      return 2;
    }
    return 0;
  }
  // Must precede the argument count check below, which would reject `run` with arguments of its
  // own. Run gets only what follows the word `run`.
  if (argc > 1 && std::string(argv[1]) == "run")
    return Run(argc - 2, argv + 2, ZELVARIN_AAX_MODULE_PATH);
  if (argc > 2 || (argc == 2 && argv[1][0] == '-'))
  {
    std::fprintf(stderr, "zelvarin-aax-harness: error: unknown arguments (see --help)\n");
    return 2;
  }
  const std::string path = argc > 1 ? argv[1] : ZELVARIN_AAX_MODULE_PATH;
  std::printf("loading %s\n", path.c_str());
  std::string error;
  {
    // The inner scope ends the host's life before main returns 0.
    Host host(path);
    if (!host.Load(&error))
    {
      std::fprintf(stderr, "cannot load the module: %s\n", error.c_str());
      return 1;
    }
    // Starts at zero, so a call that writes nothing prints as 0.
    uint64_t sdk = 0;
    host.mGetSDKVersion(&sdk);
    std::printf("ACFGetSDKVersion: 0x%016llx\n", static_cast<unsigned long long>(sdk));
    std::printf("ACFStartup: %d\n", host.Startup());
    std::printf("ACFRegisterPlugin: %d\n", host.Register());
    const AAX_CCollection* collection = host.Collection();
    if (!collection || !host.Effect())
    {
      std::fprintf(stderr, "no effect registered\n");
      return 1;
    }
    std::printf("manufacturer \"%s\", package version 0x%x\n", collection->ManufacturerName().c_str(),
                collection->PackageVersion());
    for (const auto& effect : collection->Effects())
    {
      std::printf("effect %s: category %u\n", effect.id.c_str(), effect.descriptor->Categories());
      for (const std::string& name : effect.descriptor->Names())
        std::printf("  name \"%s\"\n", name.c_str());
      for (const AAX_CComponentDescriptor* c : effect.descriptor->Components())
      {
        std::printf("  component:");
        for (const auto& [id, value] : c->ProcessProcs().front().properties.Entries())
          std::printf(" %u=0x%x", static_cast<unsigned>(id), static_cast<unsigned>(value));
        std::printf("\n");
      }
    }

    // Each instance lives for one pass, so the mono one is gone before the stereo one is created.
    for (int nChannels : {1, 2})
    {
      AAX_Result r = 0;
      auto instance = host.CreateInstance(nChannels, 48000.0, &r);
      if (!instance)
      {
        std::fprintf(stderr, "cannot create a %d-channel instance\n", nChannels);
        return 1;
      }
      std::printf("%s instance: initialise %d\n", nChannels == 1 ? "mono" : "stereo", r);
      int32_t nParams = 0;
      instance->Effect()->GetNumberOfParameters(&nParams);
      // The channel test sits in the loop condition, so the mono pass lists no parameters.
      for (int32_t i = 0; i < nParams && nChannels == 2; ++i)
      {
        std::string id, name, text;
        instance->Effect()->GetParameterIDFromIndex(i, &id);
        instance->Effect()->GetParameterName(id.c_str(), &name);
        instance->Effect()->GetParameterValueString(id.c_str(), &text);
        std::printf("  parameter %-14s %-22s %s\n", id.c_str(), name.c_str(), text.c_str());
      }

      // Sized once for the largest block below, 1024 frames; shorter blocks use the front of it.
      std::vector<std::vector<float>> audio(size_t(nChannels), std::vector<float>(1024));
      for (int block : {256, 512, 1024})
      {
        // Rendering overwrites the buffer, so the sine is written afresh for each block, from
        // phase zero. At 48 samples a cycle and amplitude 0.25, the input's rms is about 0.177,
        // the figure to compare the printed one with.
        for (auto& ch : audio)
          for (int i = 0; i < block; ++i)
            ch[size_t(i)] = 0.25f * float(std::sin(2.0 * M_PI * 1000.0 * i / 48000.0));
        instance->RenderInPlace(audio, block);
        std::printf("  rendered %4d frames: rms %.4f, latency %d\n", block, Rms(audio[0], block),
                    instance->ReportedLatency());
      }
      std::printf("  update \"3\" to 0.5: %d\n", instance->UpdateParameter("3", 0.5));
      std::printf("  master bypass on: %d\n", instance->SetBypass(true));
      // Feeds the last block's output back in, with bypass on; the result is not measured.
      instance->RenderInPlace(audio, 512);
      std::printf("  master bypass off: %d\n", instance->SetBypass(false));
      std::printf("  timer tick: %d\n", instance->Tick());
      AAX_Result cr = 0;
      // Taken after the parameter update, then set back and compared with the instance's state, as
      // a round trip.
      const std::vector<uint8_t> chunk = instance->GetChunkData(&cr);
      std::printf("  chunk '%s': %d bytes (%d)\n", FourCC(instance->ChunkID()).c_str(), int(chunk.size()), cr);
      std::printf("  set chunk: %d\n", instance->SetChunkData(chunk));
      std::printf("  compare chunk: %s\n",
                  instance->CompareChunk(ChunkRecord::FromData(chunk, instance->ChunkID())) ? "equal" : "different");
      int32_t changes = 0;
      instance->Effect()->GetNumberOfChanges(&changes);
      std::printf("  changes: %d\n", changes);
      // The instance still exists here; the same question after the loop is asked when both are
      // destroyed.
      std::printf("  ACFCanUnloadNow while alive: %d\n", host.CanUnloadNow());
    }
    std::printf("ACFCanUnloadNow: %d\n", host.CanUnloadNow());
    std::printf("ACFShutdown: %d\n", host.Shutdown());
  }
  return 0;
}
