#pragma once
// What a plug-in and its editor may tell the host. A host adapter overrides these; without one they do
// nothing, as for a plug-in run offline.

#include "IPluginBase.h"

namespace iplug {

class IPlugAPIBase : public IPluginBase
{
public:
  explicit IPlugAPIBase(const Config& config) : IPluginBase(config) {}
  ~IPlugAPIBase() override = default;

  // User-interface thread: the edit gesture on a parameter begins (the host's touch state).
  void BeginInformHostOfParamChange(int paramIdx) override { (void)paramIdx; }
  // User-interface thread: the host should take this normalised value for the parameter.
  virtual void InformHostOfParamChange(int paramIdx, double normalisedValue)
  {
    (void)paramIdx;
    (void)normalisedValue;
  }
  // User-interface thread: the edit gesture ends.
  void EndInformHostOfParamChange(int paramIdx) override { (void)paramIdx; }

  // User-interface thread: an edit from the editor. Sets the parameter, tells the host, notifies the plug-in.
  void SetParameterValueFromUI(int paramIdx, double normalisedValue);
  // The editor's edits take this path.
  void SendParameterValueFromUI(int paramIdx, double normalisedValue) override
  {
    SetParameterValueFromUI(paramIdx, normalisedValue);
  }

  // User-interface thread: the editor asks the host to resize its window to these pixels.
  // Returns whether the host did.
  bool EditorResizeFromUI(int viewWidth, int viewHeight) override
  {
    (void)viewWidth;
    (void)viewHeight;
    return true;
  }
};

} // namespace iplug
