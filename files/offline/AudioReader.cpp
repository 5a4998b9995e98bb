#include "AudioReader.h"

#include "lanes.h"

namespace zelvarin {

namespace {

// Little-endian samples of `bytes` bytes as doubles at full scale 1: the integer (the bytes at the top of an
// int32 for 24 bits) times a power of two, exact.
ZELVARIN_CLONES void DecodeLittleEndian(const uint8_t* __restrict p, size_t n, int bytes, double* __restrict out)
{
  switch (bytes)
  {
  case 2:
    for (size_t i = 0; i < n; ++i)
    {
      const auto v = static_cast<int16_t>(p[2 * i] | p[2 * i + 1] << 8);
      out[i] = static_cast<double>(v) * 0x1p-15;
    }
    break;
  case 3:
    for (size_t i = 0; i < n; ++i)
    {
      const uint32_t u = static_cast<uint32_t>(p[3 * i]) << 8 | static_cast<uint32_t>(p[3 * i + 1]) << 16 |
                         static_cast<uint32_t>(p[3 * i + 2]) << 24;
      out[i] = static_cast<double>(static_cast<int32_t>(u)) * 0x1p-31;
    }
    break;
  default:
    for (size_t i = 0; i < n; ++i)
    {
      const uint32_t u = static_cast<uint32_t>(p[4 * i]) | static_cast<uint32_t>(p[4 * i + 1]) << 8 |
                         static_cast<uint32_t>(p[4 * i + 2]) << 16 | static_cast<uint32_t>(p[4 * i + 3]) << 24;
      out[i] = static_cast<double>(static_cast<int32_t>(u)) * 0x1p-31;
    }
  }
}

} // namespace

AudioReader::AudioReader(SNDFILE* file, const SF_INFO& info, bool regularFile) : mFile(file), mChannels(info.channels)
{
  const int container = info.format & SF_FORMAT_TYPEMASK;
  const bool littleEndian = container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX || container == SF_FORMAT_RF64 ||
                            container == SF_FORMAT_W64;
  if (!regularFile || !littleEndian || (info.format & SF_FORMAT_ENDMASK) != SF_ENDIAN_FILE)
    return;
  switch (info.format & SF_FORMAT_SUBMASK)
  {
  case SF_FORMAT_PCM_16: mBytes = 2; break;
  case SF_FORMAT_PCM_24: mBytes = 3; break;
  case SF_FORMAT_PCM_32: mBytes = 4; break;
  default: break;
  }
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
  const size_t frames = static_cast<size_t>(got) / frameBytes;
  DecodeLittleEndian(mRaw.data(), frames * static_cast<size_t>(mChannels), mBytes, interleaved);
  return static_cast<sf_count_t>(frames);
}

} // namespace zelvarin
