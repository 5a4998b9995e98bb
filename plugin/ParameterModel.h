#pragma once
// The strip's parameter side on its own: the values in their real units (the meter's slot included), their
// constraints and normalised forms, the latency the switches give and the stored state. The Engine is one,
// with the signal chain behind it; a door that needs the parameters without the audio (a VST3 controller)
// owns one of these alone, so both follow the same rules.
//
// Threads: parameters may be set from any thread, also while audio runs (each value is one atomic write);
// the state calls allocate and are not made on the audio thread.

#include "EditorLimits.h"
#include "ZelvarinParams.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelvarin {

// The editor's size and scale as the stored state keeps them: 0 x 0 at scale 0 until an editor was shown.
struct EditorSize
{
  int32_t width = 0;
  int32_t height = 0;
  float scale = 0.0f;

  // A size that can be stored: sides from 0 to the editor's largest (kEditorMaxWidth x kEditorMaxHeight), a
  // scale from 0 to kEditorMaxScale (0 x 0 at 0: never shown).
  bool Possible() const;
};

// The stored state: editor width, height (int32) and scale (float32), then the 23 parameter values as
// 64-bit floats in index order, little-endian.
constexpr std::size_t kStateSize = 3 * 4 + kNumParams * 8;

// The latency the strip reports for its switches, in samples: 16 for the equaliser, 64 for the oversampler,
// none with both sections out.
constexpr int kEqLatency = 16;
constexpr int kOversamplingLatency = 64;
constexpr int SwitchLatency(bool eqIn, bool compressorIn, bool oversampling)
{
  return !eqIn && !compressorIn ? 0 : (eqIn ? kEqLatency : 0) + (oversampling ? kOversamplingLatency : 0);
}

class ParameterModel
{
public:
  // Every parameter at its default, the meter's slot at 0.
  ParameterModel();
  virtual ~ParameterModel() = default;
  ParameterModel(const ParameterModel&) = delete;
  ParameterModel& operator=(const ParameterModel&) = delete;

  // ---- Parameters, in their real units (dB, Hz, kHz, %, list index), by index kInput..kOversampling ----
  // Any thread.
  double Parameter(int index) const;
  // Any thread; no allocation, no lock. Constrains the value as the parameter table says (clamped, lists and
  // switches rounded to an index, NaN to the default), stores it, then hands it to Applied. Returns the value
  // now in force. An index outside the table changes nothing and returns 0.
  double SetParameter(int index, double value);
  // The same through the normalised form 0..1 (the parameter's shape: linear or power curve).
  double NormalisedParameter(int index) const;
  double SetNormalisedParameter(int index, double normalised);
  // The mappings alone, changing nothing (any thread): the value a parameter would take for a value in its
  // unit or for a normalised one (constrained as SetParameter does), and the normalised form of a value.
  // 0 for an index outside the table.
  double ConstrainParameter(int index, double value) const;
  double ParameterFromNormalised(int index, double normalised) const;
  double NormalisedFromParameter(int index, double value) const;

  // The longest latency the strip reports, in samples (the equaliser's and the oversampler's together).
  static constexpr int kMaxLatency = kEqLatency + kOversamplingLatency;
  // The latency the current switches give (0, 16, 64 or 80 samples). Any thread; no allocation, no lock.
  virtual int ProcessingLatency() const;

  // ---- Stored state (any thread but the audio thread; allocate) ----
  // The kStateSize bytes of the current parameters with the given editor size.
  std::vector<uint8_t> State(const EditorSize& editor = {}) const;
  // Reads a state: every parameter it holds is set (constrained), a value cut off counts as 0 and the ones
  // after it keep theirs; then every parameter is applied. The editor size it holds goes to *editor when
  // given and possible. False when the state is shorter than kStateSize (what it held is still applied).
  bool SetState(const uint8_t* data, std::size_t size, EditorSize* editor = nullptr);

protected:
  // A user parameter's value, constrained and stored, for what follows from it (the Engine's processing
  // values). Called by SetParameter on its thread; never from the constructor.
  virtual void Applied(int index, double value);

private:
  std::atomic<double> mParams[kNumParams];
};

} // namespace zelvarin
