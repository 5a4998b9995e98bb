#pragma once
// Processed audio into an OutputFile. libsndfile writes files, and FLAC and AU on a pipe; WAV on a pipe or a
// device is written here, as sox and ffmpeg stream it: the header's sizes at the streaming maximum, since they
// cannot be filled in afterwards (libsndfile refuses to write WAV to a pipe).
//
// Integer sample formats are quantised here rather than by libsndfile: full scale is 2^(bits-1) (as libsndfile
// reads it, so an unprocessed sample comes back exactly), samples beyond it are clipped and counted, and the
// reduction is dithered (TPDF by default). Float formats keep values beyond full scale.
// Main or worker thread of the tool; allocates.

#include "OutputFile.h"

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zelvarin {

enum class Dither
{
  kNone,   // rounded to the nearest step
  kTpdf,   // triangular noise of one step peak to peak: the error is independent of the signal
  kShaped, // TPDF with first-order error feedback: the noise moves up in frequency, away from where ears are keen
};

// "none", "tpdf", "shaped"; throws UsageError for anything else.
Dither ParseDither(const std::string& text);

// The sample formats that a stream (a pipe, a device, standard output) can carry, for messages.
std::string StreamableFormatsHelp();

// libsndfile keeps the reason an open failed in one process-wide slot: files opened on several threads at once
// (a batch) take turns under this lock, so that each failure is told with its own reason.
std::mutex& SndfileOpenMutex();

// True for the formats whose files libsndfile cannot read back without a frame of audio in them (FLAC, Opus,
// MP3): an empty input is refused for them rather than written as a file nothing can open.
bool NeedsAudio(int format);

// The bits of an integer sample format (8 to 32), or 0 for float, double and coded formats.
int IntegerBits(int format);

struct ClipCount
{
  int64_t samples = 0; // samples beyond full scale, clipped
  double peak = 0;     // the largest magnitude written, in full-scale units, before clipping
};

class AudioWriter
{
public:
  // `info`: channels, rate and the full format; `expectedFrames`: how many will be written, -1 when not known
  // (a WAV file that may pass 4 GiB is written as RF64). Throws UsageError when the format cannot be written
  // there (a stream of a format that needs seeking).
  AudioWriter(OutputFile& file, const SF_INFO& info, Dither dither, int64_t expectedFrames);
  ~AudioWriter();
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;

  // The libsndfile handle when libsndfile writes (for metadata before the first frame); null otherwise.
  SNDFILE* Handle() const { return mSnd; }

  // Throws UsageError when a write fails.
  void Write(const double* interleaved, int64_t frames);
  // Completes the file: the encoder's last frames, the headers. Throws UsageError when any of it fails.
  void Close();

  const ClipCount& Clipped() const { return mClip; }
  int64_t FramesWritten() const { return mFrames; }

private:
  // The samples as integers of the format into mInts, shifted left by `shift`; counts the clipped ones and keeps
  // the peak.
  void Quantise(const double* in, size_t n, int shift);
  void WriteStreamHeader();
  // Throws UsageError for the first write libsndfile could not make (kept in mWriteError).
  void CheckWrites();

  // libsndfile writes a file through these, so that every write it makes (the encoders' last frames at the close
  // among them, whose failures it does not report) is checked.
  static sf_count_t FileLength(void* self);
  static sf_count_t FileSeek(sf_count_t offset, int whence, void* self);
  static sf_count_t FileRead(void* to, sf_count_t count, void* self);
  static sf_count_t FileWrite(const void* from, sf_count_t count, void* self);
  static sf_count_t FileTell(void* self);

  OutputFile& mFile;
  SF_INFO mInfo;
  Dither mDither;
  SNDFILE* mSnd = nullptr;
  bool mOwnWav = false; // our streaming WAV writer
  int mBits = 0;        // integer bits, 0 for float formats
  int mBytes = 0;       // bytes per sample of our WAV writer, or that libsndfile takes as they are
  std::vector<int32_t> mInts;
  std::vector<uint8_t> mBytesOut;
  std::vector<double> mError; // per channel, for shaped dither
  uint32_t mNoise = 0x2545F491u;
  ClipCount mClip;
  int64_t mFrames = 0;
  int mWriteError = 0; // errno of the first failed write through FileWrite
};

} // namespace zelvarin
