#include "OfflineProcessor.h"

#include "AudioReader.h"
#include "AudioWriter.h"
#include "Loudness.h"
#include "OutputFile.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace zelvarin {

std::unique_ptr<Engine> MakeInstance() { return std::make_unique<Engine>(); }

void InitialiseInstance(Engine& engine, double sampleRate, int channels)
{
  if (channels != 1 && channels != 2)
    throw UsageError(std::to_string(channels) + " channels are not supported (mono or stereo only)");
  if (sampleRate > kMaxSampleRate)
    throw UsageError("sample rate " + ShortestNumber(sampleRate) + " Hz is above the highest supported, " +
                     ShortestNumber(kMaxSampleRate) + " Hz");
  if (!(sampleRate >= kMinSampleRate))
    throw UsageError("sample rate " + ShortestNumber(sampleRate) + " Hz is below the lowest supported, " +
                     ShortestNumber(kMinSampleRate) + " Hz (the mid band cannot be designed lower)");
  if (!engine.Prepare(sampleRate, channels, kMaxBlockSize))
    throw UsageError("the strip cannot run at " + ShortestNumber(sampleRate) + " Hz with " + std::to_string(channels) +
                     " channels");
}

int RunStream(Engine& engine, int channels, int blockSize, bool compensate,
              const std::function<int64_t(double*, int64_t)>& read,
              const std::function<void(const double*, int64_t)>& write,
              const std::function<void(const BlockInfo&)>& onBlock, const std::function<void(int64_t)>& beforeBlock)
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
  int64_t tailLeft = -1; // zero frames still to feed once the input has ended; -1 while it runs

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

    if (beforeBlock)
      beforeBlock(frame);
    engine.Process(ins, outs, static_cast<int>(n));
    const double meter = engine.Meter();

    if (blockIndex == 0)
    {
      latency = engine.Latency();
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

// Containers by --format name and by file extension, each with the sample format it implies (0: any).
struct ContainerName
{
  const char* name;
  int container;
  int subtype;
};

constexpr ContainerName kContainers[] = {
  {"wav", SF_FORMAT_WAV, 0},
  {"wavex", SF_FORMAT_WAVEX, 0},
  {"aiff", SF_FORMAT_AIFF, 0},
  {"aif", SF_FORMAT_AIFF, 0},
  {"flac", SF_FORMAT_FLAC, 0},
  {"w64", SF_FORMAT_W64, 0},
  {"rf64", SF_FORMAT_RF64, 0},
  {"caf", SF_FORMAT_CAF, 0},
  {"au", SF_FORMAT_AU, 0},
  {"snd", SF_FORMAT_AU, 0},
  {"ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS},
  {"oga", SF_FORMAT_OGG, SF_FORMAT_VORBIS},
  {"opus", SF_FORMAT_OGG, SF_FORMAT_OPUS},
  {"mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III},
};

constexpr FormatName kSubtypes[] = {
  {"pcm16", SF_FORMAT_PCM_16}, {"pcm24", SF_FORMAT_PCM_24},       {"pcm32", SF_FORMAT_PCM_32},
  {"float", SF_FORMAT_FLOAT},  {"double", SF_FORMAT_DOUBLE},      {"vorbis", SF_FORMAT_VORBIS},
  {"opus", SF_FORMAT_OPUS},    {"mp3", SF_FORMAT_MPEG_LAYER_III},
};

std::string Lower(const std::string& s)
{
  std::string out;
  for (char c : s)
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return out;
}

const ContainerName* FindContainer(const std::string& name)
{
  for (const auto& c : kContainers)
    if (name == c.name)
      return &c;
  return nullptr;
}

int FindSubtype(const std::string& name)
{
  for (const auto& f : kSubtypes)
    if (name == f.name)
      return f.format;
  return 0;
}

// The container the output's name asks for: its extension; for standard output, a device or a FIFO named
// without one, the input's container.
const ContainerName* ContainerFromName(const std::string& path, const SF_INFO& inInfo)
{
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  const std::string ext = dot == std::string::npos || (slash != std::string::npos && dot < slash) || path == "-"
                            ? std::string()
                            : Lower(path.substr(dot + 1));
  if (const ContainerName* c = FindContainer(ext))
    return c;
  struct stat st;
  const bool stream = path == "-" || (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode));
  if (stream)
  {
    for (const auto& c : kContainers)
      if (c.container == (inInfo.format & SF_FORMAT_TYPEMASK) && c.subtype == 0)
        return &c;
    throw UsageError("the input's container cannot be written to '" + path + "'; choose one with --format (" +
                     StreamableFormatsHelp() + ")");
  }
  throw UsageError("cannot tell the format of '" + path + "' from its name" +
                   (ext.empty() ? std::string() : " ('." + ext + "' is not an audio extension zelvarin writes)") +
                   "; name it .wav, .flac, .aiff, ... or give --format");
}

int OutputFormat(const std::string& entry, const std::string& outputPath, const SF_INFO& inInfo)
{
  const std::string lower = Lower(entry);
  const auto colon = lower.find(':');
  const ContainerName* container =
    entry.empty() ? ContainerFromName(outputPath, inInfo) : FindContainer(lower.substr(0, colon));
  if (!container)
    throw UsageError("unknown format '" + entry + "' (" + FormatHelp() + ")");

  std::vector<int> candidates;
  if (colon != std::string::npos)
  {
    const int subtype = FindSubtype(lower.substr(colon + 1));
    if (!subtype)
      throw UsageError("unknown sample format in '" + entry + "' (" + FormatHelp() + ")");
    candidates.push_back(subtype);
  }
  else if (container->subtype)
    candidates.push_back(container->subtype);
  else
    candidates = {inInfo.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24, SF_FORMAT_FLOAT};

  for (int subtype : candidates)
  {
    SF_INFO check = inInfo;
    check.format = container->container | subtype;
    if (sf_format_check(&check))
      return check.format;
  }
  throw UsageError("format '" + (entry.empty() ? std::string(container->name) : entry) + "' cannot hold this audio" +
                   (container->subtype == SF_FORMAT_OPUS ? " (Opus takes 8, 12, 16, 24 or 48 kHz)" : ""));
}

} // namespace

bool HasAudioExtension(const std::string& path)
{
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
         FindContainer(Lower(path.substr(dot + 1))) != nullptr;
}

std::string FormatHelp()
{
  return "containers wav, wavex (extensible), aiff, flac, w64, rf64, caf, au, ogg, opus, mp3; sample formats pcm16, "
         "pcm24, pcm32, float, "
         "double, vorbis; e.g. 'wav:float' or 'flac'";
}

nlohmann::json LoudnessJson(const Loudness& l)
{
  // JSON has no infinity: silence reads null.
  auto number = [](double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(); };
  return {
    {"integrated_lufs", number(l.integrated)}, {"range_lu", number(l.range)}, {"true_peak_dbtp", number(l.truePeak)}};
}

void CheckLevel(Level level, double value, const std::string& what)
{
  const bool loudness = level == Level::kLoudnessTarget;
  const char* unit = loudness ? "LUFS" : "dBTP";
  const double lo = loudness ? -70.0 : -30.0;
  const double hi = loudness ? 0.0 : 3.0;
  const std::string range = ShortestNumber(lo) + " to " + ShortestNumber(hi);
  if (!std::isfinite(value))
    throw UsageError(what + " " +
                     (std::isnan(value) ? "nan"
                      : value > 0       ? "inf"
                                        : "-inf") +
                     " is not a level: give a number of " + unit + " from " + range);
  if (value < lo || value > hi)
    throw UsageError(what + " " + ShortestNumber(value) + " " + unit + " is outside " + range);
}

const std::string& CheckPath(const std::string& path)
{
  const auto nul = path.find('\0');
  if (nul != std::string::npos)
    throw UsageError("the path '" + path.substr(0, nul) + "\\0...' holds a NUL character");
  return path;
}

std::vector<std::string> RunWarnings(const ProcessReport& report, const std::string& input, const std::string& output)
{
  std::vector<std::string> warnings;
  for (const std::string& what : report.droppedMetadata)
    warnings.push_back("'" + input + "': " + what + ": not carried to '" + output + "'");
  if (report.missingFrames > 0)
    warnings.push_back(
      (input == "-" ? std::string("standard input") : "'" + input + "'") +
      " is shorter than its header says: " + std::to_string(report.missingFrames) + " frames (" +
      ShortestNumber(std::round(static_cast<double>(report.missingFrames) / report.sampleRate * 1000.0) / 1000.0) +
      " s) are missing; the " + std::to_string(report.frames) + " there are were processed");
  if (report.clippedSamples > 0)
    warnings.push_back("'" + output + "': " + std::to_string(report.clippedSamples) + " samples clipped (peak " +
                       ShortestNumber(std::round(200.0 * std::log10(report.peak)) / 10.0) +
                       " dBFS); lower Output or write a float format");
  return warnings;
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
  j["missing_frames"] = r.missingFrames;
  if (r.inputLoudness)
    j["input_loudness"] = LoudnessJson(*r.inputLoudness);
  if (r.outputLoudness)
    j["output_loudness"] = LoudnessJson(*r.outputLoudness);
  if (r.gainDb != 0.0 || r.loudnessLimited)
  {
    j["loudness_gain_db"] = r.gainDb;
    j["limited_by_true_peak"] = r.loudnessLimited;
  }
  return j;
}

std::string ReportJson(const ProcessReport& report) { return ReportJsonValue(report).dump(2) + "\n"; }

namespace {

// More than the plug-in ever reports (16 for the EQ, 64 more for oversampling): the uncompensated output's tail.
constexpr int64_t kMaxLatencyFrames = 1024;

// The file being read: a path, or standard input for "-".
struct InputSound
{
  SNDFILE* file = nullptr;
  SF_INFO info{};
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
    std::lock_guard<std::mutex> lock(SndfileOpenMutex());
    in.file =
      path == "-" ? sf_open_fd(STDIN_FILENO, SFM_READ, &in.info, SF_FALSE) : sf_open(path.c_str(), SFM_READ, &in.info);
    if (!in.file)
      whyNot = sf_strerror(nullptr);
  }
  if (!in.file)
  {
    struct stat st;
    const bool stream = (path == "-" ? fstat(STDIN_FILENO, &st) : stat(path.c_str(), &st)) == 0 && !S_ISREG(st.st_mode);
    throw UsageError("cannot read " + InputName(path) + ": " + whyNot +
                     (stream ? " (from a pipe, zelvarin reads wav and au)" : ""));
  }
}

// The frames the input's header promises, or -1 when it promises none: libsndfile notes the data size it read
// in its log as "data : PROMISED" (in bytes; "SSND" for AIFF), followed by "(should be HELD)" for a file that
// holds less or more. A header at a streaming maximum (written to a pipe, its sizes never filled in: 0xFFFFFFFF,
// sox's 0x7FFFF000, 0x7FFFFFFF) promises nothing. From a pipe, libsndfile counts the promised frames itself.
int64_t PromisedFrames(SNDFILE* file, const SF_INFO& info)
{
  std::vector<char> log(16384, '\0');
  sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size() - 1));
  std::istringstream lines(log.data());
  for (std::string line; std::getline(lines, line);)
  {
    const auto tag = line.find_first_not_of(' ');
    if (tag == std::string::npos || (line.compare(tag, 7, "data : ") != 0 && line.compare(tag, 7, "SSND : ") != 0))
      continue;
    unsigned long long promised = 0, held = 0;
    const int found = std::sscanf(line.c_str() + tag + 7, "%llu (should be %llu)", &promised, &held);
    const bool streamed = promised >= 0xFFFFF000ull || (promised >= 0x7FFFF000ull && promised <= 0x7FFFFFFFull);
    if (found < 1 || streamed || info.frames <= 0 || info.frames >= SF_COUNT_MAX / 4)
      return -1;
    if (found == 1)
      return info.frames;
    if (held == 0)
      return -1;
    return std::llround(static_cast<double>(promised) * static_cast<double>(info.frames) / static_cast<double>(held));
  }
  return -1;
}

