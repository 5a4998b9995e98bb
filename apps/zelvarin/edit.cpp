// zelvarin edit: the editor in an X11 window on a plug-in instance; the window manager's close saves the
// state (parameters, editor size and scale) back to the state file, if one was given.

#include "EditorCommands.h"

#include "Commands.h"
#include "Engine.h"
#include "EngineEditor.h"
#include "IGraphicsX11.h"
#include "OutputFile.h"
#include "Settings.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace zelvarin::cli {

namespace {

struct EditArgs
{
  std::string presetPath;
  std::string title = "Zelvarin";
  bool overwriteReadOnly = false;
};

void RunEdit(const EditArgs& args)
{
  OutputFile::AllowReplacingReadOnly(args.overwriteReadOnly);
  const char* displayName = std::getenv("DISPLAY");
  if (!displayName || !*displayName)
    throw UsageError("no X display: DISPLAY is not set");
  // Held until the window is open: a server that resets when its last client leaves would otherwise refuse
  // the window's own connection made right after this one closed.
  std::unique_ptr<Display, int (*)(Display*)> probe(XOpenDisplay(nullptr), XCloseDisplay);
  if (!probe)
    throw UsageError(std::string("cannot open the X display '") + displayName + "'");

  Engine engine;
  EditorSize editor;
  struct stat st;
  // A state file that does not exist yet is created when the window closes.
  if (!args.presetPath.empty() && stat(args.presetPath.c_str(), &st) == 0)
    LoadStateFile(engine, args.presetPath, &editor);
  auto plugin = std::make_unique<EngineEditor>(engine, editor);

  iplug::igraphics::SetDefaultGraphicsBackend(iplug::igraphics::EGraphicsBackend::X11);
  if (!plugin->OpenWindow(nullptr))
    throw UsageError("cannot open the editor window on the X display");
  auto* window = dynamic_cast<iplug::igraphics::IGraphicsX11*>(plugin->GetUI());
  if (!window)
    throw UsageError("the editor is not on the X display");
  probe.reset();
  window->SetWindowTitle(args.title);
  window->RunUntilCloseRequested();
  plugin->CloseWindow();

  if (!args.presetPath.empty())
    SaveStateFile(engine, plugin->SizeForState(), args.presetPath);
}

} // namespace

void RegisterEdit(CLI::App& app)
{
  auto args = std::make_shared<EditArgs>();
  CLI::App* cmd = app.add_subcommand("edit", "Open the editor in an X11 window on an instance of the plug-in.");
  cmd->add_option("PRESET", args->presetPath,
                  "State file to load (if it exists) and to save back to when the window is closed");
  cmd->add_option("--title", args->title, "Window title (default \"Zelvarin\")");
  cmd->add_flag("--overwrite-read-only", args->overwriteReadOnly, "Save to PRESET even when it is write-protected");
  cmd->footer("Closing the window through the window manager saves the parameters and the editor's size and scale "
              "to PRESET and exits with status 0. Needs an X display (DISPLAY).");
  cmd->callback([args]() { RunEdit(*args); });
}

} // namespace zelvarin::cli
