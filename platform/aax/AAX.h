#pragma once
// Our stand-in for the host SDK's basic types: result codes, identifiers, stem formats, property numbers,
// the chunk record and the C entry-point types. Only what this plug-in's host side uses.

#include <cstddef>
#include <cstdint>

using AAX_Result = int32_t;
using AAX_CTypeID = uint32_t;
using AAX_CPropertyValue = int32_t;
using AAX_CFieldIndex = int32_t;
using AAX_CBoolean = uint8_t;
using AAX_CParamID = const char*;

enum AAX_EError : AAX_Result
{
  AAX_SUCCESS = 0,
  AAX_ERROR_INVALID_PARAMETER_ID = -20001,
  AAX_ERROR_NULL_OBJECT = -20004,
  AAX_ERROR_INVALID_CHUNK_INDEX = -20006,
  AAX_ERROR_INVALID_CHUNK_ID = -20007,
  AAX_ERROR_UNIMPLEMENTED = -20009,
  AAX_ERROR_INVALID_ARGUMENT = -20010,
  AAX_ERROR_UNKNOWN_EXCEPTION = -20042,
};

// A stem format: layout index in the upper 16 bits, channel count in the lower 16.
constexpr uint32_t AAX_STEM_FORMAT(uint32_t index, uint32_t channels) { return (index << 16) | channels; }
constexpr uint32_t AAX_STEM_FORMAT_CHANNEL_COUNT(uint32_t format) { return format & 0xFFFFu; }

enum AAX_EStemFormat : uint32_t
{
  AAX_eStemFormat_Mono = AAX_STEM_FORMAT(0, 1),
  AAX_eStemFormat_Stereo = AAX_STEM_FORMAT(1, 2),
  AAX_eStemFormat_LCR = AAX_STEM_FORMAT(2, 3),
  AAX_eStemFormat_Quad = AAX_STEM_FORMAT(4, 4),
  AAX_eStemFormat_5_0 = AAX_STEM_FORMAT(5, 5),
  AAX_eStemFormat_5_1 = AAX_STEM_FORMAT(6, 6),
  AAX_eStemFormat_7_0_DTS = AAX_STEM_FORMAT(11, 7),
  AAX_eStemFormat_7_1_DTS = AAX_STEM_FORMAT(12, 8),
  AAX_eStemFormat_7_0_2 = AAX_STEM_FORMAT(13, 9),
  AAX_eStemFormat_7_1_2 = AAX_STEM_FORMAT(14, 10),
  AAX_eStemFormat_Ambi_3_ACN = AAX_STEM_FORMAT(21, 16),
  AAX_eStemFormat_None = 0xFF9C0000u,
};

// Property numbers of a component's render procedure.
enum AAX_EProperty : uint32_t
{
  AAX_eProperty_ManufacturerID = 11,
  AAX_eProperty_ProductID = 12,
  AAX_eProperty_PlugInID_Native = 13,
  AAX_eProperty_PlugInID_AudioSuite = 14,
  AAX_eProperty_InputStemFormat = 51,
  AAX_eProperty_OutputStemFormat = 52,
  AAX_eProperty_LatencyContribution = 56,
  AAX_eProperty_CanBypass = 60,
  AAX_eProperty_UsesClientGUI = 300,
  AAX_eProperty_UsesTransport = 306,
};

enum AAX_EPlugInCategory : uint32_t
{
  AAX_ePlugInCategory_None = 0,
  AAX_ePlugInCategory_EQ = 1,
  AAX_ePlugInCategory_Dynamics = 2,
};

// Procedure identifiers of the creation functions an effect registers.
enum AAX_EProcPtrID : int32_t
{
  kAAX_ProcPtrID_Create_EffectParameters = 0,
  kAAX_ProcPtrID_Create_EffectGUI = 1,
};

enum AAX_EParameterType : int32_t
{
  AAX_eParameterType_Discrete = 0,
  AAX_eParameterType_Continuous = 1,
};

enum AAX_EUpdateSource : int32_t
{
  AAX_eUpdateSource_Unspecified = 0,
  AAX_eUpdateSource_Parameter = 1,
  AAX_eUpdateSource_Chunk = 2,
  AAX_eUpdateSource_Delay = 3,
};

enum AAX_EMIDINodeType : int32_t
{
  AAX_eMIDINodeType_LocalInput = 0,
  AAX_eMIDINodeType_LocalOutput = 1,
  AAX_eMIDINodeType_Global = 2,
  AAX_eMIDINodeType_Transport = 3,
};

constexpr const char* cDefaultMasterBypassID = "MasterBypassID";

// The chunk record the host hands over: a header, then fSize bytes of data.
struct AAX_SPlugInChunk
{
  int32_t fSize; // bytes of data that follow the header
  int32_t fVersion;
  AAX_CTypeID fManufacturerID;
  AAX_CTypeID fProductID;
  AAX_CTypeID fPlugInID;
  AAX_CTypeID fChunkID;
  char fName[32];
  char fData[1]; // the record is allocated with room for fSize bytes here
};

constexpr size_t kAAX_ChunkHeaderSize = offsetof(AAX_SPlugInChunk, fData);

// Interface identifiers of the component framework.
struct acfIID
{
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
  bool operator==(const acfIID& o) const
  {
    if (data1 != o.data1 || data2 != o.data2 || data3 != o.data3)
      return false;
    for (int i = 0; i < 8; ++i)
      if (data4[i] != o.data4[i])
        return false;
    return true;
  }
};
using acfCLSID = acfIID;

// {00EEF015-7FD0-11D6-8485-00306542A024}
constexpr acfIID IID_IACFPluginDefinition = {
  0x00EEF015, 0x7FD0, 0x11D6, {0x84, 0x85, 0x00, 0x30, 0x65, 0x42, 0xA0, 0x24}};

using ACFRESULT = int32_t;

// What the host passes to the entry points: its own object. The module only tests it for presence.
class IACFUnknown
{
public:
  virtual ~IACFUnknown() = default;
};

// What the host receives from registration. The host ends its life with Release().
class IACFPluginDefinition
{
public:
  virtual const acfIID& InterfaceID() const { return IID_IACFPluginDefinition; }
  virtual void Release() = 0;

protected:
  virtual ~IACFPluginDefinition() = default;
};

class IACFComponentDefinition;

constexpr uint64_t kAAX_SDKVersion = 0x00000204013449EAull;

// The entry points' signatures, for a host that looks them up by name.
extern "C" {
using ACFRegisterPluginProc = ACFRESULT (*)(IACFUnknown* pUnkHost, IACFPluginDefinition** ppPluginDefinition);
using ACFRegisterComponentProc = ACFRESULT (*)(IACFUnknown* pUnkHost, uint32_t index,
                                               IACFComponentDefinition** ppComponentDefinition);
using ACFGetClassFactoryProc = ACFRESULT (*)(IACFUnknown* pUnkHost, const acfCLSID& clsid, const acfIID& iid,
                                             void** ppOut);
using ACFCanUnloadNowProc = ACFRESULT (*)(IACFUnknown* pUnkHost);
using ACFStartupProc = ACFRESULT (*)(IACFUnknown* pUnkHost);
using ACFShutdownProc = ACFRESULT (*)(IACFUnknown* pUnkHost);
using ACFGetSDKVersionProc = ACFRESULT (*)(uint64_t* oSDKVersion);
}
