// Formats, levels, dither, metadata and loudness of what `zelvarin process` writes, through the built tool. With
// both sections out the channel strip passes audio untouched, so what a file holds can be checked against the
// signal that went in.

#include "AudioWriter.h"
#include "OutputFile.h"

#include "AudioFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zelvarin;
using namespace zelvarin::test;

namespace {

const std::string kTransparent = " --set 'EQ Bypass=0' --set 'Compressor Bypass=0'";

Audio Sine(int channels, int rate, int frames, double dbfs, int format, double hz = 1000.0)
{
  Audio a{channels, rate, format, {}};
  const double amplitude = std::pow(10.0, dbfs / 20.0);
  for (int i = 0; i < frames; ++i)
    for (int ch = 0; ch < channels; ++ch)
      a.samples.push_back(amplitude * std::sin(2.0 * M_PI * hz * i / rate));
  return a;
}

// The amplitude of the component at `hz` in channel 0, by projection on a sine and a cosine over whole periods.
double ToneAmplitude(const Audio& a, double hz)
{
  double s = 0, c = 0;
  const int64_t n = a.Frames();
  for (int64_t i = 0; i < n; ++i)
  {
    const double x = a.samples[static_cast<size_t>(i * a.channels)];
    s += x * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / a.rate);
    c += x * std::cos(2.0 * M_PI * hz * static_cast<double>(i) / a.rate);
  }
  return 2.0 * std::hypot(s, c) / static_cast<double>(n);
}

struct Result
{
  int status;
  std::string out;
  std::string err;
};

struct FormatsTest : TempFolderTest
{
  Result Cli(const std::string& args)
  {
    const std::string out = Path(".out"), err = Path(".err");
    const int raw = std::system(
      ("cd " + Quote(dir) + " && " + ZELVARIN_CLI + " " + args + " >" + Quote(out) + " 2>" + Quote(err)).c_str());
    Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(out), ReadText(err)};
    unlink(out.c_str());
    unlink(err.c_str());
    return r;
  }

  nlohmann::json Json(const std::string& name) { return nlohmann::json::parse(ReadText(Path(name))); }
};

