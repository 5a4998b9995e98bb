/*
 * Delivers interleaved frames as doubles by one of two paths, chosen once at construction: mBytes
 * at 0 leaves the conversion to libsndfile, otherwise raw bytes go through mRaw into the decoder
 * here. Both paths advance the same handle, so each call continues where the last one stopped.
 */
#include "AudioReader.h"

#include "PcmLayout.h"
#include "lanes.h"

namespace zelvarin {

namespace {

// Little-endian samples of kBytes bytes as doubles at full scale 1: the bytes at the top of an int32, times
// 2^-31, exact. Inlined into each instruction-set level of its caller.
template <size_t kBytes>
[[gnu::always_inline]] inline void Decode(const uint8_t* __restrict p, size_t n, double* __restrict out)
{
  for (size_t i = 0; i < n; ++i)
  {
    // The sample sits at the top so that its sign bit is the int32's at every width: the 16-bit
    // bytes 00 80, shifted by 16 and 24, give 0x80000000, read as -2^31 and scaled to -1.0.
    uint32_t u = 0;
    for (size_t b = 0; b < kBytes; ++b)
      u |= static_cast<uint32_t>(p[kBytes * i + b]) << (8 * (b + 4 - kBytes));
    out[i] = static_cast<double>(static_cast<int32_t>(u)) * 0x1p-31;
  }
}

ZELVARIN_CLONES void DecodeLittleEndian(const uint8_t* __restrict p, size_t n, int bytes, double* __restrict out)
{
  switch (bytes)
  {
  case 2: Decode<2>(p, n, out); break;
  case 3: Decode<3>(p, n, out); break;
  default: Decode<4>(p, n, out);
  }
}

} // namespace

AudioReader::AudioReader(SNDFILE* file, const SF_INFO& info, bool regularFile)
  : mFile(file), mChannels(info.channels), mBytes(regularFile ? LittleEndianPcmBytes(info.format) : 0)
{
}

sf_count_t AudioReader::Read(double* interleaved, sf_count_t maxFrames)
{
  if (mBytes == 0)
    return sf_readf_double(mFile, interleaved, maxFrames);
  const size_t frameBytes = static_cast<size_t>(mChannels) * static_cast<size_t>(mBytes);
  const size_t want = static_cast<size_t>(maxFrames) * frameBytes;
  if (mRaw.size() < want)
    mRaw.resize(want);
  const sf_count_t got = sf_read_raw(mFile, mRaw.data(), static_cast<sf_count_t>(want));
  if (got < 0)
    return got;
  // Bytes to whole frames; an incomplete last frame is dropped.
  const size_t frames = static_cast<size_t>(got) / frameBytes;
  DecodeLittleEndian(mRaw.data(), frames * static_cast<size_t>(mChannels), mBytes, interleaved);
  return static_cast<sf_count_t>(frames);
}

} // namespace zelvarin
