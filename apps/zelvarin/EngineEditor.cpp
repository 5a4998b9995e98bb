/*
 * Keeps an editor's parameter records and an Engine in step: construction copies the engine's user
 * values into the records, and each later change notice writes the record's value back.
 */
#include "EngineEditor.h"

#include "ZelvarinEditor.h"
#include "ZelvarinParams.h"

namespace zelvarin::cli {

EngineEditor::EngineEditor(Engine& engine, const zelvarin::EditorSize& size)
  : IGEditorDelegate(kNumParams), mEngine(engine)
{
  DeclareParameters(*this);
  InstallEditor(*this);
  for (int i = 0; i < kNumUserParams; ++i)
    ParamRecord(i)->Set(engine.Parameter(i));
  SetRememberedEditorSize({size.width, size.height, size.scale});
}

zelvarin::EditorSize EngineEditor::SizeForState() const
{
  const IGEditorDelegate::EditorSize size = GetEditorSizeForState();
  return {size.width, size.height, size.scale};
}

void EngineEditor::OnParamChange(int paramIdx)
{
  // Indices outside the user range are ignored and never reach the engine.
  if (paramIdx >= 0 && paramIdx < kNumUserParams)
    mEngine.SetParameter(paramIdx, ParamRecord(paramIdx)->Value());
}

} // namespace zelvarin::cli
