// zelvarin: the Zelvarin channel strip on the command line.

#include "Commands.h"
#include "EditorCommands.h"
#include "Preset.h"
#include "Settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#ifndef ZELVARIN_VERSION
#define ZELVARIN_VERSION ""
#endif

namespace {

constexpr const char* kVersionLine = "zelvarin " ZELVARIN_VERSION;

std::vector<std::string> CommandNames(const CLI::App& app)
{
  std::vector<std::string> names;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
    names.push_back(sub->get_name());
  return names;
}

// `zelvarin help [COMMAND...]`, `zelvarin version`.
void RegisterHelpAndVersion(CLI::App& app)
{
  auto words = std::make_shared<std::vector<std::string>>();
  CLI::App* help = app.add_subcommand("help", "Print the help of the tool, or of a command ('help process', "
                                              "'help preset save')");
  help->add_option("COMMAND", *words, "The command");
  const CLI::App* root = &app;
  help->callback([root, words]() {
    const CLI::App* at = root;
    for (const auto& w : *words)
    {
      const CLI::App* next = nullptr;
      for (const CLI::App* sub : at->get_subcommands([](const CLI::App*) { return true; }))
        if (sub->get_name() == w)
          next = sub;
      if (!next)
      {
        const std::string guess = zelvarin::ClosestName(w, CommandNames(*at));
        throw zelvarin::UsageError("no command '" + w + "'" + (guess.empty() ? "" : "; did you mean '" + guess + "'?"));
      }
      at = next;
    }
    std::fputs(at->help().c_str(), stdout);
  });
  CLI::App* version = app.add_subcommand("version", "Print the version");
  version->callback([]() { std::printf("%s\n", kVersionLine); });
}

} // namespace

int main(int argc, char** argv)
{
  CLI::App app{"Zelvarin: channel strip (input clipper, \"Solid State\"/\"Tube\" preamp, stereo-linked compressor, "
               "passive-style equaliser, output gain) for audio files.",
               "zelvarin"};
  app.require_subcommand(1);
  app.footer("Run 'zelvarin COMMAND --help' for a command's options.\n\n" + zelvarin::cli::ParamNamesHelp());

  zelvarin::cli::RegisterProcess(app);
  zelvarin::cli::RegisterDemo(app);
  zelvarin::cli::RegisterRenderUI(app);
  zelvarin::cli::RegisterEdit(app);
  zelvarin::cli::RegisterPreset(app);
  zelvarin::cli::RegisterInfo(app);
  zelvarin::cli::RegisterPlot(app);
  zelvarin::cli::RegisterBench(app);
  zelvarin::cli::RegisterDocs(app);
  RegisterHelpAndVersion(app);
  app.set_version_flag("--version", kVersionLine, "Print the version");

  // A misspelt command: say which was meant rather than that the word was not expected.
  if (argc > 1 && argv[1][0] != '-')
  {
    const std::vector<std::string> names = CommandNames(app);
    if (std::find(names.begin(), names.end(), argv[1]) == names.end())
    {
      const std::string guess = zelvarin::ClosestName(argv[1], names);
      std::fprintf(stderr, "zelvarin: error: no command '%s'%s\n", argv[1],
                   guess.empty() ? "; 'zelvarin help' lists them" : ("; did you mean '" + guess + "'?").c_str());
      return 2;
    }
  }

  try
  {
    app.parse(argc, argv);
  }
  catch (const CLI::CallForHelp& e)
  {
    return app.exit(e);
  }
  catch (const CLI::CallForAllHelp& e)
  {
    return app.exit(e);
  }
  catch (const CLI::RuntimeError& e)
  {
    // A command that has said all it has to say and only sets the exit status.
    return e.get_exit_code();
  }
  catch (const CLI::ParseError& e)
  {
    if (e.get_exit_code() == 0)
      return app.exit(e);
    std::fprintf(stderr, "zelvarin: error: %s\n", e.what());
    return 2;
  }
  catch (const zelvarin::UsageError& e)
  {
    std::fprintf(stderr, "zelvarin: error: %s\n", e.what());
    return 2;
  }
  catch (const std::exception& e)
  {
    std::fprintf(stderr, "zelvarin: error: %s\n", e.what());
    return 2;
  }
  return 0;
}
