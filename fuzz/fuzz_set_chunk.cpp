// The host's set-chunk call with any data, then a chunk written back and compared.

#include "FuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  iplug::IPlugAAX& plug = zelvarin::fuzz::Instance();
  const AAX_CTypeID id = plug.GetUniqueID();
  std::vector<uint8_t> storage = zelvarin::fuzz::MakeRecordStorage(data, size, id, static_cast<int32_t>(size));
  if (plug.SetChunk(id, reinterpret_cast<const AAX_SPlugInChunk*>(storage.data())) != AAX_SUCCESS)
    std::abort();
  zelvarin::fuzz::CheckInvariants(plug);

  // What the plug-in now writes is its state: it compares equal to itself.
  uint32_t chunkSize = 0;
  plug.GetChunkSize(id, &chunkSize);
  std::vector<uint8_t> written(kAAX_ChunkHeaderSize + chunkSize);
  auto* record = reinterpret_cast<AAX_SPlugInChunk*>(written.data());
  record->fChunkID = id;
  plug.GetChunk(id, record);
  AAX_CBoolean equal = 0;
  plug.CompareActiveChunk(record, &equal);
  if (!equal)
    std::abort();
  return 0;
}