std::unique_ptr<Engine> PrepareProcessor(const ProcessOptions& options, const SF_INFO& info)
{
  auto engine = MakeInstance();
  if (options.prepare)
    options.prepare(*engine);
  ApplySettings(*engine, options.settings, options.warn);
  InitialiseInstance(*engine, info.samplerate, info.channels);
  if (!options.automation.empty())
  {
    // The lanes' values at frame 0 in force from the first sample, as the settings are.
    ApplyAutomation(*engine, options.automation, 0);
    engine->Reset();
  }
  return engine;
}

// Every file a run writes, opened (under temporary names) before any processing, and renamed together.
struct RunOutputs
{
  std::unique_ptr<OutputFile> audio;
  std::unique_ptr<OutputFile> meterLog;
  std::unique_ptr<OutputFile> report;

  explicit RunOutputs(const ProcessOptions& options)
  {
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

// What libsndfile carries from file to file: the SF_STR_* strings (WAV LIST/INFO, AIFF, FLAC and Vorbis
// comments), the broadcast "bext" and "cart" chunks, cue points and the instrument chunk's loops. Set before the
// first frame, as the containers write them in their headers; a container without a place for one drops it.
typedef SF_BROADCAST_INFO_VAR(16384) BroadcastChunk;
typedef SF_CART_INFO_VAR(16384) CartChunk;

// Returns what the input held and the output does not take, for a warning (besides what the output's container
// has no place for at all).
std::vector<std::string> CopyMetadata(SNDFILE* in, SNDFILE* out, int outFormat)
{
  std::vector<std::string> dropped;
  // What libsndfile would not read: a tag past its size limit ("*** ICMT : 8002 (too big)") costs the whole
  // LIST chunk's strings.
  std::vector<char> log(16384, '\0');
  sf_command(in, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size() - 1));
  std::istringstream lines(log.data());
  for (std::string line; std::getline(lines, line);)
  {
    char tag[5] = {};
    unsigned long long size = 0;
    if (line.find("(too big)") != std::string::npos && std::sscanf(line.c_str(), " *** %4s : %llu", tag, &size) == 2)
      dropped.push_back("the " + std::string(tag) + " tag (" + std::to_string(size) +
                        " bytes, too big to read) and the tags beside it");
  }
  const int container = outFormat & SF_FORMAT_TYPEMASK;
  const bool riff = container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX || container == SF_FORMAT_RF64;
  const bool tags = riff || container == SF_FORMAT_AIFF || container == SF_FORMAT_FLAC || container == SF_FORMAT_OGG;
  for (int s = SF_STR_FIRST; s <= SF_STR_LAST; ++s)
    if (const char* text = sf_get_string(in, s))
      if (sf_set_string(out, s, text) != 0 && tags)
        dropped.push_back("a tag (" + std::string(text).substr(0, 24) + ")");

  auto bext = std::make_unique<BroadcastChunk>();
  // Set with the size the chunk takes: libsndfile refuses a struct larger than the chunk it can write.
  if (sf_command(in, SFC_GET_BROADCAST_INFO, bext.get(), sizeof *bext) == SF_TRUE &&
      sf_command(out, SFC_SET_BROADCAST_INFO, bext.get(),
                 std::max<int>(sizeof(SF_BROADCAST_INFO), static_cast<int>(offsetof(BroadcastChunk, coding_history) +
                                                                           bext->coding_history_size))) != SF_TRUE &&
      riff)
    dropped.push_back("the bext chunk");
  auto cart = std::make_unique<CartChunk>();
  if (sf_command(in, SFC_GET_CART_INFO, cart.get(), sizeof *cart) == SF_TRUE &&
      sf_command(out, SFC_SET_CART_INFO, cart.get(),
                 std::max<int>(sizeof(SF_CART_INFO),
                               static_cast<int>(offsetof(CartChunk, tag_text) + cart->tag_text_size))) != SF_TRUE &&
      riff)
    dropped.push_back("the cart chunk");
  // As many cue points as the input holds: a count, then the points.
  uint32_t count = 0;
  if (sf_command(in, SFC_GET_CUE_COUNT, &count, sizeof count) == SF_TRUE && count > 0)
  {
    const size_t bytes = sizeof(uint32_t) + static_cast<size_t>(count) * sizeof(SF_CUE_POINT);
    std::vector<uint64_t> cues((bytes + 7) / 8);
    const bool carried = count <= 100000 &&
                         sf_command(in, SFC_GET_CUE, cues.data(), static_cast<int>(bytes)) == SF_TRUE &&
                         sf_command(out, SFC_SET_CUE, cues.data(), static_cast<int>(bytes)) == SF_TRUE;
    if (!carried && (riff || container == SF_FORMAT_AIFF))
      dropped.push_back(std::to_string(count) + " cue points");
  }
  SF_INSTRUMENT instrument{};
  if (sf_command(in, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE)
    sf_command(out, SFC_SET_INSTRUMENT, &instrument, sizeof instrument);
  return dropped;
}

// The frames a reading or writing thread takes at a time (AsyncSource, AsyncSink).
constexpr int64_t kChunkFrames = 16384;

// Ends the thread of an AsyncSink or AsyncSource, if it runs: raises quit under the lock it waits with, wakes it
// and waits for it.
void StopThread(std::thread& thread, std::mutex& mutex, std::condition_variable& wake, bool& quit)
{
  if (!thread.joinable())
    return;
  {
    std::lock_guard<std::mutex> lock(mutex);
    quit = true;
  }
  wake.notify_all();
  thread.join();
}

// Hands what is written to a thread of its own in chunks, so that reducing it to the file's format (dither,
// bytes) and the writing itself overlap the processing of what follows: two chunks, one filling while the other
// is written, in the order given, so the file is the same as when written in line. A failure of the writing
// comes back from the Write or Finish after it; destroying the sink without Finish drops what is pending. Not
// threaded (a pipe or a device, whose writing may wait for ever), it writes in line.
class AsyncSink
{
public:
  AsyncSink(std::function<void(const double*, int64_t)> sink, int channels, bool threaded)
    : mSink(std::move(sink)), mChannels(static_cast<size_t>(channels))
  {
    if (!threaded)
      return;
    mFill.reserve(static_cast<size_t>(kChunkFrames) * mChannels);
    mThread = std::thread([this] { Loop(); });
  }
  AsyncSink(const AsyncSink&) = delete;
  AsyncSink& operator=(const AsyncSink&) = delete;
  ~AsyncSink() { StopThread(mThread, mMutex, mWake, mQuit); }

  void Write(const double* interleaved, int64_t frames)
  {
    if (!mThread.joinable())
      return mSink(interleaved, frames);
    mFill.insert(mFill.end(), interleaved, interleaved + static_cast<size_t>(frames) * mChannels);
    if (mFill.size() >= static_cast<size_t>(kChunkFrames) * mChannels)
      Hand();
  }

  // Writes what is left and waits until all of it is written.
  void Finish()
  {
    if (!mThread.joinable())
      return;
    if (!mFill.empty())
      Hand();
    std::unique_lock<std::mutex> lock(mMutex);
    mWake.wait(lock, [this] { return !mPending; });
    Rethrow();
  }

private:
  void Hand()
  {
    std::unique_lock<std::mutex> lock(mMutex);
    mWake.wait(lock, [this] { return !mPending; });
    Rethrow();
    std::swap(mFill, mBusy);
    mPending = true;
    lock.unlock();
    mWake.notify_all();
    mFill.clear();
  }

  void Rethrow()
  {
    if (mError)
      std::rethrow_exception(std::exchange(mError, nullptr));
  }

  void Loop()
  {
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;)
    {
      mWake.wait(lock, [this] { return mPending || mQuit; });
      if (mQuit)
        return;
      lock.unlock();
      std::exception_ptr error;
      if (!mFailed)
        try
        {
          mSink(mBusy.data(), static_cast<int64_t>(mBusy.size() / mChannels));
        }
        catch (...)
        {
          error = std::current_exception();
        }
      lock.lock();
      if (error)
      {
        mError = error;
        mFailed = true; // nothing more goes to a file that failed
      }
      mPending = false;
      mWake.notify_all();
    }
  }

  std::function<void(const double*, int64_t)> mSink;
  const size_t mChannels;
  std::vector<double> mFill, mBusy;
  std::mutex mMutex;
  std::condition_variable mWake;
  bool mPending = false;
  bool mQuit = false;
  bool mFailed = false;
  std::exception_ptr mError;
  std::thread mThread; // started once everything it uses is made
};

// A path that names a regular file, or none yet (one to be made): reading or writing it never waits for
// another program.
bool RegularOrNew(const std::string& path)
{
  if (path == "-")
    return false;
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

// Reads ahead on a thread of its own in chunks, so that reading and converting the input overlap the processing
// of what came before: two chunks, one being read while the other is handed out. Read fills what it is asked
// for wholly, across chunks, until the input ends (0 then), so the blocks are the ones reading in line gives. A
// failure of the reading comes back from the Read that reaches it. The reading function is called on the
// thread only, in order, until it gives 0 or fails; destroying the source stops it. Not threaded (a pipe or a
// device, whose reading may wait for ever and would hold up the end of a run that failed), it reads in line.
class AsyncSource
{
public:
  AsyncSource(std::function<int64_t(double*, int64_t)> read, int channels, bool threaded)
    : mRead(std::move(read)), mChannels(static_cast<size_t>(channels))
  {
    if (!threaded)
      return;
    mReady.resize(static_cast<size_t>(kChunkFrames) * mChannels);
    mFilling.resize(static_cast<size_t>(kChunkFrames) * mChannels);
    mThread = std::thread([this] { Loop(); });
  }
  AsyncSource(const AsyncSource&) = delete;
  AsyncSource& operator=(const AsyncSource&) = delete;
  ~AsyncSource() { StopThread(mThread, mMutex, mWake, mQuit); }

  int64_t Read(double* interleaved, int64_t maxFrames)
  {
    if (!mThread.joinable())
      return mRead(interleaved, maxFrames);
    int64_t done = 0;
    while (done < maxFrames)
    {
      if (mAt == mHeld)
      {
        if (mEnded)
          break;
        Take();
        continue;
      }
      const int64_t n = std::min(maxFrames - done, mHeld - mAt);
      std::copy_n(mReady.data() + static_cast<size_t>(mAt) * mChannels, static_cast<size_t>(n) * mChannels,
                  interleaved + static_cast<size_t>(done) * mChannels);
      mAt += n;
      done += n;
    }
    return done;
  }

private:
  // The next chunk from the thread into mReady (waiting for it), or the end, or the failure.
  void Take()
  {
    std::unique_lock<std::mutex> lock(mMutex);
    mWake.wait(lock, [this] { return mFull; });
    if (mError)
    {
      mEnded = true;
      std::rethrow_exception(std::exchange(mError, nullptr));
    }
    std::swap(mReady, mFilling);
    mHeld = mFilled;
    mAt = 0;
    mEnded = mFilled == 0;
    mFull = false;
    lock.unlock();
    mWake.notify_all();
  }

  void Loop()
  {
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;)
    {
      mWake.wait(lock, [this] { return !mFull || mQuit; });
      if (mQuit)
        return;
      lock.unlock();
      int64_t n = 0;
      std::exception_ptr error;
      try
      {
        // Whole chunks where the input has them: a stream may give less per call before its end.
        while (n < kChunkFrames)
        {
          const int64_t got = mRead(mFilling.data() + static_cast<size_t>(n) * mChannels, kChunkFrames - n);
          if (got <= 0)
            break;
          n += got;
        }
      }
      catch (...)
      {
        error = std::current_exception();
      }
      lock.lock();
      mFilled = n;
      mError = error;
      mFull = true;
      mWake.notify_all();
      if (n == 0 || error)
      {
        mWake.wait(lock, [this] { return mQuit; });
        return;
      }
    }
  }

  std::function<int64_t(double*, int64_t)> mRead;
  const size_t mChannels;
  std::vector<double> mReady, mFilling;
  int64_t mHeld = 0, mAt = 0; // frames in mReady, frames of it handed out
  bool mEnded = false;        // the consumer's view: the input has ended (or failed)
  std::mutex mMutex;
  std::condition_variable mWake;
  int64_t mFilled = 0; // frames in mFilling once mFull
  bool mFull = false;  // mFilling holds a chunk (or the end, or a failure) for Take
  bool mQuit = false;
  std::exception_ptr mError;
  std::thread mThread; // started once everything it uses is made
};

// Loudness meters of the input and of what is written, when a run measures them.
struct LoudnessMeters
{
  std::unique_ptr<LoudnessMeter> in;
  std::unique_ptr<LoudnessMeter> out;
  LoudnessMeters(bool input, bool output, const SF_INFO& info)
  {
    if (input)
      in = std::make_unique<LoudnessMeter>(info.channels, info.samplerate);
    if (output)
      out = std::make_unique<LoudnessMeter>(info.channels, info.samplerate);
  }
};

// Runs the plug-in over the input into `sink`, the output scaled by `gainDb`, with the meter log, the loudness
// meters and the report's figures.
void RunFile(const ProcessOptions& options, Engine& engine, InputSound& in, double gainDb,
             const std::function<void(const double*, int64_t)>& sink, OutputFile* meterLog, LoudnessMeters& meters,
             ProcessReport& report)
{
  int64_t framesRead = 0;
  int64_t framesWritten = 0;
  const double gain = std::pow(10.0, gainDb / 20.0);
  std::vector<double> scaled;
  if (meterLog)
    meterLog->Write("block,first_frame,meter\n");
  const auto start = std::chrono::steady_clock::now();

  // framesRead, the reader and the input's meter belong to the reading thread until the source is gone.
  const bool regularInput = RegularOrNew(options.inputPath);
  AudioReader reader(in.file, in.info, regularInput);
  auto source = std::make_unique<AsyncSource>(
    [&](double* buffer, int64_t maxFrames) {
      const sf_count_t n = reader.Read(buffer, maxFrames);
      if (n < 0 || (n < maxFrames && sf_error(in.file) != SF_ERR_NO_ERROR))
        throw UsageError("cannot read " + InputName(options.inputPath) + ": " + sf_strerror(in.file));
      if (meters.in)
        meters.in->Add(buffer, n);
      framesRead += n;
      return static_cast<int64_t>(n);
    },
    in.info.channels, regularInput);
  report.latency = RunStream(
    engine, in.info.channels, options.blockSize, options.latencyCompensation,
    [&](double* buffer, int64_t maxFrames) {
      if (options.stop && options.stop->load(std::memory_order_relaxed))
        throw UsageError("interrupted");
      return source->Read(buffer, maxFrames);
    },
    [&](const double* buffer, int64_t frames) {
      if (gainDb != 0.0)
      {
        scaled.assign(buffer, buffer + frames * in.info.channels);
        for (double& v : scaled)
          v *= gain;
        buffer = scaled.data();
      }
      if (meters.out)
        meters.out->Add(buffer, frames);
      sink(buffer, frames);
      framesWritten += frames;
      if (options.progress)
        options.progress(framesWritten, in.info.frames);
    },
    [&](const BlockInfo& block) {
      report.meterEnd = block.meter;
      report.meterMax = block.index == 0 ? block.meter : std::max(report.meterMax, block.meter);
      if (meterLog)
        meterLog->Write(std::to_string(block.index) + "," + std::to_string(block.firstFrame) + "," +
                        ShortestNumber(block.meter) + "\n");
    },
    [&](int64_t firstFrame) {
      if (!options.automation.empty())
        ApplyAutomation(engine, options.automation, firstFrame);
    });

  source.reset(); // the reading thread ends: framesRead and the meter are this thread's again
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  report.frames = framesRead;
  report.seconds = seconds;
  report.realtimeFactor = seconds > 0 ? (static_cast<double>(framesRead) / in.info.samplerate) / seconds : 0.0;
}

// --loudness: a first pass through the plug-in measures the output; the gain brings its integrated loudness to
// the target unless that would take its true peak above the ceiling. The input is read again afterwards.
double LoudnessGain(const ProcessOptions& options, InputSound& in, ProcessReport& report)
{
  struct stat st;
  const int found = options.inputPath == "-" ? fstat(STDIN_FILENO, &st) : stat(options.inputPath.c_str(), &st);
  if (found != 0 || !S_ISREG(st.st_mode))
    throw UsageError("--loudness reads the input twice (to measure, then to write): give a file, not a stream");
  auto engine = PrepareProcessor(options, in.info);
  LoudnessMeters meters(false, true, in.info);
  ProcessReport scratch;
  RunFile(
    options, *engine, in, 0.0, [](const double*, int64_t) {}, nullptr, meters, scratch);
  if (sf_seek(in.file, 0, SEEK_SET) != 0)
    throw UsageError("cannot read " + InputName(options.inputPath) + " again: " + sf_strerror(in.file));
  const Loudness measured = meters.out->Result();
  if (!std::isfinite(measured.integrated))
  {
    report.loudnessLimited = false;
    return 0.0; // silence (below the absolute gate): nothing to bring up
  }
  double gain = *options.loudnessTarget - measured.integrated;
  report.loudnessLimited = std::isfinite(measured.truePeak) && measured.truePeak + gain > options.truePeakCeiling;
  if (report.loudnessLimited)
    gain = options.truePeakCeiling - measured.truePeak;
  return gain;
}

} // namespace

