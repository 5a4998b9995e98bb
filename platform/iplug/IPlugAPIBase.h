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
  virtual void BeginInformHostOfParamChange(int paramIdx) { (void)paramIdx; }
  // User-interface thread: the host should take this normalised value for the parameter.
  virtual void InformHostOfParamChange(int paramIdx, double normalisedValue) { (void)paramIdx; (void)normalisedValue; }
  // User-interface thread: the edit gesture ends.
  virtual void EndInformHostOfParamChange(int paramIdx) { (void)paramIdx; }

  // User-interface thread: an edit from the editor. Sets the parameter, tells the host, notifies the plug-in.
  void SetParameterValueFromUI(int paramIdx, double normalisedValue);

  // User-interface thread: the editor asks the host to resize its window to these pixels.
  // Returns whether the host did.
  virtual bool EditorResizeFromUI(int viewWidth, int viewHeight) { (void)viewWidth; (void)viewHeight; return true; }
};

} // namespace iplug
