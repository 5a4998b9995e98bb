// Throughput of the channel strip per case and of many instances side by side, and the offline processor's memory
// as a stream grows longer; the same cases, signal and memory figures as `zelvarin bench` (BenchCases.h).
//   zelvarin_bench [--benchmark_filter=...]
// Counters: "rt" is the real-time factor at 48 kHz (items_per_second counts stereo samples);
// "per_sample" of the instances side by side the time per stereo sample of each;
// "peak_rss_MiB" the process's peak resident memory (VmHWM) after the run, which for the streams stays flat
// however long the stream.

#include "BenchCases.h"

#include <benchmark/benchmark.h>

using namespace zelvarin;
using namespace zelvarin::bench;

namespace {

// One second of 48 kHz stereo per iteration, in the case's blocks.
void BM_Blocks(benchmark::State& state)
{
  const BenchCase& c = Cases()[static_cast<size_t>(state.range(0))];
  state.SetLabel(c.name);
  auto plugin = Prepare(c);
  const Signal signal(1.0);
  std::vector<double> outL, outR;
  for (auto _ : state)
  {
    RunCase(*plugin, c, signal, outL, outR);
    benchmark::DoNotOptimize(outL.data());
  }
  const auto frames = static_cast<double>(signal.l.size());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frames));
  state.counters["rt"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Blocks)->DenseRange(0, static_cast<int>(Cases().size()) - 1)->Unit(benchmark::kMillisecond);

// Instances side by side (RackCases): one second of each instance's stream per iteration, round-robin in the
// case's blocks. "per_sample" is the time per stereo sample of one instance (items count the samples of all).
void BM_Instances(benchmark::State& state)
{
  const RackCase& c = RackCases()[static_cast<size_t>(state.range(0))];
  state.SetLabel(c.name);
  const Signal signal(1.0);
  Rack rack(c, signal);
  for (auto _ : state)
  {
    rack.Run();
    benchmark::DoNotOptimize(rack.Checksum());
  }
  const double samples = static_cast<double>(rack.Frames()) * rack.Instances();
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(samples));
  // Seconds per sample, shown with its prefix (n).
  state.counters["per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * samples,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Instances)->DenseRange(0, static_cast<int>(RackCases().size()) - 1)->Unit(benchmark::kMillisecond);

// The floating-point-mode cases (FloatModeCases) after their minute of input: range(1) 1 with flush-to-zero and
// denormals-are-zero on, 0 with them off; one second per iteration. Off over on is 1 where the strip steps
// through no subnormal number.
void BM_FloatModes(benchmark::State& state)
{
  const FloatModeCase& c = FloatModeCases()[static_cast<size_t>(state.range(0))];
  const bool flushToZero = state.range(1) != 0;
  if (!SetFlushToZero(false))
  {
    state.SkipWithError("no flush-to-zero switch on this architecture");
    return;
  }
  state.SetLabel(std::string(c.name) + (flushToZero ? " ftz_on" : " ftz_off"));
  const Signal signal(1.0);
  auto plugin = PrepareIdle(c, signal, flushToZero);
  const BenchCase run{c.name, {}, c.automated};
  const Signal silence = Signal::Silence(signal.l.size());
  std::vector<double> outL, outR;
  for (auto _ : state)
  {
    RunCase(*plugin, run, c.silent ? silence : signal, outL, outR);
    benchmark::DoNotOptimize(outL.data());
  }
  SetFlushToZero(false);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(signal.l.size()));
  state.counters["rt"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FloatModes)
  ->ArgsProduct({benchmark::CreateDenseRange(0, static_cast<int>(FloatModeCases().size()) - 1, 1), {1, 0}})
  ->Unit(benchmark::kMillisecond);

// A stream of range(0) seconds through RunStream, synthesised as it is read and discarded as it is written:
// the peak memory must not follow the length.
void BM_Stream(benchmark::State& state)
{
  const int64_t frames = static_cast<int64_t>(static_cast<double>(state.range(0)) * kRate);
  for (auto _ : state)
  {
    auto plugin = MakeInstance();
    InitialiseInstance(*plugin, kRate, 2);
    Synth synth;
    int64_t fed = 0;
    double sink = 0;
    RunStream(
      *plugin, 2, kBlock, true,
      [&](double* buffer, int64_t maxFrames) {
        const int64_t n = std::min(maxFrames, frames - fed);
        for (int64_t i = 0; i < n; ++i)
        {
          buffer[2 * i] = synth.Sample(fed + i, 0);
          buffer[2 * i + 1] = synth.Sample(fed + i, 1);
        }
        fed += n;
        return n;
      },
      [&](const double* buffer, int64_t) { sink += buffer[0]; });
    benchmark::DoNotOptimize(sink);
  }
  state.SetItemsProcessed(state.iterations() * frames);
  state.counters["rt"] =
    benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)), benchmark::Counter::kIsRate);
  state.counters["rss_MiB"] = RssMiB();
  state.counters["peak_rss_MiB"] = PeakRssMiB();
}
BENCHMARK(BM_Stream)->Arg(10)->Arg(60)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond);

// Opening a session of 100 strips, the engine alone, prepared for blocks of at most range(0): "heap_KiB" per
// instance, "us_per_instance" and "session_ms" (construct + Prepare; the freeing is not counted). The formats'
// figures, beside peer plug-ins, come from zelvarin_instance_bench.
void BM_Session(benchmark::State& state)
{
  SessionCost cost{};
  double microseconds = 0.0, milliseconds = 0.0;
  int64_t sessions = 0;
  for (auto _ : state)
  {
    cost = EngineSession(static_cast<int>(state.range(0)));
    state.SetIterationTime(cost.milliseconds * 1e-3);
    microseconds += cost.microsecondsPerInstance;
    milliseconds += cost.milliseconds;
    ++sessions;
  }
  state.counters["heap_KiB"] = cost.heapKiBPerInstance;
  state.counters["us_per_instance"] = sessions ? microseconds / static_cast<double>(sessions) : 0.0;
  state.counters["session_ms"] = sessions ? milliseconds / static_cast<double>(sessions) : 0.0;
}
BENCHMARK(BM_Session)->Arg(256)->Arg(8192)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
