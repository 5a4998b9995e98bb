/*
 * Describes the plug-in to an AAX host and supplies the functions the host creates instances with.
 * GetEffectDescriptions reads the plug-in's configuration, adds names and a category, then fills
 * one ComponentSetup per channel configuration for DescribeComponent, which binds the render
 * callback to the fields of its context. The step results are ORed into one value, and the
 * finished effect enters the collection only while that value is still zero. Creation runs
 * separately, and the construction of a Zelvarin is serialised by a lock.
 */
#include "ZelvarinAAX.h"

#include "ChannelIO.h"
#include "IPlugAAX.h"
#include "Zelvarin.h"
#include "ZelvarinConfig.h"
#include "ZelvarinParams.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace zelvarin {

namespace {

// The framework's assertion log: a failed description step is reported and the description goes on.
void LogFailedStep(AAX_Result stepResult, const char* file, int line)
{
  if (stepResult != AAX_SUCCESS)
    std::fprintf(stderr, "%s:%d: assertion failed: err == AAX_SUCCESS\n", file, line);
}

// Evaluates `call` once, logs a failure with the place of use, and ORs the result into `err`. Only
// zero or non-zero can be relied on afterwards, because codes mix: -20004 | -20009 gives -20001.
// The do/while makes it one statement, so it can follow an unbraced if.
#define ZELVARIN_AAX_STEP(err, call)                \
  do                                                \
  {                                                 \
    const AAX_Result stepResult_ = (call);          \
    LogFailedStep(stepResult_, __FILE__, __LINE__); \
    (err) |= stepResult_;                           \
  } while (false)

// Both tables are indexed by the configuration number and must stay equally long: the component
// count is capped by the length of this one alone.
constexpr AAX_CTypeID kNativeTypeIDs[] = {iplug::FourCharCode("IEF1"), iplug::FourCharCode("IEF2")};
constexpr AAX_CTypeID kAudioSuiteTypeIDs[] = {iplug::FourCharCode("IEA1"), iplug::FourCharCode("IEA2")};

// What one component describes.
struct ComponentSetup
{
  uint32_t inputStem = AAX_eStemFormat_None;
  uint32_t outputStem = AAX_eStemFormat_None;
  AAX_CTypeID manufacturerID = 0;
  AAX_CTypeID productID = 0;
  AAX_CTypeID nativeTypeID = 0;
  AAX_CTypeID audioSuiteTypeID = 0;
  bool needsTransport = true;
  int latency = 0;
};

// Builds one component and adds it to the effect. The field indices refer to the context structure
// that the render callback works on, so a field has to be declared here with the meaning the
// callback gives it.
AAX_Result DescribeComponent(AAX_IEffectDescriptor* effect, const ComponentSetup& setup)
{
  using Context = iplug::AAX_SIPlug_Algorithm_Context;
  AAX_IComponentDescriptor* component = effect->NewComponentDescriptor();
  if (!component)
    return AAX_ERROR_NULL_OBJECT;

  AAX_Result err = AAX_SUCCESS;
  ZELVARIN_AAX_STEP(err, component->AddAudioIn(AAX_FIELD_INDEX(Context, mInputPP)));
  ZELVARIN_AAX_STEP(err, component->AddAudioOut(AAX_FIELD_INDEX(Context, mOutputPP)));
  ZELVARIN_AAX_STEP(err, component->AddAudioBufferLength(AAX_FIELD_INDEX(Context, mBufferSize)));
  // The same flag governs the transport node and the UsesTransport property below, so the two
  // agree.
  if (setup.needsTransport)
    ZELVARIN_AAX_STEP(err, component->AddMIDINode(AAX_FIELD_INDEX(Context, mTransportNode), AAX_eMIDINodeType_Transport,
                                                  "Transport", 0xFFFF));
  ZELVARIN_AAX_STEP(err, component->AddPrivateData(AAX_FIELD_INDEX(Context, mPluginPrivateData),
                                                   static_cast<int32_t>(sizeof(iplug::AAX_SIPlug_Private_Data))));
  ZELVARIN_AAX_STEP(err, component->AddDataInPort(AAX_FIELD_INDEX(Context, mDataInP), sizeof(uint64_t)));

  // Without a property map the component is given up before AddComponent, and the null-object code
  // joins earlier failures.
  AAX_IPropertyMap* properties = component->NewPropertyMap();
  if (!properties)
    return err | AAX_ERROR_NULL_OBJECT;
  properties->AddProperty(AAX_eProperty_LatencyContribution, setup.latency);
  properties->AddProperty(AAX_eProperty_InputStemFormat, static_cast<AAX_CPropertyValue>(setup.inputStem));
  properties->AddProperty(AAX_eProperty_OutputStemFormat, static_cast<AAX_CPropertyValue>(setup.outputStem));
  properties->AddProperty(AAX_eProperty_CanBypass, 1);
  properties->AddProperty(AAX_eProperty_UsesClientGUI, 1);
  if (setup.needsTransport)
    properties->AddProperty(AAX_eProperty_UsesTransport, 1);
  properties->AddProperty(AAX_eProperty_ManufacturerID, static_cast<AAX_CPropertyValue>(setup.manufacturerID));
  properties->AddProperty(AAX_eProperty_ProductID, static_cast<AAX_CPropertyValue>(setup.productID));
  properties->AddProperty(AAX_eProperty_PlugInID_Native, static_cast<AAX_CPropertyValue>(setup.nativeTypeID));
  properties->AddProperty(AAX_eProperty_PlugInID_AudioSuite, static_cast<AAX_CPropertyValue>(setup.audioSuiteTypeID));

  // The map travels with the render callback, so it is filled before this call.
  ZELVARIN_AAX_STEP(
    err, component->AddProcessProc_Native(&iplug::AAX_CIPlugParameters::AlgorithmProcessFunction, properties));
  ZELVARIN_AAX_STEP(err, effect->AddComponent(component));
  return err;
}

std::mutex& CreationLock()
{
  // A function-local static is built on first use, even when several threads arrive together, so
  // there is no dependence on the order of static initialisation.
  static std::mutex lock;
  return lock;
}

} // namespace

