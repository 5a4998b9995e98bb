#pragma once
// The subcommands of the `zelvarin` tool. Each file registers its own; main() only parses and reports.
// A command refuses bad input by throwing zelvarin::UsageError (exit status 2, one line on stderr).

#include <CLI/CLI.hpp>

#include <string>

namespace zelvarin::cli {

void RegisterProcess(CLI::App& app);
void RegisterDemo(CLI::App& app);

// Prints a warning line on stderr.
void Warn(const std::string& message);

// The parameter names, for help texts.
std::string ParamNamesHelp();

} // namespace zelvarin::cli
