// The bundle through Debian's LV2 tools: lv2_validate accepts its Turtle, lv2info lists both plug-ins with
// their ports, and lv2apply (one frame per call) gives exactly what the command-line tool gives with
// blocks of one frame and no latency compensation.

#include "AudioFiles.h"
#include "ZelvarinLV2.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace zelvarin::lv2;

// Path of the installed bundle, given by the build; file names are joined to it with a slash
// before the whole is quoted for the shell.
const std::string kBundle = ZELVARIN_LV2_BUNDLE;

struct Result
{
  int status;
  std::string output;
};

// Status starts at -1, so a status that is not filled in cannot pass for the 0 the tests look for.
Result Shell(const std::string& command)
{
  Result r{-1, {}};
  r.output = zelvarin::test::Shell(command, &r.status);
  return r;
}

using zelvarin::test::Quote;

TEST(Lv2Tools, TurtleValidates)
{
  const Result r = Shell(Quote(LV2_VALIDATE) + " " + Quote(kBundle + "/manifest.ttl") + " " +
                         Quote(kBundle + "/zelvarin.ttl") + " " + Quote(kBundle + "/presets.ttl"));
  // The exit status and the summary text are both checked, so a run that ends with 0 but prints no
  // error count fails too.
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Found 0 errors"), std::string::npos) << r.output;
}

TEST(Lv2Tools, Lv2infoListsBothPluginsWithTheirPorts)
{
  struct Case
  {
    const char* uri;
    const char* name;
    int channels;
  };
  for (const Case& c : {Case{kMonoURI, "Zelvarin Mono", 1}, Case{kStereoURI, "Zelvarin Stereo", 2}})
  {
    const Result r = Shell(Quote(LV2INFO) + " " + c.uri);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(c.name), std::string::npos);
    EXPECT_NE(r.output.find("reported by port " + std::to_string(kPortLatency)), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(kUIURI), std::string::npos);
    // Ports count from 0, so finding the last index and not finding the next one pins the number
    // of ports: with 40 ports, "Port 39:" must appear and "Port 40:" must not. The colon keeps a
    // shorter index from matching the start of a longer one.
    const int last = static_cast<int>(NumPorts(c.channels)) - 1;
    EXPECT_NE(r.output.find("Port " + std::to_string(last) + ":"), std::string::npos);
    EXPECT_EQ(r.output.find("Port " + std::to_string(last + 1) + ":"), std::string::npos);
    // The label in front and the newline behind make each search match a whole symbol. Without the
    // newline, "gain_reduction" would be found inside "gain_reduction_db" and its own absence
    // would go unnoticed.
    for (const char* symbol : {"input", "highpass_filter", "high_atten_frequency", "compressor_mix", "ratio",
                               "oversampling", "enabled", "latency", "gain_reduction", "gain_reduction_db"})
      EXPECT_NE(r.output.find(std::string("Symbol:      ") + symbol + "\n"), std::string::npos) << symbol;
  }
}

// Writes the test signal as 32-bit float WAV, so that no integer rounding comes between the signal
// and the two tools. It returns void because gtest's ASSERT macros need that.
void WriteFloatFile(const std::string& path, int channels, int rate, int frames)
{
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  std::vector<float> data(static_cast<size_t>(frames * channels));
  // The fixed seed gives the same file on every run; the generator relies on unsigned arithmetic
  // wrapping at 32 bits.
  uint32_t noise = 1;
  for (int i = 0; i < frames; ++i)
    for (int ch = 0; ch < channels; ++ch)
    {
      noise = noise * 1664525u + 1013904223u;
      // The level switches every 3000 frames, so a 9000-frame file runs quiet, loud, quiet (0.25,
      // 0.9, 0.25) and level-dependent processing sees both a rise and a fall.
      const double level = (i / 3000) % 2 ? 0.9 : 0.25;
      // Channel 0 carries 150 Hz and channel 1 carries 220 Hz, so swapped channels would show. The
      // top 24 noise bits times 3e-10 span 0 to about 0.005, and subtracting 0.0025 centres them
      // near zero.
      data[static_cast<size_t>(i * channels + ch)] = static_cast<float>(
        level * std::sin(2.0 * M_PI * (150.0 + 70.0 * ch) * i / rate) + (noise >> 8) * 3e-10 - 0.0025);
    }
  ASSERT_EQ(sf_writef_float(file, data.data(), frames), frames);
  sf_close(file);
}

// The info is cleared first because libsndfile expects a zero format when it opens an ordinary
// file for reading. A file that cannot be opened gives an empty vector, which the caller has to
// check for.
std::vector<float> ReadFloatFile(const std::string& path, SF_INFO& info)
{
  info = SF_INFO{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file)
    return {};
  std::vector<float> data(static_cast<size_t>(info.frames * info.channels));
  sf_readf_float(file, data.data(), info.frames);
  sf_close(file);
  return data;
}

