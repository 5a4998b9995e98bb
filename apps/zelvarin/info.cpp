// zelvarin info: the parameter table, or what the tool knows about an audio file.

#include "Commands.h"
#include "Loudness.h"
#include "OfflineProcessor.h"

#include <nlohmann/json.hpp>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace zelvarin::cli {

namespace {

// Filled by the option parser and read by the callback; an empty file list selects the parameter
// table.
struct InfoArgs
{
  std::vector<std::string> files;
  bool json = false;
};

// A level to a tenth of a dB, as meters show it; "-inf" for silence.
std::string Level(double v)
{
  // -14.26 becomes -142.6, rounds to -143 and is shown as -14.3.
  return std::isfinite(v) ? ShortestNumber(std::round(v * 10.0) / 10.0) : std::string("-inf");
}

std::string Number(double v) { return ShortestNumber(v); }

// "linear", or the power curve's exponent as "power 2".
std::string ShapeName(const ParamInfo& p) { return p.powExponent != 0.0 ? "power " + Number(p.powExponent) : "linear"; }

// Both forms walk kParamTable in order, and the number shown for a parameter is its position
// there.
void PrintParamTable(bool json)
{
  if (json)
  {
    nlohmann::json params = nlohmann::json::array();
    for (int i = 0; i < kNumUserParams; ++i)
    {
      const ParamInfo& p = kParamTable[i];
      nlohmann::json texts = nlohmann::json::array();
      // The texts end at the first null entry or at kMaxDisplayTexts, whichever comes first. A
      // text's position is the parameter value it stands for, so the second one belongs to value
      // 1.
      for (int t = 0; t < kMaxDisplayTexts && p.displayTexts[t]; ++t)
        texts.push_back({{"value", static_cast<double>(t)}, {"text", p.displayTexts[t]}});
      params.push_back({{"index", i},
                        {"name", p.name},
                        {"kind", p.kind == EParamKind::kInteger ? "integer" : "real"},
                        {"min", p.min},
                        {"max", p.max},
                        {"default", p.defaultValue},
                        {"step", p.step},
                        {"unit", p.label},
                        {"shape", ShapeName(p)},
                        {"display_texts", texts}});
    }
    std::fputs((nlohmann::json{{"parameters", params}}.dump(2) + "\n").c_str(), stdout);
    return;
  }

  std::printf("%-3s %-22s %-9s %-9s %-9s %-5s %-8s %s\n", "#", "Name", "Min", "Max", "Default", "Unit", "Shape",
              "Display texts");
  for (int i = 0; i < kNumUserParams; ++i)
  {
    const ParamInfo& p = kParamTable[i];
    std::string texts;
    for (int t = 0; t < kMaxDisplayTexts && p.displayTexts[t]; ++t)
      texts += std::string(t ? ", " : "") + Number(t) + " \"" + p.displayTexts[t] + "\"";
    // An integer parameter without texts of its own is described as a switch. The JSON form leaves
    // its display_texts array empty instead.
    if (texts.empty() && p.kind == EParamKind::kInteger)
      texts = "1 = section in, 0 = out";
    // The bounds as the table has them, not rounded to the display's precision (0.075, not 0.07).
    std::printf("%-3d %-22s %-9s %-9s %-9s %-5s %-8s %s\n", i, p.name, Number(p.min).c_str(), Number(p.max).c_str(),
                Number(p.defaultValue).c_str(), p.label, ShapeName(p).c_str(), texts.c_str());
  }
}

// What Examine finds out about one path. While readable is false only path and error carry
// information; once it is true the format fields are filled, and reason is set only if processable
// stayed false.
struct FileFacts
{
  std::string path;
  bool readable = false;
  std::string error;
  double rate = 0;
  int channels = 0;
  int64_t frames = 0;
  std::string container;
  std::string subtype;
  bool processable = false;
  std::string reason;
  std::optional<Loudness> loudness;
};

// The file's loudness, read to its end; none when it cannot be measured.
std::optional<Loudness> MeasureFile(SNDFILE* file, const SF_INFO& info)
{
  try
  {
    LoudnessMeter meter(info.channels, info.samplerate);
    // libsndfile counts frames here, not samples, so 4096 stereo frames need room for 8192
    // doubles.
    std::vector<double> buffer(static_cast<size_t>(4096) * static_cast<size_t>(info.channels));
    for (sf_count_t n; (n = sf_readf_double(file, buffer.data(), 4096)) > 0;)
      meter.Add(buffer.data(), n);
    return meter.Result();
  }
  catch (const UsageError&)
  {
    // Loudness is optional: a UsageError here only drops that entry from the report, and the file
    // still counts as readable.
    return std::nullopt;
  }
}

// The query needs no open file, hence the null handle. The code goes in through info.format and
// the library fills in the name; the same command serves container and sample format, depending on
// which mask the caller applied.
std::string FormatName(int command, int format)
{
  SF_FORMAT_INFO info{};
  info.format = format;
  if (sf_command(nullptr, command, &info, sizeof info) != 0 || !info.name)
    return "unknown";
  return info.name;
}

FileFacts Examine(const std::string& path)
{
  FileFacts f;
  f.path = path;
  struct stat st;
  // Asking the system first gives its own reason for a missing or forbidden path; errno is read
  // before another call can change it.
  if (stat(path.c_str(), &st) != 0)
  {
    f.error = std::strerror(errno);
    return f;
  }
  if (S_ISDIR(st.st_mode))
  {
    f.error = "a folder, not an audio file";
    return f;
  }
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file)
  {
    // With no handle to ask, a null argument fetches the error of the failed open.
    f.error = sf_strerror(nullptr);
    return f;
  }
  // Measuring reads through the open handle to the end, so it has to come before sf_close. The
  // header facts below come from info and do not depend on the read position.
  f.loudness = MeasureFile(file, info);
  sf_close(file);
  f.readable = true;
  f.rate = info.samplerate;
  f.channels = info.channels;
  f.frames = info.frames;
  f.container = FormatName(SFC_GET_FORMAT_INFO, info.format & SF_FORMAT_TYPEMASK);
  f.subtype = FormatName(SFC_GET_FORMAT_INFO, info.format & SF_FORMAT_SUBMASK);

