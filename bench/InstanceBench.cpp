// What an instance costs besides its audio, in every format and beside peer LV2 plug-ins: the heap it holds
// once instantiated and activated, the time that takes (a session of 100 strips opening), and, for
// valgrind's lackey, a run of blocks between two marked stores so that scripts/data_touched.sh can count the
// data one run() touches.
//   zelvarin_instance_bench [--benchmark_filter=...]     heap and set-up per subject and announced block length
//   zelvarin_instance_bench --list                       the subjects
//   zelvarin_instance_bench --touch SUBJECT [BLOCK [BLOCKS]]  warm up, then BLOCKS blocks (4 of 256) marked
// Counters: "heap_KiB" per instance (the heap in use after 100 instances, less before, over 100; the
// first instance, which loads the binary, is made and freed beforehand), "us_per_instance" and
// "session_ms" (the 100). Peers are left out where Debian's bundles are not installed.

#include "BenchCases.h"
#include "InstanceHosts.h"
#include "ZelvarinCLAP.h"
#include "ZelvarinLV2.h"
#include "ZelvarinVST3.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace zelvarin;
using namespace zelvarin::bench;

namespace {

constexpr int kSession = 100;

struct Subject
{
  const char* name;
  std::function<std::unique_ptr<InstanceHost>()> make;
};

// The installed bundle whose manifest names `uri` (a folder of LV2_PATH, or of /usr/lib/lv2), so that only it is
// loaded: empty when none does.
std::string BundleOf(const std::string& uri)
{
  const char* path = std::getenv("LV2_PATH");
  std::string dirs = path && *path ? path : "/usr/lib/lv2";
  for (size_t from = 0; from <= dirs.size();)
  {
    const size_t to = std::min(dirs.find(':', from), dirs.size());
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dirs.substr(from, to - from), ec))
    {
      std::ifstream manifest(entry.path() / "manifest.ttl");
      const std::string text((std::istreambuf_iterator<char>(manifest)), std::istreambuf_iterator<char>());
      // The whole URI, or its namespace as a prefix and the name after it.
      const size_t cut = uri.find_last_of("#/") + 1;
      if (text.find("<" + uri + ">") != std::string::npos ||
          (text.find("<" + uri.substr(0, cut) + ">") != std::string::npos &&
           text.find(":" + uri.substr(cut) + "\n") != std::string::npos))
        return entry.path().string() + "/";
    }
    from = to + 1;
  }
  return "";
}

std::unique_ptr<InstanceHost> Peer(const char* uri, const std::vector<std::pair<const char*, float>>& controls)
{
  const std::string bundle = BundleOf(uri);
  if (bundle.empty())
    throw std::runtime_error(std::string("not installed: ") + uri);
  auto host = std::make_unique<Lv2Host>(uri, bundle);
  for (const auto& [symbol, value] : controls)
    host->SetControl(symbol, value);
  return host;
}

// The peers with the settings of the CPU comparison.
const std::vector<Subject>& Subjects()
{
  static const std::vector<Subject> subjects = {
    {"engine", [] { return std::make_unique<EngineHost>(); }},
    {"lv2", [] { return std::make_unique<Lv2Host>(lv2::kStereoURI, ZELVARIN_LV2_BUNDLE "/"); }},
    {"vst3", [] { return std::make_unique<Vst3Host>(ZELVARIN_VST3_BINARY, vst3::kClassId); }},
    {"clap", [] { return std::make_unique<ClapHost>(ZELVARIN_CLAP_FILE, clap::kStereoId); }},
    {"peer_darc",
     [] {
       return Peer("http://gareus.org/oss/lv2/darc#stereo",
                   {{"threshold", -30}, {"Ratio", 0.5f}, {"attack", 0.01f}, {"release", 0.3f}});
     }},
    {"peer_fil4",
     [] {
       return Peer("http://gareus.org/oss/lv2/fil4#stereo", {{"HighPass", 1},
                                                             {"HPfreq", 40},
                                                             {"LSgain", 3},
                                                             {"gain1", -2},
                                                             {"gain2", 2},
                                                             {"gain3", -3},
                                                             {"gain4", 2},
                                                             {"HSgain", 3}});
     }},
    {"peer_acomp",
     [] {
       return Peer("urn:ardour:a-comp#stereo", {{"thr", -20}, {"rat", 4}, {"att", 10}, {"rel", 80}, {"mak", 3}});
     }},
    {"peer_aeq",
     [] {
       return Peer("urn:ardour:a-eq", {{"gl", 3}, {"g1", -2}, {"g2", 2}, {"g3", -3}, {"g4", 2}, {"gh", 3}});
     }},
    {"peer_lsp_compressor",
     [] {
       return Peer("http://lsp-plug.in/plugins/lv2/compressor_stereo",
                   {{"al", 0.1f}, {"cr", 4}, {"at", 10}, {"rt", 100}, {"scm", 1}});
     }},
    {"peer_lsp_eq",
     [] {
       return Peer("http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo",
                   {{"mode", 0},    {"ft_0", 2},   {"f_0", 40},    {"q_0", 0.7f},  {"ft_1", 5},    {"f_1", 100},
                    {"g_1", 1.41f}, {"q_1", 0.7f}, {"ft_2", 1},    {"f_2", 400},   {"g_2", 0.7f},  {"q_2", 1},
                    {"ft_3", 1},    {"f_3", 1600}, {"g_3", 1.41f}, {"q_3", 1},     {"ft_4", 1},    {"f_4", 4000},
                    {"g_4", 0.7f},  {"q_4", 1},    {"ft_5", 3},    {"f_5", 10000}, {"g_5", 1.41f}, {"q_5", 0.7f}});
     }},
  };
  return subjects;
}

