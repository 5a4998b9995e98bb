// The module's exported entry points: the host scans, registers and starts the module through these.
// Host's main thread; they allocate.

#include "Zelvarin.h"
#include "ZelvarinAAX.h"
#include "ZelvarinEditor.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#define ZELVARIN_AAX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The process-wide wrapper of the host's services, alive between ACFStartup and ACFShutdown.
struct HostServices
{
  explicit HostServices(IACFUnknown* host) : mHost(host) {}
  IACFUnknown* mHost;
};

std::unique_ptr<HostServices> gHostServices;

// The module has the editor: every instance it creates gets it, from the moment the module is loaded.
[[maybe_unused]] const bool gEditorInstalled = (zelvarin::SetEditorInstaller(&zelvarin::InstallEditor), true);

} // namespace

ZELVARIN_AAX_EXPORT ACFRESULT ACFRegisterPlugin(IACFUnknown* pUnkHost, IACFPluginDefinition** ppPluginDefinition)
{
  if (ppPluginDefinition)
    *ppPluginDefinition = nullptr;
  try
  {
    auto collection = std::make_unique<AAX_CCollection>(pUnkHost);
    const AAX_Result result = zelvarin::GetEffectDescriptions(collection.get());
    if (result != AAX_SUCCESS)
    {
      std::fprintf(stderr, "AAXRegisterPlugin exception caught: %s\n",
                   ("description failed with " + std::to_string(result)).c_str());
      return result;
    }
    if (ppPluginDefinition)
      *ppPluginDefinition = collection.release();
    return AAX_SUCCESS;
  }
  catch (const std::exception& e)
  {
    std::fprintf(stderr, "AAXRegisterPlugin exception caught: %s\n", e.what());
  }
  catch (...)
  {
    std::fprintf(stderr, "AAXRegisterPlugin exception caught: unknown\n");
  }
  return AAX_ERROR_UNKNOWN_EXCEPTION;
}

ZELVARIN_AAX_EXPORT ACFRESULT ACFRegisterComponent(IACFUnknown*, uint32_t,
                                                   IACFComponentDefinition** ppComponentDefinition)
{
  if (ppComponentDefinition)
    *ppComponentDefinition = nullptr;
  return AAX_SUCCESS;
}

ZELVARIN_AAX_EXPORT ACFRESULT ACFGetClassFactory(IACFUnknown*, const acfCLSID&, const acfIID&, void** ppOut)
{
  if (ppOut)
    *ppOut = nullptr;
  return AAX_ERROR_UNIMPLEMENTED;
}

ZELVARIN_AAX_EXPORT ACFRESULT ACFCanUnloadNow(IACFUnknown*) { return AAX_CObjectCount::Live(); }

ZELVARIN_AAX_EXPORT ACFRESULT ACFStartup(IACFUnknown* pUnkHost)
{
  if (pUnkHost)
  {
    if (!gHostServices)
      gHostServices = std::make_unique<HostServices>(pUnkHost);
  }
  else
    gHostServices.reset();
  return AAX_SUCCESS;
}

ZELVARIN_AAX_EXPORT ACFRESULT ACFShutdown(IACFUnknown*)
{
  gHostServices.reset();
  return AAX_SUCCESS;
}

ZELVARIN_AAX_EXPORT ACFRESULT ACFGetSDKVersion(uint64_t* oSDKVersion)
{
  if (oSDKVersion)
    *oSDKVersion = kAAX_SDKVersion;
  return AAX_SUCCESS;
}