AAX_IEffectParameters* CreateEffectParameters()
{
  // Held until the constructor has finished, and released as well if it throws.
  std::lock_guard<std::mutex> guard(CreationLock());
  return new Zelvarin(iplug::InstanceInfo{});
}

AAX_IEffectGUI* CreateEffectGUI() { return new iplug::AAX_CEffectGUI_IPLUG(); }

AAX_Result GetEffectDescriptions(AAX_ICollection* collection)
{
  if (!collection)
    return AAX_ERROR_NULL_OBJECT;
  AAX_IEffectDescriptor* effect = collection->NewDescriptor();
  if (!effect)
    return AAX_ERROR_NULL_OBJECT;

  const iplug::Config config = MakeConfig(kNumParams, kNumPresets);
  AAX_Result err = AAX_SUCCESS;

  // One name per line of the name text, up to the first empty line.
  const std::string names(config.pluginName);
  // For "A\nB" the passes start at 0 and 2, and the next start, 4, exceeds the size 3 and ends the
  // loop. A trailing newline leaves start equal to the size, where substr gives an empty name and
  // the loop breaks.
  size_t start = 0;
  while (start <= names.size())
  {
    size_t newline = names.find('\n', start);
    if (newline == std::string::npos)
      newline = names.size();
    const std::string name = names.substr(start, newline - start);
    if (name.empty())
      break;
    ZELVARIN_AAX_STEP(err, effect->AddName(name.c_str()));
    ZELVARIN_AAX_STEP(err, collection->AddPackageName(name.c_str()));
    start = newline + 1;
  }

  ZELVARIN_AAX_STEP(err, effect->AddCategory(AAX_ePlugInCategory_EQ));

  // One component per configuration; with at most one input bus, configuration i takes type IDs number i.
  const ChannelIO io = ParseChannelIOStr(config.channelIOStr);
  // Configurations beyond the type ID tables get no component.
  const size_t nComponents = std::min(io.configs.size(), std::size(kNativeTypeIDs));
  for (size_t i = 0; i < nComponents; ++i)
  {
    const IOConfig& c = io.configs[i];
    ComponentSetup setup;
    // Only the first bus of each direction counts; a configuration without one is looked up as 0
    // channels.
    setup.inputStem = StemFormatForChannelCount(c.inBuses.empty() ? 0 : c.inBuses[0]);
    setup.outputStem = StemFormatForChannelCount(c.outBuses.empty() ? 0 : c.outBuses[0]);
    setup.manufacturerID = config.mfrID;
    setup.productID = config.uniqueID;
    setup.nativeTypeID = kNativeTypeIDs[i];
    setup.audioSuiteTypeID = kAudioSuiteTypeIDs[i];
    setup.latency = config.latency;
    ZELVARIN_AAX_STEP(err, DescribeComponent(effect, setup));
  }

  ZELVARIN_AAX_STEP(err, effect->AddProcPtr(reinterpret_cast<AAX_CProcPtr>(&CreateEffectParameters),
                                            kAAX_ProcPtrID_Create_EffectParameters));
  ZELVARIN_AAX_STEP(
    err, effect->AddProcPtr(reinterpret_cast<AAX_CProcPtr>(&CreateEffectGUI), kAAX_ProcPtrID_Create_EffectGUI));

  // A failure in an earlier step, components included, keeps the effect out of the collection. The
  // manufacturer name and package version are set either way.
  if (err == AAX_SUCCESS)
    ZELVARIN_AAX_STEP(err, collection->AddEffect(kAAXEffectID, effect));

  collection->SetManufacturerName(config.mfrName);
  collection->SetPackageVersion(kAAXPackageVersion);
  return err;
}

} // namespace zelvarin