std::vector<double> ReadAudioFile(const std::string& path, int* channels, int* sampleRate)
{
  CheckPath(path);
  InputSound in;
  OpenInput(path, in);
  std::vector<double> samples;
  std::vector<double> block(static_cast<size_t>(in.info.channels) * 65536);
  for (;;)
  {
    const sf_count_t n = sf_readf_double(in.file, block.data(), 65536);
    if (n <= 0)
      break;
    samples.insert(samples.end(), block.begin(), block.begin() + n * in.info.channels);
  }
  *channels = in.info.channels;
  *sampleRate = in.info.samplerate;
  return samples;
}

ClipCount WriteAudioFile(const std::string& path, const double* interleaved, int64_t frames, int channels,
                         int sampleRate, const std::string& format, Dither dither)
{
  CheckPath(path);
  if (channels < 1 || sampleRate < 1)
    throw UsageError("cannot write '" + path + "': " + std::to_string(channels) + " channels at " +
                     std::to_string(sampleRate) + " Hz");
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = sampleRate;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT; // what a name without a known extension gets
  info.format = OutputFormat(format, path, info);
  if (frames == 0 && NeedsAudio(info.format))
    throw UsageError("cannot write '" + path + "': an empty file of its format cannot be read back");
  RemoveStaleTemporaries(path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/') + 1));
  OutputFile file(path);
  AudioWriter writer(file, info, dither, frames);
  writer.Write(interleaved, frames);
  writer.Close();
  file.Commit();
  return writer.Clipped();
}

ProcessReport ProcessFile(const ProcessOptions& options)
{
  if (options.blockSize < 1 || options.blockSize > kMaxBlockSize)
    throw UsageError("block size " + std::to_string(options.blockSize) + " is outside 1 to 65536");
  for (const std::string* path : {&options.inputPath, &options.outputPath, &options.reportPath, &options.meterLogPath})
    CheckPath(*path);
  std::vector<FileRole> writes{{"the output", options.outputPath}};
  if (!options.reportPath.empty())
    writes.push_back({"the --report file", options.reportPath});
  if (!options.meterLogPath.empty())
    writes.push_back({"the --meter-log file", options.meterLogPath});
  CheckFileRoles({{"the input", options.inputPath}}, writes);

  if (options.loudnessTarget)
    CheckLevel(Level::kLoudnessTarget, *options.loudnessTarget, "the loudness target");
  CheckLevel(Level::kTruePeakCeiling, options.truePeakCeiling, "the true-peak ceiling");
  InputSound in;
  OpenInput(options.inputPath, in);
  ProcessReport report;
  report.sampleRate = in.info.samplerate;
  report.channels = in.info.channels;
  report.blockSize = options.blockSize;
  const int64_t promised = PromisedFrames(in.file, in.info);
  auto engine = PrepareProcessor(options, in.info);
  SF_INFO outInfo = in.info;
  outInfo.frames = 0;
  outInfo.format = OutputFormat(options.format, options.outputPath, in.info);
  if (in.info.frames == 0 && options.inputPath != "-" && NeedsAudio(outInfo.format))
    throw UsageError(InputName(options.inputPath) + " holds no audio, and an empty file of the output's format " +
                     "cannot be read back; write wav, aiff, caf, ... for an empty result");
  // What runs that died before committing left beside this run's outputs goes first.
  for (const std::string* path : {&options.outputPath, &options.reportPath, &options.meterLogPath})
    if (!path->empty() && *path != "-")
      RemoveStaleTemporaries(path->find('/') == std::string::npos ? "." : path->substr(0, path->rfind('/') + 1));
  // Opened before the loudness pass, so that an output which cannot be written fails the run before any work.
  RunOutputs outputs(options);
  if (options.loudnessTarget)
    report.gainDb = LoudnessGain(options, in, report);
  const bool lengthKnown = in.info.frames > 0 && in.info.frames < SF_COUNT_MAX / 4 && options.inputPath != "-";
  AudioWriter writer(*outputs.audio, outInfo, options.dither,
                     lengthKnown ? in.info.frames + (options.latencyCompensation ? 0 : kMaxLatencyFrames) : -1);

  if (writer.Handle())
    report.droppedMetadata = CopyMetadata(in.file, writer.Handle(), outInfo.format);

  LoudnessMeters meters(options.measureLoudness, options.measureLoudness || options.loudnessTarget, in.info);
  {
    AsyncSink sink([&writer](const double* buffer, int64_t frames) { writer.Write(buffer, frames); }, in.info.channels,
                   RegularOrNew(options.outputPath));
    RunFile(
      options, *engine, in, report.gainDb,
      [&sink](const double* buffer, int64_t frames) { sink.Write(buffer, frames); }, outputs.meterLog.get(), meters,
      report);
    sink.Finish();
  }
  writer.Close();
  // Fewer frames than the header promised: a copy cut short, or a stream that ended early.
  report.missingFrames = std::max<int64_t>(0, promised - report.frames);
  report.clippedSamples = writer.Clipped().samples;
  report.peak = writer.Clipped().peak;
  if (meters.in)
    report.inputLoudness = meters.in->Result();
  if (meters.out)
    report.outputLoudness = meters.out->Result();

  if (outputs.report)
    outputs.report->Write(ReportJson(report));
  outputs.CommitAll();
  return report;
}

} // namespace zelvarin
