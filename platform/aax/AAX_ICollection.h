#pragma once
// Effect description of our host-SDK stand-in: the collection a module describes its effects into, the
// effect and component descriptors and their property maps, and the library's recording implementation
// that a host reads back once registration is done.
//
// Threads: description happens on the host's main thread during registration. Allocates.

#include "AAX.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// A render procedure: called with the render contexts of one or more instances.
using AAX_CProcessProc = void (*)(void* const inInstancesBegin[], const void* inInstancesEnd);
// Any procedure registered by identifier (creation functions).
using AAX_CProcPtr = void (*)();

// Byte offset of a field in a render context, in pointer-sized units: the field's index.
#define AAX_FIELD_INDEX(contextType, field) static_cast<AAX_CFieldIndex>(offsetof(contextType, field) / sizeof(void*))

class AAX_IPropertyMap
{
public:
  virtual ~AAX_IPropertyMap() = default;
  // Adds or replaces the value of a property. Returns false for a map that cannot hold it.
  virtual bool AddProperty(AAX_EProperty property, AAX_CPropertyValue value) = 0;
  virtual bool GetProperty(AAX_EProperty property, AAX_CPropertyValue* value) const = 0;
};

class AAX_IComponentDescriptor
{
public:
  virtual ~AAX_IComponentDescriptor() = default;
  virtual AAX_Result AddAudioIn(AAX_CFieldIndex field) = 0;
  virtual AAX_Result AddAudioOut(AAX_CFieldIndex field) = 0;
  virtual AAX_Result AddAudioBufferLength(AAX_CFieldIndex field) = 0;
  virtual AAX_Result AddMIDINode(AAX_CFieldIndex field, AAX_EMIDINodeType type, const char* name,
                                 uint32_t channelMask) = 0;
  virtual AAX_Result AddPrivateData(AAX_CFieldIndex field, int32_t dataSize) = 0;
  virtual AAX_Result AddDataInPort(AAX_CFieldIndex field, uint32_t packetSize) = 0;
  virtual AAX_IPropertyMap* NewPropertyMap() = 0;
  virtual AAX_Result AddProcessProc_Native(AAX_CProcessProc proc, const AAX_IPropertyMap* properties) = 0;
};

class AAX_IEffectDescriptor
{
public:
  virtual ~AAX_IEffectDescriptor() = default;
  virtual AAX_IComponentDescriptor* NewComponentDescriptor() = 0;
  virtual AAX_Result AddComponent(AAX_IComponentDescriptor* component) = 0;
  virtual AAX_Result AddName(const char* name) = 0;
  virtual AAX_Result AddCategory(uint32_t category) = 0;
  virtual AAX_Result AddProcPtr(AAX_CProcPtr proc, AAX_EProcPtrID procID) = 0;
};

class AAX_ICollection
{
public:
  virtual ~AAX_ICollection() = default;
  // A new descriptor owned by the collection, or nullptr when none can be made.
  virtual AAX_IEffectDescriptor* NewDescriptor() = 0;
  virtual AAX_Result AddEffect(const char* effectID, AAX_IEffectDescriptor* effect) = 0;
  virtual AAX_Result SetManufacturerName(const char* name) = 0;
  virtual AAX_Result AddPackageName(const char* name) = 0;
  virtual AAX_Result SetPackageVersion(uint32_t version) = 0;
};

// ---- The library's recording implementation ----

class AAX_CPropertyMap : public AAX_IPropertyMap
{
public:
  bool AddProperty(AAX_EProperty property, AAX_CPropertyValue value) override;
  bool GetProperty(AAX_EProperty property, AAX_CPropertyValue* value) const override;
  // In the order added.
  const std::vector<std::pair<AAX_EProperty, AAX_CPropertyValue>>& Entries() const { return mEntries; }

private:
  std::vector<std::pair<AAX_EProperty, AAX_CPropertyValue>> mEntries;
};

// One field of a component's render context.
struct AAX_SComponentField
{
  enum EKind
  {
    kAudioIn,
    kAudioOut,
    kAudioBufferLength,
    kMIDINode,
    kPrivateData,
    kDataInPort,
  };
  AAX_SComponentField(EKind k, AAX_CFieldIndex i) : kind(k), index(i) {}
  EKind kind;
  AAX_CFieldIndex index;
  uint32_t size = 0; // private data and data-in ports
  AAX_EMIDINodeType midiType = AAX_eMIDINodeType_LocalInput;
  std::string name;
  uint32_t channelMask = 0;
};

