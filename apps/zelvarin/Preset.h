#pragma once
// `zelvarin preset save|show` and the preset loading that `process --preset` uses.

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

namespace zelvarin {
class Zelvarin;
} // namespace zelvarin

namespace zelvarin::cli {

void RegisterPreset(CLI::App& app);

// Loads a preset file, or the factory preset of that name when no such file exists. Throws a UsageError for
// an invalid file (refused as a whole) or an unknown name.
void LoadPreset(Zelvarin& plugin, const std::string& fileOrName);

// A preparation step that loads the preset file (or factory preset) into an instance (refusing an invalid file as a whole with
// a UsageError); empty for an empty path. Applied before the --set options.
std::function<void(Zelvarin&)> PresetLoader(const std::string& path);

} // namespace zelvarin::cli
