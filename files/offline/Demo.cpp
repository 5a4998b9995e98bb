/*
 * Synthesises a stereo mix of drums, bass and chord one sample at a time, writes it as a float WAV
 * and passes that file through ProcessFile for the processed version. Drum and bass envelopes come
 * from the time since the last beat or eighth, while oscillator phases and filter states carry
 * over between samples. The dry file must be closed and committed before processing, because
 * ProcessFile reads it back by path.
 */
#include "Demo.h"

#include "OfflineProcessor.h"
#include "OutputFile.h"

#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>

namespace zelvarin {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Deterministic noise (xorshift), so the demo is the same file on every machine.
struct Noise
{
  // Must not be zero: xorshift maps zero to zero, and the output would stick at -1.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  double operator()()
  {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // The top 53 bits fit a double exactly; dividing by 2^52 gives 0 up to but not including 2,
    // hence -1 up to but not including 1.
    return static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0; // -1..1
  }
};

// Equal temperament around note 69 = 440 Hz; note 36 gives about 65.4 Hz.
double NoteHz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

} // namespace

std::vector<double> SynthesiseDemoMix(double fs, double seconds)
{
  // A fractional last frame is cut off; 6 s at 48 kHz gives 288000 frames, 576000 values.
  const auto frames = static_cast<int64_t>(seconds * fs);
  std::vector<double> mix(static_cast<size_t>(frames) * 2, 0.0);
  Noise noise;

  const double bpm = 112.0;
  const double beat = 60.0 / bpm;
  const int bassLine[8] = {36, 36, 43, 36, 39, 39, 41, 43}; // C2 G2 Eb2 F2
  const int chord[3] = {60, 63, 67};                        // C minor

  double hatState = 0.0, bassPhase = 0.0, bassLp = 0.0;
  double chordPhase[3] = {0.0, 0.0, 0.0};

  for (int64_t n = 0; n < frames; ++n)
  {
    const double t = static_cast<double>(n) / fs;
    const double beatPos = t / beat;
    // At t = 0.75 s a beat lasts 0.536 s, so beatPos is 1.4, inBeat 0.214 s and beatIndex 1: a
    // snare beat.
    const double inBeat = (beatPos - std::floor(beatPos)) * beat; // seconds since the last beat
    const auto beatIndex = static_cast<int64_t>(beatPos);
    const double eighth = std::fmod(t, beat / 2.0);

    // Kick on the down beats: a sine falling from 160 Hz to 50 Hz (the phase is the integral of
    // 50 + 110 e^(-30 t)).
    double kick = 0.0;
    if (beatIndex % 2 == 0)
      kick = std::sin(2.0 * kPi * (50.0 * inBeat + 110.0 / 30.0 * (1.0 - std::exp(-inBeat * 30.0)))) *
             std::exp(-inBeat * 7.0) * 0.9;

    // Snare on the off beats: tone and noise.
    double snare = 0.0;
    if (beatIndex % 2 == 1)
      snare = (0.5 * std::sin(2.0 * kPi * 190.0 * inBeat) + 0.6 * noise()) * std::exp(-inBeat * 18.0) * 0.7;

    // Hi-hat on eighths: high-passed noise.
    const double white = noise();
    const double hp = white - hatState;
    hatState = white;
    const double hat = hp * std::exp(-eighth * 60.0) * 0.18;

    // Bass: a saw through a one-pole low-pass, one note per beat.
    const int note = bassLine[beatIndex % 8];
    // The phase accumulates rather than being computed from t, so a change of note bends the pitch
    // without a jump in phase.
    bassPhase += NoteHz(note) / fs;
    bassPhase -= std::floor(bassPhase);
    const double saw = 2.0 * bassPhase - 1.0;
    // The coefficient is per sample, so the cutoff scales with fs: roughly 470 Hz at 48 kHz.
    bassLp += (saw - bassLp) * 0.06;
    const double bass = bassLp * (0.35 + 0.25 * std::exp(-inBeat * 4.0));

    // Sustained chord with a slow swell, spread across the stereo field.
    double pad[2] = {0.0, 0.0};
    for (int v = 0; v < 3; ++v)
    {
      // The outer voices are detuned by 0.2% down and up, the middle one stays in tune.
      chordPhase[v] += NoteHz(chord[v]) * (1.0 + 0.002 * (v - 1)) / fs;
      chordPhase[v] -= std::floor(chordPhase[v]);
      const double s = std::sin(2.0 * kPi * chordPhase[v]) + 0.3 * std::sin(4.0 * kPi * chordPhase[v]);
      pad[0] += s * (v == 0 ? 0.7 : 0.3);
      pad[1] += s * (v == 2 ? 0.7 : 0.3);
    }
    const double swell = 0.08 * (0.6 + 0.4 * std::sin(2.0 * kPi * 0.25 * t));

    // Ramps in over 10 ms and out over the last 50 ms, so the file starts and ends without a
    // click.
    const double fade = std::min(1.0, std::min(t / 0.01, (seconds - t) / 0.05));
    const double centre = kick + snare + bass;
    mix[static_cast<size_t>(2 * n)] = 0.6 * fade * (centre + hat * 0.8 + pad[0] * swell);
    mix[static_cast<size_t>(2 * n + 1)] = 0.6 * fade * (centre + hat * 1.2 + pad[1] * swell);
  }
  return mix;
}

DemoResult RunDemo(const std::string& folder)
{
  // An existing folder is fine; missing parent folders are not created.
  if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
    throw UsageError("cannot create folder '" + folder + "': " + std::strerror(errno));

  constexpr double fs = 48000.0;
  constexpr double seconds = 6.0;
  const std::vector<double> mix = SynthesiseDemoMix(fs, seconds);

  DemoResult result;
  result.dryPath = folder + "/zelvarin-demo-dry.wav";
  result.processedPath = folder + "/zelvarin-demo-processed.wav";

  {
    OutputFile dry(result.dryPath);
    SF_INFO info{};
    info.samplerate = static_cast<int>(fs);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    // SF_FALSE leaves the descriptor open when libsndfile closes, so it stays with the OutputFile
    // for Commit.
    SNDFILE* file = sf_open_fd(dry.Descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (!file)
      throw UsageError("cannot write '" + result.dryPath + "': " + sf_strerror(nullptr));
    const sf_count_t frames = static_cast<sf_count_t>(mix.size() / 2);
    const bool ok = sf_writef_double(file, mix.data(), frames) == frames;
    // sf_close comes first in the condition so that the handle is closed even after a short write.
    if (sf_close(file) != 0 || !ok)
      throw UsageError("cannot write '" + result.dryPath + "'");
    dry.Commit();
  }

  // A bus-compressor setting that audibly squeezes the drums and warms the mix.
  result.settings = {
    {"Input", "6"},           {"Preamp Model", "Tube"},  {"Threshold", "-5"},      {"Ratio", "4:1"},
    {"Attack", "10ms"},       {"Release", "500ms"},      {"Compressor Mix", "85"}, {"Low Boost", "4"},
    {"Low Frequency", "60"},  {"Mid Gain", "-2"},        {"Mid Frequency", "0.5"}, {"High Gain", "5"},
    {"High Frequency", "10"}, {"Highpass Filter", "30"}, {"Output", "-2"},
  };

  ProcessOptions options;
  options.inputPath = result.dryPath;
  options.outputPath = result.processedPath;
  options.settings = result.settings;
  const ProcessReport report = ProcessFile(options);
  result.seconds = seconds;
  result.latency = report.latency;
  result.meterEnd = report.meterEnd;
  return result;
}

} // namespace zelvarin
