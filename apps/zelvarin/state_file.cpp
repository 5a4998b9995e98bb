// State files for the editor's commands: the preset files of the host side (the plug-in's state chunk).

#include "EditorCommands.h"

#include "Preset.h"
#include "PresetFile.h"
#include "Settings.h"
#include "Zelvarin.h"

namespace zelvarin::cli {

void LoadStateFile(Zelvarin& plugin, const std::string& path) { LoadPreset(plugin, path); }

void SaveStateFile(Zelvarin& plugin, const std::string& path)
{
  std::string error;
  if (!preset::SavePresetFile(plugin, path, &error))
    throw UsageError(error);
}

} // namespace zelvarin::cli
