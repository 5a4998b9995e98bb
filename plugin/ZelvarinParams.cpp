#include "ZelvarinParams.h"

#include "IEditorDelegate.h"

namespace zelvarin {

void DeclareParameters(iplug::IEditorDelegate& delegate)
{
  for (int i = 0; i < kNumUserParams; ++i)
  {
    const ParamSpec& spec = kParamSpecs[i];
    iplug::IParam* param = delegate.ParamRecord(i);
    if (spec.kind == EParamKind::kInteger)
    {
      param->DeclareInteger(spec.name, spec.defaultValue, spec.min, spec.max);
      for (int t = 0; t < kMaxDisplayTexts && spec.displayTexts[t]; ++t)
        param->AddDisplayText(t, spec.displayTexts[t]);
    }
    else if (spec.powExponent != 0.0)
      param->DeclareReal(spec.name, spec.defaultValue, spec.min, spec.max, spec.step, spec.label,
                         iplug::IParam::ShapePowCurve(spec.powExponent));
    else
      param->DeclareReal(spec.name, spec.defaultValue, spec.min, spec.max, spec.step, spec.label);
  }
}

} // namespace zelvarin
