/*
 * Hands parameter values from any thread to the editor and runs the editor's life from opening to
 * closing. Writers leave values in per-parameter slots. On each frame tick the open editor calls
 * OnEditorFrameTick, which takes what is new, normalises it and passes it to the controls. Opening
 * builds a fresh view from the factory and closing destroys it, so size, scale and the host's
 * screen scale live here in between. Only the slots are shared between threads; the rest assumes
 * the threads named in the header.
 */
#include "IGEditorDelegate.h"

#include <cstdlib>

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
  (normalised ? slot.normalisedValue : slot.realValue).store(value, std::memory_order_relaxed);
  // The value word is stored before this exchange, and the release order lets a reader that sees
  // the new sequence see that value too. A failed exchange reloads the sequence, so racing writers
  // are each counted. Example: sequence 4 (two real deliveries) becomes 7 after a normalised
  // value, then 8 after a real one.
  uint32_t sequence = slot.sequence.load(std::memory_order_relaxed);
  uint32_t next;
  do
    next = ((sequence & ~1u) + 2u) | (normalised ? 1u : 0u);
  while (!slot.sequence.compare_exchange_weak(sequence, next, std::memory_order_release, std::memory_order_relaxed));
}

bool IGEditorDelegate::TakeParamValueForEditor(int paramIdx, double& value, bool& normalised)
{
  if (paramIdx < 0 || paramIdx >= NParams())
    return false;
  Slot& slot = mSlots[static_cast<size_t>(paramIdx)];
  const uint32_t sequence = slot.sequence.load(std::memory_order_acquire);
  if (sequence == mSeenSequence[static_cast<size_t>(paramIdx)])
    return false;
  // Marked as seen before the value is read: a write that lands in between raises the sequence
  // again, so the next call picks it up. A value may then be delivered twice, but the latest is
  // not missed.
  mSeenSequence[static_cast<size_t>(paramIdx)] = sequence;
  normalised = (sequence & 1u) != 0;
  value = (normalised ? slot.normalisedValue : slot.realValue).load(std::memory_order_relaxed);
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
  // While closed, even a record with zeros is stored; OpenWindow then skips its Resize and the
  // view keeps the size it was made with.
  if (!EditorIsOpen())
    mEditorSize = size;
  else if (size.width != 0 && size.height != 0 && size.scale != 0.0f)
    ResizeOpenEditor(size);
}

IGEditorDelegate::EditorSize IGEditorDelegate::GetOpenEditorSize() const
{
  if (!mView)
    return mEditorSize;
  return EditorSize{mView->Width(), mView->Height(), mView->GetDrawScale()};
}

void IGEditorDelegate::ResizeOpenEditor(const EditorSize& size)
{
  if (mView)
    mView->Resize(size.width, size.height, size.scale);
}

bool IGEditorDelegate::SetHostScreenScale(float scale)
{
  // Written as a negated range test because comparisons with NaN are false, which sends NaN to the
  // refusal as well.
  if (!(scale >= 0.5f && scale <= 4.0f))
    return false;
  mHostScreenScale = scale;
  if (mView)
    mView->SetHostScreenScale(scale);
  return true;
}

void* IGEditorDelegate::OpenWindow(void* parent, EEditorParentKind kind)
{
  if (mView || !mMakeGraphicsFunc)
    return nullptr;
  // Values sent while no editor existed are stale: the new controls start from the parameters.
  DiscardParamValuesForEditor();
  mOpeningParentKind = kind;
  std::unique_ptr<IEditorView> view = mMakeGraphicsFunc();
  mOpeningParentKind = EEditorParentKind::Default;
  if (!view)
    return nullptr;
  mView = std::move(view);
  if (mHostScreenScale > 0.0f)
    mView->SetHostScreenScale(mHostScreenScale);
  if (mEditorSize.width != 0 && mEditorSize.height != 0 && mEditorSize.scale != 0.0f)
    mView->Resize(mEditorSize.width, mEditorSize.height, mEditorSize.scale);
  void* window = mView->OpenWindow(parent);
  if (!window)
  {
    // Dropping the view makes EditorIsOpen false again. The remembered size is untouched, so a
    // later attempt starts from the same state.
    mView.reset();
    return nullptr;
  }
  if (mLayoutFunc)
    mLayoutFunc(mView->AsGraphics());
  return window;
}

void IGEditorDelegate::CloseWindow()
{
  if (!mView)
    return;
  // The size must be read while the view still exists; the next OpenWindow applies it.
  mEditorSize = EditorSize{mView->Width(), mView->Height(), mView->GetDrawScale()};
  mView->CloseWindow();
  mView.reset();
}

void IGEditorDelegate::OnEditorFrameTick()
{
  // Runs before the slots are read, so values that an override sends from its own queue reach the
  // controls in this same tick.
  OnIdle();
  for (int i = 0; i < NParams(); ++i)
  {
    double value = 0.0;
    bool normalised = false;
    if (!TakeParamValueForEditor(i, value, normalised))
      continue;
    if (!mView)
      continue;
    // Real values go through the parameter's shape: 5 in a linear range of 0 to 10 becomes 0.5.
    const double n = normalised ? value : ParamRecord(i)->NormalisedFromValue(value);
    mView->SetControlValueFromDelegate(i, n);
    OnParamChangeUI(i, kDelegate);
  }
}

void IGEditorDelegate::SendParameterValueFromUI(int paramIdx, double normalisedValue)
{
  if (paramIdx < 0 || paramIdx >= NParams())
    return;
  ParamRecord(paramIdx)->SetNormalised(normalisedValue);
  NotifyParamChange(paramIdx, kUI);
}

void IGEditorDelegate::ReportEditorViewSize(int viewWidth, int viewHeight)
{
  if (viewWidth == mReportedWidth && viewHeight == mReportedHeight)
    return;
  // Stored before the host is asked, so a report of the same size made from within that call ends
  // at the test above.
  mReportedWidth = viewWidth;
  mReportedHeight = viewHeight;
  EditorResizeFromUI(viewWidth, viewHeight);
}

void IGEditorDelegate::SetHostHighlight(const char* hostParamId, bool highlighted, int colourCode)
{
  if (!mView || !hostParamId)
    return;
  // Identifiers count from 1, so "3" is index 2. Text without a leading number gives 0, hence
  // index -1, which is refused.
  const int paramIdx = std::atoi(hostParamId) - 1;
  if (paramIdx < 0 || paramIdx >= NParams())
    return;
  mView->SetControlHighlight(paramIdx, highlighted, colourCode);
}

} // namespace iplug
