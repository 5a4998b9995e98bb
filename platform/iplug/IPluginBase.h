#pragma once
// The plug-in's basic facts from its configuration record, above the editor side.

#include "Config.h"
#include "IGEditorDelegate.h"

#include <string>

namespace iplug {

class IPluginBase : public IGEditorDelegate
{
public:
  explicit IPluginBase(const Config& config);
  ~IPluginBase() override;

  const Config& GetConfig() const { return mConfig; }
  const char* GetPluginName() const { return mConfig.pluginName; }
  const char* GetProductName() const { return mConfig.productName; }
  const char* GetMfrName() const { return mConfig.mfrName; }
  int GetPluginVersion() const { return mConfig.vendorVersion; }
  uint32_t GetUniqueID() const { return mConfig.uniqueID; }
  uint32_t GetMfrID() const { return mConfig.mfrID; }
  const char* GetChannelIOStr() const { return mConfig.channelIOStr; }
  bool HasUI() const { return mConfig.plugHasUI; }

private:
  Config mConfig;
};

} // namespace iplug
