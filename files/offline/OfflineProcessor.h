#pragma once
// Zelvarin as an offline host runs it: a file in, a file out, settings applied before the start, the
// output lined up with the input by dropping the reported latency and feeding as many zeros at the end.
// The file door's adapter over the Engine.

#include "AudioWriter.h"
#include "Automation.h"
#include "Engine.h"
#include "Loudness.h"
#include "Settings.h"
#include "sampleRates.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelvarin {

constexpr int kMaxBlockSize = 65536;

// A fresh engine, every parameter at its default (allocates).
std::unique_ptr<Engine> MakeInstance();

// Prepares the engine for the rate and channels (blocks up to kMaxBlockSize in one piece) and resets it, as a
// host's initialisation does. Throws UsageError for a rate or channel count the strip cannot run.
void InitialiseInstance(Engine& engine, double sampleRate, int channels);

struct BlockInfo
{
  int64_t index;
  int64_t firstFrame; // of the input stream; the latency tail's blocks continue past its end
  int frames;
  double meter; // the meter value the block published
};

// Runs an initialised engine over a stream of interleaved frames of `channels` channels (1 or 2).
// `read` fills up to maxFrames frames and returns how many (0 at the end); `write` takes processed frames.
// With `compensate`, the first L output frames are dropped and L zero frames are fed at the end, L being
// the latency reported after the first block, so the output has the input's length and lines up with it.
// `beforeBlock` runs before each block with its first frame. Returns the latency reported.
int RunStream(Engine& engine, int channels, int blockSize, bool compensate,
              const std::function<int64_t(double* interleaved, int64_t maxFrames)>& read,
              const std::function<void(const double* interleaved, int64_t frames)>& write,
              const std::function<void(const BlockInfo&)>& onBlock = {},
              const std::function<void(int64_t firstFrame)>& beforeBlock = {});

struct ProcessOptions
{
  std::string inputPath;
  std::string outputPath;
  std::vector<Setting> settings;
  // Lanes of values over time, applied after the settings: their values at frame 0 before processing starts,
  // then at the first frame of every block (see Automation.h).
  Automation automation;
  // Runs on the fresh instance before the settings (a preset, for example).
  std::function<void(Engine&)> prepare;
  int blockSize = 512;
  bool latencyCompensation = true;
  std::string format; // empty: the input's; else "CONTAINER[:SUBTYPE]", see FormatHelp()
  std::string reportPath;
  std::string meterLogPath;
  Dither dither = Dither::kTpdf; // for integer sample formats
  bool measureLoudness = false;  // of the input and the output, for the report
  // When set: the written file is scaled so that its integrated loudness is this many LUFS, or less when its
  // true peak would pass the ceiling (dBTP). Reads the input twice.
  std::optional<double> loudnessTarget;
  double truePeakCeiling = -1.0;
  std::function<void(int64_t framesDone, int64_t framesTotal)> progress;
  void (*warn)(const std::string& message) = nullptr;
  // Checked before every block: once it reads true the run stops with UsageError("interrupted") and leaves
  // no output behind (a signal handler may set it).
  const std::atomic<bool>* stop = nullptr;
};

struct ProcessReport
{
  double sampleRate = 0;
  int channels = 0;
  int64_t frames = 0;
  int blockSize = 0;
  int latency = 0;
  double meterEnd = 0;
  double meterMax = 0;
  double seconds = 0;
  double realtimeFactor = 0;
  int64_t clippedSamples = 0; // integer outputs: samples beyond full scale, clipped
  double peak = 0;            // the largest magnitude written, full scale = 1
  int64_t missingFrames = 0;  // promised by the input's header but not in the file or stream (it was cut short)
  std::vector<std::string> droppedMetadata; // what the input held that the output could not take ("1500 cue points")
  std::optional<Loudness> inputLoudness;
  std::optional<Loudness> outputLoudness;
  double gainDb = 0;            // applied for --loudness
  bool loudnessLimited = false; // the true-peak ceiling kept the gain below the loudness target
};

// The levels a run may be asked for, checked alike for every door: throws UsageError naming `what` (the door's
// own name of the option: "--loudness", "loudness") for a value that is not finite or lies outside the range
// (loudness targets -70 to 0 LUFS, true-peak ceilings -30 to 3 dBTP). ProcessFile checks its options again.
enum class Level
{
  kLoudnessTarget,
  kTruePeakCeiling
};
void CheckLevel(Level level, double value, const std::string& what);

// A path with a NUL in it would name a shorter one in every call the system makes: throws UsageError for it,
// else returns the path. Every function here that takes a path checks it; a door checks one it hands on
// elsewhere (an automation file, a preset).
const std::string& CheckPath(const std::string& path);

// Processes one file ("-": standard input or output). Throws UsageError with a one-line message for anything
// refused; no output is left behind then: the audio, the meter log and the report are written under temporary
// names and renamed together when all are complete (see OutputFile).
ProcessReport ProcessFile(const ProcessOptions& options);

// What the user should know about a file that was written, one line each: metadata the output could not take,
// an input cut short, clipped samples. `input` and `output` as given ("-": the standard streams).
std::vector<std::string> RunWarnings(const ProcessReport& report, const std::string& input, const std::string& output);

// A whole audio file ("-": standard input) as interleaved samples, full scale = 1. Throws UsageError with the
// runner's message when it cannot be read.
std::vector<double> ReadAudioFile(const std::string& path, int* channels, int* sampleRate);

// Writes interleaved samples as the runner writes its output: the container from `format` (see FormatHelp) or
// from the name (32-bit float for WAV and the containers that take it), under a temporary name renamed over the
// target when complete, integer formats dithered. Returns what was clipped. Throws UsageError.
ClipCount WriteAudioFile(const std::string& path, const double* interleaved, int64_t frames, int channels,
                         int sampleRate, const std::string& format, Dither dither);

// The containers and sample formats --format accepts.
std::string FormatHelp();

// True when the name ends in an extension of a container zelvarin writes (".wav", ".flac", ...; any case).
bool HasAudioExtension(const std::string& path);

nlohmann::json LoudnessJson(const Loudness& loudness);
nlohmann::json ReportJsonValue(const ProcessReport& report);
std::string ReportJson(const ProcessReport& report);

} // namespace zelvarin