struct AAX_SProcessProc
{
  AAX_CProcessProc proc;
  AAX_CPropertyMap properties;
};

class AAX_CComponentDescriptor : public AAX_IComponentDescriptor
{
public:
  AAX_Result AddAudioIn(AAX_CFieldIndex field) override;
  AAX_Result AddAudioOut(AAX_CFieldIndex field) override;
  AAX_Result AddAudioBufferLength(AAX_CFieldIndex field) override;
  AAX_Result AddMIDINode(AAX_CFieldIndex field, AAX_EMIDINodeType type, const char* name,
                         uint32_t channelMask) override;
  AAX_Result AddPrivateData(AAX_CFieldIndex field, int32_t dataSize) override;
  AAX_Result AddDataInPort(AAX_CFieldIndex field, uint32_t packetSize) override;
  AAX_IPropertyMap* NewPropertyMap() override;
  AAX_Result AddProcessProc_Native(AAX_CProcessProc proc, const AAX_IPropertyMap* properties) override;

  const std::vector<AAX_SComponentField>& Fields() const { return mFields; }
  const std::vector<AAX_SProcessProc>& ProcessProcs() const { return mProcs; }
  const AAX_SComponentField* FindField(AAX_SComponentField::EKind kind) const;

private:
  AAX_Result AddField(AAX_SComponentField field);

  std::vector<AAX_SComponentField> mFields;
  std::vector<AAX_SProcessProc> mProcs;
  std::vector<std::unique_ptr<AAX_CPropertyMap>> mMaps;
};

class AAX_CEffectDescriptor : public AAX_IEffectDescriptor
{
public:
  AAX_IComponentDescriptor* NewComponentDescriptor() override;
  AAX_Result AddComponent(AAX_IComponentDescriptor* component) override;
  AAX_Result AddName(const char* name) override;
  AAX_Result AddCategory(uint32_t category) override;
  AAX_Result AddProcPtr(AAX_CProcPtr proc, AAX_EProcPtrID procID) override;

  const std::vector<std::string>& Names() const { return mNames; }
  uint32_t Categories() const { return mCategories; }
  const std::vector<const AAX_CComponentDescriptor*>& Components() const { return mComponents; }
  // The registered procedure with this identifier, or nullptr.
  AAX_CProcPtr ProcPtr(AAX_EProcPtrID procID) const;

private:
  std::vector<std::unique_ptr<AAX_CComponentDescriptor>> mOwned;
  std::vector<const AAX_CComponentDescriptor*> mComponents;
  std::vector<std::string> mNames;
  uint32_t mCategories = 0;
  std::vector<std::pair<AAX_EProcPtrID, AAX_CProcPtr>> mProcs;
};

// The collection a module describes its effects into. Once registration succeeds the module hands it to
// the host as the plug-in definition; the host reads it and ends it with Release(). It holds the addresses
// of the module's creation and render functions, so it counts among the module's live objects.
class AAX_CCollection : public AAX_ICollection, public IACFPluginDefinition
{
public:
  explicit AAX_CCollection(IACFUnknown* host);
  ~AAX_CCollection() override;

  AAX_IEffectDescriptor* NewDescriptor() override;
  AAX_Result AddEffect(const char* effectID, AAX_IEffectDescriptor* effect) override;
  AAX_Result SetManufacturerName(const char* name) override;
  AAX_Result AddPackageName(const char* name) override;
  AAX_Result SetPackageVersion(uint32_t version) override;

  void Release() override { delete this; }

  IACFUnknown* Host() const { return mHost; }
  struct Effect
  {
    std::string id;
    const AAX_CEffectDescriptor* descriptor;
  };
  const std::vector<Effect>& Effects() const { return mEffects; }
  const std::string& ManufacturerName() const { return mManufacturerName; }
  const std::vector<std::string>& PackageNames() const { return mPackageNames; }
  uint32_t PackageVersion() const { return mPackageVersion; }

private:
  IACFUnknown* mHost;
  std::vector<std::unique_ptr<AAX_CEffectDescriptor>> mDescriptors;
  std::vector<Effect> mEffects;
  std::string mManufacturerName;
  std::vector<std::string> mPackageNames;
  uint32_t mPackageVersion = 0;
};
