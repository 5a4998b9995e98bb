// zelvarin: the Zelvarin channel strip on the command line.

#include "Commands.h"
#include "EditorCommands.h"
#include "Preset.h"
#include "Settings.h"
#include "Zelvarin.h"
#include "ZelvarinEditor.h"

#include <cstdio>
#include <iostream>

int main(int argc, char** argv)
{
  zelvarin::SetEditorInstaller(&zelvarin::InstallEditor);  // render-ui and edit open the editor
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
