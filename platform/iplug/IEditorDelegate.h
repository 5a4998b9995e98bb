#pragma once
// The part of a plug-in that an editor talks to: the parameter records and the change notification.

#include "IParam.h"
#include "IPlugConstants.h"

#include <memory>
#include <vector>

namespace iplug {

class IEditorDelegate
{
public:
  explicit IEditorDelegate(int nParams);
  virtual ~IEditorDelegate();
  IEditorDelegate(const IEditorDelegate&) = delete;
  IEditorDelegate& operator=(const IEditorDelegate&) = delete;

  // All records exist, in their fresh state, before a derived constructor runs. Any thread.
  IParam* ParamRecord(int paramIdx) { return mParams[static_cast<size_t>(paramIdx)].get(); }
  const IParam* ParamRecord(int paramIdx) const { return mParams[static_cast<size_t>(paramIdx)].get(); }
  int NParams() const { return static_cast<int>(mParams.size()); }

  // Called after every change the host, the editor or a restored state makes to a parameter, on the thread
  // that made it.
  virtual void OnParamChange(int paramIdx) { (void)paramIdx; }
  // The framework's entry for a change with its source. No plug-in here looks at the source.
  void NotifyParamChange(int paramIdx, EParamSource source)
  {
    (void)source;
    OnParamChange(paramIdx);
  }

  // Hands a parameter value to the controls of an open editor bound to paramIdx. Changes no parameter.
  // Any thread, including the audio thread: never blocks, never allocates.
  virtual void SendParamValueToEditor(int paramIdx, double value, bool normalised) = 0;

  // The plug-in is told that a parameter's user-interface value changed. Nothing to do by default.
  virtual void OnParamChangeUI(int paramIdx, EParamSource source)
  {
    (void)paramIdx;
    (void)source;
  }

private:
  std::vector<std::unique_ptr<IParam>> mParams;
};

} // namespace iplug
