/*
 * Supplies the default behaviour of a plug-in's parameter object and editor, and the live-object
 * count they share with the collection. Initialize stores the controller, lets EffectInit register
 * parameters and ties them to the host's automation; the parameter calls then look up an
 * identifier in the manager and forward to the object found. A value set by the plug-in goes out
 * as a request when automation is connected, and comes back through
 * UpdateParameterNormalizedValue. The editor needs its own Initialize before it can fill a view
 * container.
 */
#include "AAX_IEffectParameters.h"

#include <cstring>

namespace AAX_CObjectCount {
namespace {
std::atomic<int32_t> gLive{0};
} // namespace
// The acquire load pairs with the release half of Remove, so a thread that sees the lowered count
// also sees what was written before that Remove.
int32_t Live() { return gLive.load(std::memory_order_acquire); }
void Add() { gLive.fetch_add(1, std::memory_order_acq_rel); }
void Remove() { gLive.fetch_sub(1, std::memory_order_acq_rel); }
} // namespace AAX_CObjectCount

AAX_CEffectParameters::AAX_CEffectParameters() { AAX_CObjectCount::Add(); }

AAX_CEffectParameters::~AAX_CEffectParameters() { AAX_CObjectCount::Remove(); }

AAX_Result AAX_CEffectParameters::Initialize(AAX_IController* controller)
{
  if (!controller)
    return AAX_ERROR_NULL_OBJECT;
  // Must be set before EffectInit, because AddParameter takes the automation delegate from it.
  mController = controller;
  // A failure does not skip the loop below; the result is handed back after the delegates are
  // connected.
  const AAX_Result result = EffectInit();
  // Parameters kept from an earlier initialisation (registering them again is ignored) reconnect to this
  // controller's automation too.
  for (int32_t i = 0; i < mParameterManager.NumParameters(); ++i)
    mParameterManager.GetParameter(i)->SetAutomationDelegate(controller->GetAutomationDelegate());
  return result;
}

