#include "OfflineProcessor.h"

#include "OutputFile.h"
#include "Zelvarin.h"

#include <sndfile.h>

#include <algorithm>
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
  plugin.SetChannelConnections(channels, channels);
  plugin.SetSampleRate(sampleRate);
  plugin.ResetProcessing();
}

int RunStream(Zelvarin& plugin, int channels, int blockSize, bool compensate,
              const std::function<int64_t(double*, int64_t)>& read,
              const std::function<void(const double*, int64_t)>& write,
              const std::function<void(const BlockInfo&)>& onBlock)
{
  std::vector<double> interleaved(static_cast<size_t>(blockSize) * static_cast<size_t>(channels));
  std::vector<double> in[2], out[2];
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
      n = std::min<int64_t>(tailLeft, blockSize);
      tailLeft -= n;
      for (int ch = 0; ch < channels; ++ch)
        std::fill(in[ch].begin(), in[ch].begin() + n, 0.0);
    }

    plugin.Render(ins, outs, static_cast<int>(n));

    double meter = 0.0;
    bool normalised = false;
    plugin.TakeParamValueForEditor(kMeter, meter, normalised);

    if (blockIndex == 0)
    {
      latency = plugin.GetLatency();
      toDrop = compensate ? latency : 0;
    }

    if (onBlock)
      onBlock({blockIndex, frame, static_cast<int>(n), meter});

    const int64_t skip = std::min(toDrop, n);
    toDrop -= skip;
    if (n > skip)
    {
      for (int64_t i = skip; i < n; ++i)
        for (int ch = 0; ch < channels; ++ch)
          interleaved[static_cast<size_t>((i - skip) * channels + ch)] = out[ch][static_cast<size_t>(i)];
      write(interleaved.data(), n - skip);
    }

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

int LookUp(const FormatName* table, size_t n, const std::string& name)
{
  for (size_t i = 0; i < n; ++i)
    if (name == table[i].name)
      return table[i].format;
  return 0;
}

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
    candidates.push_back(subtype);
  }
  else
    candidates = {inInfo.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_VORBIS};

  for (int subtype : candidates)
  {
    SF_INFO check = inInfo;
    check.format = container | subtype;
    if (sf_format_check(&check))
      return check.format;
  }
  throw UsageError("format '" + spec + "' cannot hold this audio");
}

bool SameFile(const std::string& a, const std::string& b)
{
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0)
    return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// libsndfile keeps the reason a file failed to open in one process-wide slot: files opened on several threads
// at once (a batch) take turns, so that each failure is told with its own reason.
std::mutex gOpenMutex;

SNDFILE* OpenSound(const std::function<SNDFILE*()>& open, std::string& whyNot)
{
  std::lock_guard<std::mutex> lock(gOpenMutex);
  SNDFILE* file = open();
  if (!file)
    whyNot = sf_strerror(nullptr);
  return file;
}

struct SndFile
{
  SNDFILE* file = nullptr;
  ~SndFile()
  {
    if (file)
      sf_close(file);
  }
};

} // namespace

