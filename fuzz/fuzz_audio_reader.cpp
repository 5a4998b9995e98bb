// Input audio files of any bytes: whatever libsndfile opens, the file tool's reader gives the frames and the
// values libsndfile's own conversion gives, bit for bit, read in pieces of any length.

#include "AudioReader.h"

#include <sndfile.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct memoryFile
{
  const uint8_t* data;
  sf_count_t size;
  sf_count_t at = 0;
};

sf_count_t Length(void* self) { return static_cast<memoryFile*>(self)->size; }
sf_count_t Seek(sf_count_t offset, int whence, void* self)
{
  auto& f = *static_cast<memoryFile*>(self);
  const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f.at : f.size;
  if (offset < -base || offset > f.size - base)
    return -1;
  f.at = base + offset;
  return f.at;
}
sf_count_t Read(void* to, sf_count_t count, void* self)
{
  auto& f = *static_cast<memoryFile*>(self);
  const sf_count_t n = count < f.size - f.at ? count : f.size - f.at;
  if (n <= 0)
    return 0;
  std::memcpy(to, f.data + f.at, static_cast<size_t>(n));
  f.at += n;
  return n;
}
sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
sf_count_t Tell(void* self) { return static_cast<memoryFile*>(self)->at; }

SF_VIRTUAL_IO kIo = {Length, Seek, Read, Write, Tell};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1)
    return 0;
  // The first byte sets the pieces' length; the rest is the file.
  const sf_count_t piece = 1 + data[0] % 61;
  memoryFile a{data + 1, static_cast<sf_count_t>(size - 1)}, b = a;
  SF_INFO infoA{}, infoB{};
  SNDFILE* fa = sf_open_virtual(&kIo, SFM_READ, &infoA, &a);
  if (!fa)
    return 0;
  SNDFILE* fb = sf_open_virtual(&kIo, SFM_READ, &infoB, &b);
  if (!fb || infoA.channels < 1 || infoA.channels > 8)
  {
    sf_close(fa);
    if (fb)
      sf_close(fb);
    return 0;
  }
  zelvarin::AudioReader reader(fa, infoA, true);
  const size_t values = static_cast<size_t>(piece) * static_cast<size_t>(infoA.channels);
  std::vector<double> got(values), want(values);
  for (int pieces = 0; pieces < 4096; ++pieces)
  {
    const sf_count_t n = reader.Read(got.data(), piece);
    const sf_count_t m = sf_readf_double(fb, want.data(), piece);
    if (n != m ||
        (n > 0 && std::memcmp(got.data(), want.data(),
                              sizeof(double) * static_cast<size_t>(n) * static_cast<size_t>(infoA.channels)) != 0))
      std::abort();
    if (n <= 0)
      break;
  }
  sf_close(fa);
  sf_close(fb);
  return 0;
}
