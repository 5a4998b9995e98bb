// The host's compare-chunk call with any record: the first byte picks the identifier and how the size field
// relates to the data that is really there (never more than is there, as a host guarantees).

#include "FuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1)
    return 0;
  iplug::IPlugAAX& plug = zelvarin::fuzz::Instance();
  const uint8_t mode = data[0];
  ++data;
  --size;
  const AAX_CTypeID id = (mode & 1) ? plug.GetUniqueID() ^ 0x01000000u : plug.GetUniqueID();
  int32_t sizeField = static_cast<int32_t>(size);
  if (mode & 2)
    sizeField -= static_cast<int32_t>(mode >> 2); // a size field below the data held (possibly negative)
  std::vector<uint8_t> storage = zelvarin::fuzz::MakeRecordStorage(data, size, id, sizeField);
  AAX_CBoolean equal = 2;
  if (plug.CompareActiveChunk(reinterpret_cast<const AAX_SPlugInChunk*>(storage.data()), &equal) != AAX_SUCCESS)
    std::abort();
  if (equal > 1 || (id == plug.GetUniqueID() && sizeField < 196 && equal))
    std::abort();
  zelvarin::fuzz::CheckInvariants(plug);
  return 0;
}
