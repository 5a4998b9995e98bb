#pragma once
// The editor over an Engine, for the tool's `edit` and `render-ui`: the tool's own editor host. It declares
// parameter records from the table (the editor's controls are bound to records) and keeps them equal to the
// engine's values; an edit in the editor sets the record and then the engine through SetParameter.
//
// Threads: the user-interface thread only (the tool runs no audio while the editor is open).

#include "Engine.h"
#include "IGEditorDelegate.h"

namespace zelvarin::cli {

class EngineEditor final : public iplug::IGEditorDelegate
{
public:
  // Declares the records, installs the editor's factory and layout, and takes the engine's values and the
  // editor size to open at. Allocates.
  EngineEditor(Engine& engine, const zelvarin::EditorSize& size);

  // The size to store: the open editor's, else the one remembered when it closed.
  zelvarin::EditorSize SizeForState() const;

  // An edit from the editor (set, then notify): the engine follows the record.
  void OnParamChange(int paramIdx) override;

private:
  Engine& mEngine;
};

} // namespace zelvarin::cli
