/*
 * Turns each row of kParamTable into the delegate's record of the same index, so the table's rows
 * and EParams must keep the same order.
 */
#include "ZelvarinParams.h"

#include "IEditorDelegate.h"

namespace zelvarin {

void DeclareParameters(iplug::IEditorDelegate& delegate)
{
  for (int i = 0; i < kNumUserParams; ++i)
  {
    const ParamInfo& entry = kParamTable[i];
    iplug::IParam* param = delegate.ParamRecord(i);
    if (entry.kind == EParamKind::kInteger)
    {
      param->DeclareInteger(entry.name, entry.defaultValue, entry.min, entry.max);
      // Stops at the first null text or at kMaxDisplayTexts: Attack names values 0 to 2, EQ Bypass
      // none.
      for (int t = 0; t < kMaxDisplayTexts && entry.displayTexts[t]; ++t)
        param->AddDisplayText(t, entry.displayTexts[t]);
    }
    else if (entry.powExponent != 0.0)
      param->DeclareReal(entry.name, entry.defaultValue, entry.min, entry.max, entry.step, entry.label,
                         iplug::IParam::ShapePowCurve(entry.powExponent));
    else
      param->DeclareReal(entry.name, entry.defaultValue, entry.min, entry.max, entry.step, entry.label);
  }
}

} // namespace zelvarin
