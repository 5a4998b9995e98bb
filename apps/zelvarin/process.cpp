// zelvarin process: one audio file through the channel strip.

#include "Commands.h"
#include "OfflineProcessor.h"
#include "Zelvarin.h"

#include <cstdio>
#include <memory>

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

namespace {

struct ProcessArgs
{
  ProcessOptions options;
  std::vector<std::string> sets;
  bool noCompensation = false;
};

} // namespace

void RegisterProcess(CLI::App& app)
{
  auto args = std::make_shared<ProcessArgs>();
  CLI::App* cmd = app.add_subcommand("process", "Process an audio file (WAV, AIFF, FLAC, ... mono or stereo).");
  cmd->add_option("IN", args->options.inputPath, "Input audio file")->required();
  cmd->add_option("OUT", args->options.outputPath, "Output audio file (never the input; written completely or not at all)")
    ->required();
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
                  "Output format CONTAINER[:SUBTYPE] instead of the input's (" + FormatHelp() + ")");
  cmd->add_option("--report", args->options.reportPath,
                  "Write a JSON report: sample rate, channels, frames, block size, latency, meter at the end and "
                  "its maximum, seconds taken, real-time factor");
  cmd->add_option("--meter-log", args->options.meterLogPath,
                  "Write a CSV row per block: block index, first frame, gain-reduction meter value");
  cmd->footer(
    "The output keeps the input's length and sample rate. By default it is latency-compensated as an offline "
    "host does it: the first L output samples (L = the latency the plug-in reports: 16 with the EQ in, +64 with "
    "oversampling) are dropped and L zero frames are fed at the end. Mono files run as mono, stereo as stereo; "
    "rates from 22050 to 384000 Hz. Errors exit with status 2 and leave no output behind.\n\n" +
    ParamNamesHelp());

  cmd->callback([args]() {
    ProcessOptions options = args->options;
    options.latencyCompensation = !args->noCompensation;
    options.warn = Warn;
    for (const auto& s : args->sets)
      options.settings.push_back(ParseSettingArg(s));
    ProcessFile(options);
  });
}

} // namespace zelvarin::cli
