#pragma once
// The editor's subcommands of the `zelvarin` tool: render-ui (the panel as a PNG file) and edit (the
// editor in an X11 window). Bad input throws zelvarin::UsageError (exit status 2, one line on stderr).

#include <CLI/CLI.hpp>

#include <string>

namespace zelvarin {
class Engine;
struct EditorSize;
} // namespace zelvarin

namespace zelvarin::cli {

void RegisterRenderUI(CLI::App& app);
void RegisterEdit(CLI::App& app);

// Shared by both: a draw scale given on the command line, 0.5 to 2; anything else is refused.
float ParseEditorScale(const std::string& text);
// Restores a state file (the plug-in's state chunk) or a factory preset into the engine; the editor size it
// holds goes to *editor. Refuses a file that cannot be read.
void LoadStateFile(Engine& engine, const std::string& path, EditorSize* editor);
// Writes the engine's state with the editor size to a file, completely or not at all.
void SaveStateFile(const Engine& engine, const EditorSize& editor, const std::string& path);

} // namespace zelvarin::cli