  // The same checks the processor makes, in its order.
  try
  {
    // A throwaway instance is set up with the file's rate and channel count; a UsageError from any
    // step here becomes the reason shown to the user.
    auto plugin = MakeInstance();
    InitialiseInstance(*plugin, info.samplerate, info.channels);
    SF_INFO check = info;
    check.frames = 0;
    // libsndfile can read some formats that it cannot write, and such a file fails here although
    // its facts are complete.
    if (!sf_format_check(&check))
      throw UsageError("the input's format cannot be written back; choose an output format with --format");
    f.processable = true;
  }
  catch (const UsageError& e)
  {
    f.reason = e.what();
  }
  return f;
}

void PrintFileFacts(const std::vector<FileFacts>& facts, bool json)
{
  if (json)
  {
    nlohmann::json all = nlohmann::json::array();
    for (const FileFacts& f : facts)
    {
      nlohmann::json j{{"path", f.path}, {"readable", f.readable}};
      if (!f.readable)
        j["error"] = f.error;
      else
      {
        j["sample_rate"] = f.rate;
        j["channels"] = f.channels;
        j["frames"] = f.frames;
        // The test avoids dividing by a zero rate; 96000 frames at 48000 Hz give 2 seconds.
        j["seconds"] = f.rate > 0 ? static_cast<double>(f.frames) / f.rate : 0.0;
        j["container"] = f.container;
        j["sample_format"] = f.subtype;
        if (f.loudness)
          j["loudness"] = LoudnessJson(*f.loudness);
      }
      // Present for unreadable files too, where it is false and "error" takes the place of
      // "reason".
      j["processable"] = f.processable;
      if (!f.processable && f.readable)
        j["reason"] = f.reason;
      all.push_back(std::move(j));
    }
    // One file prints as a bare object, several as an array, so a script has to expect either
    // shape.
    const nlohmann::json& out = facts.size() == 1 ? all[0] : all;
    std::fputs((out.dump(2) + "\n").c_str(), stdout);
    return;
  }
  for (size_t i = 0; i < facts.size(); ++i)
  {
    const FileFacts& f = facts[i];
    if (i)
      std::printf("\n");
    std::printf("%s\n", f.path.c_str());
    if (!f.readable)
    {
      std::printf("  cannot be read: %s\n  processable: no\n", f.error.c_str());
      continue;
    }
    std::printf("  sample rate:  %.0f Hz\n  channels:     %d\n  frames:       %lld (%.3f s)\n  format:       %s, %s\n",
                f.rate, f.channels, static_cast<long long>(f.frames),
                f.rate > 0 ? static_cast<double>(f.frames) / f.rate : 0.0, f.container.c_str(), f.subtype.c_str());
    if (f.loudness)
      std::printf("  loudness:     %s LUFS integrated, range %s LU, true peak %s dBTP\n",
                  Level(f.loudness->integrated).c_str(), Level(f.loudness->range).c_str(),
                  Level(f.loudness->truePeak).c_str());
    if (f.processable)
      std::printf("  processable:  yes (%s)\n", f.channels == 1 ? "mono, \"1-1\"" : "stereo, \"2-2\"");
    else
      std::printf("  processable:  no: %s\n", f.reason.c_str());
  }
}

} // namespace

void RegisterInfo(CLI::App& app)
{
  auto args = std::make_shared<InfoArgs>();
  CLI::App* cmd = app.add_subcommand(
    "info", "Without FILE: the parameter table (name, range, default, unit, display texts). With FILE: its sample "
            "rate, channels, frames and format, its loudness (integrated LUFS, loudness range, true peak), and "
            "whether 'process' can take it (and why not).");
  cmd->add_option("FILE", args->files, "Audio files to examine");
  cmd->add_flag("--json", args->json, "Print JSON instead of a table");
  cmd->footer("Exit status: 0; for files 1 when one is readable but cannot be processed, 2 when one cannot be "
              "read.");
  cmd->callback([args]() {
    if (args->files.empty())
    {
      PrintParamTable(args->json);
      return;
    }
    std::vector<FileFacts> facts;
    // All files are examined before anything is printed, so the JSON output is a single document
    // and one bad path does not stop the rest.
    for (const auto& path : args->files)
      facts.push_back(Examine(path));
    PrintFileFacts(facts, args->json);
    std::fflush(stdout);
    int status = 0;
    // The worst result wins whatever the order: a good file, an unprocessable one and an
    // unreadable one give 0, 1 and 2, so the status is 2.
    for (const auto& f : facts)
      status = std::max(status, !f.readable ? 2 : !f.processable ? 1 : 0);
    // The exception only carries the exit status: Run in main.cpp returns its code without
    // printing a message.
    if (status)
      throw CLI::RuntimeError(status);
  });
}

} // namespace zelvarin::cli
