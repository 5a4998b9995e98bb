/*
 * Carries an editor's edit into the parameter record, then to the host, then to the plug-in.
 */
#include "IPlugAPIBase.h"

namespace iplug {

void IPlugAPIBase::SetParameterValueFromUI(int paramIdx, double normalisedValue)
{
  if (paramIdx < 0 || paramIdx >= NParams())
    return;
  IParam* param = ParamRecord(paramIdx);
  param->SetNormalised(normalisedValue);
  InformHostOfParamChange(paramIdx, normalisedValue);
  NotifyParamChange(paramIdx, kUI);
  // Restores the edited value in case a notified handler changed it.
  param->SetNormalised(normalisedValue);
  OnParamChangeUI(paramIdx, kUI);
}

} // namespace iplug
