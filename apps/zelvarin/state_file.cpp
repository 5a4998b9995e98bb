// State files for the editor's commands: the preset files of the host side (the plug-in's state chunk).

#include "EditorCommands.h"

#include "Engine.h"
#include "Preset.h"
#include "PresetFile.h"
#include "Settings.h"
#include "Zelvarin.h"

namespace zelvarin::cli {

void StateToPlugin(const Engine& engine, const EditorSize& editor, Zelvarin& plugin)
{
  const std::vector<uint8_t> bytes = engine.State(editor);
  std::string error;
  if (!preset::ApplyPresetBytes(plugin, bytes.data(), bytes.size(), &error))
    throw UsageError(error);
}

void LoadStateFile(Zelvarin& plugin, const std::string& path)
{
  Engine engine;
  EditorSize editor;
  LoadPreset(engine, path, &editor);
  StateToPlugin(engine, editor, plugin);
}

void SaveStateFile(Zelvarin& plugin, const std::string& path)
{
  std::string error;
  if (!preset::SavePresetFile(plugin, path, &error))
    throw UsageError(error);
}

} // namespace zelvarin::cli
