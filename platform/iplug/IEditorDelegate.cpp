/*
 * Fills the parameter table with nParams fresh records, owned until the object is destroyed.
 */
#include "IEditorDelegate.h"

namespace iplug {

IEditorDelegate::IEditorDelegate(int nParams)
{
  mParams.reserve(static_cast<size_t>(nParams));
  for (int i = 0; i < nParams; ++i)
    mParams.push_back(std::make_unique<IParam>());
}

IEditorDelegate::~IEditorDelegate() = default;

} // namespace iplug