// Instantiate + activate of kSession instances per iteration (manual time: the freeing is not counted).
void BM_SetUp(benchmark::State& state)
{
  const Subject& subject = Subjects()[static_cast<size_t>(state.range(0))];
  const int maxBlock = static_cast<int>(state.range(1));
  state.SetLabel(std::string(subject.name) + " max_block " + std::to_string(maxBlock));
  std::unique_ptr<InstanceHost> host;
  try
  {
    host = subject.make();
  }
  catch (const std::exception& e)
  {
    state.SkipWithError(e.what());
    return;
  }
  // The first instance loads the binary and its libraries: made and freed before anything is counted.
  if (void* first = host->Make(kRate, maxBlock))
    host->Free(first);
  else
  {
    state.SkipWithError("cannot instantiate");
    return;
  }
  std::vector<void*> instances;
  instances.reserve(kSession);
  double heap = 0.0, seconds = 0.0;
  int64_t made = 0;
  for (auto _ : state)
  {
    host->Reserve(kSession);
    const size_t before = HeapInUse();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kSession; ++i)
      instances.push_back(host->Make(kRate, maxBlock));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    heap = static_cast<double>(HeapInUse() - before) / kSession;
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    made += kSession;
    for (void* i : instances)
      if (i)
        host->Free(i);
    instances.clear();
  }
  state.counters["heap_KiB"] = heap / 1024.0;
  state.counters["us_per_instance"] = made ? seconds * 1e6 / static_cast<double>(made) : 0.0;
  state.counters["session_ms"] = made ? seconds * 1e3 / static_cast<double>(made) * kSession : 0.0;
}

void SetUpArgs(benchmark::internal::Benchmark* b)
{
  for (int s = 0; s < static_cast<int>(Subjects().size()); ++s)
    for (int maxBlock : {256, 8192})
      b->Args({s, maxBlock});
}
BENCHMARK(BM_SetUp)->Apply(SetUpArgs)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Stored to around the blocks measured; their addresses tell the trace's reader where run() begins and ends.
alignas(64) volatile char gBegin[64];
alignas(64) volatile char gEnd[64];

int Touch(const char* name, int block, int blocks)
{
  const Subject* subject = nullptr;
  for (const Subject& s : Subjects())
    if (name == std::string(s.name))
      subject = &s;
  if (!subject || block < 1 || block > 8192 || blocks < 1 || blocks > 64)
  {
    std::fprintf(stderr, "--touch: an unknown subject or a block length outside 1..8192 (blocks 1..64)\n");
    return 2;
  }
  auto host = subject->make();
  void* instance = host->Make(kRate, block);
  if (!instance)
  {
    std::fprintf(stderr, "--touch: %s does not instantiate\n", name);
    return 3;
  }
  // The host's buffers: the whole signal in, one output block per block, all made before.
  constexpr int kWarmUp = 48;
  const int total = (kWarmUp + blocks) * block;
  std::vector<float> in(2 * static_cast<size_t>(total)), out(2 * static_cast<size_t>(block) * (kWarmUp + blocks));
  Synth synth;
  for (int n = 0; n < total; ++n)
  {
    in[static_cast<size_t>(n)] = static_cast<float>(synth.Sample(n, 0));
    in[static_cast<size_t>(total + n)] = static_cast<float>(synth.Sample(n, 1));
  }
  std::printf("MARKERS %p %p\nHOST %p %p\nHOST %p %p\n", static_cast<const void*>(const_cast<const char*>(gBegin)),
              static_cast<const void*>(const_cast<const char*>(gEnd)), static_cast<void*>(in.data()),
              static_cast<void*>(in.data() + in.size()), static_cast<void*>(out.data()),
              static_cast<void*>(out.data() + out.size()));
  std::fflush(stdout);
  auto runBlock = [&](int b) {
    const float* ins[2] = {in.data() + static_cast<size_t>(b) * block,
                           in.data() + total + static_cast<size_t>(b) * block};
    float* outs[2] = {out.data() + 2 * static_cast<size_t>(b) * block,
                      out.data() + (2 * static_cast<size_t>(b) + 1) * block};
    host->Run(instance, ins, outs, block);
  };
  for (int b = 0; b < kWarmUp; ++b)
    runBlock(b);
  gBegin[0] = 1;
  for (int b = kWarmUp; b < kWarmUp + blocks; ++b)
    runBlock(b);
  gEnd[0] = 1;
  host->Free(instance);
  return 0;
}

} // namespace

int main(int argc, char** argv)
{
  if (argc >= 2 && std::string(argv[1]) == "--list")
  {
    for (const Subject& s : Subjects())
      std::printf("%s\n", s.name);
    return 0;
  }
  if (argc >= 3 && std::string(argv[1]) == "--touch")
    return Touch(argv[2], argc >= 4 ? std::atoi(argv[3]) : kBlock, argc >= 5 ? std::atoi(argv[4]) : 4);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
