// State files for the editor's commands: the preset files of the host side (the plug-in's state chunk).

#include "EditorCommands.h"

#include "Engine.h"
#include "Preset.h"
#include "PresetFile.h"
#include "Settings.h"

namespace zelvarin::cli {

void LoadStateFile(Engine& engine, const std::string& path, EditorSize* editor) { LoadPreset(engine, path, editor); }

void SaveStateFile(const Engine& engine, const EditorSize& editor, const std::string& path)
{
  std::string error;
  if (!preset::SavePresetFile(engine, path, &error, editor))
    throw UsageError(error);
}

} // namespace zelvarin::cli
