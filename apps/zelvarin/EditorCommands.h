#pragma once
// The editor's subcommands of the `zelvarin` tool: render-ui (the panel as a PNG file) and edit (the
// editor in an X11 window). Bad input throws zelvarin::UsageError (exit status 2, one line on stderr).

#include <CLI/CLI.hpp>

#include <string>

namespace zelvarin {
class Engine;
class Zelvarin;
struct EditorSize;
} // namespace zelvarin

namespace zelvarin::cli {

void RegisterRenderUI(CLI::App& app);
void RegisterEdit(CLI::App& app);

// Shared by both: a draw scale given on the command line, 0.5 to 2; anything else is refused.
float ParseEditorScale(const std::string& text);
// The editor runs on the module's class, which holds it: the settings are made on an engine, as everywhere
// in the tool, and its state (with the editor size) restored into the plug-in.
void StateToPlugin(const Engine& engine, const EditorSize& editor, Zelvarin& plugin);
// Restores a state file (the plug-in's state chunk) or a factory preset into the plug-in. Refuses a file that
// cannot be read.
void LoadStateFile(Zelvarin& plugin, const std::string& path);
// Writes the plug-in's state chunk to a file, completely or not at all.
void SaveStateFile(Zelvarin& plugin, const std::string& path);

} // namespace zelvarin::cli
