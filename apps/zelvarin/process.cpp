// zelvarin process: audio files through the channel strip, one (IN OUT) or many (IN... -o DIR | --suffix S).

#include "Automate.h"
#include "Batch.h"
#include "Commands.h"
#include "OfflineProcessor.h"
#include "OutputFile.h"

#include "Preset.h"
#include <nlohmann/json.hpp>

#include <pthread.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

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

// Runs audio files through the channel strip and reports on the result. RegisterProcess fills a
// ProcessArgs from the command line; RunProcess turns it into a ProcessPlan, checks the files
// against each other, installs the stop handling and then calls RunSingle or RunMany. RunMany
// hands the plan to RunBatch, whose workers draw file numbers from a shared counter and put each
// outcome in its own slot. The stop handler and the workers share gStopRequested and
// gFilesFinished. The handler must be installed before the first worker thread starts.
void Warn(const std::string& message) { std::fprintf(stderr, "zelvarin: warning: %s\n", message.c_str()); }

std::string ParamNamesHelp()
{
  std::string help = "Parameters (NAME=VALUE; names match without regard to case, blanks, hyphens, underscores):\n";
  for (int i = 0; i < kNumUserParams; ++i)
  {
    const ParamInfo& entry = kParamTable[i];
    char line[256];
    // A first display text marks a parameter chosen from a list; one without any is described by
    // its range instead.
    if (entry.displayTexts[0])
    {
      std::string texts;
      // The list ends at the first null text or, when every place is taken, at kMaxDisplayTexts.
      for (int t = 0; t < kMaxDisplayTexts && entry.displayTexts[t]; ++t)
        texts += std::string(t ? ", " : "") + "\"" + entry.displayTexts[t] + "\"";
      // Where the items are quantities themselves, a plain number names an item, so the help shows
      // the index with a # before it. The default value of a list parameter is its index, hence
      // the cast to look up its text.
      std::snprintf(line, sizeof line, "  %-22s %s (or the index %s0..%g), default %s\n", entry.name, texts.c_str(),
                    HasQuantityItems(i) ? "#" : "", entry.max,
                    entry.displayTexts[static_cast<int>(entry.defaultValue)]);
    }
    else
      std::snprintf(line, sizeof line, "  %-22s %g to %g %s, default %g\n", entry.name, entry.min, entry.max,
                    entry.kind == EParamKind::kInteger ? "(1 or on = section in, 0 or off = out)" : entry.label,
                    entry.defaultValue);
    help += line;
  }
  return help;
}

// Builds a fresh engine in a fixed order: prepare (a preset, say) runs first and the settings go
// on top, so a setting overrides what the preset stored. With warn false, ApplySettings gets no
// warning function.
std::unique_ptr<Engine> PrepareInstance(const std::vector<Setting>& settings,
                                        const std::function<void(Engine&)>& prepare, bool warn)
{
  auto engine = MakeInstance();
  if (prepare)
    prepare(*engine);
  ApplySettings(*engine, settings, warn ? Warn : nullptr);
  return engine;
}

// Reads the values back from the engine instead of echoing the arguments, so the lines show what
// the preset, the settings and any clamping came to.
std::vector<std::string> SettingsInForce(const Engine& engine)
{
  std::vector<std::string> lines;
  for (int i = 0; i < kNumUserParams; ++i)
  {
    char line[128];
    std::snprintf(line, sizeof line, "  %-22s %s", kParamTable[i].name, FormatValue(i, engine.Parameter(i)).c_str());
    lines.push_back(line);
  }
  return lines;
}

// ---------------------------------------------------------------------------------------------------------------
// Batches

