#pragma once
// Frames of an input as doubles at full scale 1, as libsndfile's sf_readf_double gives them. Little-endian
// integer PCM of 16, 24 or 32 bits in a regular WAV, WAV extensible, RF64 or Wave64 file (what most inputs are) is
// read as bytes and converted here in vector lanes: sample / 2^(bits-1), exact in a double, which is what
// libsndfile makes of it. Every other format and every stream goes through libsndfile's own conversion.
// The thread that reads the input; allocates on the first read.

#include <sndfile.h>

#include <cstdint>
#include <vector>

namespace zelvarin {

class AudioReader
{
public:
  // `regularFile`: the input is a regular file (a stream is read through libsndfile's conversion).
  AudioReader(SNDFILE* file, const SF_INFO& info, bool regularFile);

  // Up to maxFrames frames into `interleaved`: fewer at the end of the audio, or when the reading failed
  // (sf_error tells), or -1.
  sf_count_t Read(double* interleaved, sf_count_t maxFrames);

private:
  SNDFILE* mFile;
  int mChannels;
  int mBytes = 0; // bytes per sample read directly; 0 when libsndfile converts
  std::vector<uint8_t> mRaw;
};

} // namespace zelvarin
