/*
 * Looks up entries of the externally linked resource table, by name and type or by index.
 */
#include "ModuleResources.h"

#include <cstring>

namespace iplug {
namespace detail {
extern const ModuleResource kModuleResources[];
extern const int kNumModuleResources;
} // namespace detail

const ModuleResource* FindModuleResource(const char* name, const char* type)
{
  if (!name || !type)
    return nullptr;
  // Both strings must match exactly, case included; among duplicates the lowest index wins.
  for (int i = 0; i < detail::kNumModuleResources; ++i)
  {
    const ModuleResource& r = detail::kModuleResources[i];
    if (std::strcmp(r.name, name) == 0 && std::strcmp(r.type, type) == 0)
      return &r;
  }
  return nullptr;
}

int NModuleResources() { return detail::kNumModuleResources; }

// i must lie between 0 and NModuleResources() - 1.
const ModuleResource& ModuleResourceAt(int i) { return detail::kModuleResources[i]; }

} // namespace iplug
