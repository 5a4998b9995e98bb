#pragma once
// `zelvarin preset save|show` and the preset loading that `process --preset` uses.

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

namespace zelvarin {
class Zelvarin;
}

namespace zelvarin::cli {

void RegisterPreset(CLI::App& app);

// A preparation step that loads the preset file into an instance (refusing an invalid file as a whole with
// a UsageError); empty for an empty path. Applied before the --set options.
std::function<void(Zelvarin&)> PresetLoader(const std::string& path);

} // namespace zelvarin::cli
