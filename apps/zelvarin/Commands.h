#pragma once
// The subcommands of the `zelvarin` tool. Each file registers its own; main() only parses and reports.
// A command refuses bad input by throwing zelvarin::UsageError (exit status 2, one line on stderr).

#include <CLI/CLI.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zelvarin {
class Engine;
struct Setting;
} // namespace zelvarin

namespace zelvarin::cli {

void RegisterProcess(CLI::App& app);
void RegisterDemo(CLI::App& app);
void RegisterInfo(CLI::App& app);
void RegisterPlot(CLI::App& app);
void RegisterBench(CLI::App& app);
// `completion` and `man`: both describe `root`, which must outlive the parse.
void RegisterDocs(CLI::App& root);

// Prints a warning line on stderr.
void Warn(const std::string& message);

// The parameter names, for help texts.
std::string ParamNamesHelp();

// A fresh engine with `prepare` (a preset, say) and then the settings applied; warnings printed when `warn`.
std::unique_ptr<Engine> PrepareInstance(const std::vector<Setting>& settings,
                                        const std::function<void(Engine&)>& prepare, bool warn);
// One line per user parameter: its name, display text and unit.
std::vector<std::string> SettingsInForce(const Engine& engine);

} // namespace zelvarin::cli
