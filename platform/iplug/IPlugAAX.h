#pragma once
// The plug-in base for the AAX host: the framework's plug-in, host-facing and processing sides together.

#include "IPlugAPIBase.h"
#include "IPlugProcessor.h"

namespace iplug {

class IPlugAAX : public IPlugAPIBase, public IPlugProcessor
{
public:
  IPlugAAX(const InstanceInfo& info, const Config& config) : IPlugAPIBase(config), IPlugProcessor(config) { (void)info; }
  ~IPlugAAX() override = default;
};

} // namespace iplug
