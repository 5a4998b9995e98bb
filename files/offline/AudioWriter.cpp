#include "AudioWriter.h"

#include "Settings.h"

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

// floor(clamp(t, bottom, top)) for integer bounds within +-2^31, which is clamp(floor(t), bottom, top) for every
// finite t, without a call into the C library (the generic x86-64 build has no rounding instruction).
inline double FloorWithin(double t, double bottom, double top)
{
  const double c = std::clamp(t, bottom, top);
  const auto i = static_cast<int64_t>(c); // toward zero
  return static_cast<double>(i - (static_cast<double>(i) > c));
}

} // namespace

void AudioWriter::Quantise(const double* in, size_t n)
{
  const double scale = std::ldexp(1.0, mBits - 1);
  const double top = scale - 1.0, bottom = -scale;
  const size_t channels = static_cast<size_t>(mInfo.channels);
  mInts.resize(n);
  // The noise generator's two steps per sample taken as one: x -> x A^2 + C (A + 1) gives the second from the
  // first state directly, so only one multiply waits on the previous sample; the same numbers.
  constexpr uint32_t kA = 1664525u, kC = 1013904223u;
  constexpr uint32_t kA2 = kA * kA, kC2 = kC * (kA + 1u);
  uint32_t noise = mNoise;
  size_t ch = 0;
  size_t clipped = 0;
  for (size_t i = 0; i < n; ++i)
  {
    const double y = in[i] * scale;
    double v = y;
    if (mDither != Dither::kNone)
    {
      double& error = mError[ch];
      if (mDither == Dither::kShaped)
        v -= error;
      // Two uniform numbers in [0, 1): their difference is triangular over (-1, 1) step.
      const uint32_t first = noise * kA + kC;
      noise = noise * kA2 + kC2;
      const double a = first / 4294967296.0;
      const double b = noise / 4294967296.0;
      const double q = FloorWithin(v + (a - b) + 0.5, bottom, top);
      error = q - v;
      mInts[i] = static_cast<int32_t>(q);
    }
    else
      mInts[i] = static_cast<int32_t>(FloorWithin(v + 0.5, bottom, top));
    // floor(y + 0.5) beyond the bounds, which are integers.
    const double z = y + 0.5;
    clipped += (z >= top + 1.0) | (z < bottom);
    if (++ch == channels)
      ch = 0;
  }
  mNoise = noise;
  mClip.samples += clipped;
}

void AudioWriter::Write(const double* interleaved, int64_t frames)
{
  const size_t n = static_cast<size_t>(frames) * static_cast<size_t>(mInfo.channels);
  for (size_t i = 0; i < n; ++i)
    mClip.peak = std::max(mClip.peak, std::fabs(interleaved[i]));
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
  if (mBits > 0)
    Quantise(interleaved, n);
  if (!mOwnWav)
  {
    const int shift = 32 - mBits;
    for (auto& v : mInts)
      v = static_cast<int32_t>(static_cast<uint32_t>(v) << shift);
    const sf_count_t written = sf_writef_int(mSnd, mInts.data(), frames);
    CheckWrites();
    if (written != frames)
      throw UsageError("cannot write '" + mFile.Path() + "': " + sf_strerror(mSnd));
    mFrames += frames;
    return;
  }

  mBytesOut.resize(n * static_cast<size_t>(mBytes));
  uint8_t* p = mBytesOut.data();
  for (size_t i = 0; i < n; ++i)
  {
    if (mBits == 0)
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
    else if (mBits == 8)
      *p++ = static_cast<uint8_t>(mInts[i] + 128); // 8-bit WAV is unsigned
    else
    {
      const uint32_t u = static_cast<uint32_t>(mInts[i]);
      for (int b = 0; b < mBytes; ++b)
        *p++ = static_cast<uint8_t>(u >> (8 * b));
    }
  }
  mFile.Write(mBytesOut.data(), mBytesOut.size());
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
