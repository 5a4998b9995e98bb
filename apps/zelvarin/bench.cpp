// zelvarin bench: the heap and set-up time of an instance (a session of 100), throughput of the channel strip per case and of many instances side by side, and the memory a
// batch of short files and a long stream take (the stream is synthesised on the fly, so its length costs no disk). The cases, the signal and the
// memory figures are the Google Benchmark target's (bench/BenchCases.h).

#include "Batch.h"
#include "BenchCases.h"
#include "Commands.h"
#include "vectorMath.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace zelvarin::cli {

namespace {

// Option values shared by the parser and the bench callback through a shared_ptr, which keeps them
// alive after RegisterBench has returned.
struct BenchArgs
{
  // Instances and FloatModes use at most 2 s of signal and repeat it to cover a longer time.
  double seconds = 10.0;
  int files = 100;
  double fileSeconds = 2.0;
  double streamSeconds = 60.0;
  bool longStream = false;
  // Zero or less means one job per hardware thread, chosen in Batch.
  int jobs = 0;
};

using bench::kBlock;
using bench::kRate;
using bench::PeakRssMiB;
using bench::RssMiB;
using bench::Synth;

// A monotonic clock, so a change of the system time cannot distort an interval; only differences
// between two calls mean anything.
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// CPU time of this thread, in seconds: what other processes take of the core does not count.
double ThreadCpuNow()
{
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void SetUp()
{
  std::printf("Set-up of a session of 100 strips, the engine alone (constructed and prepared for 48 kHz stereo, as a "
              "door does at instantiate + activate):\n");
  for (int maxBlock : {256, 8192})
  {
    const bench::SessionCost c = bench::EngineSession(maxBlock);
    std::printf("  longest block %5d: heap %6.1f KiB per instance, %6.1f us per instance, %6.2f ms for the 100\n",
                maxBlock, c.heapKiBPerInstance, c.microsecondsPerInstance, c.milliseconds);
  }
  std::printf("\n");
}

void Configurations(const BenchArgs& args)
{
  const bench::Signal signal(args.seconds);
  const auto frames = static_cast<double>(signal.l.size());
  std::vector<double> outL, outR;

  std::printf("Throughput, 48 kHz stereo in blocks of %d unless named, %.0f s of signal each (vector unit: %s):\n",
              kBlock, args.seconds, dsp::bestVectorMath().name);
  for (const bench::BenchCase& c : bench::Cases())
  {
    auto plugin = bench::Prepare(c);
    const double start = Now();
    bench::RunCase(*plugin, c, signal, outL, outR);
    const double seconds = Now() - start;
    // With 480,000 frames (10 s), a run of 0.48 s prints 1000 ns per stereo sample and 20.8x real
    // time.
    std::printf("  %-32s %8.1f ns per stereo sample  %7.1fx real time\n", c.name, seconds * 1e9 / frames,
                args.seconds / seconds);
  }
}

void Instances(const BenchArgs& args)
{
  // Each instance plays its own stream for as long as one case above; 64 of them take 64 times as long.
  const bench::Signal signal(std::min(args.seconds, 2.0));
  // The total is split into passes over a signal of at most 2 s: 10 s gives 5 passes, 0.5 s gives
  // one pass of 0.5 s, and 3 s rounds 1.5 up to 2 passes. Results are divided by the real pass
  // count, so the rounding does not skew them.
  const int passes = std::max(1, static_cast<int>(std::lround(args.seconds / std::min(args.seconds, 2.0))));
  std::printf("\nInstances side by side on one core, each its own stream, working settings, round-robin in blocks of "
              "%d unless named (CPU time of the thread, after a pass to warm up):\n",
              kBlock);
  // Stays 0 until a one-instance case has run, so the ratio is printed just for the larger cases
  // that come after one.
  double single = 0.0;
  for (const bench::RackCase& c : bench::RackCases())
  {
    bench::Rack rack(c, signal);
    rack.Run();
    const double start = ThreadCpuNow();
    for (int p = 0; p < passes; ++p)
      rack.Run();
    const double seconds = ThreadCpuNow() - start;
    // Normalised over passes and instances: 64 instances, 5 passes and 96,000 frames make
    // 30,720,000 stereo samples, so 3.072 s of CPU time is 100 ns each. Ideal scaling therefore
    // shows as a ratio of 1.
    const double perSample =
      seconds * 1e9 / (static_cast<double>(rack.Frames()) * passes * static_cast<double>(rack.Instances()));
    if (c.instances == 1)
      single = perSample;
    std::printf("  %-32s %8.1f ns per stereo sample per instance", c.name, perSample);
    if (c.instances > 1 && single > 0.0)
      std::printf("  %5.2fx one instance's", perSample / single);
    std::printf("  (checksum %.6g)\n", rack.Checksum());
  }
}

// Each case in both floating-point modes, after its minute of input (bench::PrepareIdle); the two instances take
// turns, pass by pass, so that a change in the machine's load hits both alike. The ratio is the cost with
// flush-to-zero off over the cost with it on: 1 when no subnormal number is stepped through.
void FloatModes(const BenchArgs& args)
{
  const bench::Signal signal(std::min(args.seconds, 2.0));
  const int passes = std::max(1, static_cast<int>(std::lround(args.seconds / std::min(args.seconds, 2.0))));
  // Serves as a probe as well as a setting: a false result means there is no switch, and the
  // comparison would have nothing to compare.
  if (!bench::SetFlushToZero(false))
  {
    std::printf("\nFloating-point modes: no flush-to-zero switch on this architecture, not measured\n");
    return;
  }
  std::printf(
    "\nFlush-to-zero and denormals-are-zero on (as in many hosts) and off (the file tool, the Python package), "
    "after %.0f s of input, turn by turn (CPU time of the thread, median of %d passes):\n",
    bench::kIdleSeconds, 2 * passes + 1);
  std::vector<double> outL, outR;
  for (const bench::FloatModeCase& c : bench::FloatModeCases())
  {
    // Index 0 is the instance run with flush-to-zero on and index 1 the one with it off; times and
    // median use the same indices.
    std::unique_ptr<Engine> plugins[2] = {bench::PrepareIdle(c, signal, true), bench::PrepareIdle(c, signal, false)};
    const bench::BenchCase run{c.name, {}, c.automated};
    const bench::Signal silence = bench::Signal::Silence(signal.l.size());
    const bench::Signal& input = c.silent ? silence : signal;
    std::vector<double> times[2];
    // An odd number of rounds gives each mode a true middle value: 5 passes make 11 timings, and
    // the median is element 5 after sorting. Even rounds run on then off, odd rounds off then on.
    for (int p = 0; p < 2 * passes + 1; ++p)
      for (int k = 0; k < 2; ++k)
      {
        const int mode = (p % 2 == 0) ? k : 1 - k; // alternate which goes first
        bench::SetFlushToZero(mode == 0);
        const double start = ThreadCpuNow();
        bench::RunCase(*plugins[mode], run, input, outL, outR);
        times[mode].push_back(ThreadCpuNow() - start);
      }
    // Leaves the mode off for the next case's set-up and for the stream measured afterwards.
    bench::SetFlushToZero(false);
    double median[2];
    for (int mode = 0; mode < 2; ++mode)
    {
      std::sort(times[mode].begin(), times[mode].end());
      median[mode] = times[mode][times[mode].size() / 2] * 1e9 / static_cast<double>(input.l.size());
    }
    std::printf("  %-32s %8.1f ns on  %8.1f ns off  off/on %.3f\n", c.name, median[0], median[1],
                median[1] / median[0]);
  }
}

void Stream(const BenchArgs& args)
{
  const int64_t frames = static_cast<int64_t>(args.streamSeconds * kRate);
  std::printf("\nOne stream of %.0f s (%lld frames, 48 kHz stereo, synthesised as it is read, output discarded):\n",
              args.streamSeconds, static_cast<long long>(frames));
  auto plugin = MakeInstance();
  InitialiseInstance(*plugin, kRate, 2);
  Synth synth;
  int64_t fed = 0, written = 0;
  double checksum = 0;
  const double checkpoints[] = {0.01, 0.1, 0.5, 1.0};
  size_t next = 0;
  const double start = Now();
  RunStream(
    *plugin, 2, kBlock, true,
    [&](double* buffer, int64_t maxFrames) {
      // Reaches 0 once all frames are fed, and that empty read is how the source reports its end.
      const int64_t n = std::min(maxFrames, frames - fed);
      for (int64_t i = 0; i < n; ++i)
      {
        // Interleaved left and right; the index counts from the start of the stream, so the signal
        // runs on across block borders.
        buffer[2 * i] = synth.Sample(fed + i, 0);
        buffer[2 * i + 1] = synth.Sample(fed + i, 1);
      }
      fed += n;
      // A loop, since one block of a short stream can pass several checkpoints at once. For 60 s
      // they fall at 28,800, 288,000, 1,440,000 and 2,880,000 frames; n > 0 keeps an empty read
      // from printing.
      while (next < std::size(checkpoints) &&
             fed >= static_cast<int64_t>(checkpoints[next] * static_cast<double>(frames)) && n > 0)
      {
        std::printf("  after %6.0f s: resident %6.1f MiB, peak %6.1f MiB\n", static_cast<double>(fed) / kRate, RssMiB(),
                    PeakRssMiB());
        // Shows progress during a long run even when stdout is a pipe and thus fully buffered.
        std::fflush(stdout);
        ++next;
      }
      return n;
    },
    [&](const double* buffer, int64_t n) {
      checksum += buffer[0];
      written += n;
    });
  const double seconds = Now() - start;
  std::printf("  %lld frames out in %.1f s: %.1fx real time (checksum %.6g)\n", static_cast<long long>(written),
              seconds, args.streamSeconds / seconds, checksum);
}

void Batch(const BenchArgs& args)
{
  // A writable array, because mkdtemp replaces the X's in place.
  char tmpl[] = "/tmp/zelvarin-bench-XXXXXX";
  if (!mkdtemp(tmpl))
    throw UsageError("cannot make a temporary folder for the batch");
  const std::string dir = tmpl;
  // Removes the folder on every way out, including the throws below. It refers to dir, which is
  // declared earlier and so destroyed later; the error_code overload keeps a failed removal from
  // throwing out of the destructor.
  struct RemoveAtEnd
  {
    const std::string& dir;
    ~RemoveAtEnd()
    {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  } removeAtEnd{dir};
  const int64_t frames = static_cast<int64_t>(args.fileSeconds * kRate);
  std::vector<ProcessOptions> files;
  Synth synth;
  std::vector<double> buffer(static_cast<size_t>(frames) * 2);
  for (int f = 0; f < args.files; ++f)
  {
    for (int64_t n = 0; n < frames; ++n)
    {
      // Each file starts 997 samples further into the signal, so the inputs differ: file 3 begins
      // at sample 2,991.
      buffer[static_cast<size_t>(2 * n)] = synth.Sample(n + f * 997, 0);
      buffer[static_cast<size_t>(2 * n + 1)] = synth.Sample(n + f * 997, 1);
    }
    ProcessOptions o;
    o.inputPath = dir + "/in" + std::to_string(f) + ".wav";
    o.outputPath = dir + "/out" + std::to_string(f) + ".wav";
    SF_INFO info{};
    info.samplerate = static_cast<int>(kRate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(o.inputPath.c_str(), SFM_WRITE, &info);
    if (!file)
      throw UsageError("cannot write the batch's input files in " + dir);
    sf_writef_double(file, buffer.data(), frames);
    sf_close(file);
    files.push_back(o);
  }
  // hardware_concurrency may return 0 when the count is unknown; max makes that one job.
  const int jobs = args.jobs > 0 ? args.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::printf("\nA batch of %d files of %.1f s (48 kHz stereo float WAV), %d at a time:\n", args.files,
              args.fileSeconds, jobs);
  // Read after the inputs are written, so the shared sample buffer is already part of it.
  const double before = RssMiB();
  Console console(false);
  const double start = Now();
  const auto results = RunBatch(files, jobs, console);
  const double seconds = Now() - start;
  int failed = 0;
  for (const auto& r : results)
    failed += r.ok ? 0 : 1;
  // The temporary string behind c_str() lives until the whole printf call ends. 100 files of 2 s
  // done in 4 s print as 50x real time.
  std::printf(
    "  %d files in %.2f s: %.1fx real time in all; resident before %.1f MiB, after %.1f MiB, peak %.1f MiB%s\n",
    args.files, seconds, args.files * args.fileSeconds / seconds, before, RssMiB(), PeakRssMiB(),
    failed ? (", " + std::to_string(failed) + " failed").c_str() : "");
}

} // namespace

void RegisterBench(CLI::App& app)
{
  auto args = std::make_shared<BenchArgs>();
  CLI::App* cmd = app.add_subcommand(
    "bench", "Measure the heap and set-up time of an instance, then throughput (ns per stereo sample, real-time "
             "factor) per configuration and per instance of many side by side and with flush-to-zero on and off, "
             "then the time and "
             "resident memory, now and at its peak (VmRSS, VmHWM), of a batch of short files and of a long stream "
             "synthesised on the fly.");
  cmd->add_option("--seconds", args->seconds, "Seconds of signal per configuration (default 10)");
  cmd->add_option("--files", args->files, "Files in the batch (default 100)");
  cmd->add_option("--file-seconds", args->fileSeconds, "Length of each batch file in seconds (default 2)");
  cmd->add_option("--stream-seconds", args->streamSeconds, "Length of the stream in seconds (default 60)");
  cmd->add_flag("--long-stream", args->longStream, "Stream one hour instead (takes minutes)");
  cmd->add_option("-j,--jobs", args->jobs, "Batch files processed at the same time (default: the number of cores)");
  cmd->callback([args]() {
    // Written as negated ranges so that NaN, for which each comparison is false, is refused as
    // well.
    if (!(args->seconds > 0 && args->seconds <= 3600) || args->files < 1 || args->files > 10000 ||
        !(args->fileSeconds > 0 && args->fileSeconds <= 600) ||
        !(args->streamSeconds > 0 && args->streamSeconds <= 86400))
      throw UsageError("bench: --seconds 0..3600, --files 1..10000, --file-seconds 0..600, --stream-seconds 0..86400");
    if (args->longStream)
      args->streamSeconds = 3600.0;
    std::printf("Peak resident memory at the start: %.1f MiB\n\n", PeakRssMiB());
    // The peak is a high-water mark that does not fall between steps, so the peaks printed by
    // Stream and Batch include what earlier steps took.
    SetUp();
    Configurations(*args);
    Instances(*args);
    FloatModes(*args);
    Stream(*args);
    Batch(*args);
  });
}

} // namespace zelvarin::cli