namespace {

// Files of the run completely written, for the message when a stop signal ends it.
std::atomic<size_t> gFilesFinished{0};

// Returns the extension with its dot, and expects a name without a folder part. "a.b.wav" gives
// ".wav"; "take" and ".wav" both give nothing, since a leading dot marks a hidden file and not an
// extension.
std::string Extension(const std::string& name)
{
  const auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
}

// Takes what stands before the colon, in lower case: "WAV:PCM_24" gives ".wav". Without a colon,
// find returns npos and the whole text is the container.
std::string FormatExtension(const std::string& format)
{
  std::string container = format.substr(0, format.find(':'));
  // The unsigned char parameter matters: tolower is undefined for negative values, which a plain
  // char can hold for bytes above 127.
  std::transform(container.begin(), container.end(), container.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return container.empty() ? std::string() : "." + container;
}

} // namespace

// Builds an output name from folder, stem, suffix and extension. "a/in.wav" with suffix "_z" and
// format "FLAC" becomes "a/in_z.flac"; with output folder "out" and neither suffix nor format it
// becomes "out/in.wav". Two inputs with the same name in different folders can therefore meet in
// one output folder; CheckPlanFiles passes all the outputs on to be compared.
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
    // .aif and .aiff name the same container, so the input's own spelling is kept: "take.AIF"
    // stays "take.AIF" when the format is aiff.
    const bool sameContainer =
      lowerExt == wanted || (wanted == ".aiff" && lowerExt == ".aif") || (wanted == ".aif" && lowerExt == ".aiff");
    if (!sameContainer)
      ext = wanted;
  }
  if (!outDir.empty())
    return (outDir.back() == '/' ? outDir : outDir + "/") + stem + suffix + ext;
  return folder + stem + suffix + ext;
}

// Looks up length and sample rate for the progress display. Both stay 0 when they cannot be
// learned, and a file that does not open raises no error here, because the processing opens it
// again.
void PeekAudio(const std::string& path, int64_t& frames, double& rate)
{
  frames = 0;
  rate = 0;
  struct stat st;
  if (path == "-" || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return; // a pipe or device is read once, by the processing
  // libsndfile wants the format field to be 0 when it opens a file for reading, so the struct is
  // cleared first.
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f)
    return;
  frames = info.frames;
  rate = info.samplerate;
  sf_close(f);
}

// Processes the files on up to jobs threads and returns one result per file, in the order of files
// whatever order they finish in. A file that fails has its error stored in its result and does not
// stop the others.
std::vector<BatchResult> RunBatch(const std::vector<ProcessOptions>& files, int jobs, Console& console)
{
  // Sized in full before any thread starts: workers write to different elements without a lock,
  // and the vector never moves under them.
  std::vector<BatchResult> results(files.size());
  std::atomic<size_t> next{0};
  auto worker = [&]() {
    for (;;)
    {
      // fetch_add gives each index to one worker. The counter runs past the end, as every worker
      // takes one index too many before it returns.
      const size_t i = next.fetch_add(1);
      if (i >= files.size())
        return;
      // After a stop the loop goes on, so that files not yet begun are marked as unprocessed and
      // do not come back as empty results.
      if (files[i].stop && files[i].stop->load())
      {
        results[i].input = files[i].inputPath;
        results[i].error = "not processed: interrupted";
        continue;
      }
      ProcessOptions options = files[i];
      // Works on a copy, since files is const and shared. The index is captured by value so that
      // the progress of this file goes to its own place in the console.
      options.progress = [&console, i](int64_t done, int64_t) { console.SetFramesDone(i, done); };
      BatchResult& r = results[i];
      r.input = options.inputPath;
      r.loudnessAsked = options.loudnessTarget.has_value();
      r.output = options.outputPath;
      try
      {
        r.report = ProcessFile(options);
        r.ok = true;
        // Counted once ProcessFile has returned without an exception; TellStop prints this number
        // when the run is interrupted.
        gFilesFinished.fetch_add(1);
      }
      catch (const std::exception& e)
      {
        r.error = e.what();
        // Puts the input's name in front unless the message already contains it, so an error can
        // be matched to its file when several run at once.
        if (r.error.find(r.input) == std::string::npos)
          r.error = r.input + ": " + r.error;
        // Once a stop is requested, TellStop speaks for the whole run, and errors from the files
        // it cut short would be noise. The error is still kept in the result.
        if (!(options.stop && options.stop->load()))
          console.Line(stderr, "zelvarin: error: " + r.error);
      }
      console.FileDone(i);
    }
  };

  // No more threads than files, and at least one: 8 jobs for 3 files give 3, and an empty list
  // still gives 1, whose worker returns at once.
  const int threads = std::max(1, std::min<int>(jobs, static_cast<int>(files.size())));
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread works too: 4 threads mean 3 in the pool.
  for (int t = 1; t < threads; ++t)
    pool.emplace_back(worker);
  worker();
  // The workers hold references to results, next and the parameters, so they must all have ended
  // before this function returns.
  for (auto& t : pool)
    t.join();
  return results;
}

