/*
 * Runs audio through the plug-in offline, from a file or standard input to an output file, with an
 * optional meter log and report. ProcessFile checks the options, opens the input, prepares an
 * instance and opens the outputs under temporary names before RunFile starts. RunFile connects
 * files, progress and figures to RunStream, the block loop, which knows nothing of files and
 * reaches them through callbacks. Errors travel as exceptions, so a failed run never reaches
 * CommitAll and the destructors release what was opened.
 */
#include "OfflineProcessor.h"

#include "AudioWriter.h"
#include "OutputFile.h"
#include "Zelvarin.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

namespace zelvarin {

std::unique_ptr<Zelvarin> MakeInstance()
{
  // The plug-in is constructed one instance at a time, as a host's factory does; batches build them from
  // several threads.
  static std::mutex constructing;
  // The lock covers construction only; the returned instance is used outside it.
  std::lock_guard<std::mutex> lock(constructing);
  return std::make_unique<Zelvarin>(iplug::InstanceInfo{});
}

void InitialiseInstance(Zelvarin& plugin, double sampleRate, int channels)
{
  if (channels != 1 && channels != 2)
    throw UsageError(std::to_string(channels) + " channels are not supported (mono or stereo only)");
  if (!(sampleRate >= kMinSampleRate && sampleRate <= kMaxSampleRate))
    throw UsageError("sample rate " + std::to_string(static_cast<long long>(sampleRate)) +
                     " Hz is not supported (22050 to 384000 Hz; the mid band cannot be designed lower)");
  // Layout and rate are in place before the reset, and both have passed the checks above, so a
  // refused format leaves the instance untouched.
  plugin.SetChannelConnections(channels, channels);
  plugin.SetSampleRate(sampleRate);
  plugin.ResetProcessing();
}

// Renders block by block until `read` returns 0 or less, and returns the latency in frames, or 0
// when the input was empty. With `compensate`, the first `latency` output frames are dropped and
// as many zero frames are fed at the end, so the output is as long as the input. With latency 16,
// blocks of 512 and 1000 input frames, it renders 512, 488 and 16 frames and writes 496, 488 and
// 16. `onBlock` may be empty; the other two callbacks may not.
int RunStream(Zelvarin& plugin, int channels, int blockSize, bool compensate,
              const std::function<int64_t(double*, int64_t)>& read,
              const std::function<void(const double*, int64_t)>& write,
              const std::function<void(const BlockInfo&)>& onBlock)
{
  // Serves both directions: the input is split into `in` before Render, after which the same
  // memory carries the interleaved output.
  std::vector<double> interleaved(static_cast<size_t>(blockSize) * static_cast<size_t>(channels));
  std::vector<double> in[2], out[2];
  // Two channels are allocated even for mono, so both pointers handed to Render are valid; in mono
  // the second input stays silent.
  for (int ch = 0; ch < 2; ++ch)
  {
    in[ch].assign(static_cast<size_t>(blockSize), 0.0);
    out[ch].assign(static_cast<size_t>(blockSize), 0.0);
  }
  const double* ins[2] = {in[0].data(), in[1].data()};
  double* outs[2] = {out[0].data(), out[1].data()};

  int64_t blockIndex = 0;
  int64_t frame = 0;
  int latency = 0;
  int64_t toDrop = 0;
  int64_t tailLeft = -1;  // zero frames still to feed once the input has ended; -1 while it runs

  for (;;)
  {
    int64_t n = 0;
    if (tailLeft < 0)
    {
      n = read(interleaved.data(), blockSize);
      // End of input. If no block was rendered, the latency is still 0, so the loop ends without
      // calling the plug-in. Once the tail is set, `read` is not called again.
      if (n <= 0)
        tailLeft = compensate ? latency : 0;
      else
        for (int64_t i = 0; i < n; ++i)
          for (int ch = 0; ch < channels; ++ch)
            in[ch][static_cast<size_t>(i)] = interleaved[static_cast<size_t>(i * channels + ch)];
    }
    if (tailLeft >= 0)
    {
      if (tailLeft == 0)
        break;
      // The tail may take several blocks: latency 16 with blocks of 10 gives 10 and then 6 zero
      // frames.
      n = std::min<int64_t>(tailLeft, blockSize);
      tailLeft -= n;
      for (int ch = 0; ch < channels; ++ch)
        std::fill(in[ch].begin(), in[ch].begin() + n, 0.0);
    }

    plugin.Render(ins, outs, static_cast<int>(n));

    double meter = 0.0;
    bool normalised = false;
    plugin.TakeParamValueForEditor(kMeter, meter, normalised);

    // The latency is read once, after the first Render, and fixes both the drop at the start and
    // the tail at the end. A later change in the plug-in would not alter either.
    if (blockIndex == 0)
    {
      latency = plugin.GetLatency();
      toDrop = compensate ? latency : 0;
    }

    if (onBlock)
      onBlock({blockIndex, frame, static_cast<int>(n), meter});

    // The drop can span blocks. With latency 16 and blocks of 10, the first block is dropped whole
    // and writes nothing; the second loses 6 frames and writes 4.
    const int64_t skip = std::min(toDrop, n);
    toDrop -= skip;
    if (n > skip)
    {
      for (int64_t i = skip; i < n; ++i)
        for (int ch = 0; ch < channels; ++ch)
          interleaved[static_cast<size_t>((i - skip) * channels + ch)] = out[ch][static_cast<size_t>(i)];
      write(interleaved.data(), n - skip);
    }

    // Counts rendered frames, dropped ones and the tail included, so BlockInfo's first frame is a
    // position in the plug-in's stream, not in the compensated file.
    frame += n;
    ++blockIndex;
  }
  return latency;
}

namespace {

struct FormatName
{
  const char* name;
  int format;
};

constexpr FormatName kContainers[] = {
  {"wav", SF_FORMAT_WAV}, {"aiff", SF_FORMAT_AIFF}, {"aif", SF_FORMAT_AIFF}, {"flac", SF_FORMAT_FLAC},
  {"w64", SF_FORMAT_W64}, {"rf64", SF_FORMAT_RF64}, {"caf", SF_FORMAT_CAF}, {"au", SF_FORMAT_AU},
  {"ogg", SF_FORMAT_OGG},
};

constexpr FormatName kSubtypes[] = {
  {"pcm16", SF_FORMAT_PCM_16}, {"pcm24", SF_FORMAT_PCM_24}, {"pcm32", SF_FORMAT_PCM_32},
  {"float", SF_FORMAT_FLOAT},  {"double", SF_FORMAT_DOUBLE}, {"vorbis", SF_FORMAT_VORBIS},
};

// The comparison is exact, so the caller passes lower case. 0 can mean "not found" because no
// format in either table is 0.
int LookUp(const FormatName* table, size_t n, const std::string& name)
{
  for (size_t i = 0; i < n; ++i)
    if (name == table[i].name)
      return table[i].format;
  return 0;
}

// Returns the libsndfile format for the output. An empty spec keeps the input's format, provided
// that it can be written; otherwise the spec is a container with an optional ":subtype", in either
// case of letters.
int OutputFormat(const std::string& spec, const SF_INFO& inInfo)
{
  if (spec.empty())
  {
    SF_INFO check = inInfo;
    if (!sf_format_check(&check))
      throw UsageError("the input's format cannot be written; choose one with --format");
    return inInfo.format;
  }

  std::string lower;
  for (char c : spec)
    lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  const auto colon = lower.find(':');
  // Without a colon this is the whole text, since substr accepts npos as its length.
  const std::string containerName = lower.substr(0, colon);
  const int container = LookUp(kContainers, std::size(kContainers), containerName);
  if (!container)
    throw UsageError("unknown format '" + spec + "' (" + FormatHelp() + ")");

  std::vector<int> candidates;
  if (colon != std::string::npos)
  {
    const int subtype = LookUp(kSubtypes, std::size(kSubtypes), lower.substr(colon + 1));
    if (!subtype)
      throw UsageError("unknown sample format in '" + spec + "' (" + FormatHelp() + ")");
    // A sample format that was asked for is the sole candidate, so "flac:float" is refused rather
    // than quietly changed.
    candidates.push_back(subtype);
  }
  else
    candidates = {inInfo.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_VORBIS};

  // The first combination libsndfile accepts wins, beginning with the input's own sample format.
  // For "flac" and a float input, both float attempts fail and pcm24 is taken; "ogg" gets as far
  // as vorbis.
  for (int subtype : candidates)
  {
    SF_INFO check = inInfo;
    // Replaces the whole format word, so the input's byte-order flags are not carried over.
    check.format = container | subtype;
    if (sf_format_check(&check))
      return check.format;
  }
  throw UsageError("format '" + spec + "' cannot hold this audio");
}

} // namespace

std::string FormatHelp()
{
  return "containers wav, aiff, flac, w64, rf64, caf, au, ogg; sample formats pcm16, pcm24, pcm32, float, double, "
         "vorbis; e.g. 'wav:float' or 'flac'";
}


nlohmann::json ReportJsonValue(const ProcessReport& r)
{
  nlohmann::json j;
  j["sample_rate"] = r.sampleRate;
  j["channels"] = r.channels;
  j["frames"] = r.frames;
  j["block_size"] = r.blockSize;
  j["latency"] = r.latency;
  j["meter_end"] = r.meterEnd;
  j["meter_max"] = r.meterMax;
  j["seconds"] = r.seconds;
  j["realtime_factor"] = r.realtimeFactor;
  j["clipped_samples"] = r.clippedSamples;
  j["peak"] = r.peak;
  return j;
}

std::string ReportJson(const ProcessReport& report)
{
  return ReportJsonValue(report).dump(2) + "\n";
}

namespace {

// More than the plug-in ever reports (16 for the EQ, 64 more for oversampling): the uncompensated output's tail.
constexpr int64_t kMaxLatencyFrames = 1024;

// The file being read: a path, or standard input for "-".
struct InputSound
{
  SNDFILE* file = nullptr;
  SF_INFO info{};
  // The handle is still null when OpenInput throws, hence the test. Pass this structure by
  // reference: a copy would close the same handle twice.
  ~InputSound()
  {
    if (file)
      sf_close(file);
  }
};

std::string InputName(const std::string& path)
{
  return path == "-" ? std::string("standard input") : "'" + path + "'";
}

void OpenInput(const std::string& path, InputSound& in)
{
  if (path != "-")
  {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
      throw UsageError("cannot read '" + path + "': " + std::strerror(errno));
    if (S_ISDIR(st.st_mode))
      throw UsageError("'" + path + "' is a folder, not an audio file");
  }
  std::string whyNot;
  {
    // libsndfile keeps the reason for a failed open in global state, read by sf_strerror(nullptr).
    // The lock therefore spans the open and the reading of the message, or another thread's open
    // could replace it.
    std::lock_guard<std::mutex> lock(SndfileOpenMutex());
    // SF_FALSE leaves standard input open when the sound file is closed.
    in.file = path == "-" ? sf_open_fd(STDIN_FILENO, SFM_READ, &in.info, SF_FALSE)
                          : sf_open(path.c_str(), SFM_READ, &in.info);
    if (!in.file)
      whyNot = sf_strerror(nullptr);
  }
  if (!in.file)
  {
    struct stat st;
    // Anything but a regular file counts as a stream here and gets the hint about the formats a
    // pipe can carry.
    const bool stream = (path == "-" ? fstat(STDIN_FILENO, &st) : stat(path.c_str(), &st)) == 0 && !S_ISREG(st.st_mode);
    throw UsageError("cannot read " + InputName(path) + ": " + whyNot +
                     (stream ? " (from a pipe, zelvarin reads wav and au)" : ""));
  }
}

std::unique_ptr<Zelvarin> PrepareProcessor(const ProcessOptions& options, const SF_INFO& info)
{
  auto plugin = MakeInstance();
  // The hook runs before the settings, so a parameter touched by both ends with the value from the
  // settings. The reset in InitialiseInstance comes last.
  if (options.prepare)
    options.prepare(*plugin);
  ApplySettings(*plugin, options.settings, options.warn);
  InitialiseInstance(*plugin, info.samplerate, info.channels);
  return plugin;
}

// Every file a run writes, opened (under temporary names) before any processing, and renamed together.
struct RunOutputs
{
  std::unique_ptr<OutputFile> audio;
  std::unique_ptr<OutputFile> meterLog;
  std::unique_ptr<OutputFile> report;

