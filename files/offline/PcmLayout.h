#pragma once
// Which sample formats are stored as the plain little-endian bytes of their integers, so that the file tool
// converts them itself rather than through libsndfile's sample-by-sample conversion.

#include <sndfile.h>

namespace zelvarin {

// The bytes per sample (2, 3 or 4) of 16-, 24- or 32-bit PCM in a WAV, WAV extensible, RF64 or Wave64 file of
// the container's own byte order (little-endian); 0 for every other format.
inline int LittleEndianPcmBytes(int format)
{
  const int container = format & SF_FORMAT_TYPEMASK;
  const bool littleEndian = container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX || container == SF_FORMAT_RF64 ||
                            container == SF_FORMAT_W64;
  if (!littleEndian || (format & SF_FORMAT_ENDMASK) != SF_ENDIAN_FILE)
    return 0;
  switch (format & SF_FORMAT_SUBMASK)
  {
  case SF_FORMAT_PCM_16: return 2;
  case SF_FORMAT_PCM_24: return 3;
  case SF_FORMAT_PCM_32: return 4;
  default: return 0;
  }
}

} // namespace zelvarin
