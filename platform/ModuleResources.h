// The module's embedded resources: the editor's images and its font, stored in the binary at build time
// and found by name, the way a Windows module's resource section is searched.
#pragma once

#include <cstddef>

namespace iplug {

struct ModuleResource
{
  const char* name; // upper case, e.g. "KNOB@2X.PNG"
  const char* type; // "PNG" or "TTF"
  const unsigned char* data;
  size_t size; // bytes of data
};

// Any thread; no allocation. Exact match on the upper-case name and the type; nullptr when absent.
const ModuleResource* FindModuleResource(const char* name, const char* type);

// Any thread; no allocation. Enumerates the resources; i in [0, NModuleResources()).
int NModuleResources();
const ModuleResource& ModuleResourceAt(int i);

} // namespace iplug
