/*
 * Builds a tree of descriptions: a collection holds effects, an effect holds components, names and
 * procedures, and a component holds fields and process procedures. Each New method creates a child
 * that its parent keeps and returns a plain pointer, which the caller fills in but must not
 * delete. Creating an effect or component does not list it: AddEffect or AddComponent must follow,
 * on the same parent that created it.
 */
#include "AAX_ICollection.h"

#include "AAX_IEffectParameters.h" // the module's count of live objects

bool AAX_CPropertyMap::AddProperty(AAX_EProperty property, AAX_CPropertyValue value)
{
  // Overwriting a match keeps one entry per property: adding a property with 1 and then with 2
  // leaves a single entry holding 2.
  for (auto& entry : mEntries)
    if (entry.first == property)
    {
      entry.second = value;
      return true;
    }
  mEntries.emplace_back(property, value);
  return true;
}

bool AAX_CPropertyMap::GetProperty(AAX_EProperty property, AAX_CPropertyValue* value) const
{
  for (const auto& entry : mEntries)
    if (entry.first == property)
    {
      *value = entry.second;
      return true;
    }
  // *value is left as it was, so a caller can preset a default before asking.
  return false;
}

AAX_Result AAX_CComponentDescriptor::AddField(AAX_SComponentField field)
{
  if (field.index < 0)
    return AAX_ERROR_INVALID_ARGUMENT;
  // An index is unique across all kinds of field, not within one kind: after AddAudioIn(0),
  // AddAudioOut(0) is refused. Gaps between indices are accepted.
  for (const auto& f : mFields)
    if (f.index == field.index)
      return AAX_ERROR_INVALID_ARGUMENT;
  mFields.push_back(std::move(field));
  return AAX_SUCCESS;
}

AAX_Result AAX_CComponentDescriptor::AddAudioIn(AAX_CFieldIndex field)
{
  return AddField({AAX_SComponentField::kAudioIn, field});
}

AAX_Result AAX_CComponentDescriptor::AddAudioOut(AAX_CFieldIndex field)
{
  return AddField({AAX_SComponentField::kAudioOut, field});
}

AAX_Result AAX_CComponentDescriptor::AddAudioBufferLength(AAX_CFieldIndex field)
{
  return AddField({AAX_SComponentField::kAudioBufferLength, field});
}

AAX_Result AAX_CComponentDescriptor::AddMIDINode(AAX_CFieldIndex field, AAX_EMIDINodeType type, const char* name,
                                                 uint32_t channelMask)
{
  AAX_SComponentField f{AAX_SComponentField::kMIDINode, field};
  f.midiType = type;
  f.name = name ? name : "";
  f.channelMask = channelMask;
  return AddField(std::move(f));
}

AAX_Result AAX_CComponentDescriptor::AddPrivateData(AAX_CFieldIndex field, int32_t dataSize)
{
  // Checked before the cast to unsigned, where -1 would turn into 4294967295.
  if (dataSize <= 0)
    return AAX_ERROR_INVALID_ARGUMENT;
  AAX_SComponentField f{AAX_SComponentField::kPrivateData, field};
  f.size = static_cast<uint32_t>(dataSize);
  return AddField(std::move(f));
}

AAX_Result AAX_CComponentDescriptor::AddDataInPort(AAX_CFieldIndex field, uint32_t packetSize)
{
  AAX_SComponentField f{AAX_SComponentField::kDataInPort, field};
  f.size = packetSize;
  return AddField(std::move(f));
}

AAX_IPropertyMap* AAX_CComponentDescriptor::NewPropertyMap()
{
  mMaps.push_back(std::make_unique<AAX_CPropertyMap>());
  return mMaps.back().get();
}

AAX_Result AAX_CComponentDescriptor::AddProcessProc_Native(AAX_CProcessProc proc, const AAX_IPropertyMap* properties)
{
  if (!proc)
    return AAX_ERROR_NULL_OBJECT;
  AAX_SProcessProc entry{proc, {}};
  // The cast yields null for null properties, and the entry then keeps an empty map. Otherwise the
  // map is copied here, so properties added to it later do not reach this entry.
  if (const auto* map = dynamic_cast<const AAX_CPropertyMap*>(properties))
    entry.properties = *map;
  mProcs.push_back(std::move(entry));
  return AAX_SUCCESS;
}

