// Throughput of the channel strip, and the offline processor's memory as a stream grows longer.
//   zelvarin_bench [--benchmark_filter=...]
// Counters: "rt" is the real-time factor at 48 kHz; "peak_rss_MiB" the process's peak resident memory
// (getrusage) after the run, which for the streams stays flat however long the stream.

#include "OfflineProcessor.h"
#include "Zelvarin.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <vector>

using namespace zelvarin;

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

double PeakRssMiB()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

double Signal(int64_t n, int ch)
{
  const double t = static_cast<double>(n) / kRate;
  const double level = 0.1 + 0.7 * (std::fmod(t * 2.0, 1.0) < 0.25 ? 1.0 : 0.2);
  return level * (0.6 * std::sin(2 * M_PI * (110.0 + 3.0 * ch) * t) + 0.3 * std::sin(2 * M_PI * 1234.5 * t));
}

const std::vector<Setting> kConfigs[] = {
  {},
  {{"Oversampling", "Oversampling On"}},
  {{"Preamp Model", "Tube"}, {"Compressor Model", "Tube"}},
  {{"EQ Bypass", "0"}, {"Compressor Bypass", "0"}},
};
const char* kConfigNames[] = {"default", "oversampling", "tube", "sections_out"};

// One second of 48 kHz stereo per iteration, in blocks of 512.
void BM_Blocks(benchmark::State& state)
{
  const auto& settings = kConfigs[state.range(0)];
  state.SetLabel(kConfigNames[state.range(0)]);
  auto plugin = MakeInstance();
  ApplySettings(*plugin, settings);
  InitialiseInstance(*plugin, kRate, 2);
  const int64_t frames = static_cast<int64_t>(kRate);
  std::vector<double> l(frames), r(frames), ol(kBlock), orr(kBlock);
  for (int64_t n = 0; n < frames; ++n)
  {
    l[n] = Signal(n, 0);
    r[n] = Signal(n, 1);
  }
  for (auto _ : state)
    for (int64_t at = 0; at < frames; at += kBlock)
    {
      const int n = static_cast<int>(std::min<int64_t>(kBlock, frames - at));
      const double* ins[2] = {l.data() + at, r.data() + at};
      double* outs[2] = {ol.data(), orr.data()};
      plugin->Render(ins, outs, n);
      benchmark::DoNotOptimize(ol.data());
    }
  state.SetItemsProcessed(state.iterations() * frames);
  state.counters["rt"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Blocks)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// A stream of range(0) seconds through RunStream, synthesised as it is read and discarded as it is written:
// the peak memory must not follow the length.
void BM_Stream(benchmark::State& state)
{
  const int64_t frames = static_cast<int64_t>(state.range(0) * kRate);
  for (auto _ : state)
  {
    auto plugin = MakeInstance();
    InitialiseInstance(*plugin, kRate, 2);
    int64_t fed = 0;
    double sink = 0;
    RunStream(
      *plugin, 2, kBlock, true,
      [&](double* buffer, int64_t maxFrames) {
        const int64_t n = std::min(maxFrames, frames - fed);
        for (int64_t i = 0; i < n; ++i)
        {
          buffer[2 * i] = Signal(fed + i, 0);
          buffer[2 * i + 1] = Signal(fed + i, 1);
        }
        fed += n;
        return n;
      },
      [&](const double* buffer, int64_t) { sink += buffer[0]; });
    benchmark::DoNotOptimize(sink);
  }
  state.SetItemsProcessed(state.iterations() * frames);
  state.counters["rt"] = benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                                            benchmark::Counter::kIsRate);
  state.counters["peak_rss_MiB"] = PeakRssMiB();
}
BENCHMARK(BM_Stream)->Arg(10)->Arg(60)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
