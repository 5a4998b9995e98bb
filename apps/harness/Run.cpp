// zelvarin-aax-harness run: the harness as a scriptable host. It loads the module as a host does, creates
// the instance that fits the file (mono or stereo), sets parameters through the host's parameter interface
// (normalised values from the host's own reading of the value text), renders the file in blocks through
// the registered render procedure, switches the master bypass at given frames, and can open the editor
// through the host's view interface on an offscreen parent and write what it shows.
//
// The settings are made before a render pass: host updates, then the instance is initialised again, so that
// the processing starts from them. The output is the raw output of the render calls, not latency-
// compensated: the same as `zelvarin process --no-latency-compensation` gives for the same settings (where
// a value reaches the plug-in unchanged through the host's normalised form).

#include "HarnessRun.h"

#include "AAXHostHarness.h"
#include "OutputFile.h"
#include "ParamText.h"
#include "UsageError.h"
#include "sampleRates.h"

#include <sndfile.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zelvarin::harness {

const char* const kUsage =
  "Usage:\n"
  "  zelvarin-aax-harness [MODULE]\n"
  "      Load the module (default: this build's), describe it and exercise an instance of each configuration.\n"
  "  zelvarin-aax-harness run [--module PATH] IN.wav OUT.wav [--set NAME=VALUE]... [--bypass FRAME:on|off]...\n"
  "                           [--block N] [--editor OUT.png [--scale S]] [--overwrite-read-only]\n"
  "      Render IN through the module as a host does and write the raw output (no latency compensation) as\n"
  "      32-bit float OUT of IN's rate and channels (mono or stereo).\n"
  "  zelvarin-aax-harness --help\n"
  "\n"
  "Options of run:\n"
  "  --module PATH         the module to load\n"
  "  --set NAME=VALUE      set a host parameter before rendering; NAME as the host lists it (case, blanks,\n"
  "                        hyphens and underscores do not matter), VALUE as `zelvarin process --set` takes\n"
  "                        it (\"-6\", \"300 Hz\", \"Tube\", Ratio=4 for 4:1, #N for a list's index, on/off)\n"
  "  --bypass FRAME:on|off switch the master bypass at that frame of the input\n"
  "  --block N             frames per render call, 1 to 65536 (default 512)\n"
  "  --editor OUT.png      after rendering, open the editor through the host's view interface and write\n"
  "                        what it shows\n"
  "  --scale S             the editor's draw scale for --editor, 0.5 to 2 (default 1)\n"
  "  --overwrite-read-only replace outputs that are write-protected (refused otherwise)\n";

namespace {

struct RunError
{
  std::string message;
};

[[noreturn]] void Fail(const std::string& message) { throw RunError{message}; }

long ParseInteger(const std::string& text, long min, long max, const std::string& what)
{
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || v < min || v > max)
    Fail("bad " + what + " '" + text + "': give a whole number from " + std::to_string(min) + " to " +
         std::to_string(max));
  return v;
}

struct BypassSwitch
{
  long frame;
  bool on;
};

struct RunArgs
{
  std::string module;
  std::string in;
  std::string out;
  std::vector<std::pair<std::string, std::string>> sets;
  std::vector<BypassSwitch> bypass;
  int block = 512;
  std::string editor;
  float scale = 1.0f;
  bool scaleGiven = false;
  bool overwriteReadOnly = false;
};

