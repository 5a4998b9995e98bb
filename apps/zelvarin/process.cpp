// zelvarin process: audio files through the channel strip, one (IN OUT) or many (IN... -o DIR | --suffix S).

#include "Batch.h"
#include "Commands.h"
#include "OfflineProcessor.h"
#include "OutputFile.h"
#include "Preset.h"
#include "Zelvarin.h"

#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

namespace zelvarin::cli {

void Warn(const std::string& message)
{
  std::fprintf(stderr, "zelvarin: warning: %s\n", message.c_str());
}

std::string ParamNamesHelp()
{
  std::string help = "Parameters (NAME=VALUE; names match without regard to case, blanks, hyphens, underscores):\n";
  for (int i = 0; i < kNumUserParams; ++i)
  {
    const ParamSpec& spec = kParamSpecs[i];
    char line[256];
    if (spec.displayTexts[0])
    {
      std::string texts;
      for (int t = 0; t < kMaxDisplayTexts && spec.displayTexts[t]; ++t)
        texts += std::string(t ? ", " : "") + "\"" + spec.displayTexts[t] + "\"";
      std::snprintf(line, sizeof line, "  %-22s %s (or the index 0..%g), default %s\n", spec.name, texts.c_str(), spec.max,
                    spec.displayTexts[static_cast<int>(spec.defaultValue)]);
    }
    else
      std::snprintf(line, sizeof line, "  %-22s %g to %g %s, default %g\n", spec.name, spec.min, spec.max,
                    spec.kind == EParamKind::kInteger ? "(1 = section in, 0 = out)" : spec.label, spec.defaultValue);
    help += line;
  }
  return help;
}

std::string JsonString(const std::string& s)
{
  std::string out = "\"";
  for (unsigned char c : s)
  {
    switch (c)
    {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20)
        {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        }
        else
          out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

std::unique_ptr<Zelvarin> PrepareInstance(const std::vector<Setting>& settings,
                                          const std::function<void(Zelvarin&)>& prepare, bool warn)
{
  auto plugin = MakeInstance();
  if (prepare)
    prepare(*plugin);
  ApplySettings(*plugin, settings, warn ? Warn : nullptr);
  return plugin;
}

std::vector<std::string> SettingsInForce(Zelvarin& plugin)
{
  std::vector<std::string> lines;
  for (int i = 0; i < kNumUserParams; ++i)
  {
    const iplug::IParam& p = *plugin.ParamRecord(i);
    std::string value = p.GetDisplay(true);
    const std::string label = p.GetLabel();
    if (!label.empty())
      value += " " + label;
    char line[128];
    std::snprintf(line, sizeof line, "  %-22s %s", p.GetName(), value.c_str());
    lines.push_back(line);
  }
  return lines;
}

// ---------------------------------------------------------------------------------------------------------------
// Batches

namespace {

std::string Extension(const std::string& name)
{
  const auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
}

std::string FormatExtension(const std::string& format)
{
  std::string container = format.substr(0, format.find(':'));
  std::transform(container.begin(), container.end(), container.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return container.empty() ? std::string() : "." + container;
}

} // namespace

std::string BatchOutputPath(const std::string& input, const std::string& outDir, const std::string& suffix,
                            const std::string& format)
{
  const auto slash = input.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : input.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
  std::string ext = Extension(name);
  const std::string stem = name.substr(0, name.size() - ext.size());
  if (!format.empty())
  {
    const std::string wanted = FormatExtension(format);
    std::string lowerExt = ext;
    std::transform(lowerExt.begin(), lowerExt.end(), lowerExt.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool sameContainer = lowerExt == wanted || (wanted == ".aiff" && lowerExt == ".aif") ||
                               (wanted == ".aif" && lowerExt == ".aiff");
    if (!sameContainer)
      ext = wanted;
  }
  if (!outDir.empty())
    return (outDir.back() == '/' ? outDir : outDir + "/") + stem + suffix + ext;
  return folder + stem + suffix + ext;
}

void PeekAudio(const std::string& path, int64_t& frames, double& rate)
{
  frames = 0;
  rate = 0;
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f)
    return;
  frames = info.frames;
  rate = info.samplerate;
  sf_close(f);
}

std::vector<BatchResult> RunBatch(const std::vector<ProcessOptions>& files, int jobs, Console& console)
{
  std::vector<BatchResult> results(files.size());
  std::atomic<size_t> next{0};
  auto worker = [&]() {
    for (;;)
    {
      const size_t i = next.fetch_add(1);
      if (i >= files.size())
        return;
      if (files[i].stop && files[i].stop->load())
      {
        results[i].input = files[i].inputPath;
        results[i].error = "not processed: interrupted";
        continue;
      }
      ProcessOptions options = files[i];
      options.progress = [&console, i](int64_t done, int64_t) { console.SetFramesDone(i, done); };
      BatchResult& r = results[i];
      r.input = options.inputPath;
      r.output = options.outputPath;
      try
      {
        r.report = ProcessFile(options);
        r.ok = true;
      }
      catch (const std::exception& e)
      {
        r.error = e.what();
        if (r.error.find(r.input) == std::string::npos)
          r.error = r.input + ": " + r.error;
        if (!(options.stop && options.stop->load()))
          console.Line(stderr, "zelvarin: error: " + r.error);
      }
      console.FileDone(i);
    }
  };

  const int threads = std::max(1, std::min<int>(jobs, static_cast<int>(files.size())));
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t)
    pool.emplace_back(worker);
  worker();
  for (auto& t : pool)
    t.join();
  return results;
}

// ---------------------------------------------------------------------------------------------------------------
// The command

namespace {

// Ctrl-C, a terminal hang-up or a kill while files run: the handler only raises the flag, every file in
// progress stops at its next block and removes its temporary output, and the tool then ends by the same
// signal so that a calling shell or script sees how it ended. A second signal ends it at once.
std::atomic<bool> gStopRequested{false};
std::atomic<int> gStopSignal{0};
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RequestStop(int sig)
{
  gStopSignal.store(sig, std::memory_order_relaxed);
  gStopRequested.store(true, std::memory_order_relaxed);
}

void CatchStopSignals()
{
  static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
                "a signal handler may only touch lock-free atomics");
  for (int sig : kStopSignals)
  {
    struct sigaction previous;
    sigaction(sig, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN)
      continue;  // ignored by whoever started us (nohup, a background job): keep it so
    struct sigaction action{};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(sig, &action, nullptr);
  }
}

[[noreturn]] void EndByStopSignal(Console& console, size_t finished, size_t files)
{
  console.End();
  std::string message = "zelvarin: interrupted";
  if (files > 1)
    message += " after " + std::to_string(finished) + " of " + std::to_string(files) + " files";
  message += "; no partial output was left\n";
  std::fputs(message.c_str(), stderr);
  std::fflush(nullptr);
  const int sig = gStopSignal.load();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
  std::_Exit(128 + sig);
}

struct ProcessArgs
{
  ProcessOptions options;
  std::vector<std::string> files;
  std::vector<std::string> sets;
  std::string presetPath;
  bool noCompensation = false;
  std::string outDir;
  std::string suffix;
  int jobs = 0;
  bool quiet = false;
  bool verbose = false;
};

bool IsFolder(const std::string& path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The same file for two names, whether or not it exists yet.
std::string Identity(const std::string& path)
{
  std::error_code ec;
  const auto p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return ec ? path : p.string();
}

std::string Summary(const BatchResult& r)
{
  char line[512];
  std::snprintf(line, sizeof line, "%s -> %s: %.0f Hz, %d ch, %lld frames, latency %d, %.1fx real time",
                r.input.c_str(), r.output.c_str(), r.report.sampleRate, r.report.channels,
                static_cast<long long>(r.report.frames), r.report.latency, r.report.realtimeFactor);
  return line;
}

std::string BatchReportJson(const std::vector<BatchResult>& results)
{
  std::string json = "{\n  \"files\": [";
  for (size_t i = 0; i < results.size(); ++i)
  {
    const BatchResult& r = results[i];
    json += i ? ",\n    {" : "\n    {";
    json += "\"input\": " + JsonString(r.input) + ", \"output\": " + JsonString(r.output) +
            ", \"ok\": " + (r.ok ? "true" : "false");
    if (!r.ok)
      json += ", \"error\": " + JsonString(r.error);
    else
    {
      std::string report = ReportJson(r.report);
      report.erase(std::remove(report.begin(), report.end(), '\n'), report.end());
      std::string compact;
      for (size_t c = 0; c < report.size(); ++c)
        if (!(report[c] == ' ' && c + 1 < report.size() && report[c + 1] == ' ') &&
            !(report[c] == ' ' && !compact.empty() && compact.back() == '{'))
          compact.push_back(report[c]);
      json += ", \"report\": " + compact;
    }
    json += "}";
  }
  json += "\n  ],\n";
  const auto failed = std::count_if(results.begin(), results.end(), [](const BatchResult& r) { return !r.ok; });
  json += "  \"failed\": " + std::to_string(failed) + "\n}\n";
  return json;
}

void RunProcess(const ProcessArgs& args)
{
  // A size limit on files (ulimit -f) must end in a failed write we can report and clean up after, not in a
  // signal that kills the tool and leaves the temporary file behind.
  std::signal(SIGXFSZ, SIG_IGN);
  CatchStopSignals();

  const bool batch = !args.outDir.empty() || !args.suffix.empty();
  if (!args.outDir.empty() && !args.suffix.empty())
    throw UsageError("give either -o OUTDIR or --suffix TEXT, not both");
  if (!batch && args.files.size() < 2)
    throw UsageError("OUT is missing: give IN OUT, or IN... with -o OUTDIR or --suffix TEXT");
  if (!batch && args.files.size() > 2)
    throw UsageError("more than IN and OUT given ('" + args.files[2] +
                     "'); to process several files give -o OUTDIR or --suffix TEXT");
  if (args.jobs < 0 || args.jobs > 256)
    throw UsageError("--jobs " + std::to_string(args.jobs) + " is outside 1 to 256");
  if (!args.outDir.empty() && !IsFolder(args.outDir))
    throw UsageError("output folder '" + args.outDir + "' does not exist");
  if (batch && !args.options.meterLogPath.empty() && !IsFolder(args.options.meterLogPath))
    throw UsageError("--meter-log '" + args.options.meterLogPath +
                     "' must be an existing folder when several files are processed");

  ProcessOptions base = args.options;
  base.stop = &gStopRequested;
  base.latencyCompensation = !args.noCompensation;
  base.warn = nullptr;  // the settings are checked, and their warnings printed, once below
  if (!args.presetPath.empty())
    base.prepare = PresetLoader(args.presetPath);
  for (const auto& s : args.sets)
    base.settings.push_back(ParseSettingArg(s));

  auto scratch = PrepareInstance(base.settings, base.prepare, true);
  Console console(!args.quiet && Console::StderrIsTerminal());
  if (args.verbose)
  {
    console.Line(stdout, "Settings in force:");
    for (const auto& line : SettingsInForce(*scratch))
      console.Line(stdout, line);
    const int latency = scratch->ProcessingLatency();
    console.Line(stdout, "Latency: " + std::to_string(latency) + " samples" +
                           (base.latencyCompensation ? " (compensated: the output lines up with the input)"
                                                     : " (not compensated: the output is delayed by it)"));
  }
  scratch.reset();

  std::vector<ProcessOptions> files;
  if (!batch)
  {
    ProcessOptions o = base;
    o.inputPath = args.files[0];
    o.outputPath = args.files[1];
    files.push_back(o);
  }
  else
  {
    std::map<std::string, std::string> outputs;  // identity -> input
    std::map<std::string, std::string> inputs;   // identity -> input
    for (const auto& in : args.files)
      inputs[Identity(in)] = in;
    for (const auto& in : args.files)
    {
      ProcessOptions o = base;
      o.inputPath = in;
      o.outputPath = BatchOutputPath(in, args.outDir, args.suffix, base.format);
      const std::string id = Identity(o.outputPath);
      const auto clash = outputs.find(id);
      if (clash != outputs.end())
        throw UsageError("'" + clash->second + "' and '" + in + "' would both be written to '" + o.outputPath + "'");
      const auto overwrite = inputs.find(id);
      if (overwrite != inputs.end())
        throw UsageError("the output for '" + in + "' would overwrite the input '" + overwrite->second +
                         "'; choose another folder or a suffix");
      outputs[id] = in;
      if (!base.meterLogPath.empty())
      {
        const std::string name = o.outputPath.substr(o.outputPath.rfind('/') + 1);
        o.meterLogPath = (base.meterLogPath.back() == '/' ? base.meterLogPath : base.meterLogPath + "/") + name +
                         ".meter.csv";
      }
      o.reportPath.clear();
      files.push_back(o);
    }
  }

  std::vector<int64_t> frames(files.size());
  std::vector<double> rates(files.size());
  for (size_t i = 0; i < files.size(); ++i)
    PeekAudio(files[i].inputPath, frames[i], rates[i]);

  const int jobs = args.jobs > 0 ? args.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  console.Begin(frames, rates);

  if (!batch)
  {
    // One file: its errors are the command's errors, reported by main as they always were.
    ProcessOptions o = files[0];
    o.progress = [&console](int64_t done, int64_t) { console.SetFramesDone(0, done); };
    BatchResult r;
    r.input = o.inputPath;
    r.output = o.outputPath;
    try
    {
      r.report = ProcessFile(o);
    }
    catch (const UsageError&)
    {
      if (gStopRequested.load())
        EndByStopSignal(console, 0, 1);
      throw;
    }
    console.End();
    if (args.verbose)
      console.Line(stdout, Summary(r));
    return;
  }

  const std::vector<BatchResult> results = RunBatch(files, jobs, console);
  if (gStopRequested.load())
    EndByStopSignal(console, std::count_if(results.begin(), results.end(), [](const BatchResult& r) { return r.ok; }),
                    results.size());
  console.End();

  const auto failed = std::count_if(results.begin(), results.end(), [](const BatchResult& r) { return !r.ok; });
  if (args.verbose)
    for (const auto& r : results)
      if (r.ok)
        console.Line(stdout, Summary(r));

  if (!base.reportPath.empty())
  {
    OutputFile report(base.reportPath);
    report.Write(BatchReportJson(results));
    report.Commit();
  }
  if (failed > 0)
    throw UsageError(std::to_string(failed) + " of " + std::to_string(results.size()) + " files failed");
  if (args.verbose)
    console.Line(stdout, std::to_string(results.size()) + " files processed");
}

} // namespace

void RegisterProcess(CLI::App& app)
{
  auto args = std::make_shared<ProcessArgs>();
  CLI::App* cmd = app.add_subcommand(
    "process", "Process audio files (WAV, AIFF, FLAC, ... mono or stereo): 'process IN OUT' for one file, "
               "'process IN... -o OUTDIR' or 'process IN... --suffix TEXT' for several at once.");
  cmd->add_option("FILES", args->files,
                  "IN OUT: the input audio file and the output file (never the input; written completely or not "
                  "at all). With -o or --suffix: any number of input files.")
    ->required();
  cmd->add_option("-o,--output-dir", args->outDir,
                  "Process every file given into this existing folder, each under its input's name");
  cmd->add_option("--suffix", args->suffix,
                  "Process every file given, writing each beside its input with TEXT added before the extension "
                  "(in.wav with --suffix _z gives in_z.wav)");
  cmd->add_option("-j,--jobs", args->jobs,
                  "Files processed at the same time, each on its own instance (default: the number of cores)");
  cmd->add_option("--preset", args->presetPath,
                  "Preset file (from 'zelvarin preset save') loaded before the --set options");
  cmd->add_option("--set", args->sets,
                  "NAME=VALUE: set a parameter before processing, in the order given. VALUE is a display text "
                  "(\"X:1\", \"30ms\", \"Tube\") or a number in the parameter's unit; a list parameter also takes "
                  "its index. Out-of-range numbers are clamped with a warning.")
    ->take_all();
  cmd->add_option("--block", args->options.blockSize, "Frames per processing block, 1 to 65536 (default 512)")
    ->default_val(512);
  cmd->add_flag("--no-latency-compensation", args->noCompensation,
                "Write the raw output (delayed by the reported latency) instead of lining it up with the input");
  cmd->add_option("--format", args->options.format,
                  "Output format CONTAINER[:SUBTYPE] instead of the input's (" + FormatHelp() +
                    "); in a batch the output names take the container's extension");
  cmd->add_option("--report", args->options.reportPath,
                  "Write a JSON report: sample rate, channels, frames, block size, latency, meter at the end and "
                  "its maximum, seconds taken, real-time factor (for several files: one entry per file, with the "
                  "error of each file that failed)");
  cmd->add_option("--meter-log", args->options.meterLogPath,
                  "Write a CSV row per block: block index, first frame, gain-reduction meter value (for several "
                  "files: a folder that receives OUTNAME.meter.csv for each)");
  cmd->add_flag("-q,--quiet", args->quiet, "Show no progress bar (none is shown when stderr is not a terminal)");
  cmd->add_flag("-v,--verbose", args->verbose,
                "Print the settings in force (every parameter with its display text and unit), the latency, and "
                "a line per file processed");
  cmd->footer(
    "The output keeps the input's length and sample rate. By default it is latency-compensated as an offline "
    "host does it: the first L output samples (L = the latency the plug-in reports: 16 with the EQ in, +64 with "
    "oversampling) are dropped and L zero frames are fed at the end. Mono files run as mono, stereo as stereo; "
    "rates from 22050 to 384000 Hz.\n\n"
    "Several files run in parallel, each on its own instance, with results identical to processing each alone. "
    "A file that fails is reported and the others still finish. Errors exit with status 2 (for several files: "
    "when any failed) and leave no output behind for the file concerned. Ctrl-C (or SIGTERM, SIGHUP) stops the "
    "run: the files in progress leave nothing behind, finished ones stay.\n\n" +
    ParamNamesHelp());

  cmd->callback([args]() { RunProcess(*args); });
}

} // namespace zelvarin::cli
