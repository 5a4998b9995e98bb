// zelvarin render-ui: the editor panel as it would show, written as a PNG file.

#include "EditorCommands.h"

#include "Commands.h"
#include "Engine.h"
#include "EngineEditor.h"
#include "IGraphics.h"
#include "OutputFile.h"
#include "Preset.h"
#include "Settings.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>

namespace zelvarin::cli {

// Draws the editor panel offscreen and saves it as a PNG. RegisterRenderUI binds the command line
// to one shared RenderArgs, and its callback passes that to RunRenderUI. There the scale and
// settings are parsed before an engine exists; then the preset is loaded, the settings are
// applied, the editor is opened, one frame tick runs and the picture is written and committed.
float ParseEditorScale(const std::string& text)
{
  char* end = nullptr;
  const double scale = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use, so "1.5x" leaves end on the x and is
  // refused. NaN would pass both range comparisons, hence the isfinite test.
  if (text.empty() || end == text.c_str() || *end != '\0' || !std::isfinite(scale) || scale < 0.5 || scale > 2.0)
    throw UsageError("bad scale '" + text + "': give a number from 0.5 to 2");
  return static_cast<float>(scale);
}

namespace {

struct RenderArgs
{
  std::string outPath;
  std::string scale;
  std::string presetPath;
  std::vector<std::string> sets;
  std::optional<double> meter;
  bool overwriteReadOnly = false;
};

void RunRenderUI(const RenderArgs& args)
{
  OutputFile::AllowReplacingReadOnly(args.overwriteReadOnly);
  if (!args.presetPath.empty())
    CheckFileRoles({{"the --preset file", args.presetPath}}, {{"the picture", args.outPath}});
  // Stays empty without --scale, and the editor then keeps the scale it opened with.
  std::optional<float> scale;
  if (!args.scale.empty())
    scale = ParseEditorScale(args.scale);
  std::vector<Setting> settings;
  for (const std::string& s : args.sets)
    settings.push_back(ParseSettingArg(s));

  Engine engine;
  EditorSize editor;
  if (!args.presetPath.empty())
    LoadStateFile(engine, args.presetPath, &editor);
  // Comes after the preset, so that a --set value replaces the preset's.
  ApplySettings(engine, settings, Warn);
  auto plugin = std::make_unique<EngineEditor>(engine, editor);

  iplug::igraphics::SetDefaultGraphicsBackend(iplug::igraphics::EGraphicsBackend::Offscreen);
  if (!plugin->OpenWindow(nullptr))
    throw UsageError("the editor could not be opened");
  iplug::igraphics::IGraphics* ui = plugin->GetUI();
  if (scale)
    ui->Resize(ui->Width(), ui->Height(), *scale);
  if (args.meter)
    plugin->SendParamValueToEditor(kMeter, *args.meter, false);
  ui->OnFrameTick();
  // Through the safe writer: the picture goes to its temporary file (named by its descriptor, so that the
  // toolkit's own PNG writer can open it) and is renamed into place when complete.
  OutputFile out(args.outPath);
  // The path names an open descriptor, 7 giving /proc/self/fd/7, so out must outlive the WritePNG
  // call.
  const std::string through =
    out.Descriptor() == 1 ? std::string("/dev/stdout") : "/proc/self/fd/" + std::to_string(out.Descriptor());
  const bool written = ui->WritePNG(through.c_str());
  plugin->CloseWindow();
  // Throwing here skips Commit, so a failed picture is not renamed into place.
  if (!written)
    throw UsageError("cannot write '" + args.outPath + "'");
  out.Commit();
}

} // namespace

void RegisterRenderUI(CLI::App& app)
{
  // The callback runs after this function has returned; its copy of the pointer keeps the option
  // targets alive.
  auto args = std::make_shared<RenderArgs>();
  CLI::App* cmd = app.add_subcommand("render-ui", "Write the editor panel as it would show, as a PNG file.");
  cmd->add_option("OUT", args->outPath, "Output PNG file")->required();
  cmd->add_option("--scale", args->scale, "Draw scale, 0.5 to 2 (default 1, or the preset's)");
  cmd->add_option("--preset", args->presetPath, "State file (from 'zelvarin preset save' or 'zelvarin edit')");
  // Each --set takes one value, so OUT may follow it; take_all keeps every repeat.
  cmd->add_option("--set", args->sets, "NAME=VALUE: set a parameter (after the preset), as for 'process'")
    ->expected(1)
    ->allow_extra_args(false)
    ->take_all();
  cmd->add_option("--meter", args->meter, "Gain-reduction meter value to show (0 = needle left, 1 = right)");
  cmd->add_flag("--overwrite-read-only", args->overwriteReadOnly, "Replace OUT even when it is write-protected");
  cmd->footer("The panel is 1084 x 332 pixels at scale 1.\n\n" + ParamNamesHelp());
  cmd->callback([args]() { RunRenderUI(*args); });
}

} // namespace zelvarin::cli
