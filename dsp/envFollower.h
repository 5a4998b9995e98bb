#pragma once
#include <cstdint>

// Peak envelope follower with separate attack and release smoothing and an optional hold.
// Detector step on x, with v = |x| (all levels linear amplitude):
//   v > envelope:                 holdCounter = 0;  envelope = (envelope - v) * attackCoef + v
//   else holdCounter < holdSamples: holdCounter += 1 (envelope held)
//   else:                           envelope = (envelope - v) * releaseCoef + v
// Smoothing factor for a time of T ms at fs Hz: 0.01^(1 / (T * fs * 0.001)), so that after T ms of a
// constant input the envelope has covered 99 % of the step. No latency.
//
// The class is polymorphic with the virtual operations setup and process (in this order; the destructor is
// virtual too so a derived object can be deleted through a base pointer). The per-sample path of the
// compressor does not go through them: it calls compressor::computeGainDb.
class envFollower
{
public:
  envFollower();
  virtual ~envFollower();

  // Audio thread (reset), no allocation. Times in ms, sampleRate in Hz. Stores the rate, derives both
  // smoothing factors and the hold length (truncated toward zero), and restarts the detector
  // (envelope = 0, holdCounter = 0).
  virtual void setup(double attackMs, double releaseMs, double holdMs, double sampleRate);

  // Audio thread, no allocation. The detector step on x; the follower passes its input through, so it
  // returns x unchanged (the compressor's override returns the gained sample).
  virtual double process(double x);

  // Audio thread, no allocation, called on every sample. setAttack and setRelease skip their power when
  // the time and the rate have the same bits as at their last conversion and the factor still holds its
  // result, so the factor always has the bits a recomputation would give.
  void setAttack(double ms);
  void setRelease(double ms);
  void setHold(double ms);

  double attackCoef;
  double releaseCoef;
  double envelope;
  double sampleRate;
  int32_t holdCounter;
  int32_t holdSamples;

protected:
  // The detector step described above.
  void detect(double x);

private:
  // The last conversion of a time into a factor: its inputs and its result.
  struct conversion
  {
    double ms;
    double rate;
    double coef;
  };

  static double convert(conversion& last, double ms, double rate, double current);

  conversion attackSeen;
  conversion releaseSeen;
};