RunArgs ParseArgs(int argc, char** argv, const std::string& defaultModule)
{
  RunArgs a;
  a.module = defaultModule;
  std::vector<std::string> positional;
  for (int i = 0; i < argc; ++i)
  {
    const std::string arg = argv[i];
    auto value = [&](const char* option) -> std::string {
      if (i + 1 >= argc || argv[i + 1][0] == '\0')
        Fail(std::string(option) + " needs a value" + (i + 1 < argc ? "; '' gives none" : ""));
      return argv[++i];
    };
    if (arg == "--module")
      a.module = value("--module");
    else if (arg == "--set")
    {
      const std::string s = value("--set");
      const size_t eq = s.find('=');
      if (eq == std::string::npos || eq == 0)
        Fail("setting '" + s + "' is not of the form NAME=VALUE");
      a.sets.emplace_back(s.substr(0, eq), s.substr(eq + 1));
    }
    else if (arg == "--bypass")
    {
      const std::string s = value("--bypass");
      const size_t colon = s.find(':');
      const std::string state = colon == std::string::npos ? "" : s.substr(colon + 1);
      if (colon == std::string::npos || (state != "on" && state != "off"))
        Fail("bypass switch '" + s + "' is not of the form FRAME:on or FRAME:off");
      a.bypass.push_back({ParseInteger(s.substr(0, colon), 0, 1L << 40, "bypass frame"), state == "on"});
    }
    else if (arg == "--block")
      a.block = static_cast<int>(ParseInteger(value("--block"), 1, 65536, "block size"));
    else if (arg == "--editor")
      a.editor = value("--editor");
    else if (arg == "--scale")
    {
      const std::string s = value("--scale");
      char* end = nullptr;
      const double v = std::strtod(s.c_str(), &end);
      if (s.empty() || *end != '\0' || !(v >= 0.5 && v <= 2.0))
        Fail("bad scale '" + s + "': give a number from 0.5 to 2");
      a.scale = static_cast<float>(v);
      a.scaleGiven = true;
    }
    else if (arg == "--overwrite-read-only")
      a.overwriteReadOnly = true;
    else if (arg.size() > 1 && arg[0] == '-')
      Fail("unknown option '" + arg + "' (see --help)");
    else
      positional.push_back(arg);
  }
  if (positional.size() != 2)
    Fail("run needs IN.wav and OUT.wav (see --help)");
  a.in = positional[0];
  a.out = positional[1];
  if (a.scaleGiven && a.editor.empty())
    Fail("--scale applies to --editor only");
  std::stable_sort(a.bypass.begin(), a.bypass.end(),
                   [](const BypassSwitch& x, const BypassSwitch& y) { return x.frame < y.frame; });
  return a;
}

// The input, read block by block.
struct Input
{
  SNDFILE* file = nullptr;
  SF_INFO info{};
  ~Input()
  {
    if (file)
      sf_close(file);
  }
};

void OpenInput(const std::string& path, Input& in)
{
  in.file = sf_open(path.c_str(), SFM_READ, &in.info);
  if (!in.file)
    Fail("cannot read '" + path + "': " + sf_strerror(nullptr));
  if (in.info.channels != 1 && in.info.channels != 2)
    Fail("'" + path + "' has " + std::to_string(in.info.channels) + " channels; the module takes mono or stereo");
}

