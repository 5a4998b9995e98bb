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

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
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
  "                           [--block N] [--editor OUT.png [--scale S]]\n"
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
  "  --scale S             the editor's draw scale for --editor, 0.5 to 2 (default 1)\n";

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
      if (i + 1 >= argc)
        Fail(std::string(option) + " needs a value");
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

struct Audio
{
  int rate = 0;
  std::vector<std::vector<float>> channels;
};

Audio ReadInput(const std::string& path)
{
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file)
    Fail("cannot read '" + path + "': " + sf_strerror(nullptr));
  std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> closer(file, sf_close);
  if (info.channels != 1 && info.channels != 2)
    Fail("'" + path + "' has " + std::to_string(info.channels) + " channels; the module takes mono or stereo");
  Audio audio;
  audio.rate = info.samplerate;
  std::vector<float> data(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  if (sf_readf_float(file, data.data(), info.frames) != info.frames)
    Fail("cannot read '" + path + "' to its end");
  audio.channels.assign(static_cast<size_t>(info.channels), std::vector<float>(static_cast<size_t>(info.frames)));
  for (size_t i = 0; i < static_cast<size_t>(info.frames); ++i)
    for (size_t ch = 0; ch < audio.channels.size(); ++ch)
      audio.channels[ch][i] = data[i * audio.channels.size() + ch];
  return audio;
}

// Writes the audio into `file` (committed by the caller).
void WriteOutput(OutputFile& file, const Audio& audio)
{
  SF_INFO info{};
  info.samplerate = audio.rate;
  info.channels = static_cast<int>(audio.channels.size());
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* sound = sf_open_fd(file.Descriptor(), SFM_WRITE, &info, SF_FALSE);
  if (!sound)
    Fail("cannot write '" + file.Path() + "': " + sf_strerror(nullptr));
  const size_t frames = audio.channels[0].size();
  std::vector<float> data(frames * audio.channels.size());
  for (size_t i = 0; i < frames; ++i)
    for (size_t ch = 0; ch < audio.channels.size(); ++ch)
      data[i * audio.channels.size() + ch] = audio.channels[ch][i];
  const bool ok =
    sf_writef_float(sound, data.data(), static_cast<sf_count_t>(frames)) == static_cast<sf_count_t>(frames);
  if (sf_close(sound) != 0 || !ok)
    Fail("cannot write '" + file.Path() + "'");
}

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

void Render(Instance& instance, Audio& audio, const RunArgs& args)
{
  const long n = static_cast<long>(audio.channels[0].size());
  std::vector<std::vector<float>> in = audio.channels;
  size_t next = 0;
  for (long pos = 0; pos < n;)
  {
    while (next < args.bypass.size() && args.bypass[next].frame <= pos)
      if (instance.SetBypass(args.bypass[next++].on) != AAX_SUCCESS)
        Fail("the module has no master bypass");
    long end = std::min(n, pos + args.block);
    if (next < args.bypass.size())
      end = std::min(end, args.bypass[next].frame);
    float* inPtrs[2] = {};
    float* outPtrs[2] = {};
    for (size_t ch = 0; ch < in.size(); ++ch)
    {
      inPtrs[ch] = in[ch].data() + pos;
      outPtrs[ch] = audio.channels[ch].data() + pos;
    }
    instance.Render(inPtrs, outPtrs, static_cast<int>(end - pos));
    pos = end;
  }
}

void ShowEditor(Host& host, Instance& instance, const RunArgs& args, OutputFile& picture)
{
  View view;
  Editor editor(host.CreateGUI());
  if (!editor.GUI() || editor.Initialize(instance) != AAX_SUCCESS)
    Fail("the module has no editor");
  if (args.scaleGiven)
  {
    // A host cannot set the draw scale directly; it restores a state that holds it, as when a session loads.
    std::vector<uint8_t> chunk = instance.GetChunkData();
    AAX_Point natural{0, 0};
    if (chunk.size() < static_cast<size_t>(kChunkEditorBytes) || editor.GUI()->GetViewSize(&natural) != AAX_SUCCESS)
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
  const AAX_Result opened = editor.Open(instance, view);
  if (opened != AAX_SUCCESS)
    Fail("the editor could not be opened (" + std::to_string(opened) + ")");
  editor.Tick(instance);
  std::string error, png;
  if (!view.EncodePNG(png, &error))
    Fail(error);
  picture.Write(png);
  editor.Close();
}

} // namespace

int Run(int argc, char** argv, const std::string& defaultModule)
{
  try
  {
    const RunArgs args = ParseArgs(argc, argv, defaultModule);
    std::vector<FileRole> writes{{"the output", args.out}};
    if (!args.editor.empty())
      writes.push_back({"the --editor picture", args.editor});
    CheckFileRoles({{"the input", args.in}}, writes);
    Audio audio = ReadInput(args.in);
    // The rates the file tool and the LV2 plug-in run at; the module would run at any the host gave it.
    if (!(audio.rate >= kMinSampleRate && audio.rate <= kMaxSampleRate))
      Fail("'" + args.in + "' has a sample rate of " + std::to_string(audio.rate) + " Hz; the strip runs at " +
           ShortestNumber(kMinSampleRate) + " to " + ShortestNumber(kMaxSampleRate) + " Hz");
    for (const BypassSwitch& b : args.bypass)
      if (b.frame > static_cast<long>(audio.channels[0].size()))
        Fail("bypass frame " + std::to_string(b.frame) + " lies beyond the input's " +
             std::to_string(audio.channels[0].size()) + " frames");

    // Written under temporary names and renamed together once all is complete: a failure leaves neither.
    OutputFile out(args.out);
    std::unique_ptr<OutputFile> picture;
    if (!args.editor.empty())
      picture = std::make_unique<OutputFile>(args.editor);
    {
      Host host(args.module);
      std::string error;
      if (!host.Load(&error))
        Fail("cannot load the module '" + args.module + "': " + error);
      if (host.Startup() != AAX_SUCCESS || host.Register() != AAX_SUCCESS)
        Fail("the module '" + args.module + "' did not register an effect");
      {
        AAX_Result r = 0;
        std::unique_ptr<Instance> instance =
          host.CreateInstance(static_cast<int>(audio.channels.size()), audio.rate, &r);
        if (!instance || r != AAX_SUCCESS)
          Fail("the module refused a " + std::string(audio.channels.size() == 1 ? "mono" : "stereo") + " instance at " +
               std::to_string(audio.rate) + " Hz (" + std::to_string(r) + ")");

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

        Render(*instance, audio, args);
        if (!args.editor.empty())
          ShowEditor(host, *instance, args, *picture);
        instance.reset();
      }
      host.Shutdown();
    }
    WriteOutput(out, audio);
    std::vector<OutputFile*> all{&out};
    if (picture)
      all.push_back(picture.get());
    OutputFile::CommitAll(all);
    return 0;
  }
  catch (const RunError& e)
  {
    std::fprintf(stderr, "zelvarin-aax-harness: error: %s\n", e.message.c_str());
    return 2;
  }
  catch (const UsageError& e)
  {
    std::fprintf(stderr, "zelvarin-aax-harness: error: %s\n", e.what());
    return 2;
  }
}

} // namespace zelvarin::harness