// ---------------------------------------------------------------------------------------------------------------
// The command

namespace {

// Ctrl-C, a terminal hang-up, a kill or any other signal that ends the tool while files run, even while it waits
// to open or read a FIFO or a pipe: every temporary output not yet renamed is removed, the user is told, and the
// tool ends by the same signal (see EndCleanlyOnSignals). Only what was complete (renamed) stays.
struct StopState
{
  bool bar = false;       // a progress bar may be on the terminal's last line
  bool streaming = false; // an output written straight to a pipe or device: what was sent cannot be taken back
  // Files in the whole run; above 1, the stop message says how many of them were finished.
  size_t files = 0;
};
// Not atomic: CatchStopSignals fills it before it installs the handler, and it is not changed
// after that.
StopState gStopState;
// Where -v prints: standard output, unless the audio (or a side file) goes there.
FILE* gInfoStream = stdout;
// MakePlan points the stop field of every file's options here, so setting it once reaches all the
// workers.
std::atomic<bool> gStopRequested{false};

// Sets the flag first, so that workers failing from now on keep quiet, then builds the whole
// message and sends it with a single write, which bypasses the stdio buffers.
void TellStop(int)
{
  gStopRequested.store(true);
  // Returns to the start of the line and erases it, so that the message does not run into a
  // half-drawn progress bar.
  std::string message = gStopState.bar ? "\r\033[K" : "";
  message += "zelvarin: interrupted";
  if (gStopState.files > 1)
    message += " after " + std::to_string(gFilesFinished.load()) + " of " + std::to_string(gStopState.files) + " files";
  message += gStopState.streaming ? "; the output stream ends early, no other partial output was left\n"
                                  : "; no partial output was left\n";
  if (write(STDERR_FILENO, message.data(), message.size()) < 0)
    (void)0; // nowhere left to tell
}

// Main thread, before any other thread starts (they inherit the blocked signals).
void CatchStopSignals(const StopState& state)
{
  // Must be stored before the handler is installed, since a signal may arrive right after that and
  // TellStop reads it.
  gStopState = state;
  EndCleanlyOnSignals(TellStop);
}

struct ProcessArgs
{
  // The options that need no further parsing, such as --block and --format, are bound straight
  // into this; MakePlan copies it as the base for each file.
  ProcessOptions options;
  std::vector<std::string> files;
  std::vector<std::string> sets;
  std::vector<std::string> automate;
  std::string presetPath;
  bool noCompensation = false;
  std::string outDir;
  std::string suffix;
  // Kept apart from the text so that -o '' can be refused by CheckArguments instead of passing for
  // an option that was not given. suffixGiven does the same for --suffix.
  bool outDirGiven = false;
  bool suffixGiven = false;
  std::string dither = "tpdf";
  std::string loudness;
  // Held as text so that a unit may follow the number; ParseLevel reads it in MakePlan.
  std::string truePeak = "-1";
  // 0 stands for the number of cores, worked out in RunProcess.
  int jobs = 0;
  bool quiet = false;
  bool verbose = false;
  bool overwriteReadOnly = false;
};

// stat follows symbolic links, so a link to a folder counts as one. A path that does not exist
// gives false.
bool IsFolder(const std::string& path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Written straight to, not renamed into place: standard output, a FIFO, a device.
bool IsStream(const std::string& path)
{
  struct stat st;
  // A path that does not exist yet is no stream: it will be created as an ordinary file.
  return path == "-" || (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode));
}

// Meant for a file that succeeded, since it reads the report. snprintf cuts the line at 511
// characters if the paths are very long.
std::string Summary(const BatchResult& r)
{
  char line[512];
  std::snprintf(line, sizeof line, "%s -> %s: %.0f Hz, %d ch, %lld frames, latency %d, %.1fx real time",
                r.input.c_str(), r.output.c_str(), r.report.sampleRate, r.report.channels,
                static_cast<long long>(r.report.frames), r.report.latency, r.report.realtimeFactor);
  return line;
}

// An entry carries either a report or an error, depending on ok, and the entries keep the order of
// the results. With three files of which one failed, "failed" is 1.
std::string BatchReportJson(const std::vector<BatchResult>& results)
{
  nlohmann::json files = nlohmann::json::array();
  for (const BatchResult& r : results)
  {
    nlohmann::json entry{{"input", r.input}, {"output", r.output}, {"ok", r.ok}};
    if (r.ok)
      entry["report"] = ReportJsonValue(r.report);
    else
      entry["error"] = r.error;
    files.push_back(std::move(entry));
  }
  const auto failed = std::count_if(results.begin(), results.end(), [](const BatchResult& r) { return !r.ok; });
  return nlohmann::json{{"files", files}, {"failed", failed}}.dump(2) + "\n";
}

// The command line read and checked: one file or a batch, the options every file shares.
struct ProcessPlan
{
  bool batch = false;
  // What the files have in common, without input or output paths. In a batch it also keeps the
  // report path, which is cleared in the single files' options.
  ProcessOptions base;
  // One entry per input, in command-line order; outside a batch there is exactly one. The position
  // serves as the file's number for the console and the results.
  std::vector<ProcessOptions> files;
};

// Throws a UsageError at the first problem. The order counts: the number of files is checked
// before files[1] is read for the folder test, and MakePlan relies on both names being there.
void CheckArguments(const ProcessArgs& args, bool batch)
{
  // Each --set takes one NAME=VALUE, so that files may come before or after the options. A name with a folder
  // part or an audio extension is a file all the same ("take=2.wav", "k=v/out.wav").
  for (const auto& f : args.files)
  {
    struct stat st;
    if (f.find('=') != std::string::npos && f != "-" && stat(f.c_str(), &st) != 0 && f.find('/') == std::string::npos &&
        !HasAudioExtension(f))
      throw UsageError("'" + f + "' looks like a setting, not a file: give each setting after its own --set (a file " +
                       "of that name: write it ./" + f + ")");
  }
  if (args.outDirGiven && args.suffixGiven)
    throw UsageError("give either -o OUTDIR or --suffix TEXT, not both");
  if (args.outDirGiven && args.outDir.empty())
    throw UsageError("-o needs a folder name; '' names none");
  if (args.suffixGiven && args.suffix.empty())
    throw UsageError("--suffix needs some text; an empty one would write over the inputs");
  if (!batch && args.files.size() < 2)
    throw UsageError("OUT is missing: give IN OUT, or IN... with -o OUTDIR or --suffix TEXT");
  if (!batch && args.files.size() > 2)
    throw UsageError("more than IN and OUT given ('" + args.files[2] +
                     "'); to process several files give -o OUTDIR or --suffix TEXT");
  if (!batch && (IsFolder(args.files[1]) || args.files[1].back() == '/'))
    throw UsageError("OUT '" + args.files[1] + "' is a folder; to write into it give -o " + args.files[1]);
  if (args.jobs < 0 || args.jobs > 256)
    throw UsageError("--jobs " + std::to_string(args.jobs) + " is outside 1 to 256");
  if (args.outDirGiven && !IsFolder(args.outDir))
    throw UsageError("output folder '" + args.outDir + "' does not exist");
  if (batch && !args.options.meterLogPath.empty() && !IsFolder(args.options.meterLogPath))
    throw UsageError("--meter-log '" + args.options.meterLogPath +
                     "' must be an existing folder when several files are processed");
  if (batch && std::count(args.files.begin(), args.files.end(), "-") > 0)
    throw UsageError("'-' (standard input) can only be processed alone: give - OUT");
}

// A level in dB: a number, optionally followed by its unit ("-16", "-16 LUFS"), inside the bounds.
double ParseLevel(const std::string& text, const char* option, const char* unit, Level level)
{
  const char* begin = text.c_str();
  char* end = nullptr;
  // For "-16 LUFS" the number is -16 and the rest, once its leading blanks are gone, is "LUFS". If
  // nothing but blanks is left, find_first_not_of returns npos and erase removes them all, so "-16
  // " passes too.
  const double v = std::strtod(begin, &end);
  std::string rest = end;
  rest.erase(0, rest.find_first_not_of(' '));
  // end equal to begin means that no number was read. The isfinite test is needed because strtod
  // also accepts "inf" and "nan".
  if (end == begin || !std::isfinite(v) ||
      !(rest.empty() || strcasecmp(rest.c_str(), unit) == 0 || strcasecmp(rest.c_str(), "dB") == 0))
    throw UsageError(std::string(option) + " '" + text + "' is not a level: give a number of " + unit + " such as -16");
  CheckLevel(level, v, option);
  return v;
}

ProcessPlan MakePlan(const ProcessArgs& args)
{
  ProcessPlan plan;
  // The options decide this, not the number of files: a single input with -o or --suffix is a
  // batch of one.
  plan.batch = args.outDirGiven || args.suffixGiven;
  CheckArguments(args, plan.batch);

  ProcessOptions& base = plan.base;
  base = args.options;
  base.stop = &gStopRequested;
  base.latencyCompensation = !args.noCompensation;
  base.warn = nullptr; // the settings are checked, and their warnings printed, once before processing
  base.dither = ParseDither(args.dither);
  if (!args.loudness.empty())
    base.loudnessTarget = ParseLevel(args.loudness, "--loudness", "LUFS", Level::kLoudnessTarget);
  // Parsed even without --loudness, so a bad ceiling is refused either way.
  base.truePeakCeiling = ParseLevel(args.truePeak, "--true-peak", "dBTP", Level::kTruePeakCeiling);
  // The report includes loudness figures, so they have to be measured even when no target was set.
  if (!base.reportPath.empty())
    base.measureLoudness = true;
  if (!args.presetPath.empty())
    base.prepare = PresetLoader(args.presetPath);
  for (const auto& s : args.sets)
    base.settings.push_back(ParseSettingArg(s));
  // Collected here and printed after CheckAutomation has passed, so that a command line refused
  // for its automation shows the error without warnings before it.
  std::vector<std::string> laneWarnings;
  for (const auto& a : args.automate)
    base.automation.push_back(ParseAutomateArg(a, &laneWarnings));
  CheckAutomation(base.automation);
  for (const auto& w : laneWarnings)
    Warn(w);

  if (!plan.batch)
  {
    ProcessOptions o = base;
    o.inputPath = args.files[0];
    o.outputPath = args.files[1];
    plan.files.push_back(o);
    return plan;
  }
  for (const auto& in : args.files)
  {
    ProcessOptions o = base;
    o.inputPath = in;
    o.outputPath = BatchOutputPath(in, args.outDir, args.suffix, base.format);
    if (!base.meterLogPath.empty())
    {
      // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole path is the name.
      // Output "out/take.wav" with log folder "logs" gives "logs/take.wav.meter.csv".
      const std::string name = o.outputPath.substr(o.outputPath.rfind('/') + 1);
      o.meterLogPath =
        (base.meterLogPath.back() == '/' ? base.meterLogPath : base.meterLogPath + "/") + name + ".meter.csv";
    }
    o.reportPath.clear(); // one report for the batch, written at its end
    plan.files.push_back(o);
  }
  return plan;
}

// No file of the run is written over another it reads or writes: checked before anything is written.
void CheckPlanFiles(const ProcessPlan& plan, const ProcessArgs& args)
{
  std::vector<FileRole> reads, writes;
  for (const auto& f : plan.files)
  {
    reads.push_back({"the input", f.inputPath});
    // Names the input that an output belongs to, so that a clash in a batch can be traced to its
    // file; empty for a single run, where there is no doubt.
    const std::string of = plan.batch ? f.inputPath : std::string();
    writes.push_back({"the output", f.outputPath, of});
    if (!f.meterLogPath.empty())
      writes.push_back({"the --meter-log file", f.meterLogPath, of});
    if (!f.reportPath.empty())
      writes.push_back({"the --report file", f.reportPath});
  }
  if (!args.presetPath.empty())
    reads.push_back({"the --preset file", args.presetPath});
  // A lane ending in .csv, in any case, is read from a file, and its path follows the equals sign:
  // "Ratio=lane.csv" adds "lane.csv". Lanes with their points written out read no file.
  for (const auto& a : args.automate)
    if (a.size() > 4 && strcasecmp(a.c_str() + a.size() - 4, ".csv") == 0)
      reads.push_back({"the --automate file", a.substr(a.find('=') + 1)});
  // The files of a batch have no report path of their own, so the shared report is added once
  // here.
  if (plan.batch && !plan.base.reportPath.empty())
    writes.push_back({"the --report file", plan.base.reportPath});
  CheckFileRoles(reads, writes);
}

// Sets up an instance even when nothing is to be printed: loading the preset and applying the
// settings once here brings out their errors and warnings before any file is processed. The
// engines for the files run with warnings off.
void ShowSettings(const ProcessOptions& base, bool verbose, Console& console)
{
  auto scratch = PrepareInstance(base.settings, base.prepare, true);
  if (!verbose)
    return;
  console.Line(gInfoStream, "Settings in force:");
  for (const auto& line : SettingsInForce(*scratch))
    console.Line(gInfoStream, line);
  const int latency = scratch->ProcessingLatency();
  console.Line(gInfoStream, "Latency: " + std::to_string(latency) + " samples" +
                              (base.latencyCompensation ? " (compensated: the output lines up with the input)"
                                                        : " (not compensated: the output is delayed by it)"));
}

// Rounds to one decimal: 1.27 becomes 12.7, rounds to 13 and prints as 1.3.
std::string Db(double v) { return ShortestNumber(std::round(v * 10.0) / 10.0); }

// What the user should know about a file that was written: the gain --loudness applied, an input cut short,
// clipped samples.
void ReportWarnings(const BatchResult& r, Console& console)
{
  const ProcessReport& report = r.report;
  // Loudness is measured for --report as well, so a figure alone does not mean that a gain was
  // asked for; loudnessAsked tells the two apart.
  if (report.outputLoudness && r.loudnessAsked)
  {
    const Loudness& l = *report.outputLoudness;
    console.Line(stderr, "zelvarin: '" + r.output + "': applied " + Db(report.gainDb) + " dB for " + Db(l.integrated) +
                           " LUFS, true peak " + Db(l.truePeak) + " dBTP" +
                           (report.loudnessLimited ? " (held below the target by the true-peak ceiling)" : ""));
  }
  for (const std::string& warning : RunWarnings(report, r.input, r.output))
    console.Line(stderr, "zelvarin: warning: " + warning);
}

// Unlike RunBatch it catches nothing, so a failure goes to the caller as the exception ProcessFile
// threw. ok is not set on the result, as neither ReportWarnings nor Summary reads it.
void RunSingle(const ProcessPlan& plan, bool verbose, Console& console)
{
  ProcessOptions o = plan.files[0];
  o.progress = [&console](int64_t done, int64_t) { console.SetFramesDone(0, done); };
  BatchResult r;
  r.loudnessAsked = o.loudnessTarget.has_value();
  r.input = o.inputPath;
  r.output = o.outputPath;
  r.report = ProcessFile(o);
  // The progress display is closed before any message is printed, so that the two do not mix on
  // the terminal.
  console.End();
  ReportWarnings(r, console);
  if (verbose)
    console.Line(gInfoStream, Summary(r));
}

void RunMany(const ProcessPlan& plan, int jobs, bool verbose, Console& console)
{
  // The batch report's file is opened (under a temporary name) before any processing, so that a place it
  // cannot be written fails the run before it starts.
  std::unique_ptr<OutputFile> report;
  if (!plan.base.reportPath.empty())
    report = std::make_unique<OutputFile>(plan.base.reportPath);

  const std::vector<BatchResult> results = RunBatch(plan.files, jobs, console);
  console.End();
  for (const auto& r : results)
    if (r.ok)
      ReportWarnings(r, console);
  if (verbose)
    for (const auto& r : results)
      if (r.ok)
        console.Line(gInfoStream, Summary(r));

  // Written before the check for failures below, so a run with failed files still leaves a report
  // that lists their errors.
  if (report)
  {
    report->Write(BatchReportJson(results));
    report->Commit();
  }
  const auto failed = std::count_if(results.begin(), results.end(), [](const BatchResult& r) { return !r.ok; });
  // The exception makes the command as a whole fail although the other files were written and stay
  // in place.
  if (failed > 0)
    throw UsageError(std::to_string(failed) + " of " + std::to_string(results.size()) + " files failed");
  if (verbose)
    console.Line(gInfoStream, std::to_string(results.size()) + " files processed");
}

void RunProcess(const ProcessArgs& args)
{
  // A size limit on files (ulimit -f) must end in a failed write we can report and clean up after, not in a
  // signal that kills the tool and leaves the temporary file behind.
  std::signal(SIGXFSZ, SIG_IGN);

  // Set before the plan is made and before any OutputFile is created, so it holds for all outputs
  // of the run.
  OutputFile::AllowReplacingReadOnly(args.overwriteReadOnly);
  const ProcessPlan plan = MakePlan(args);
  CheckPlanFiles(plan, args);

  // Text on standard output would end up inside the audio, report or log sent there, so one "-"
  // among them moves the -v lines to stderr.
  for (const auto& f : plan.files)
    if (f.outputPath == "-" || f.reportPath == "-" || f.meterLogPath == "-")
      gInfoStream = stderr;
  // Needed for a batch, where MakePlan has cleared the path in the single files' options.
  if (plan.base.reportPath == "-")
    gInfoStream = stderr;
  const bool bar = !args.quiet && Console::StderrIsTerminal();
  StopState stop;
  stop.bar = bar;
  stop.files = plan.files.size();
  // One stream among the outputs is enough to change the stop message, as data already sent there
  // cannot be withdrawn.
  for (const auto& f : plan.files)
    stop.streaming = stop.streaming || IsStream(f.outputPath);
  CatchStopSignals(stop);

  Console console(bar);
  ShowSettings(plan.base, args.verbose, console);

  // Both vectors run parallel to plan.files; a file that PeekAudio could not look into keeps 0 in
  // each.
  std::vector<int64_t> frames(plan.files.size());
  std::vector<double> rates(plan.files.size());
  for (size_t i = 0; i < plan.files.size(); ++i)
    PeekAudio(plan.files[i].inputPath, frames[i], rates[i]);
  // hardware_concurrency may return 0 when the number is unknown, hence the lower bound of 1.
  // RunBatch lowers the result further to the number of files.
  const int jobs = args.jobs > 0 ? args.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  console.Begin(frames, rates);
  if (plan.batch)
    RunMany(plan, jobs, args.verbose, console);
  else
    RunSingle(plan, args.verbose, console);
}

} // namespace

