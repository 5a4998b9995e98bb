#pragma once
// The host's URID map for the LV2 tests: URIs numbered from 1 in the order they are first asked for.

#include <lv2/urid/urid.h>

#include <cstddef>
#include <string>
#include <vector>

namespace zelvarin::lv2::test {

// Host's URID map. Instantiation and state threads only; never called by run().
class UridMap
{
public:
  UridMap()
  {
    mMap.handle = this;
    mMap.map = [](LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*>(handle)->Map(uri); };
    mUnmap.handle = this;
    mUnmap.unmap = [](LV2_URID_Unmap_Handle handle, LV2_URID urid) {
      return static_cast<UridMap*>(handle)->Unmap(urid);
    };
  }
  LV2_URID Map(const char* uri)
  {
    for (size_t i = 0; i < mUris.size(); ++i)
      if (mUris[i] == uri)
        return static_cast<LV2_URID>(i + 1);
    mUris.emplace_back(uri);
    return static_cast<LV2_URID>(mUris.size());
  }
  const char* Unmap(LV2_URID urid) const
  {
    return urid >= 1 && urid <= mUris.size() ? mUris[urid - 1].c_str() : nullptr;
  }
  LV2_URID_Map* map() { return &mMap; }
  LV2_URID_Unmap* unmap() { return &mUnmap; }

private:
  std::vector<std::string> mUris;
  LV2_URID_Map mMap;
  LV2_URID_Unmap mUnmap;
};

} // namespace zelvarin::lv2::test
