#pragma once
// Zelvarin: input clipper, "Solid State"/"Tube" preamp with optional 2x oversampling, stereo-linked
// compressor, passive-style equaliser, output gain.
//
// Per channel and sample: anti-denormal offset, input clipper, preamp, compressor stage, EQ section,
// polarity inversion of the EQ result, output gain, offset removed. Latency reported: 16 samples while the
// EQ is in, 64 while oversampling is on.

#include "IPlugAAX.h"
#include "ZelvarinParams.h"

#include "biquad.h"
#include "compressor.h"
#include "halfbandDecimator.h"
#include "halfbandFilter.h"
#include "highAttenBand.h"
#include "highBand.h"
#include "lowBand.h"
#include "svfBell.h"
#include "vectorMath.h"

#include <atomic>
#include <cstdint>

namespace zelvarin {

using iplug::sample;

// The seam through which a binary that has the editor gives it to every instance it creates: the processing
// itself links no graphics. The installer registers the editor factory and the layout function on the new
// instance (the editor library's InstallEditor). Without an installer an instance has no editor: opening
// one gives no window. Set once, before the first instance is created (any thread; a later change reaches
// only instances created after it).
using EditorInstaller = void (*)(iplug::IGEditorDelegate& delegate);
void SetEditorInstaller(EditorInstaller installer);

// The compressor's knee width as a fraction of the threshold's magnitude, per "Compressor Model": with a
// threshold of -20 dB, a 10 dB knee for "Solid State" and a 2 dB knee for "Tube".
constexpr double kSolidStateKneeFactor = 0.5;
constexpr double kTubeKneeFactor = 0.1;

class Zelvarin final : public iplug::IPlugAAX
{
public:
  // Any thread; instances are created one at a time by the host adapter. Allocates.
  explicit Zelvarin(const iplug::InstanceInfo& info);
  ~Zelvarin() override;

  // Any thread (host, editor or state restore). Writes the processing values; no lock, no allocation.
  void OnParamChange(int paramIdx) override;
  // Audio thread. No lock, no allocation.
  void ProcessAudioBlock(sample** inputs, sample** outputs, int nFrames) override;
  // Initialisation, or the render call before its block; never overlaps ProcessAudioBlock.
  void ResetProcessing() override;

  // The stored state: editor width, height and scale, then the 23 parameter values (196 bytes).
  // Host or user-interface thread; allocates.
  bool WriteStateChunk(iplug::IByteChunk& chunk) const override;
  // Returns the position after the state, or -1 when the chunk ended early; notifies every parameter.
  int ReadStateChunk(const iplug::IByteChunk& chunk, int startPos) override;

  // One-pole smoother of a processing target: state = state g + target (1 - g), subnormals flushed to +0.
  struct paramSmoother
  {
    double coefficient;
    double complement;
    double state;
  };

  enum ESmoother
  {
    kSmoothLowBoost = 0,
    kSmoothLowAtten,
    kSmoothLowFreq,
    kSmoothHighAtten,
    kSmoothHighAttenFreq,
    kSmoothHighpass,
    kSmoothHighGain,
    kSmoothHighFreq,
    kSmoothMidGain,
    kSmoothMidFreq,
    kSmoothInputGain,
    kSmoothOutputGain,
    kNumSmoothers
  };

  // The latency, in samples, that the current switches give: 16 while the EQ is in plus 64 while oversampling
  // is on, 0 with both sections out. The next block reports it to the host; this answers without rendering.
  // Any thread.
  int ProcessingLatency() const;

  // The compressor stage's refresh of its compressor, from the current processing values: attack and release
  // times, no hold, ratio, threshold, and the knee of the current compressor model. The stage applies it once
  // per block, after the block's first frame; applied to a copy, it shows the settings in force without
  // rendering (the attack and release factors follow the copy's sample rate). Any thread; no allocation.
  void ConfigureCompressor(compressor& c) const;

  // A frame's left and right values side by side (a register of the x86-64 baseline, or of NEON).
  typedef double stereoLanes __attribute__((vector_size(2 * sizeof(double))));

  // Read-only views for tests and tools (any thread; racy by nature while audio runs).
  double SmootherTarget(int k) const { return mTargets[k].load(std::memory_order_relaxed); }
  const paramSmoother& Smoother(int k) const { return mSmoothers[k]; }
  double MeterValue() const { return mMeterValue; }
  const compressor& Compressor() const { return mCompressor; }

  // Initialisation only (tests and tools): the vector unit the memoryless stages use. The widest one the CPU
  // offers is chosen at construction.
  void SetVectorMath(const vectorMath& math) { mMath = &math; }
  const vectorMath& VectorMath() const { return *mMath; }

private:
  // The block is processed in runs of up to kRun frames: the memoryless stages over a whole run at a time.
  static constexpr int kRun = 64;

