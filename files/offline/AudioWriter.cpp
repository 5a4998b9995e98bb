#include "AudioWriter.h"

#include "PcmLayout.h"
#include "Settings.h"
#include "lanes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

namespace zelvarin {

namespace {

bool IsPipe(int fd)
{
  struct stat st;
  return fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

void Put16(std::vector<uint8_t>& out, uint32_t v)
{
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

void PutTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

} // namespace

std::mutex& SndfileOpenMutex()
{
  static std::mutex m;
  return m;
}

Dither ParseDither(const std::string& text)
{
  if (text == "none")
    return Dither::kNone;
  if (text == "tpdf")
    return Dither::kTpdf;
  if (text == "shaped")
    return Dither::kShaped;
  throw UsageError("bad --dither '" + text + "': give none, tpdf or shaped");
}

std::string StreamableFormatsHelp()
{
  return "a pipe, a device or standard output takes wav or wavex (pcm16, pcm24, pcm32, float, double), flac or au";
}

bool NeedsAudio(int format)
{
  const int container = format & SF_FORMAT_TYPEMASK;
  return container == SF_FORMAT_FLAC || container == SF_FORMAT_MPEG ||
         (container == SF_FORMAT_OGG && (format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS);
}

int IntegerBits(int format)
{
  switch (format & SF_FORMAT_SUBMASK)
  {
  case SF_FORMAT_PCM_S8:
  case SF_FORMAT_PCM_U8: return 8;
  case SF_FORMAT_PCM_16: return 16;
  case SF_FORMAT_PCM_24: return 24;
  case SF_FORMAT_PCM_32: return 32;
  default: return 0;
  }
}

AudioWriter::AudioWriter(OutputFile& file, const SF_INFO& info, Dither dither, int64_t expectedFrames)
  : mFile(file), mInfo(info), mDither(dither), mBits(IntegerBits(info.format))
{
  mError.assign(static_cast<size_t>(std::max(1, info.channels)), 0.0);
  const int container = info.format & SF_FORMAT_TYPEMASK;
  const int subtype = info.format & SF_FORMAT_SUBMASK;

  if (file.Streaming())
  {
    if (container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX)
    {
      if (subtype == SF_FORMAT_FLOAT)
        mBytes = 4;
      else if (subtype == SF_FORMAT_DOUBLE)
        mBytes = 8;
      else if (mBits > 0 && subtype != SF_FORMAT_PCM_S8)
        mBytes = mBits / 8;
      else
        throw UsageError("cannot write '" + file.Path() + "': " + StreamableFormatsHelp());
      mOwnWav = true;
      WriteStreamHeader();
      return;
    }
    if (container != SF_FORMAT_FLAC && container != SF_FORMAT_AU)
      throw UsageError("cannot write '" + file.Path() + "' in that format: " + StreamableFormatsHelp());
  }

  SF_INFO open = info;
  // A WAV file that would pass 4 GiB (its 32-bit sizes) is written as RF64 rather than failing. When the length
  // is not known, libsndfile writes RF64 and turns it into WAV (extensible) at the end if it stayed small.
  const int bytes = std::max(1, mBits / 8 + (subtype == SF_FORMAT_FLOAT ? 4 : subtype == SF_FORMAT_DOUBLE ? 8 : 0));
  const double size = static_cast<double>(expectedFrames) * info.channels * bytes;
  const bool mayPass4GiB = expectedFrames < 0 || size > 4294967295.0 - (1 << 20);
  const bool autoRf64 = !file.Streaming() && container == SF_FORMAT_WAV && expectedFrames < 0;
  if (!file.Streaming() && container == SF_FORMAT_WAV && mayPass4GiB)
    open.format = SF_FORMAT_RF64 | subtype | (info.format & SF_FORMAT_ENDMASK);
  std::string whyNot;
  {
    std::lock_guard<std::mutex> lock(SndfileOpenMutex());
    // A stream keeps libsndfile's own handling of pipes; a file is written through the checked callbacks.
    static SF_VIRTUAL_IO io{FileLength, FileSeek, FileRead, FileWrite, FileTell};
    mSnd = file.Streaming() ? sf_open_fd(file.Descriptor(), SFM_WRITE, &open, SF_FALSE)
                            : sf_open_virtual(&io, SFM_WRITE, &open, this);
    if (!mSnd)
      whyNot = sf_strerror(nullptr);
  }
  if (!mSnd)
  {
    if (file.Streaming() && !IsPipe(file.Descriptor()))
      whyNot += " (" + StreamableFormatsHelp() + ", and libsndfile needs a pipe for flac and au)";
    CheckWrites();
    throw UsageError("cannot write '" + file.Path() + "': " + whyNot);
  }
  if (autoRf64)
    sf_command(mSnd, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  // 16-, 24- and 32-bit PCM of the little-endian containers is the integers' low bytes as they are: libsndfile
  // takes those bytes from here (it keeps the headers), rather than packing every sample itself.
  mBytes = LittleEndianPcmBytes(open.format);
  // Float formats keep what lies beyond full scale; coded formats (A-law, Vorbis, ...) cannot and are clipped.
  const bool floating = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
  sf_command(mSnd, SFC_SET_CLIPPING, nullptr, floating || mBits > 0 ? SF_FALSE : SF_TRUE);
}

sf_count_t AudioWriter::FileLength(void* self)
{
  struct stat st;
  return fstat(static_cast<AudioWriter*>(self)->mFile.Descriptor(), &st) == 0 ? st.st_size : -1;
}

sf_count_t AudioWriter::FileSeek(sf_count_t offset, int whence, void* self)
{
  return lseek(static_cast<AudioWriter*>(self)->mFile.Descriptor(), offset, whence);
}

sf_count_t AudioWriter::FileRead(void* to, sf_count_t count, void* self)
{
  const int fd = static_cast<AudioWriter*>(self)->mFile.Descriptor();
  sf_count_t done = 0;
  while (done < count)
  {
    const ssize_t n = read(fd, static_cast<char*>(to) + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    done += n;
  }
  return done;
}

sf_count_t AudioWriter::FileWrite(const void* from, sf_count_t count, void* self)
{
  AudioWriter& writer = *static_cast<AudioWriter*>(self);
  sf_count_t done = 0;
  while (done < count)
  {
    const ssize_t n =
      write(writer.mFile.Descriptor(), static_cast<const char*>(from) + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
    {
      if (writer.mWriteError == 0)
        writer.mWriteError = n < 0 ? errno : ENOSPC;
      break;
    }
    done += n;
    writer.mFile.Wrote(static_cast<size_t>(n));
  }
  return done;
}

sf_count_t AudioWriter::FileTell(void* self)
{
  return lseek(static_cast<AudioWriter*>(self)->mFile.Descriptor(), 0, SEEK_CUR);
}

void AudioWriter::CheckWrites()
{
  if (mWriteError != 0)
    throw UsageError("cannot write '" + mFile.Path() + "': " + std::strerror(mWriteError));
}

AudioWriter::~AudioWriter()
{
  if (mSnd)
    sf_close(mSnd);
}

void AudioWriter::WriteStreamHeader()
{
  const bool floating = mBits == 0;
  // The extensible form (as sox writes 24-bit audio) carries the valid bits, the speakers and the format's GUID.
  const bool extensible = (mInfo.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX;
  std::vector<uint8_t> h;
  PutTag(h, "RIFF");
  Put32(h, 0xFFFFFFFFu); // unknown length: the streaming maximum
  PutTag(h, "WAVE");
  PutTag(h, "fmt ");
  Put32(h, extensible ? 40 : floating ? 18 : 16);
  Put16(h, extensible ? 0xFFFE : floating ? 3 : 1); // extensible, IEEE float or PCM
  Put16(h, static_cast<uint32_t>(mInfo.channels));
  Put32(h, static_cast<uint32_t>(mInfo.samplerate));
  Put32(h, static_cast<uint32_t>(mInfo.samplerate * mInfo.channels * mBytes));
  Put16(h, static_cast<uint32_t>(mInfo.channels * mBytes));
  Put16(h, static_cast<uint32_t>(mBytes * 8));
  if (extensible)
  {
    Put16(h, 22);
    Put16(h, static_cast<uint32_t>(mBytes * 8)); // valid bits
    Put32(h, mInfo.channels == 1 ? 0x4u : 0x3u); // front centre; front left and right
    // KSDATAFORMAT_SUBTYPE_PCM or _IEEE_FLOAT: {0000000X-0000-0010-8000-00AA00389B71}
    Put32(h, floating ? 3 : 1);
    Put16(h, 0x0000);
    Put16(h, 0x0010);
    const uint8_t tail[] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    h.insert(h.end(), std::begin(tail), std::end(tail));
  }
  else if (floating)
    Put16(h, 0);
  PutTag(h, "data");
  Put32(h, 0xFFFFFFFFu);
  mFile.Write(h.data(), h.size());
}

namespace {

// The dither's noise generator: x -> x A + C (mod 2^32), two steps per sample.
constexpr uint32_t kNoiseA = 1664525u, kNoiseC = 1013904223u;

// The generator `steps` steps on from x in one go: x A^k + C (A^(k-1) + ... + 1), by repeated squaring of the
// step (x -> x a + c twice is x a^2 + c (a + 1)).
uint32_t NoiseAfter(uint32_t x, uint64_t steps)
{
  uint32_t a = kNoiseA, c = kNoiseC;
  for (; steps != 0; steps >>= 1)
  {
    if (steps & 1u)
      x = x * a + c;
    c = c * (a + 1u);
    a = a * a;
  }
  return x;
}

// Samples are reduced in runs of this many: a run's dither stays in the first-level cache. The generator runs
// in lanes side by side: for kLanes samples at a time, the first states of their two (u) in one set of lanes, the
// second states (v) in another, each lane taking the 2 kLanes steps of a round at once, so that the rounds
// vectorise and give the numbers of the one generator taken sample by sample.
constexpr size_t kRun = 256;
constexpr size_t kLanes = 4;
static_assert(kRun % kLanes == 0, "a run holds whole rounds of the lanes");

typedef uint32_t noiseLanes __attribute__((vector_size(kLanes * sizeof(uint32_t))));
typedef int32_t signedLanes __attribute__((vector_size(kLanes * sizeof(int32_t))));
typedef double doubleLanes __attribute__((vector_size(kLanes * sizeof(double))));
typedef uint64_t bitLanes __attribute__((vector_size(kLanes * sizeof(uint64_t))));

struct NoiseLanes
{
  noiseLanes u, v;

  // Lanes for the samples that follow the generator's state x.
  explicit NoiseLanes(uint32_t x)
  {
    for (size_t k = 0; k < kLanes; ++k)
    {
      u[k] = NoiseAfter(x, 2 * k + 1);
      v[k] = NoiseAfter(x, 2 * k + 2);
    }
  }
};

// The triangular dither of `count` samples (rounded up to whole rounds) in steps of the format: a - b of two
// uniform numbers a = u / 2^32, b = v / 2^32 in [0, 1) from the generator's next two states. Both taken less
// 2^31 (u ^ 2^31 read as signed) makes them exact doubles of int32 conversions, and their difference and its
// scaling are exact, so it is a - b to the bit.
ZELVARIN_CLONES void DitherRun(NoiseLanes& lanes, double* __restrict out, size_t count)
{
  constexpr uint32_t kRoundA = [] {
    uint32_t a = 1;
    for (size_t i = 0; i < 2 * kLanes; ++i)
      a *= kNoiseA;
    return a;
  }();
  constexpr uint32_t kRoundC = [] {
    uint32_t c = 0;
    for (size_t i = 0; i < 2 * kLanes; ++i)
      c = c * kNoiseA + kNoiseC;
    return c;
  }();
  noiseLanes u = lanes.u, v = lanes.v;
  for (size_t i = 0; i < count; i += kLanes)
  {
    const doubleLanes a = __builtin_convertvector(reinterpret_cast<signedLanes>(u ^ 0x80000000u), doubleLanes);
    const doubleLanes b = __builtin_convertvector(reinterpret_cast<signedLanes>(v ^ 0x80000000u), doubleLanes);
    const doubleLanes d = (a - b) * 0x1p-32;
    std::memcpy(out + i, &d, sizeof d);
    u = u * kRoundA + kRoundC;
    v = v * kRoundA + kRoundC;
  }
  lanes.u = u;
  lanes.v = v;
}

// floor(clamp(t, bottom, top)) for integer bounds within [-2^31, 2^31 - 1], which is clamp(floor(t), bottom, top)
// for every finite t, without a call into the C library (the generic x86-64 build has no rounding instruction).
inline int32_t FloorWithin(double t, double bottom, double top)
{
  const double c = t < bottom ? bottom : top < t ? top : t;
  const auto i = static_cast<int32_t>(c); // toward zero
  return i - (static_cast<double>(i) > c);
}

struct Steps
{
  double scale;       // full scale in steps, 2^(bits-1)
  double bottom, top; // the format's lowest and highest step
  int shift;          // left shift of the written integers
};

// floor(x scale (+ dither) + 0.5) within the bounds, shifted, for a run of samples; gives how many of them lay
// beyond the bounds (undithered).
template <bool kDithered>
inline size_t RoundRunBody(const double* __restrict in, const double* __restrict dither, size_t count, const Steps& s,
                           int32_t* __restrict out)
{
  size_t clipped = 0;
  for (size_t i = 0; i < count; ++i)
  {
    const double y = in[i] * s.scale;
    const double v = kDithered ? y + dither[i] : y;
    out[i] = static_cast<int32_t>(static_cast<uint32_t>(FloorWithin(v + 0.5, s.bottom, s.top)) << s.shift);
    // floor(y + 0.5) beyond the bounds, which are integers.
    const double z = y + 0.5;
    clipped += (z >= s.top + 1.0) | (z < s.bottom);
  }
  return clipped;
}

ZELVARIN_CLONES size_t RoundRun(const double* __restrict in, size_t count, const Steps& s, int32_t* __restrict out)
{
  return RoundRunBody<false>(in, nullptr, count, s, out);
}

ZELVARIN_CLONES size_t RoundDitheredRun(const double* __restrict in, const double* __restrict dither, size_t count,
                                        const Steps& s, int32_t* __restrict out)
{
  return RoundRunBody<true>(in, dither, count, s, out);
}

// The largest of peak and the magnitudes of x[0..n), in lanes (the largest of a set is the same in any order).
ZELVARIN_CLONES double PeakOf(const double* __restrict x, size_t n, double peak)
{
  doubleLanes lanes = doubleLanes{} + peak;
  size_t i = 0;
  for (; i + kLanes <= n; i += kLanes)
  {
    bitLanes bits;
    std::memcpy(&bits, x + i, sizeof bits);
    const auto m = reinterpret_cast<doubleLanes>(bits & 0x7FFFFFFFFFFFFFFFu); // fabs
    lanes = lanes < m ? m : lanes;
  }
  for (; i < n; ++i)
    peak = std::max(peak, std::fabs(x[i]));
  for (size_t k = 0; k < kLanes; ++k)
    peak = std::max(peak, lanes[k]);
  return peak;
}

// Integers as little-endian samples of kBytes bytes, their low bytes. Inlined into each instruction-set level of
// its caller.
template <size_t kBytes>
[[gnu::always_inline]] inline void Pack(const int32_t* __restrict v, size_t n, uint8_t* __restrict p)
{
  for (size_t i = 0; i < n; ++i)
  {
    const auto u = static_cast<uint32_t>(v[i]);
    for (size_t b = 0; b < kBytes; ++b)
      p[kBytes * i + b] = static_cast<uint8_t>(u >> (8 * b));
  }
}

// Integers as little-endian samples of `bytes` bytes (8-bit WAV is unsigned: offset by 128).
ZELVARIN_CLONES void PackLittleEndian(const int32_t* __restrict v, size_t n, int bytes, uint8_t* __restrict p)
{
  switch (bytes)
  {
  case 1:
    for (size_t i = 0; i < n; ++i)
      p[i] = static_cast<uint8_t>(v[i] + 128);
    break;
  case 2: Pack<2>(v, n, p); break;
  case 3: Pack<3>(v, n, p); break;
  default: Pack<4>(v, n, p);
  }
}

} // namespace

void AudioWriter::Quantise(const double* in, size_t n, int shift)
{
  const double scale = std::ldexp(1.0, mBits - 1);
  const Steps steps{scale, -scale, scale - 1.0, shift};
  const size_t channels = static_cast<size_t>(mInfo.channels);
  mInts.resize(n);
  int32_t* out = mInts.data();
  NoiseLanes lanes(mNoise);
  double dither[kRun];
  size_t clipped = 0;
  size_t ch = 0;
  double peak = mClip.peak;
  for (size_t at = 0; at < n; at += kRun)
  {
    const size_t count = std::min(kRun, n - at);
    // The run's samples are read again from the first-level cache by the rounding.
    peak = PeakOf(in + at, count, peak);
    if (mDither == Dither::kNone)
    {
      clipped += RoundRun(in + at, count, steps, out + at);
      continue;
    }
    DitherRun(lanes, dither, count);
    if (mDither == Dither::kTpdf)
    {
      clipped += RoundDitheredRun(in + at, dither, count, steps, out + at);
      continue;
    }
    // Shaped: each channel's error feeds its next sample, one sample after the other.
    for (size_t i = 0; i < count; ++i)
    {
      const double y = in[at + i] * scale;
      double& error = mError[ch];
      const double v = y - error;
      const int32_t q = FloorWithin(v + dither[i] + 0.5, steps.bottom, steps.top);
      error = static_cast<double>(q) - v;
      out[at + i] = static_cast<int32_t>(static_cast<uint32_t>(q) << shift);
      const double z = y + 0.5;
      clipped += (z >= steps.top + 1.0) | (z < steps.bottom);
      if (++ch == channels)
        ch = 0;
    }
  }
  if (mDither != Dither::kNone)
    mNoise = NoiseAfter(mNoise, 2 * static_cast<uint64_t>(n));
  mClip.samples += clipped;
  mClip.peak = peak;
}

void AudioWriter::Write(const double* interleaved, int64_t frames)
{
  const size_t n = static_cast<size_t>(frames) * static_cast<size_t>(mInfo.channels);
  if (mBits == 0)
    mClip.peak = PeakOf(interleaved, n, mClip.peak);
  if (mBits == 0 && !mOwnWav)
  {
    const sf_count_t written = sf_writef_double(mSnd, interleaved, frames);
    CheckWrites();
    if (written != frames)
      throw UsageError("cannot write '" + mFile.Path() + "': " + sf_strerror(mSnd));
    if (!((mInfo.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT ||
          (mInfo.format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE))
      for (size_t i = 0; i < n; ++i)
        mClip.samples += std::fabs(interleaved[i]) > 1.0;
    mFrames += frames;
    return;
  }
  if (!mOwnWav && mBytes == 0)
  {
    // libsndfile takes integers at full 32-bit scale.
    Quantise(interleaved, n, 32 - mBits);
    const sf_count_t written = sf_writef_int(mSnd, mInts.data(), frames);
    CheckWrites();
    if (written != frames)
      throw UsageError("cannot write '" + mFile.Path() + "': " + sf_strerror(mSnd));
    mFrames += frames;
    return;
  }

  // The samples as the file stores them: our WAV writer's, or the bytes libsndfile takes as they are.
  mBytesOut.resize(n * static_cast<size_t>(mBytes));
  uint8_t* p = mBytesOut.data();
  if (mBits > 0)
  {
    Quantise(interleaved, n, 0);
    PackLittleEndian(mInts.data(), n, mBytes, p);
  }
  else
    for (size_t i = 0; i < n; ++i)
    {
      if (mBytes == 4)
      {
        const float f = static_cast<float>(interleaved[i]);
        uint32_t u;
        std::memcpy(&u, &f, 4);
        for (int b = 0; b < 4; ++b)
          *p++ = static_cast<uint8_t>(u >> (8 * b));
      }
      else
      {
        uint64_t u;
        std::memcpy(&u, &interleaved[i], 8);
        for (int b = 0; b < 8; ++b)
          *p++ = static_cast<uint8_t>(u >> (8 * b));
      }
    }
  if (mOwnWav)
    mFile.Write(mBytesOut.data(), mBytesOut.size());
  else
  {
    const sf_count_t written = sf_write_raw(mSnd, mBytesOut.data(), static_cast<sf_count_t>(mBytesOut.size()));
    CheckWrites();
    if (written != static_cast<sf_count_t>(mBytesOut.size()))
      throw UsageError("cannot write '" + mFile.Path() + "': " + sf_strerror(mSnd));
  }
  mFrames += frames;
}

void AudioWriter::Close()
{
  if (!mSnd)
    return;
  if (mFrames == 0 && NeedsAudio(mInfo.format))
    throw UsageError("cannot write '" + mFile.Path() + "': the input holds no audio, and an empty file of this " +
                     "format cannot be read back (write wav, aiff, caf, ... for an empty result)");
  sf_write_sync(mSnd);
  const int error = sf_close(mSnd);
  mSnd = nullptr;
  CheckWrites();
  if (error != 0)
    throw UsageError("cannot write '" + mFile.Path() + "': " + sf_error_number(error));
}

} // namespace zelvarin