  explicit RunOutputs(const ProcessOptions& options)
  {
    // If a later file cannot be opened, the members already built are destroyed and remove their
    // temporary files.
    audio = std::make_unique<OutputFile>(options.outputPath);
    if (!options.meterLogPath.empty())
      meterLog = std::make_unique<OutputFile>(options.meterLogPath);
    if (!options.reportPath.empty())
      report = std::make_unique<OutputFile>(options.reportPath);
  }

  void CommitAll()
  {
    std::vector<OutputFile*> all{audio.get()};
    if (meterLog)
      all.push_back(meterLog.get());
    if (report)
      all.push_back(report.get());
    OutputFile::CommitAll(all);
  }
};

// Runs the plug-in from the input into the writer, with the meter log and the report's figures.
void RunFile(const ProcessOptions& options, Zelvarin& plugin, InputSound& in, AudioWriter& writer,
             OutputFile* meterLog, ProcessReport& report)
{
  int64_t framesRead = 0;
  int64_t framesWritten = 0;
  if (meterLog)
    meterLog->Write("block,first_frame,meter\n");
  const auto start = std::chrono::steady_clock::now();

  report.latency = RunStream(
    plugin, in.info.channels, options.blockSize, options.latencyCompensation,
    [&](double* buffer, int64_t maxFrames) {
      // Polled once per read, so an interruption takes effect between blocks. Relaxed order is
      // enough for a flag from which no other data is inferred.
      if (options.stop && options.stop->load(std::memory_order_relaxed))
        throw UsageError("interrupted");
      const sf_count_t n = sf_readf_double(in.file, buffer, maxFrames);
      // A short count means either the end of the audio or a failure; sf_error tells them apart. A
      // short read without an error is processed as a smaller block.
      if (n < 0 || (n < maxFrames && sf_error(in.file) != SF_ERR_NO_ERROR))
        throw UsageError("cannot read " + InputName(options.inputPath) + ": " + sf_strerror(in.file));
      framesRead += n;
      return static_cast<int64_t>(n);
    },
    [&](const double* buffer, int64_t frames) {
      writer.Write(buffer, frames);
      framesWritten += frames;
      if (options.progress)
        options.progress(framesWritten, in.info.frames);
    },
    [&](const BlockInfo& block) {
      report.meterEnd = block.meter;
      // The first block seeds the maximum, so readings that are all negative are not hidden by an
      // initial zero.
      report.meterMax = block.index == 0 ? block.meter : std::max(report.meterMax, block.meter);
      if (meterLog)
        meterLog->Write(std::to_string(block.index) + "," + std::to_string(block.firstFrame) + "," +
                        ShortestNumber(block.meter) + "\n");
    });

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  report.frames = framesRead;
  report.seconds = seconds;
  // Seconds of audio per second of work, reading and writing included: 480000 frames at 48000 Hz
  // in 0.5 s give 20. A clock that shows no elapsed time gives 0 instead of a division by zero.
  report.realtimeFactor = seconds > 0 ? (static_cast<double>(framesRead) / in.info.samplerate) / seconds : 0.0;
  report.clippedSamples = writer.Clipped().samples;
  report.peak = writer.Clipped().peak;
}

} // namespace

ProcessReport ProcessFile(const ProcessOptions& options)
{
  if (options.blockSize < 1 || options.blockSize > kMaxBlockSize)
    throw UsageError("block size " + std::to_string(options.blockSize) + " is outside 1 to 65536");
  std::vector<FileRole> writes{{"the output", options.outputPath}};
  if (!options.reportPath.empty())
    writes.push_back({"the --report file", options.reportPath});
  if (!options.meterLogPath.empty())
    writes.push_back({"the --meter-log file", options.meterLogPath});
  // The roles are checked before the input is opened or a temporary file is created.
  CheckFileRoles({{"the input", options.inputPath}}, writes);

  InputSound in;
  OpenInput(options.inputPath, in);
  auto plugin = PrepareProcessor(options, in.info);

  // Opened after the settings and the input format have been accepted, yet before any rendering,
  // so an output that cannot be created does not cost a whole run.
  RunOutputs outputs(options);
  SF_INFO outInfo = in.info;
  outInfo.frames = 0;
  outInfo.format = OutputFormat(options.format, in.info);
  // Standard input is treated as having no known length whatever its header says; the writer is
  // then given -1.
  const bool lengthKnown = in.info.frames > 0 && in.info.frames < SF_COUNT_MAX / 4 && options.inputPath != "-";
  AudioWriter writer(*outputs.audio, outInfo, options.dither,
                     lengthKnown ? in.info.frames + (options.latencyCompensation ? 0 : kMaxLatencyFrames) : -1);

  ProcessReport report;
  report.sampleRate = in.info.samplerate;
  report.channels = in.info.channels;
  report.blockSize = options.blockSize;
  RunFile(options, *plugin, in, writer, outputs.meterLog.get(), report);
  // The writer is closed before the commit, and the report is written once RunFile has filled in
  // its figures, so the renames come after all content.
  writer.Close();

  if (outputs.report)
    outputs.report->Write(ReportJson(report));
  outputs.CommitAll();
  return report;
}

std::string ShortestNumber(double v)
{
  // Non-finite values get fixed spellings here, and to_chars below handles the rest.
  if (!std::isfinite(v))
    return std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  // to_chars writes no terminator, so the end comes from r.ptr.
  return std::string(buf, r.ptr);
}

} // namespace zelvarin
