// ReadStateChunk with any bytes.

#include "FuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  iplug::IPlugAAX& plug = zelvarin::fuzz::Instance();
  iplug::IByteChunk chunk;
  chunk.PutBytes(data, static_cast<int>(size));
  const int pos = plug.ReadStateChunk(chunk, 0);
  // With 100 bytes held, no position meets both bounds, so only -1 passes; 196 bytes allow exactly
  // one position.
  if (pos != -1 && (pos < 196 || pos > chunk.Size()))
    std::abort();
  zelvarin::fuzz::CheckInvariants(plug);
  return 0;
}