// The output as 32-bit float WAV of the input's rate and channels, into `file` (committed by the caller).
class Output
{
public:
  Output(OutputFile& file, const SF_INFO& in) : mFile(file)
  {
    SF_INFO info{};
    info.samplerate = in.samplerate;
    info.channels = in.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    mSound = sf_open_fd(file.Descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (!mSound)
      Fail("cannot write '" + file.Path() + "': " + sf_strerror(nullptr));
  }
  ~Output()
  {
    if (mSound)
      sf_close(mSound);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void Write(const float* interleaved, sf_count_t frames)
  {
    if (sf_writef_float(mSound, interleaved, frames) != frames)
      Fail("cannot write '" + mFile.Path() + "': " + sf_strerror(mSound));
  }

  // The header's sizes written, and every write checked.
  void Close()
  {
    sf_write_sync(mSound);
    const int error = sf_error(mSound);
    const int closed = sf_close(mSound);
    mSound = nullptr;
    if (error != SF_ERR_NO_ERROR || closed != 0)
      Fail("cannot write '" + mFile.Path() + "': " + sf_error_number(error != SF_ERR_NO_ERROR ? error : closed));
  }

private:
  OutputFile& mFile;
  SNDFILE* mSound = nullptr;
};

// A --set as the host makes it: the host parameter that NAME means and the text VALUE means, read as the file
// tool reads it and written as a number the host's own display reads back.
struct HostSetting
{
  std::string id;
  std::string text;
};

HostSetting ResolveSetting(AAX_IEffectParameters& effect, const std::string& name, const std::string& value)
{
  const int index = FindParameter(name);
  if (index < 0)
  {
    const std::string guess = ClosestParameterName(name);
    Fail("no parameter named '" + name + "'" + (guess.empty() ? "" : "; did you mean '" + guess + "'?"));
  }
  const ParsedValue parsed = ParseValue(index, value);
  if (!parsed.ok)
    Fail(parsed.error);
  const ParamInfo& param = kParamTable[index];
  const double v = std::clamp(parsed.value, param.min, param.max);
  if (parsed.outOfRange)
    std::fprintf(stderr, "zelvarin-aax-harness: warning: \"%s\" %s is outside %s to %s, clamped to %s\n", param.name,
                 ShortestNumber(parsed.value).c_str(), ShortestNumber(param.min).c_str(),
                 ShortestNumber(param.max).c_str(), ShortestNumber(v).c_str());

  int32_t n = 0;
  effect.GetNumberOfParameters(&n);
  for (int32_t i = 0; i < n; ++i)
  {
    std::string id, shown;
    effect.GetParameterIDFromIndex(i, &id);
    effect.GetParameterName(id.c_str(), &shown);
    if (shown == param.name)
      return {id, ShortestNumber(v)};
  }
  Fail("the module lists no parameter named '" + std::string(param.name) + "'");
}

// Renders the input into the output a block at a time, the blocks cut where the bypass switches. Returns the
// frames rendered.
long Render(Instance& instance, Input& input, Output& output, const RunArgs& args)
{
  const size_t channels = static_cast<size_t>(input.info.channels);
  std::vector<float> interleaved(static_cast<size_t>(args.block) * channels);
  std::vector<std::vector<float>> lanes(channels, std::vector<float>(static_cast<size_t>(args.block)));
  size_t next = 0;
  long pos = 0;
  for (;;)
  {
    while (next < args.bypass.size() && args.bypass[next].frame <= pos)
      if (instance.SetBypass(args.bypass[next++].on) != AAX_SUCCESS)
        Fail("the module has no master bypass");
    long want = args.block;
    if (next < args.bypass.size())
      want = std::min(want, args.bypass[next].frame - pos);
    const sf_count_t n = sf_readf_float(input.file, interleaved.data(), want);
    if (n < 0 || (n < want && sf_error(input.file) != SF_ERR_NO_ERROR))
      Fail("cannot read '" + args.in + "': " + sf_strerror(input.file));
    if (n == 0)
      return pos;
    for (size_t i = 0; i < static_cast<size_t>(n); ++i)
      for (size_t ch = 0; ch < channels; ++ch)
        lanes[ch][i] = interleaved[i * channels + ch];
    instance.RenderInPlace(lanes, static_cast<int>(n));
    for (size_t i = 0; i < static_cast<size_t>(n); ++i)
      for (size_t ch = 0; ch < channels; ++ch)
        interleaved[i * channels + ch] = lanes[ch][i];
    output.Write(interleaved.data(), n);
    pos += static_cast<long>(n);
  }
}

// Opens the editor before the render, as a host shows it while it plays: what the render hands over (the
// meter) reaches it, and ShowEditor pictures it as it stands at the end.
std::unique_ptr<Editor> OpenEditor(Host& host, Instance& instance, const RunArgs& args, View& view)
{
  auto editor = std::make_unique<Editor>(host.CreateGUI());
  if (!editor->GUI() || editor->Initialize(instance) != AAX_SUCCESS)
    Fail("the module has no editor");
  if (args.scaleGiven)
  {
    // A host cannot set the draw scale directly; it restores a state that holds it, as when a session loads.
    std::vector<uint8_t> chunk = instance.GetChunkData();
    AAX_Point natural{0, 0};
    if (chunk.size() < static_cast<size_t>(kChunkEditorBytes) || editor->GUI()->GetViewSize(&natural) != AAX_SUCCESS)
      Fail("the module gave no state to set the editor scale in");
    ChunkEditorFields fields = ChunkEditor(chunk);
    if (fields.width <= 0 || fields.height <= 0)
    {
      fields.width = static_cast<int32_t>(natural.horz);
      fields.height = static_cast<int32_t>(natural.vert);
    }
    fields.scale = args.scale;
    SetChunkEditor(chunk, fields);
    if (instance.SetChunkData(chunk) != AAX_SUCCESS)
      Fail("the module refused its own state");
    instance.TakeAutomationRequests();
  }
  const AAX_Result opened = editor->Open(instance, view);
  if (opened != AAX_SUCCESS)
    Fail("the editor could not be opened (" + std::to_string(opened) + ")");
  return editor;
}

// One timer tick (the values handed over reach the controls, the editor draws), then the picture.
void ShowEditor(Editor& editor, Instance& instance, const View& view, OutputFile& picture)
{
  editor.Tick(instance);
  std::string error, png;
  if (!view.EncodePNG(png, &error))
    Fail(error);
  picture.Write(png);
  editor.Close();
}

} // namespace

namespace {

void TellStop(int)
{
  const char message[] = "zelvarin-aax-harness: interrupted; no partial output was left\n";
  if (write(STDERR_FILENO, message, sizeof message - 1) < 0)
    (void)0; // nowhere left to tell
}

} // namespace

int Run(int argc, char** argv, const std::string& defaultModule)
{
  // A size limit on files must end in a failed write that is reported and cleaned up after, not in a signal.
  std::signal(SIGXFSZ, SIG_IGN);
  EndCleanlyOnSignals(TellStop);
  try
  {
    const RunArgs args = ParseArgs(argc, argv, defaultModule);
    OutputFile::AllowReplacingReadOnly(args.overwriteReadOnly);
    std::vector<FileRole> writes{{"the output", args.out}};
    if (!args.editor.empty())
      writes.push_back({"the --editor picture", args.editor});
    CheckFileRoles({{"the input", args.in}}, writes);
    Input input;
    OpenInput(args.in, input);
    // The rates the file tool and the LV2 plug-in run at; the module would run at any the host gave it.
    if (!(input.info.samplerate >= kMinSampleRate && input.info.samplerate <= kMaxSampleRate))
      Fail("'" + args.in + "' has a sample rate of " + std::to_string(input.info.samplerate) +
           " Hz; the strip runs at " + ShortestNumber(kMinSampleRate) + " to " + ShortestNumber(kMaxSampleRate) +
           " Hz");
    for (const BypassSwitch& b : args.bypass)
      if (b.frame > static_cast<long>(input.info.frames))
        Fail("bypass frame " + std::to_string(b.frame) + " lies beyond the input's " +
             std::to_string(input.info.frames) + " frames");

    // Written under temporary names and renamed together once all is complete: a failure leaves neither.
    OutputFile out(args.out);
    std::unique_ptr<OutputFile> picture;
    if (!args.editor.empty())
      picture = std::make_unique<OutputFile>(args.editor);
    long frames = 0;
    int latency = 0;
    {
      Host host(args.module);
      std::string error;
      if (!host.Load(&error))
        Fail("cannot load the module '" + args.module + "': " + error);
      if (host.Startup() != AAX_SUCCESS || host.Register() != AAX_SUCCESS)
        Fail("the module '" + args.module + "' did not register an effect");
      {
        AAX_Result r = 0;
        std::unique_ptr<Instance> instance = host.CreateInstance(input.info.channels, input.info.samplerate, &r);
        if (!instance || r != AAX_SUCCESS)
          Fail("the module refused a " + std::string(input.info.channels == 1 ? "mono" : "stereo") + " instance at " +
               std::to_string(input.info.samplerate) + " Hz (" + std::to_string(r) + ")");

        for (const auto& [name, value] : args.sets)
        {
          const HostSetting setting = ResolveSetting(*instance->Effect(), name, value);
          double normalised = 0.0;
          if (instance->Effect()->GetParameterValueFromString(setting.id.c_str(), &normalised, setting.text) !=
              AAX_SUCCESS)
            Fail("the host cannot read '" + setting.text + "' for '" + name + "'");
          if (instance->UpdateParameter(setting.id.c_str(), normalised) != AAX_SUCCESS)
            Fail("the module refused '" + name + "'");
        }
        // As before a render pass: processing starts from these settings, not with a glide from the defaults.
        if (!args.sets.empty() && instance->Reinitialize() != AAX_SUCCESS)
          Fail("the module could not be initialised again");

        View view;
        std::unique_ptr<Editor> editor;
        if (!args.editor.empty())
          editor = OpenEditor(host, *instance, args, view);
        Output output(out, input.info);
        frames = Render(*instance, input, output, args);
        output.Close();
        latency = instance->ReportedLatency();
        if (editor)
          ShowEditor(*editor, *instance, view, *picture);
        editor.reset();
        instance.reset();
      }
      host.Shutdown();
    }
    std::vector<OutputFile*> all{&out};
    if (picture)
      all.push_back(picture.get());
    OutputFile::CommitAll(all);
    std::fprintf(args.out == "-" ? stderr : stdout,
                 "%s -> %s: %d Hz, %d ch, %ld frames, block %d, latency %d (not compensated)%s\n", args.in.c_str(),
                 args.out.c_str(), input.info.samplerate, input.info.channels, frames, args.block, latency,
                 args.editor.empty() ? "" : (", editor in " + args.editor).c_str());
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
      Fail(std::string("cannot write standard output: ") + std::strerror(errno));
    return 0;
  }
  catch (const RunError& e)
  {
    AwaitStopSignalEnd(); // a failure that a stop signal caused: the signal ends the run
    std::fprintf(stderr, "zelvarin-aax-harness: error: %s\n", e.message.c_str());
    return 2;
  }
  catch (const UsageError& e)
  {
    AwaitStopSignalEnd(); // a failure that a stop signal caused: the signal ends the run
    std::fprintf(stderr, "zelvarin-aax-harness: error: %s\n", e.what());
    return 2;
  }
}

} // namespace zelvarin::harness