void RegisterProcess(CLI::App& app)
{
  // The options write into this object during parsing, after this function has returned; the
  // callback's copy of the pointer keeps it alive until then.
  auto args = std::make_shared<ProcessArgs>();
  CLI::App* cmd = app.add_subcommand(
    "process", "Process audio files (WAV, AIFF, FLAC, ... mono or stereo): 'process IN OUT' for one file, "
               "'process IN... -o OUTDIR' or 'process IN... --suffix TEXT' for several at once.");
  cmd
    ->add_option("FILES", args->files,
                 "IN OUT: the input audio file and the output file (never the input; written completely or not "
                 "at all). With -o or --suffix: any number of input files.")
    ->required();
  // The option itself is kept, as is the one for --suffix, because the callback asks it whether it
  // was given at all.
  CLI::Option* outDir = cmd->add_option(
    "-o,--output-dir", args->outDir, "Process every file given into this existing folder, each under its input's name");
  CLI::Option* suffix =
    cmd->add_option("--suffix", args->suffix,
                    "Process every file given, writing each beside its input with TEXT added before the extension "
                    "(in.wav with --suffix _z gives in_z.wav)");
  cmd->add_option("--loudness", args->loudness,
                  "TARGET: scale the written file so that its integrated loudness (EBU R 128) is TARGET LUFS (e.g. "
                  "-16), unless its true peak would pass the --true-peak ceiling; says the gain it applied. Reads "
                  "the input twice");
  cmd->add_option("--true-peak", args->truePeak,
                  "CEILING: the highest true peak --loudness allows, in dBTP "
                  "(default -1)");
  cmd->add_option("--dither", args->dither,
                  "How an integer output format is reduced to its bits: tpdf (the default: triangular noise of one "
                  "step, no distortion of quiet passages), shaped (TPDF with the noise moved up in frequency) or none "
                  "(rounded)");
  cmd->add_option("-j,--jobs", args->jobs,
                  "Files processed at the same time, each on its own instance (default: the number of cores)");
  cmd->add_option("--preset", args->presetPath,
                  "Preset file (from 'zelvarin preset save') loaded before the --set options");
  // Takes one value per --set, so a file name after it is not swallowed as a second setting;
  // take_all keeps the values of repeated options in order.
  cmd
    ->add_option("--set", args->sets,
                 "NAME=VALUE: set a parameter before processing; one per --set, applied in the order given. VALUE is "
                 "a display text (\"X:1\", \"30ms\", \"Tube\") or a number in the parameter's unit or another of "
                 "its kind (\"800 Hz\" or \"0.8 kHz\", \"-6 dB\"). For a list of numbers a number is the item "
                 "with that number (Ratio=4 is 4:1, Attack=10 is 10ms, Release=2 is 2sec, also \"2 s\"); any list "
                 "takes its index as #N (Ratio=#4 is 6:1), and the other lists a plain index too. Switches take "
                 "on/off or true/false (1/0). Out-of-range numbers are clamped with a warning; a value that is no "
                 "item of a list is refused.")
    ->expected(1)
    ->allow_extra_args(false)
    ->take_all();
  cmd
    ->add_option("--automate", args->automate,
                 "NAME=TIME:VALUE,TIME:VALUE,... or NAME=FILE.csv (lines TIME,VALUE): automate a parameter over "
                 "time; one lane per --automate. TIME in seconds (1.5 or 1.5s), milliseconds (250ms) or samples "
                 "(72000smp); VALUE as for --set. Linear between points, held before the first and after the "
                 "last; set at the start of every --block, the value at time 0 in force from the first sample.")
    ->expected(1)
    ->allow_extra_args(false)
    ->take_all();
  cmd->add_option("--block", args->options.blockSize, "Frames per processing block, 1 to 65536 (default 512)")
    ->default_val(512);
  cmd->add_flag("--no-latency-compensation", args->noCompensation,
                "Write the raw output (delayed by the reported latency) instead of lining it up with the input");
  cmd->add_option("--format", args->options.format,
                  "Output format CONTAINER[:SUBTYPE] instead of the input's (" + FormatHelp() +
                    "); in a batch the output names take the container's extension");
  cmd->add_option(
    "--report", args->options.reportPath,
    "Write a JSON report: sample rate, channels, frames, block size, latency, meter at the end and "
    "its maximum, seconds taken, real-time factor, clipped samples and peak, loudness of the input and "
    "the output (integrated LUFS, range LU, true peak dBTP) (for several files: one entry per file, with the "
    "error of each file that failed)");
  cmd->add_option("--meter-log", args->options.meterLogPath,
                  "Write a CSV row per block: block index, first frame, gain-reduction meter value (for several "
                  "files: a folder that receives OUTNAME.meter.csv for each)");
  cmd->add_flag("--overwrite-read-only", args->overwriteReadOnly,
                "Replace outputs that are write-protected (refused otherwise, as cp refuses them)");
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

  // Runs after parsing, when the counts are final. Both flags must be set before RunProcess,
  // because they decide between a single file and a batch.
  cmd->callback([args, outDir, suffix]() {
    args->outDirGiven = outDir->count() > 0;
    args->suffixGiven = suffix->count() > 0;
    RunProcess(*args);
  });
}

} // namespace zelvarin::cli