TEST(Lv2Tools, Lv2applyMatchesTheCommandLineToolSampleForSample)
{
  struct Setting
  {
    const char* symbol; // the LV2 port
    const char* name;   // the command line's parameter name
    const char* value;
  };
  struct Case
  {
    int channels;
    int rate;
    std::vector<Setting> settings;
  };
  // The empty settings list compares both tools at their defaults; the other cases vary channels,
  // rate and parameters together.
  const std::vector<Case> cases = {
    {2, 48000, {}},
    {2,
     44100,
     {{"threshold", "Threshold", "-15"}, {"oversampling", "Oversampling", "1"}, {"mid_gain", "Mid Gain", "6"}}},
    {1,
     96000,
     {{"threshold", "Threshold", "-18"},
      {"preamp_model", "Preamp Model", "1"},
      {"ratio", "Ratio", "#6"},
      {"compressor_model", "Compressor Model", "1"},
      {"mid_frequency", "Mid Frequency", "0.5"}}},
    {2,
     48000,
     {{"eq_bypass", "EQ Bypass", "0"},
      {"attack", "Attack", "#0"},
      {"release", "Release", "2"},
      {"compressor_mix", "Compressor Mix", "50"},
      {"threshold", "Threshold", "-10"}}},
    {1, 22050, {{"eq_bypass", "EQ Bypass", "0"}, {"compressor_bypass", "Compressor Bypass", "0"}}},
  };

  const zelvarin::test::TempFolder folder;
  ASSERT_FALSE(folder.dir.empty());
  const std::string dir = folder.dir + "/";
  int index = 0;
  for (const Case& c : cases)
  {
    SCOPED_TRACE("case " + std::to_string(index));
    const std::string in = dir + "zelvarin_lv2apply_in" + std::to_string(index) + ".wav";
    const std::string lv2Out = dir + "zelvarin_lv2apply_lv2_" + std::to_string(index) + ".wav";
    const std::string cliOut = dir + "zelvarin_lv2apply_cli_" + std::to_string(index) + ".wav";
    ++index;
    WriteFloatFile(in, c.channels, c.rate, 9000);

    std::string lv2apply = Quote(LV2APPLY) + " -i " + Quote(in) + " -o " + Quote(lv2Out);
    std::string cli =
      Quote(ZELVARIN_CLI) + " process " + Quote(in) + " " + Quote(cliOut) + " --no-latency-compensation --block 1";
    for (const Setting& s : c.settings)
    {
      // A list's index: "#N" for the tool (a bare number there is the item with that number), N for the port.
      lv2apply += std::string(" -c ") + s.symbol + " " + (s.value[0] == '#' ? s.value + 1 : s.value);
      // The pair is quoted as one shell word because names such as "Mid Gain" contain a space. The
      // setting "#6" for the ratio becomes "-c ratio 6" above and "--set" with "Ratio=#6" here.
      cli += " --set " + Quote(std::string(s.name) + "=" + s.value);
    }
    lv2apply += std::string(" ") + (c.channels == 1 ? kMonoURI : kStereoURI);

    Result r = Shell(lv2apply);
    ASSERT_EQ(r.status, 0) << lv2apply << "\n" << r.output;
    r = Shell(cli);
    ASSERT_EQ(r.status, 0) << cli << "\n" << r.output;

    SF_INFO lv2Info, cliInfo;
    const std::vector<float> a = ReadFloatFile(lv2Out, lv2Info);
    const std::vector<float> b = ReadFloatFile(cliOut, cliInfo);
    ASSERT_EQ(lv2Info.channels, c.channels);
    ASSERT_EQ(cliInfo.channels, c.channels);
    ASSERT_EQ(lv2Info.frames, 9000);
    ASSERT_EQ(cliInfo.frames, 9000);
    ASSERT_EQ(a.size(), b.size());
    // The sample count stands for "no difference" and also keeps the loop running until a mismatch
    // is stored. Samples are compared by their bytes, so 0.0 and -0.0 count as different.
    size_t firstDifference = a.size();
    for (size_t i = 0; i < a.size() && firstDifference == a.size(); ++i)
      if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
        firstDifference = i;
    // The samples are interleaved, so dividing by the channel count turns an index into a frame:
    // stereo sample 7 lies in frame 3.
    EXPECT_EQ(firstDifference, a.size()) << "first difference at frame " << firstDifference / c.channels;
    std::remove(in.c_str());
    std::remove(lv2Out.c_str());
    std::remove(cliOut.c_str());
  }
}

} // namespace
