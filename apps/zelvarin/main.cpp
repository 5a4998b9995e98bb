// zelvarin: the Zelvarin channel strip on the command line.

#include "Commands.h"
#include "EditorCommands.h"
#include "OutputFile.h"
#include "Preset.h"
#include "Settings.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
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
    std::string path; // the commands above `at`, for its usage line ("zelvarin preset")
    for (const auto& w : *words)
    {
      path += (path.empty() ? "" : " ") + at->get_name();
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
    std::fputs(at->help(path).c_str(), stdout);
  });
  CLI::App* version = app.add_subcommand("version", "Print the version");
  version->callback([]() { std::printf("%s\n", kVersionLine); });
}

// An option given an empty value ("--report ''", "--jobs ''") would otherwise read as not given or as zero and do
// nothing: every option that takes a value refuses an empty one.
void RefuseEmptyValues(CLI::App& app)
{
  for (CLI::Option* option : app.get_options())
    if (option->nonpositional() && option->get_type_size() != 0)
      option->check(CLI::Validator(
        [](std::string& value) { return value.empty() ? std::string("needs a value; '' gives none") : std::string(); },
        "", "NonEmpty"));
  for (CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
    RefuseEmptyValues(*sub);
}

// "--" ends the options: the words after it are files even when they begin with '-' or look like a setting
// ("NAME=VALUE"). They are given a folder part ("./-take.wav"), which names the same file and reads as a file
// everywhere, and the "--" is dropped.
std::vector<std::string> FilesAfterDoubleDash(int argc, char** argv)
{
  std::vector<std::string> args(argv, argv + argc);
  const auto mark = std::find(args.begin() + std::min(argc, 2), args.end(), "--");
  if (mark == args.end())
    return args;
  for (auto a = mark + 1; a != args.end(); ++a)
    if ((a->size() > 1 && (*a)[0] == '-') || (a->find('=') != std::string::npos && a->find('/') == std::string::npos))
      *a = "./" + *a;
  args.erase(mark);
  return args;
}

// Text written on standard output (help, info, man, completion, ...) is complete only once its last flush has
// gone through: a full disk or /dev/full fails the run there.
int CheckStandardOutput(int status)
{
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
  {
    if (errno == EPIPE)
    {
      // The reader has gone ("zelvarin info | head -1"): end quietly by the signal, as a pipeline expects.
      std::signal(SIGPIPE, SIG_DFL);
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
      raise(SIGPIPE);
    }
    std::fprintf(stderr, "zelvarin: error: cannot write standard output: %s\n", std::strerror(errno));
    return 2;
  }
  return status;
}

int Run(int argc, char** argv)
{
  CLI::App app{"Zelvarin: channel strip (input clipper, \"Solid State\"/\"Tube\" preamp, stereo-linked compressor, "
               "passive-style equaliser, output gain) for audio files.",
               "zelvarin"};
  app.require_subcommand(1);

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
  // Set after the commands are made, which would inherit it: only those that take settings show the table.
  app.footer("Run 'zelvarin COMMAND --help' for a command's options.\n\n" + zelvarin::cli::ParamNamesHelp());
  app.set_version_flag("--version", kVersionLine, "Print the version");
  RefuseEmptyValues(app);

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
    std::vector<std::string> args = FilesAfterDoubleDash(argc, argv);
    std::vector<char*> words;
    for (auto& a : args)
      words.push_back(a.data());
    app.parse(static_cast<int>(words.size()), words.data());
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
    zelvarin::AwaitStopSignalEnd(); // a failure that a stop signal caused is no news: the signal ends the run
    std::fprintf(stderr, "zelvarin: error: %s\n", e.what());
    return 2;
  }
  catch (const std::exception& e)
  {
    zelvarin::AwaitStopSignalEnd();
    std::fprintf(stderr, "zelvarin: error: %s\n", e.what());
    return 2;
  }
  return 0;
}

} // namespace

int main(int argc, char** argv)
{
  // Whatever the command, a stop signal leaves no temporary file behind (process also says what stopped).
  zelvarin::EndCleanlyOnSignals(nullptr);
  return CheckStandardOutput(Run(argc, argv));
}