std::string JsonNumber(double v)
{
  if (!std::isfinite(v))
    return "null";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

std::string FormatHelp()
{
  return "containers wav, aiff, flac, w64, rf64, caf, au, ogg; sample formats pcm16, pcm24, pcm32, float, double, "
         "vorbis; e.g. 'wav:float' or 'flac'";
}

std::string ReportJson(const ProcessReport& r)
{
  std::string json = "{\n";
  json += "  \"sample_rate\": " + JsonNumber(r.sampleRate) + ",\n";
  json += "  \"channels\": " + std::to_string(r.channels) + ",\n";
  json += "  \"frames\": " + std::to_string(r.frames) + ",\n";
  json += "  \"block_size\": " + std::to_string(r.blockSize) + ",\n";
  json += "  \"latency\": " + std::to_string(r.latency) + ",\n";
  json += "  \"meter_end\": " + JsonNumber(r.meterEnd) + ",\n";
  json += "  \"meter_max\": " + JsonNumber(r.meterMax) + ",\n";
  json += "  \"seconds\": " + JsonNumber(r.seconds) + ",\n";
  json += "  \"realtime_factor\": " + JsonNumber(r.realtimeFactor) + "\n";
  json += "}\n";
  return json;
}

ProcessReport ProcessFile(const ProcessOptions& options)
{
  if (options.blockSize < 1 || options.blockSize > kMaxBlockSize)
    throw UsageError("block size " + std::to_string(options.blockSize) + " is outside 1 to 65536");

  struct stat st;
  if (stat(options.inputPath.c_str(), &st) != 0)
    throw UsageError("cannot read '" + options.inputPath + "': " + std::strerror(errno));
  if (S_ISDIR(st.st_mode))
    throw UsageError("'" + options.inputPath + "' is a folder, not an audio file");
  if (options.outputPath == options.inputPath || SameFile(options.inputPath, options.outputPath))
    throw UsageError("output '" + options.outputPath + "' is the input file; choose another name");

  SF_INFO inInfo{};
  SndFile in;
  std::string whyNot;
  in.file = OpenSound([&] { return sf_open(options.inputPath.c_str(), SFM_READ, &inInfo); }, whyNot);
  if (!in.file)
    throw UsageError("cannot read '" + options.inputPath + "': " + whyNot);

  auto plugin = MakeInstance();
  if (options.prepare)
    options.prepare(*plugin);
  ApplySettings(*plugin, options.settings, options.warn);
  InitialiseInstance(*plugin, inInfo.samplerate, inInfo.channels);

  SF_INFO outInfo = inInfo;
  outInfo.frames = 0;
  outInfo.format = OutputFormat(options.format, inInfo);

  OutputFile audioOut(options.outputPath);
  SndFile out;
  out.file = OpenSound([&] { return sf_open_fd(audioOut.Descriptor(), SFM_WRITE, &outInfo, SF_FALSE); }, whyNot);
  if (!out.file)
    throw UsageError("cannot write '" + options.outputPath + "': " + whyNot);
  sf_command(out.file, SFC_SET_CLIPPING, nullptr, SF_TRUE);

  std::unique_ptr<OutputFile> meterLog;
  if (!options.meterLogPath.empty())
  {
    meterLog = std::make_unique<OutputFile>(options.meterLogPath);
    meterLog->Write("block,first_frame,meter\n");
  }

  ProcessReport report;
  report.sampleRate = inInfo.samplerate;
  report.channels = inInfo.channels;
  report.frames = inInfo.frames;
  report.blockSize = options.blockSize;

  int64_t framesRead = 0;
  int64_t framesWritten = 0;
  const auto start = std::chrono::steady_clock::now();

  report.latency = RunStream(
    *plugin, inInfo.channels, options.blockSize, options.latencyCompensation,
    [&](double* buffer, int64_t maxFrames) {
      if (options.stop && options.stop->load(std::memory_order_relaxed))
        throw UsageError("interrupted");
      const sf_count_t n = sf_readf_double(in.file, buffer, maxFrames);
      if (n < 0 || (n < maxFrames && sf_error(in.file) != SF_ERR_NO_ERROR))
        throw UsageError("cannot read '" + options.inputPath + "': " + sf_strerror(in.file));
      framesRead += n;
      return static_cast<int64_t>(n);
    },
    [&](const double* buffer, int64_t frames) {
      if (sf_writef_double(out.file, buffer, frames) != frames)
        throw UsageError("cannot write '" + options.outputPath + "': " + sf_strerror(out.file));
      framesWritten += frames;
      if (options.progress)
        options.progress(framesWritten, inInfo.frames);
    },
    [&](const BlockInfo& block) {
      report.meterEnd = block.meter;
      report.meterMax = block.index == 0 ? block.meter : std::max(report.meterMax, block.meter);
      if (meterLog)
        meterLog->Write(std::to_string(block.index) + "," + std::to_string(block.firstFrame) + "," +
                        JsonNumber(block.meter) + "\n");
    });

  sf_write_sync(out.file);
  const int closeError = sf_close(out.file);
  out.file = nullptr;
  if (closeError != 0)
    throw UsageError("cannot write '" + options.outputPath + "': " + sf_error_number(closeError));

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  report.seconds = seconds;
  report.realtimeFactor = seconds > 0 ? (static_cast<double>(framesRead) / inInfo.samplerate) / seconds : 0.0;

  audioOut.Commit();
  if (meterLog)
    meterLog->Commit();
  if (!options.reportPath.empty())
  {
    OutputFile reportOut(options.reportPath);
    reportOut.Write(ReportJson(report));
    reportOut.Commit();
  }
  return report;
}

} // namespace zelvarin
