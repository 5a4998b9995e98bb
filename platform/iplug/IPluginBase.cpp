/*
 * Writes and reads the stored state as a bare sequence of editor size and parameter values,
 * passing a read position from part to part. Reading must follow the writing order, since nothing
 * in the data marks the fields.
 */
#include "IPluginBase.h"

#include <cmath>

namespace iplug {

IPluginBase::IPluginBase(const Config& config) : IGEditorDelegate(config.nParams), mConfig(config)
{
  SetInitialEditorViewSize(config.plugWidth, config.plugHeight);
}

IPluginBase::~IPluginBase() = default;

bool IPluginBase::WriteEditorSize(IByteChunk& chunk) const
{
  const EditorSize size = GetEditorSizeForState();
  chunk.Put(&size.width);
  chunk.Put(&size.height);
  chunk.Put(&size.scale);
  return true;
}

int IPluginBase::ReadEditorSize(const IByteChunk& chunk, int pos)
{
  EditorSize size;
  pos = chunk.Get(&size.width, pos);
  if (pos >= 0)
    pos = chunk.Get(&size.height, pos);
  if (pos >= 0)
    pos = chunk.Get(&size.scale, pos);

  // A damaged or foreign chunk must not give the editor an impossible size.
  const bool usable = size.width >= 0 && size.height >= 0 && std::isfinite(size.scale) && size.scale >= 0.0f;
  // A rejected size still returns the position after it, so the parameter values that follow are
  // read from the right place.
  if (usable)
    ApplyEditorSizeFromState(size);
  return pos;
}

bool IPluginBase::SerializeParams(IByteChunk& chunk) const
{
  for (int i = 0; i < NParams(); ++i)
  {
    // No index is stored, so reordering parameters would misassign the values of existing states.
    const double value = ParamRecord(i)->Value();
    chunk.Put(&value);
  }
  return true;
}

int IPluginBase::UnserializeParams(const IByteChunk& chunk, int pos)
{
  for (int i = 0; i < NParams() && pos >= 0; ++i)
  {
    double value = 0.0;
    pos = chunk.Get(&value, pos);
    ParamRecord(i)->Set(value);
  }
  // Runs after the whole read loop, so a handler that looks at other parameters finds their
  // restored values too.
  for (int i = 0; i < NParams(); ++i)
    NotifyParamChange(i, kPresetRecall);
  return pos;
}

void IPluginBase::OnStateRestored()
{
  for (int i = 0; i < NParams(); ++i)
  {
    const IParam* param = ParamRecord(i);
    SendParamValueToEditor(i, param->NormalisedFromValue(param->Value()), true);
  }
}

} // namespace iplug
