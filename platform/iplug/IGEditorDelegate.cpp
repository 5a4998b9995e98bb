#include "IGEditorDelegate.h"

namespace iplug {

IGEditorDelegate::IGEditorDelegate(int nParams)
  : IEditorDelegate(nParams)
  , mSlots(std::make_unique<Slot[]>(static_cast<size_t>(nParams)))
  , mSeenSequence(std::make_unique<uint32_t[]>(static_cast<size_t>(nParams)))
{
}

IGEditorDelegate::~IGEditorDelegate() = default;

void IGEditorDelegate::SendParamValueToEditor(int paramIdx, double value, bool normalised)
{
  if (paramIdx < 0 || paramIdx >= NParams())
    return;
  Slot& slot = mSlots[static_cast<size_t>(paramIdx)];
  slot.value.store(value, std::memory_order_relaxed);
  slot.normalised.store(normalised, std::memory_order_relaxed);
  slot.sequence.fetch_add(1, std::memory_order_release);
}

bool IGEditorDelegate::TakeParamValueForEditor(int paramIdx, double& value, bool& normalised)
{
  if (paramIdx < 0 || paramIdx >= NParams())
    return false;
  Slot& slot = mSlots[static_cast<size_t>(paramIdx)];
  const uint32_t sequence = slot.sequence.load(std::memory_order_acquire);
  if (sequence == mSeenSequence[static_cast<size_t>(paramIdx)])
    return false;
  mSeenSequence[static_cast<size_t>(paramIdx)] = sequence;
  value = slot.value.load(std::memory_order_relaxed);
  normalised = slot.normalised.load(std::memory_order_relaxed);
  return true;
}

void IGEditorDelegate::DiscardParamValuesForEditor()
{
  for (int i = 0; i < NParams(); ++i)
    mSeenSequence[static_cast<size_t>(i)] = mSlots[static_cast<size_t>(i)].sequence.load(std::memory_order_acquire);
}

IGEditorDelegate::EditorSize IGEditorDelegate::GetEditorSizeForState() const
{
  return EditorIsOpen() ? GetOpenEditorSize() : mEditorSize;
}

void IGEditorDelegate::ApplyEditorSizeFromState(const EditorSize& size)
{
  if (!EditorIsOpen())
    mEditorSize = size;
  else if (size.width != 0 && size.height != 0 && size.scale != 0.0f)
    ResizeOpenEditor(size);
}

} // namespace iplug
