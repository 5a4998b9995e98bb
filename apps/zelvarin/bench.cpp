// zelvarin bench: throughput of the channel strip per configuration, and the memory a batch of short files and
// a one-hour stream take (the stream is synthesised on the fly, so its length costs no disk).

#include "Batch.h"
#include "Commands.h"
#include "OfflineProcessor.h"
#include "Zelvarin.h"

#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace zelvarin::cli {

namespace {

struct BenchArgs
{
  double seconds = 10.0;
  int files = 100;
  double fileSeconds = 2.0;
  double streamSeconds = 3600.0;
  int jobs = 0;
};

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

double Now()
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A memory figure of this process from /proc/self/status, MiB (0 where /proc is missing). Both figures come
// from there so that they compare: getrusage's peak is only brought up to date now and then.
double StatusMiB(const char* field)
{
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key)
  {
    if (key == field)
    {
      double kb = 0;
      status >> kb;
      return kb / 1024.0;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0.0;
}

// Resident memory now, and its peak so far.
double RssMiB() { return StatusMiB("VmRSS:"); }
double PeakRssMiB() { return StatusMiB("VmHWM:"); }

// A test signal with level changes the compressor works on: a two-tone chord under a 2 Hz amplitude pattern and
// a little noise, different in each channel. Frame n, channel ch.
struct Synth
{
  uint32_t noise = 22222;
  double Sample(int64_t n, int ch)
  {
    noise = noise * 1664525u + 1013904223u;
    const double t = static_cast<double>(n) / kRate;
    const double level = 0.1 + 0.7 * (std::fmod(t * 2.0, 1.0) < 0.25 ? 1.0 : 0.2);
    return level * (0.6 * std::sin(2 * M_PI * (110.0 + 3.0 * ch) * t) + 0.3 * std::sin(2 * M_PI * 1234.5 * t)) +
           0.01 * (noise / 4294967296.0 - 0.5);
  }
};

void Configurations(const BenchArgs& args)
{
  struct Config
  {
    const char* name;
    std::vector<Setting> settings;
  };
  const Config configs[] = {
    {"default settings", {}},
    {"oversampling on", {{"Oversampling", "Oversampling On"}}},
    {"\"Tube\" preamp and compressor", {{"Preamp Model", "Tube"}, {"Compressor Model", "Tube"}}},
    {"both sections out", {{"EQ Bypass", "0"}, {"Compressor Bypass", "0"}}},
  };
  const int64_t frames = static_cast<int64_t>(args.seconds * kRate);
  std::vector<double> l(static_cast<size_t>(frames)), r(static_cast<size_t>(frames));
  Synth synth;
  for (int64_t n = 0; n < frames; ++n)
  {
    l[static_cast<size_t>(n)] = synth.Sample(n, 0);
    r[static_cast<size_t>(n)] = synth.Sample(n, 1);
  }
  std::vector<double> ol(kBlock), orr(kBlock);

  std::printf("Throughput, 48 kHz stereo in blocks of %d, %.0f s of signal each:\n", kBlock, args.seconds);
  for (const Config& c : configs)
  {
    auto plugin = MakeInstance();
    ApplySettings(*plugin, c.settings);
    InitialiseInstance(*plugin, kRate, 2);
    const double start = Now();
    for (int64_t at = 0; at < frames; at += kBlock)
    {
      const int n = static_cast<int>(std::min<int64_t>(kBlock, frames - at));
      const double* ins[2] = {l.data() + at, r.data() + at};
      double* outs[2] = {ol.data(), orr.data()};
      plugin->Render(ins, outs, n);
    }
    const double seconds = Now() - start;
    std::printf("  %-32s %8.1f ns per stereo sample  %7.1fx real time\n", c.name, seconds * 1e9 / frames,
                args.seconds / seconds);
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
      const int64_t n = std::min(maxFrames, frames - fed);
      for (int64_t i = 0; i < n; ++i)
      {
        buffer[2 * i] = synth.Sample(fed + i, 0);
        buffer[2 * i + 1] = synth.Sample(fed + i, 1);
      }
      fed += n;
      while (next < std::size(checkpoints) && fed >= static_cast<int64_t>(checkpoints[next] * frames) && n > 0)
      {
        std::printf("  after %6.0f s: resident %6.1f MiB, peak %6.1f MiB\n", static_cast<double>(fed) / kRate,
                    RssMiB(), PeakRssMiB());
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
  char tmpl[] = "/tmp/zelvarin-bench-XXXXXX";
  if (!mkdtemp(tmpl))
    throw UsageError("cannot make a temporary folder for the batch");
  const std::string dir = tmpl;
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
  const int jobs = args.jobs > 0 ? args.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::printf("\nA batch of %d files of %.1f s (48 kHz stereo float WAV), %d at a time:\n", args.files,
              args.fileSeconds, jobs);
  const double before = RssMiB();
  Console console(false);
  const double start = Now();
  const auto results = RunBatch(files, jobs, console);
  const double seconds = Now() - start;
  int failed = 0;
  for (const auto& r : results)
    failed += r.ok ? 0 : 1;
  std::printf("  %d files in %.2f s: %.1fx real time in all; resident before %.1f MiB, after %.1f MiB, peak %.1f MiB%s\n",
              args.files, seconds, args.files * args.fileSeconds / seconds, before, RssMiB(), PeakRssMiB(),
              failed ? (", " + std::to_string(failed) + " failed").c_str() : "");
}

} // namespace

void RegisterBench(CLI::App& app)
{
  auto args = std::make_shared<BenchArgs>();
  CLI::App* cmd = app.add_subcommand(
    "bench", "Measure throughput (ns per stereo sample, real-time factor) per configuration, then the time and "
             "resident memory, now and at its peak (VmRSS, VmHWM), of a batch of short files and of a long stream "
             "synthesised on the fly.");
  cmd->add_option("--seconds", args->seconds, "Seconds of signal per configuration (default 10)");
  cmd->add_option("--files", args->files, "Files in the batch (default 100)");
  cmd->add_option("--file-seconds", args->fileSeconds, "Length of each batch file in seconds (default 2)");
  cmd->add_option("--stream-seconds", args->streamSeconds, "Length of the stream in seconds (default 3600)");
  cmd->add_option("-j,--jobs", args->jobs, "Batch files processed at the same time (default: the number of cores)");
  cmd->callback([args]() {
    if (!(args->seconds > 0 && args->seconds <= 3600) || args->files < 1 || args->files > 10000 ||
        !(args->fileSeconds > 0 && args->fileSeconds <= 600) ||
        !(args->streamSeconds > 0 && args->streamSeconds <= 86400))
      throw UsageError("bench: --seconds 0..3600, --files 1..10000, --file-seconds 0..600, --stream-seconds 0..86400");
    std::printf("Peak resident memory at the start: %.1f MiB\n\n", PeakRssMiB());
    Configurations(*args);
    Stream(*args);
    Batch(*args);
  });
}

} // namespace zelvarin::cli
