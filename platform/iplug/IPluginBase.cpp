#include "IPluginBase.h"

namespace iplug {

IPluginBase::IPluginBase(const Config& config) : IGEditorDelegate(config.nParams), mConfig(config) {}

IPluginBase::~IPluginBase() = default;

} // namespace iplug