const AAX_SComponentField* AAX_CComponentDescriptor::FindField(AAX_SComponentField::EKind kind) const
{
  // The field added first wins when several share a kind. The result points into mFields, so it
  // should not be kept across a later AddField.
  for (const auto& f : mFields)
    if (f.kind == kind)
      return &f;
  return nullptr;
}

AAX_IComponentDescriptor* AAX_CEffectDescriptor::NewComponentDescriptor()
{
  mOwned.push_back(std::make_unique<AAX_CComponentDescriptor>());
  return mOwned.back().get();
}

AAX_Result AAX_CEffectDescriptor::AddComponent(AAX_IComponentDescriptor* component)
{
  // Matching by address accepts just the components this effect created; null or another effect's
  // component ends in the error below.
  for (const auto& owned : mOwned)
    if (owned.get() == component)
    {
      mComponents.push_back(owned.get());
      return AAX_SUCCESS;
    }
  return AAX_ERROR_NULL_OBJECT;
}

AAX_Result AAX_CEffectDescriptor::AddName(const char* name)
{
  if (!name)
    return AAX_ERROR_NULL_OBJECT;
  mNames.emplace_back(name);
  return AAX_SUCCESS;
}

AAX_Result AAX_CEffectDescriptor::AddCategory(uint32_t category)
{
  // Categories accumulate as bits: adding 1 and then 4 leaves 5.
  mCategories |= category;
  return AAX_SUCCESS;
}

AAX_Result AAX_CEffectDescriptor::AddProcPtr(AAX_CProcPtr proc, AAX_EProcPtrID procID)
{
  if (!proc)
    return AAX_ERROR_NULL_OBJECT;
  mProcs.emplace_back(procID, proc);
  return AAX_SUCCESS;
}

AAX_CProcPtr AAX_CEffectDescriptor::ProcPtr(AAX_EProcPtrID procID) const
{
  // AddProcPtr does not look for duplicates, so the first procedure registered under an ID is the
  // one found.
  for (const auto& p : mProcs)
    if (p.first == procID)
      return p.second;
  return nullptr;
}

AAX_CCollection::AAX_CCollection(IACFUnknown* host) : mHost(host) { AAX_CObjectCount::Add(); }

AAX_CCollection::~AAX_CCollection() { AAX_CObjectCount::Remove(); }

AAX_IEffectDescriptor* AAX_CCollection::NewDescriptor()
{
  mDescriptors.push_back(std::make_unique<AAX_CEffectDescriptor>());
  return mDescriptors.back().get();
}

AAX_Result AAX_CCollection::AddEffect(const char* effectID, AAX_IEffectDescriptor* effect)
{
  if (!effectID || !effect)
    return AAX_ERROR_NULL_OBJECT;
  // Same ownership test as in AddComponent: the descriptor must come from this collection's
  // NewDescriptor.
  for (const auto& d : mDescriptors)
    if (d.get() == effect)
    {
      mEffects.push_back({effectID, d.get()});
      return AAX_SUCCESS;
    }
  return AAX_ERROR_NULL_OBJECT;
}

AAX_Result AAX_CCollection::SetManufacturerName(const char* name)
{
  // Unlike AddPackageName, null is accepted here, and each call replaces the earlier name.
  mManufacturerName = name ? name : "";
  return AAX_SUCCESS;
}

AAX_Result AAX_CCollection::AddPackageName(const char* name)
{
  if (!name)
    return AAX_ERROR_NULL_OBJECT;
  mPackageNames.emplace_back(name);
  return AAX_SUCCESS;
}

AAX_Result AAX_CCollection::SetPackageVersion(uint32_t version)
{
  mPackageVersion = version;
  return AAX_SUCCESS;
}