  // One step advances a smoother toward its current target; a step is not a read. The number of steps per
  // sample sets how fast a value glides, and their order decides which value each use sees. Per sample the
  // chain steps every EQ smoother once per channel (left, then right), the output gain once per channel, and
  // the input gain twice per channel at each rate the preamp runs: four steps, twelve with oversampling,
  // because the base-rate path keeps stepping while its result is not used. The runs below take the steps
  // ahead of time, in exactly that order; dropping a step, or sharing one value between the channels, changes
  // the sound.
  //
  // count consecutive steps of smoother k into out, in order; the target is read once. True when the smoother
  // has settled: every value is the same.
  bool StepRun(int k, double* out, int count);
  // Every smoother's steps for a run of n frames: the input gain's into mRun.gains, the others' into
  // mRun.steps[k]; still[k] tells which had settled (their values are then written for the first frame only,
  // but for the gains').
  void StepRuns(int n, bool oversampling, bool* still);
  // The equaliser's designs from the smoothers' values for frame i of the run (mRun.steps), the bell's from
  // its parts for frame bellAt (mRun.bellGain, mRun.bellWarp); still[k] tells which smoothers have settled.
  void RefreshEqCoefficients(double fs, int i, int bellAt, const bool* still);
  // Which equaliser sections have a moving smoother in the run.
  struct movingSections
  {
    bool highpass, low, highAtten, high, bell;
  };
  // The designs of the moving sections for every frame of a run of n, left and right side by side, into
  // mRun; the last frame's inputs are remembered as the sections' last design inputs.
  void DesignRun(double fs, int n, const bool* still, const movingSections& moving);
  // A moving high-pass's design for frame i.
  void RefreshHighpass(double fs, int i);
  // Input clipper and preamp for both channels over a run of n frames; writes mRunPre and mRunOffset.
  void PreampRun(const sample* inL, const sample* inR, int n, bool oversampling);
  // Compressor stage over the run: detector, gain computer, mix, meter ballistics; writes mRunComp. The
  // compressor's settings are refreshed after the first frame of a block.
  void CompressorRun(int n, bool blockStart);
  // The equaliser and the output stage over the run: both channels side by side, the designs of the moving
  // sections taken frame by frame.
  void EqRun(double fs, int n, bool settled, const movingSections& moving, bool eqIn, sample* outL, sample* outR);

  // The inputs of a design at its last run: a redesign from the same bits would give the same coefficients.
  struct designInputs
  {
    bool valid = false;
    double v[4] = {};
    // True when (a, b, c, d) has the bits of the last call's; otherwise remembers it.
    bool Same(double a, double b, double c, double d);
  };

  // Processing values written by OnParamChange, read at each use by the audio thread.
  std::atomic<double> mTargets[kNumSmoothers]; // smoother targets, by smoother number
  std::atomic<double> mWet{1.0};
  std::atomic<double> mAttackMs{10.0};
  std::atomic<double> mReleaseMs{500.0};
  std::atomic<double> mRatio{4.0};
  std::atomic<double> mThresholdDb{10.0};
  std::atomic<int32_t> mEqFlag{1};
  std::atomic<int32_t> mCompFlag{1};
  std::atomic<int32_t> mPreampModel{0};
  std::atomic<int32_t> mCompModel{0};
  std::atomic<int32_t> mOversampling{0};

  // Audio-thread state.
  paramSmoother mSmoothers[kNumSmoothers];
  const vectorMath* mMath = nullptr;
  double mRateSeen = 0.0; // the sample rate the per-rate values below were made for
  double mSmoothingCoefficient = 0.0;
  double mMeterDecay = 0.0;
  designInputs mLowSeen[2], mHighAttenSeen[2], mHighSeen[2], mBellSeen[2];

  // The run's intermediate values, per channel.
  struct runBuffers
  {
    double offset[kRun];
    double pre[2][kRun];                   // preamp output
    double comp[2][kRun];                  // compressor stage output
    double u[2][kRun];                     // clipper output
    double gains[12 * kRun];               // input-gain smoother steps, in the order the chain takes them
    double steps[kNumSmoothers][2 * kRun]; // the other smoothers' steps: left, right in every frame
    double bellGain[2 * kRun];             // the mid bell's design parts from those steps
    double bellWarp[2 * kRun];
    // The designs of the moving sections for every frame of the run, left and right side by side.
    secondOrderSection::coefficients<stereoLanes> low[kRun], high[kRun];
    highAttenBand::coefficients<stereoLanes> highAtten[kRun];
    svfBell::coefficients<stereoLanes> bell[kRun];
    double over[2][2 * kRun]; // the double-rate stream
    double shaped[2][2 * kRun];
    double scratch[2 * kRun];
    double detect[2][kRun];
    double level[kRun];
    double gain[kRun];
  } mRun;
  double mOffset = 1e-15;
  double mMeterState = 1.0;
  double mMeterValue = 0.0;

  biquad mPreEmphasis[2];
  biquad mDeEmphasis[2];
  halfbandFilter mUpsampler[2];
  halfbandFilter mDownsampler[2];
  compressor mCompressor;

  biquad mHighpass[2];
  lowBand mLowBand[2];
  highAttenBand mHighAttenBand[2];
  highBand mHighBand[2];
  svfBell mBell[2];
  double mBellQ = 0.05;
  halfbandDecimator mEqDecimator[2];
};

} // namespace zelvarin