AAX_Result AAX_CEffectParameters::Uninitialize()
{
  // Parameters stay registered with their values. Without a delegate, setting one stores the value
  // directly, and touch and release do nothing.
  mController = nullptr;
  for (int32_t i = 0; i < mParameterManager.NumParameters(); ++i)
    mParameterManager.GetParameter(i)->SetAutomationDelegate(nullptr);
  return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::ResetFieldData(AAX_CFieldIndex, void* data, uint32_t dataSize) const
{
  // The field index is ignored: whatever the field, its block starts as zero bytes.
  if (data && dataSize > 0)
    std::memset(data, 0, dataSize);
  return AAX_SUCCESS;
}

void AAX_CEffectParameters::AddParameter(AAX_IParameter* parameter)
{
  // The delegate is set before the hand-over because the manager takes ownership and destroys a
  // parameter whose identifier is already present, so the pointer must not be used afterwards.
  // Without a controller, the loop in Initialize connects the parameter later.
  if (parameter && mController)
    parameter->SetAutomationDelegate(mController->GetAutomationDelegate());
  mParameterManager.AddParameter(parameter);
}

AAX_Result AAX_CEffectParameters::GetNumberOfParameters(int32_t* numParameters) const
{
  *numParameters = mParameterManager.NumParameters();
  return AAX_SUCCESS;
}

// Reports the default bypass identifier just when a parameter is registered under it, and still
// succeeds when none is.
AAX_Result AAX_CEffectParameters::GetMasterBypassParameter(std::string* identifier) const
{
  *identifier = mParameterManager.GetParameterByID(cDefaultMasterBypassID) ? cDefaultMasterBypassID : "";
  return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterIndex(AAX_CParamID identifier, int32_t* index) const
{
  *index = -1;
  // The index is the registration order, the same one GetParameterIDFromIndex takes. A null
  // identifier matches nothing and leaves -1.
  for (int32_t i = 0; i < mParameterManager.NumParameters(); ++i)
    if (identifier && mParameterManager.GetParameter(i)->Identifier() == identifier)
    {
      *index = i;
      return AAX_SUCCESS;
    }
  return AAX_ERROR_INVALID_PARAMETER_ID;
}

AAX_Result AAX_CEffectParameters::GetParameterIDFromIndex(int32_t index, std::string* identifier) const
{
  // The manager does the range check and returns null outside it: with 3 parameters, 0 to 2 are
  // valid, while -1 and 3 give the error.
  const AAX_IParameter* p = mParameterManager.GetParameter(index);
  if (!p)
    return AAX_ERROR_INVALID_PARAMETER_ID;
  *identifier = p->Identifier();
  return AAX_SUCCESS;
}

// Declares p in the method that uses it and returns from that method when the identifier is null
// or unknown, so it fits once per scope and before any output is written.
#define AAX_LOOKUP(identifier)                                        \
  AAX_IParameter* p = mParameterManager.GetParameterByID(identifier); \
  if (!p)                                                             \
    return AAX_ERROR_INVALID_PARAMETER_ID;

AAX_Result AAX_CEffectParameters::GetParameterName(AAX_CParamID identifier, std::string* name) const
{
  AAX_LOOKUP(identifier)
  *name = p->Name();
  return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterIsAutomatable(AAX_CParamID identifier, AAX_CBoolean* automatable) const
{
  AAX_LOOKUP(identifier)
  *automatable = p->Automatable() ? 1 : 0;
  return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterNumberOfSteps(AAX_CParamID identifier, int32_t* numSteps) const
{
  AAX_LOOKUP(identifier)
  *numSteps = p->GetNumberOfSteps();
  return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterType(AAX_CParamID identifier, AAX_EParameterType* type) const
{
  AAX_LOOKUP(identifier)
  *type = p->GetType();
  return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterNormalizedValue(AAX_CParamID identifier, double* value) const
{
  AAX_LOOKUP(identifier)
  *value = p->GetNormalizedValue();
  return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterDefaultNormalizedValue(AAX_CParamID identifier, double* value) const
{
  AAX_LOOKUP(identifier)
  *value = p->GetNormalizedDefaultValue();
  return AAX_SUCCESS;
}

// Formats the stored value. It fails when the display has no text for it, as with a list display
// that lacks an entry for that value.
AAX_Result AAX_CEffectParameters::GetParameterValueString(AAX_CParamID identifier, std::string* valueString) const
{
  AAX_LOOKUP(identifier)
  return p->GetValueString(valueString) ? AAX_SUCCESS : AAX_ERROR_INVALID_ARGUMENT;
}

// Formats a value the caller supplies and leaves the stored one alone. With a linear taper from 0
// to 10 and two decimals, 0.25 becomes 2.5 and then "2.50".
AAX_Result AAX_CEffectParameters::GetParameterStringFromValue(AAX_CParamID identifier, double normalizedValue,
                                                              std::string* valueString) const
{
  AAX_LOOKUP(identifier)
  return p->GetStringFromNormalizedValue(normalizedValue, valueString) ? AAX_SUCCESS : AAX_ERROR_INVALID_ARGUMENT;
}

// The reverse path, also without storing anything: on that 0 to 10 taper, "2.5" gives 0.25, and
// "12" is clamped to 10 and gives 1.0. Text the display cannot read leaves *normalizedValue
// unchanged.
AAX_Result AAX_CEffectParameters::GetParameterValueFromString(AAX_CParamID identifier, double* normalizedValue,
                                                              const std::string& valueString) const
{
  AAX_LOOKUP(identifier)
  return p->GetNormalizedValueFromString(valueString, normalizedValue) ? AAX_SUCCESS : AAX_ERROR_INVALID_ARGUMENT;
}

// With an automation delegate this just posts a request, so reading the parameter straight
// afterwards can still give the old value. Without one the value is stored at once.
AAX_Result AAX_CEffectParameters::SetParameterNormalizedValue(AAX_CParamID identifier, double normalizedValue)
{
  AAX_LOOKUP(identifier)
  p->SetNormalizedValue(normalizedValue);
  return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::TouchParameter(AAX_CParamID identifier)
{
  AAX_LOOKUP(identifier)
  p->Touch();
  return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::ReleaseParameter(AAX_CParamID identifier)
{
  AAX_LOOKUP(identifier)
  p->Release();
  return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::UpdateParameterNormalizedValue(AAX_CParamID identifier, double normalizedValue,
                                                                 AAX_EUpdateSource)
{
  AAX_LOOKUP(identifier)
  p->UpdateNormalizedValue(normalizedValue);
  // Marked after the value is stored: the flag is set with release order, so a thread that takes
  // it with TakeDirty also sees the new value.
  p->SetDirty();
  // Counts updates, not differences: writing the same value again adds one too. Relaxed order is
  // enough because no other data is read on the strength of this counter.
  mNumPlugInChanges.fetch_add(1, std::memory_order_relaxed);
  return AAX_SUCCESS;
}

#undef AAX_LOOKUP

// This and the chunk methods below describe a plug-in without chunks: the count is zero and every
// index or ID is refused.
AAX_Result AAX_CEffectParameters::GetNumberOfChunks(int32_t* numChunks) const
{
  *numChunks = 0;
  return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetChunkIDFromIndex(int32_t, AAX_CTypeID* chunkID) const
{
  *chunkID = 0;
  return AAX_ERROR_INVALID_CHUNK_INDEX;
}

AAX_Result AAX_CEffectParameters::GetChunkSize(AAX_CTypeID, uint32_t* size) const
{
  *size = 0;
  return AAX_ERROR_INVALID_CHUNK_ID;
}

AAX_Result AAX_CEffectParameters::GetChunk(AAX_CTypeID, AAX_SPlugInChunk*) const { return AAX_ERROR_INVALID_CHUNK_ID; }

AAX_Result AAX_CEffectParameters::SetChunk(AAX_CTypeID, const AAX_SPlugInChunk*) { return AAX_ERROR_INVALID_CHUNK_ID; }

// With no chunks there is nothing to differ, so the answer is equal whatever is passed in.
AAX_Result AAX_CEffectParameters::CompareActiveChunk(const AAX_SPlugInChunk*, AAX_CBoolean* isEqual) const
{
  *isEqual = 1;
  return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetNumberOfChanges(int32_t* numChanges) const
{
  const int32_t n = mNumPlugInChanges.load(std::memory_order_relaxed);
  // A count that has wrapped past 2147483647 turns negative and is not passed on; *numChanges then
  // keeps the caller's value.
  if (n >= 0)
    *numChanges = n;
  return AAX_SUCCESS;
}

// ---- Editor object ----

AAX_Result AAX_CEffectGUI::Initialize(AAX_IEffectParameters* effectParameters)
{
  if (!effectParameters)
    return AAX_ERROR_NULL_OBJECT;
  mEffectParameters = effectParameters;
  return AAX_SUCCESS;
}

AAX_Result AAX_CEffectGUI::Uninitialize()
{
  // Goes first so that DeleteViewContents still runs with the effect parameters in place.
  SetViewContainer(nullptr);
  mEffectParameters = nullptr;
  return AAX_SUCCESS;
}

AAX_Result AAX_CEffectGUI::SetViewContainer(AAX_IViewContainer* container)
{
  // Setting the current container again does not rebuild the view, and clearing an absent one does
  // nothing.
  if (container == mViewContainer)
    return AAX_SUCCESS;
  if (mViewContainer)
  {
    // The old contents are removed while mViewContainer still names the container they were made
    // in.
    DeleteViewContents();
    mViewContainer = nullptr;
  }
  if (!container)
    return AAX_SUCCESS;
  // Reached after the old view is gone, so a refusal here leaves the editor with no container.
  if (!mEffectParameters)
    return AAX_ERROR_NULL_OBJECT;
  // Set before the call so that CreateViewContents can reach the container through the member.
  mViewContainer = container;
  const AAX_Result result = CreateViewContents();
  // Forgetting the container lets a retry with the same one get past the equality test at the top.
  if (result != AAX_SUCCESS)
    mViewContainer = nullptr;
  return result;
}

AAX_Result AAX_CEffectGUI::GetViewSize(AAX_Point* size) const
{
  if (!size)
    return AAX_ERROR_NULL_OBJECT;
  size->vert = 0.0f;
  size->horz = 0.0f;
  return AAX_SUCCESS;
}