TEST_F(FormatsTest, TheOutputFormatComesFromTheNameUnlessFormatIsGiven)
{
  WriteAudio(Path("in.wav"), TestSignal(2, 48000, 4800, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  struct Case
  {
    const char* out;
    const char* format;
    int status;
    int container;
  };
  const Case cases[] = {
    {"o.wav", "", 0, SF_FORMAT_WAV},
    {"o.flac", "", 0, SF_FORMAT_FLAC},
    {"o.aif", "", 0, SF_FORMAT_AIFF},
    {"o.AIFF", "", 0, SF_FORMAT_AIFF},
    {"o.w64", "", 0, SF_FORMAT_W64},
    {"o.caf", "", 0, SF_FORMAT_CAF},
    {"o.rf64", "", 0, SF_FORMAT_RF64},
    {"o.ogg", "", 0, SF_FORMAT_OGG},
    {"o.opus", "", 0, SF_FORMAT_OGG},
    {"o.mp3", "", 0, SF_FORMAT_MPEG},
    {"o.xyz", "", 2, 0},
    {"noextension", "", 2, 0},
    {"o.xyz", "flac", 0, SF_FORMAT_FLAC},
  };
  for (const auto& c : cases)
  {
    const Result r =
      Cli(std::string("process in.wav ") + c.out + (c.format[0] ? std::string(" --format ") + c.format : ""));
    EXPECT_EQ(r.status, c.status) << c.out << "\n" << r.err;
    if (c.status != 0)
    {
      EXPECT_NE(r.err.find("--format"), std::string::npos) << r.err;
      EXPECT_FALSE(Exists(Path(c.out)));
      continue;
    }
    const Audio a = ReadAudio(Path(c.out));
    EXPECT_EQ(a.format & SF_FORMAT_TYPEMASK, c.container) << c.out;
    EXPECT_EQ(a.channels, 2) << c.out;
  }
}

TEST_F(FormatsTest, FloatKeepsWhatIsBeyondFullScaleAndIntegerClippingIsCountedAndReported)
{
  // A float input that already peaks at +6 dBFS, passed through untouched.
  WriteAudio(Path("in.wav"), Sine(2, 48000, 9600, 6.0, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  const std::string loud = kTransparent + " --report r.json";
  const double peak = std::pow(10.0, 6.0 / 20.0);

  Result r = Cli("process in.wav f.wav --format wav:float" + loud);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("clipped"), std::string::npos) << r.err;
  double top = 0;
  for (double v : ReadAudio(Path("f.wav")).samples)
    top = std::max(top, std::fabs(v));
  EXPECT_NEAR(top, peak, 1e-3);
  EXPECT_EQ(Json("r.json")["clipped_samples"], 0);

  r = Cli("process in.wav i.wav --format wav:pcm16" + loud);
  ASSERT_EQ(r.status, 0) << r.err;
  // Independently: the samples of the +6 dBFS sine whose magnitude rounds past the 16-bit range.
  int64_t expected = 0;
  for (double v : Sine(2, 48000, 9600, 6.0, 0).samples)
  {
    const double q = std::floor(v * 32768.0 + 0.5);
    expected += q > 32767.0 || q < -32768.0;
  }
  const nlohmann::json report = Json("r.json");
  EXPECT_NEAR(report["clipped_samples"].get<double>(), static_cast<double>(expected),
              static_cast<double>(expected) * 0.01 + 4);
  EXPECT_NEAR(report["peak"].get<double>(), peak, 1e-3);
  EXPECT_NE(r.err.find(std::to_string(report["clipped_samples"].get<int64_t>()) + " samples clipped (peak 6 dBFS)"),
            std::string::npos)
    << r.err;
}

TEST_F(FormatsTest, IntegerOutputsAreDitheredByDefault)
{
  // A 1 kHz sine at -95 dBFS is 0.58 of a 16-bit step: rounding alone turns it into a pulse wave of three values;
  // TPDF dither keeps it, its error uncorrelated from one sample to the next; shaped dither moves the error up in
  // frequency (first-order feedback makes neighbouring errors anti-correlated, -1/2 for white noise fed back).
  const Audio in = Sine(1, 48000, 48000, -95.0, SF_FORMAT_WAV | SF_FORMAT_DOUBLE);
  WriteAudio(Path("in.wav"), in);
  const double amplitude = std::pow(10.0, -95.0 / 20.0);
  struct Case
  {
    const char* dither;
    bool noisy;
    double lag1lo, lag1hi;
  };
  const Case cases[] = {{"none", false, -1.0, 1.0}, {"tpdf", true, -0.1, 0.1}, {"shaped", true, -0.6, -0.3}};
  for (const auto& c : cases)
  {
    const Result r =
      Cli(std::string("process in.wav ") + c.dither + ".wav --format wav:pcm16 --dither " + c.dither + kTransparent);
    ASSERT_EQ(r.status, 0) << r.err;
    const Audio out = ReadAudio(Path(std::string(c.dither) + ".wav"));
    ASSERT_EQ(out.Frames(), in.Frames());
    std::set<double> values(out.samples.begin(), out.samples.end());
    std::vector<double> error(out.samples.size());
    for (size_t i = 0; i < error.size(); ++i)
      error[i] = (out.samples[i] - in.samples[i]) * 32768.0;
    double lag0 = 0, lag1 = 0;
    for (size_t i = 1; i < error.size(); ++i)
    {
      lag0 += error[i] * error[i];
      lag1 += error[i] * error[i - 1];
    }
    if (!c.noisy)
    {
      EXPECT_LE(values.size(), 3u) << c.dither;
      continue;
    }
    EXPECT_GT(values.size(), 4u) << c.dither;
    EXPECT_NEAR(ToneAmplitude(out, 1000.0), amplitude, amplitude * 0.1) << c.dither;
    EXPECT_GT(lag1 / lag0, c.lag1lo) << c.dither;
    EXPECT_LT(lag1 / lag0, c.lag1hi) << c.dither;
  }
  EXPECT_EQ(Cli("process in.wav x.wav --dither rectangular").status, 2);

  // The default is TPDF, and it is reproducible: the same file twice gives the same bits.
  ASSERT_EQ(Cli("process in.wav d1.wav --format wav:pcm16" + kTransparent).status, 0);
  ASSERT_EQ(Cli("process in.wav d2.wav --format wav:pcm16" + kTransparent).status, 0);
  EXPECT_EQ(ReadAudio(Path("d1.wav")).samples, ReadAudio(Path("tpdf.wav")).samples);
  EXPECT_EQ(ReadAudio(Path("d1.wav")).samples, ReadAudio(Path("d2.wav")).samples);
}

TEST_F(FormatsTest, MetadataIsCarriedFromInputToOutput)
{
  {
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = 48000;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* f = sf_open(Path("in.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_set_string(f, SF_STR_TITLE, "Take 7");
    sf_set_string(f, SF_STR_ARTIST, "The Band");
    sf_set_string(f, SF_STR_COMMENT, "room mics");
    SF_BROADCAST_INFO bext{};
    std::snprintf(bext.description, sizeof bext.description, "%s", "drums, take 7");
    std::snprintf(bext.originator, sizeof bext.originator, "%s", "Brevanox");
    bext.time_reference_low = 123456789;
    bext.time_reference_high = 1;
    ASSERT_EQ(sf_command(f, SFC_SET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
    SF_CUES cues{};
    cues.cue_count = 2;
    for (int i = 0; i < 2; ++i)
    {
      cues.cue_points[i].indx = i + 1;
      cues.cue_points[i].position = cues.cue_points[i].sample_offset = 1000u + 2000u * static_cast<uint32_t>(i);
      cues.cue_points[i].fcc_chunk = 0x61746164; // "data"
    }
    ASSERT_EQ(sf_command(f, SFC_SET_CUE, &cues, sizeof cues), SF_TRUE);
    const Audio a = TestSignal(2, 48000, 4800);
    sf_writef_double(f, a.samples.data(), a.Frames());
    sf_close(f);
  }
  ASSERT_EQ(Cli("process in.wav out.wav").status, 0);
  ASSERT_EQ(Cli("process in.wav out.flac").status, 0);

  for (const char* name : {"out.wav", "out.flac"})
  {
    SF_INFO info{};
    SNDFILE* f = sf_open(Path(name).c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << name;
    EXPECT_STREQ(sf_get_string(f, SF_STR_TITLE), "Take 7") << name;
    EXPECT_STREQ(sf_get_string(f, SF_STR_ARTIST), "The Band") << name;
    EXPECT_STREQ(sf_get_string(f, SF_STR_COMMENT), "room mics") << name;
    if (std::string(name) == "out.wav")
    {
      SF_BROADCAST_INFO bext{};
      ASSERT_EQ(sf_command(f, SFC_GET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
      EXPECT_STREQ(bext.description, "drums, take 7");
      EXPECT_EQ(bext.time_reference_low, 123456789u);
      EXPECT_EQ(bext.time_reference_high, 1u);
      SF_CUES cues{};
      ASSERT_EQ(sf_command(f, SFC_GET_CUE, &cues, sizeof cues), SF_TRUE);
      ASSERT_EQ(cues.cue_count, 2u);
      EXPECT_EQ(cues.cue_points[1].sample_offset, 3000u);
    }
    sf_close(f);
  }
}

TEST_F(FormatsTest, AFileCutShortIsProcessedWithAWarningOfWhatIsMissing)
{
  WriteAudio(Path("full.wav"), TestSignal(2, 48000, 4000, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  // 44 bytes of header and 2500 of the 4000 frames (4 bytes each).
  const std::string full = ReadText(Path("full.wav"));
  ASSERT_EQ(full.size(), 44u + 4000u * 4u);
  std::ofstream(Path("cut.wav"), std::ios::binary) << full.substr(0, 44 + 2500 * 4);
  const Result r = Cli("process cut.wav out.wav --report r.json");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("cut.wav' is shorter than its header says: 1500 frames"), std::string::npos) << r.err;
  EXPECT_EQ(ReadAudio(Path("out.wav")).Frames(), 2500);
  EXPECT_EQ(Json("r.json")["missing_frames"], 1500);
  EXPECT_EQ(Cli("process full.wav out.wav").err, "");
}

TEST_F(FormatsTest, LoudnessIsMeasuredAndMetAsTheStandardFixesIt)
{
  // A 1 kHz sine at -20 dBFS in both channels reads -20 LUFS (ITU-R BS.1770); its loudness range is 0 LU and its
  // true peak is its amplitude.
  WriteAudio(Path("sine.wav"), Sine(2, 48000, 48000 * 10, -20.0, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  Result r = Cli("info --json sine.wav");
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json info = nlohmann::json::parse(r.out);
  EXPECT_NEAR(info["loudness"]["integrated_lufs"].get<double>(), -20.0, 0.1);
  EXPECT_NEAR(info["loudness"]["range_lu"].get<double>(), 0.0, 0.1);
  EXPECT_NEAR(info["loudness"]["true_peak_dbtp"].get<double>(), -20.0, 0.1);
  EXPECT_NE(Cli("info sine.wav").out.find("loudness:     -20 LUFS"), std::string::npos);

  r = Cli("process sine.wav same.wav --report r.json" + kTransparent);
  ASSERT_EQ(r.status, 0) << r.err;
  nlohmann::json report = Json("r.json");
  EXPECT_NEAR(report["input_loudness"]["integrated_lufs"].get<double>(), -20.0, 0.1);
  EXPECT_NEAR(report["output_loudness"]["integrated_lufs"].get<double>(), -20.0, 0.1);

  struct Case
  {
    const char* args;
    double wantDb;
    bool limited;
  };
  const Case cases[] = {
    {" --loudness -16", -16.0, false},
    {" --loudness '-23 LUFS'", -23.0, false},
    {" --loudness -6 --true-peak -10", -10.0, true}, // +14 dB would pass the ceiling: held to +10
  };
  for (const auto& c : cases)
  {
    r = Cli(std::string("process sine.wav out.wav --format wav:float --report r.json") + c.args + kTransparent);
    ASSERT_EQ(r.status, 0) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find("applied " + std::to_string(static_cast<int>(c.wantDb + 20.0)) + " dB"), std::string::npos)
      << r.err;
    // The sine written: its amplitude, measured from the samples, is the level the gain brought it to.
    double top = 0;
    for (double v : ReadAudio(Path("out.wav")).samples)
      top = std::max(top, std::fabs(v));
    EXPECT_NEAR(20.0 * std::log10(top), c.wantDb, 0.1) << c.args;
    report = Json("r.json");
    EXPECT_EQ(report["limited_by_true_peak"].get<bool>(), c.limited) << c.args;
    EXPECT_NEAR(report["output_loudness"]["integrated_lufs"].get<double>(), c.wantDb, 0.1) << c.args;
  }
  EXPECT_EQ(Cli("process - out.wav --loudness -16 < sine.wav").status, 0); // a regular file on stdin can be reread
  EXPECT_EQ(Cli("process sine.wav out.wav --loudness loud").status, 2);
}

TEST_F(FormatsTest, IntegerSamplesAreEachSampleRoundedWithItsDitherWhateverTheWritesLengths)
{
  // Against the plain form of the reduction, one sample after the other: y = x 2^(bits-1), shaped dither less
  // the channel's last error, plus the difference of two uniform numbers from the generator's next two states,
  // floor(y + 0.5) within the format, a clip counted where floor(y + 0.5) lies beyond it. Written in pieces of
  // odd lengths: through libsndfile to a WAV file (given the bytes) and to an AIFF file (given the integers), and
  // through the own writer to a FIFO.
  enum To
  {
    kWav,
    kAiff,
    kFifo
  };
  struct Case
  {
    Dither dither;
    int bits;
    int channels;
    To to;
  };
  const Case cases[] = {{Dither::kNone, 16, 2, kWav},    {Dither::kTpdf, 16, 2, kAiff},
                        {Dither::kShaped, 16, 2, kWav},  {Dither::kTpdf, 24, 1, kWav},
                        {Dither::kShaped, 24, 1, kFifo}, {Dither::kTpdf, 24, 2, kFifo},
                        {Dither::kNone, 32, 1, kFifo},   {Dither::kTpdf, 32, 2, kWav},
                        {Dither::kShaped, 32, 2, kFifo}, {Dither::kShaped, 24, 2, kAiff}};
  const int64_t pieces[] = {1, 3, 127, 128, 129, 1000, 5, 2049, 2}; // frames per write
  int64_t frames = 0;
  for (const int64_t n : pieces)
    frames += n;

  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.dither)) + " " + std::to_string(c.bits) + "-bit " +
                 std::to_string(c.channels) + " ch to " + std::to_string(static_cast<int>(c.to)));
    // Loud and quiet passages, beyond full scale now and then, values on and near the half steps.
    std::vector<double> x(static_cast<size_t>(frames * c.channels));
    const double scale = std::ldexp(1.0, c.bits - 1);
    for (size_t k = 0; k < x.size(); ++k)
    {
      const double i = static_cast<double>(k);
      x[k] = k % 7 == 3 ? (std::floor(std::sin(0.37 * i) * 40.0) + 0.5) / scale
                        : 1.4 * std::sin(0.011 * i) * std::sin(0.0007 * i + 0.3);
    }

    uint32_t noise = 0x2545F491u;
    std::vector<double> error(static_cast<size_t>(c.channels), 0.0);
    std::vector<int64_t> expected(x.size());
    int64_t clips = 0;
    double peak = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
      const double y = x[i] * scale;
      double v = y;
      double& e = error[i % static_cast<size_t>(c.channels)];
      if (c.dither == Dither::kShaped)
        v -= e;
      double dither = 0;
      if (c.dither != Dither::kNone)
      {
        noise = noise * 1664525u + 1013904223u;
        const double a = noise / 4294967296.0;
        noise = noise * 1664525u + 1013904223u;
        dither = a - noise / 4294967296.0;
      }
      const double q =
        std::floor(std::clamp(c.dither == Dither::kNone ? v + 0.5 : v + dither + 0.5, -scale, scale - 1));
      e = q - v;
      expected[i] = static_cast<int64_t>(q);
      const double r = std::floor(y + 0.5);
      clips += r < -scale || r > scale - 1;
      peak = std::max(peak, std::fabs(x[i]));
    }

    SF_INFO info{};
    info.channels = c.channels;
    info.samplerate = 48000;
    info.format = (c.to == kAiff ? SF_FORMAT_AIFF : SF_FORMAT_WAV) | (c.bits == 16   ? SF_FORMAT_PCM_16
                                                                      : c.bits == 24 ? SF_FORMAT_PCM_24
                                                                                     : SF_FORMAT_PCM_32);
    const std::string path = Path(c.to == kFifo ? "fifo" : c.to == kAiff ? "out.aiff" : "out.wav");
    std::string streamed;
    std::thread reader;
    if (c.to == kFifo)
    {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      reader = std::thread([&] {
        const int fd = open(path.c_str(), O_RDONLY);
        char buffer[65536];
        for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;)
          streamed.append(buffer, static_cast<size_t>(n));
        if (fd >= 0)
          close(fd);
      });
    }
    ClipCount clipped;
    {
      OutputFile file(path);
      AudioWriter writer(file, info, c.dither, frames);
      int64_t at = 0;
      for (const int64_t n : pieces)
      {
        writer.Write(x.data() + at * c.channels, n);
        at += n;
      }
      writer.Close();
      file.Commit();
      clipped = writer.Clipped();
    }
    std::vector<int64_t> got;
    if (c.to == kFifo)
    {
      reader.join();
      unlink(path.c_str());
      const size_t data = streamed.find("data");
      ASSERT_NE(data, std::string::npos);
      const size_t bytes = static_cast<size_t>(c.bits / 8);
      for (size_t at = data + 8; at + bytes <= streamed.size(); at += bytes)
      {
        uint32_t u = 0;
        for (size_t b = 0; b < bytes; ++b)
          u |= static_cast<uint32_t>(static_cast<uint8_t>(streamed[at + b])) << (8 * b);
        const int shift = 32 - c.bits; // sign from the top byte
        got.push_back(static_cast<int32_t>(u << shift) >> shift);
      }
    }
    else
      for (const double s : ReadAudio(path).samples)
        got.push_back(static_cast<int64_t>(s * scale));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(clipped.samples, clips);
    EXPECT_EQ(clipped.peak, peak);
  }
}

TEST_F(FormatsTest, AWavThatWouldPassFourGibibytesIsWrittenAsRf64)
{
  SF_INFO info{};
  info.channels = 2;
  info.samplerate = 48000;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  const std::vector<double> frames(20, 0.25);
  for (const int64_t expected : {int64_t{10}, int64_t{600} * 1000 * 1000, int64_t{-1}})
  {
    const std::string path = Path("big" + std::to_string(expected) + ".wav");
    {
      OutputFile file(path);
      AudioWriter writer(file, info, Dither::kNone, expected);
      writer.Write(frames.data(), 10);
      writer.Close();
      file.Commit();
    }
    const Audio a = ReadAudio(path);
    EXPECT_EQ(a.Frames(), 10) << expected;
    // Known to stay small: plain WAV. Known to pass 4 GiB (600 M stereo float frames): RF64. Not known: RF64
    // that libsndfile turns back into WAV (extensible) when it ends small.
    const int container = a.format & SF_FORMAT_TYPEMASK;
    if (expected == 10)
      EXPECT_EQ(container, SF_FORMAT_WAV);
    else if (expected > 0)
      EXPECT_EQ(container, SF_FORMAT_RF64);
    else
      EXPECT_TRUE(container == SF_FORMAT_WAVEX || container == SF_FORMAT_WAV) << std::hex << container;
  }
}

} // namespace
