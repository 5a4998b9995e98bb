// zelvarin preset save|show|list: preset files, the plug-in's 196-byte state chunk on disk, and the factory
// presets by name.

#include "Preset.h"
#include "Commands.h"
#include "FactoryPresets.h"
#include "OfflineProcessor.h"
#include "OutputFile.h"
#include "PresetFile.h"
#include "Settings.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace zelvarin::cli {

namespace {

// Implements the preset subcommands on top of a plug-in instance. Saving builds an engine, loads a
// starting preset if one is named, applies the settings and writes the engine's state. Showing
// loads a preset into a fresh engine and prints what that engine then holds. LoadPreset serves
// both, and PresetLoader wraps it for callers that prepare their engines later. RegisterPreset
// binds the options to one PresetArgs, which the callbacks read once parsing is done.
struct PresetArgs
{
  std::string file;
  std::string from; // --preset: a preset file or a factory preset's name to start from
  std::vector<std::string> sets;
  bool overwriteReadOnly = false;
};

void SavePreset(const PresetArgs& args)
{
  // Parsed before an engine exists, so a malformed --set ends the command before any preset is
  // loaded or file written.
  std::vector<Setting> settings;
  for (const auto& s : args.sets)
    settings.push_back(ParseSettingArg(s));
  auto engine = MakeInstance();
  // The preset goes in first and the settings on top of it, so --set wins where both name the same
  // parameter.
  if (!args.from.empty())
    LoadPreset(*engine, args.from);
  ApplySettings(*engine, settings, Warn);
  OutputFile::AllowReplacingReadOnly(args.overwriteReadOnly);
  std::string error;
  if (!preset::SavePresetFile(*engine, args.file, &error))
    throw UsageError(error);
}

void ShowPreset(const PresetArgs& args)
{
  auto engine = MakeInstance();
  EditorSize size;
  LoadPreset(*engine, args.file, &size);
  // Both must be 0 to count as natural; a single zero takes the other branch.
  if (size.width == 0 && size.height == 0)
    std::printf("Editor size: natural\n");
  else
    std::printf("Editor size: %d x %d at scale %g\n", size.width, size.height, double(size.scale));
  for (int i = 0; i < kNumUserParams; ++i)
  {
    const double value = engine->Parameter(i);
    std::printf("%-22s %-12s %s\n", kParamTable[i].name, ShortestNumber(value).c_str(), FormatValue(i, value).c_str());
  }
}

void ListPresets()
{
  for (const FactoryPreset& p : kFactoryPresets)
    std::printf("%-18s %s\n", p.name, p.description);
}

} // namespace

void LoadPreset(Engine& engine, const std::string& fileOrName, EditorSize* editor)
{
  std::string error;
  bool missing = false;
  if (!preset::LoadPresetOrFactory(engine, fileOrName, &error, &missing, editor))
    throw UsageError(error + (missing ? " (no such file, nor a factory preset: see 'zelvarin preset list')" : ""));
}

// An empty path gives an empty function, which PrepareInstance tests for and skips. Otherwise the
// path is captured by copy, so the loader can outlive the argument, and each call loads the preset
// anew into the engine it is handed.
std::function<void(Engine&)> PresetLoader(const std::string& path)
{
  if (path.empty())
    return nullptr;
  return [path](Engine& engine) { LoadPreset(engine, path); };
}

void RegisterPreset(CLI::App& app)
{
  // Shared ownership keeps the option targets alive after this function returns, since parsing and
  // the callbacks come later. save and show bind FILE to the same field, which works because
  // exactly one subcommand is accepted.
  auto args = std::make_shared<PresetArgs>();
  CLI::App* cmd = app.add_subcommand("preset", "Write or show a preset file (the plug-in's 196-byte state chunk)");
  cmd->require_subcommand(1);

  CLI::App* save =
    cmd->add_subcommand("save", "Write a preset: the defaults (or --preset), changed by the --set options in order");
  save->add_option("FILE", args->file, "The preset file to write (replaced completely or not at all)")->required();
  save
    ->add_option("--set", args->sets,
                 "NAME=VALUE: set a parameter, as for 'process'. Out-of-range numbers are clamped with a warning.")
    ->expected(1)
    ->allow_extra_args(false)
    ->take_all();
  save->add_option("--preset", args->from,
                   "Start from this preset file or factory preset (\"Gentle Glue\") instead of the defaults");
  save->add_flag("--overwrite-read-only", args->overwriteReadOnly, "Replace FILE even when it is write-protected");
  save->footer(ParamNamesHelp());
  save->callback([args] { SavePreset(*args); });

  CLI::App* show = cmd->add_subcommand("show", "Print a preset's parameters: name, stored value, display text");
  show->add_option("FILE", args->file, "The preset file, or the name of a factory preset")->required();
  show->callback([args] { ShowPreset(*args); });

  CLI::App* list = cmd->add_subcommand("list", "List the factory presets, which --preset takes by name");
  list->callback([] { ListPresets(); });

  cmd->footer("A preset file is exactly 196 bytes: editor width, height (int32) and scale (float32), then the 23 "
              "parameter values (float64), little-endian. A file of another size, with a value that is not a "
              "number, outside its parameter's range or between a switch's steps, or with an impossible editor "
              "size is refused as a whole.\n\nWhere a preset file is asked for, the name of a factory preset may stand "
              "instead (case, blanks and hyphens do not matter), unless a file of that name exists.\n\n" +
              ParamNamesHelp());
}

} // namespace zelvarin::cli
