#pragma once
// Loudness as EBU R 128 / ITU-R BS.1770 measure it, through libebur128: integrated loudness (LUFS), loudness
// range (LU) and true peak (dBTP, the peak of the 4x oversampled signal). Main or worker thread; allocates.

#include <cstdint>
#include <memory>

namespace zelvarin {

struct Loudness
{
  double integrated = 0; // LUFS; -inf for silence
  double range = 0;      // LU
  double truePeak = 0;   // dBTP; -inf for silence
};

class LoudnessMeter
{
public:
  // Throws UsageError when libebur128 cannot measure this rate or channel count.
  LoudnessMeter(int channels, double sampleRate);
  ~LoudnessMeter();
  LoudnessMeter(const LoudnessMeter&) = delete;
  LoudnessMeter& operator=(const LoudnessMeter&) = delete;

  void Add(const double* interleaved, int64_t frames);
  Loudness Result() const;

private:
  void* mState = nullptr; // ebur128_state (an anonymous struct in its header, so it cannot be declared here)
  int mChannels = 0;
};

} // namespace zelvarin
