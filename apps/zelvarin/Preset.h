#pragma once
// `zelvarin preset save|show` and the preset loading that `process --preset` uses.

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

namespace zelvarin {
class Engine;
struct EditorSize;
} // namespace zelvarin

namespace zelvarin::cli {

void RegisterPreset(CLI::App& app);

// Loads a preset file, or the factory preset of that name when no such file exists. Throws a UsageError for
// an invalid file (refused as a whole) or an unknown name. A file's editor size goes to *editor when given.
void LoadPreset(Engine& engine, const std::string& fileOrName, EditorSize* editor = nullptr);

// A preparation step that loads the preset file (or factory preset) into an instance (refusing an invalid file as a whole with
// a UsageError); empty for an empty path. Applied before the --set options.
std::function<void(Engine&)> PresetLoader(const std::string& path);

} // namespace zelvarin::cli
