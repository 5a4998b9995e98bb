#pragma once
// The strip's compressor stage: the stereo-linked detector through the compressor model's shape, the gain
// computer, the dry/wet mix, and the gain-reduction meter's ballistics. No latency.

#include "StageCommon.h"

#include "compressor.h"
#include "vectorMath.h"

namespace zelvarin {

// The compressor's knee width as a fraction of the threshold's magnitude: with a threshold of -20 dB, a
// 10 dB knee for "Solid State" and a 2 dB knee for "Tube".
constexpr double kSolidStateKneeFactor = 0.5;
constexpr double kTubeKneeFactor = 0.1;

// The processing values the stage reads, as the parameters map them.
struct compressorSettings
{
  double attackMs;
  double releaseMs;
  double ratio;
  double thresholdDb;
  bool tubeModel;
  bool in;    // the section is in
  double wet; // 0..1
};

// The compressor stage's working space for one run (written before it is read, nothing kept to the next run).
struct compressorScratch
{
  double detect[2][kRun];
  double level[kRun];
  double gain[kRun];
  double shape[kRun]; // the tube shape's
};

class CompressorStage
{
public:
  // Audio thread, when the sample rate changes: the meter's decay.
  void SetRate(double fs);
  // Reset: the compressor at its start values for the rate (the meter's ballistics keep theirs).
  void Reset(double fs);

  // The compressor's refresh from the settings: attack and release times, ratio, threshold, and the knee of
  // the compressor model. The stage applies it once per block, after the block's first frame; applied to a
  // copy, it shows the settings in force (the attack and release factors follow the copy's sample rate).
  // Any thread; no allocation.
  static void Configure(dsp::compressor& c, const compressorSettings& s);

  // Audio thread. The run of n frames of the preamp's output pre, with w as the run's working space; writes
  // out. The compressor's settings are refreshed after the first frame of a block.
  void Run(const double (*pre)[kRun], int n, bool blockStart, const compressorSettings& s, compressorScratch& w,
           const dsp::vectorMath& m);

  // Initialisation, for the path without shortcuts: with false the compressor is refreshed after every frame.
  void SetRefreshShortcut(bool on) { mRefreshShortcut = on; }

  const dsp::compressor& Compressor() const { return mCompressor; }
  double MeterValue() const { return mMeterValue; }

  double out[2][kRun]; // the stage's output

private:
  dsp::compressor mCompressor;
  // The settings the compressor was last refreshed from (a refresh from the same bits would change nothing).
  compressorSettings mConfigured{};
  bool mConfiguredValid = false;
  bool mRefreshShortcut = true;
  double mMeterDecay = 0.0;
  double mMeterState = 1.0;
  double mMeterValue = 0.0;
};

} // namespace zelvarin
