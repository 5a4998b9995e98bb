// The offline processor and the `zelvarin process` command, on real files.

#include "OfflineProcessor.h"

#include "AudioFiles.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace zelvarin;
using namespace zelvarin::test;

namespace {

// Drives the command-line tool through the shell and checks its exit status, its stderr text and
// the files it leaves behind. Tests write their inputs into the fixture's folder, run the tool
// with Cli, then read the outputs back from the same folder. For exact results, Reference runs the
// engine in this process on the same samples and gives what the tool should have written. The
// parameter test mostly bypasses the tool and applies settings straight to an engine instance.
struct CliResult
{
  // The tool's exit code, or -1 when the shell did not end normally, so a crash of that kind
  // cannot pass for 0 or 2.
  int status;
  std::string err;
};

struct OfflineTest : TempFolderTest
{
  // Hands args to the shell as they stand, so callers must quote paths and values with spaces, and
  // may add a redirection of stdout. Each run overwrites stderr.txt, so err holds the text of the
  // latest run only.
  CliResult Cli(const std::string& args)
  {
    const std::string errPath = Path("stderr.txt");
    const int raw = std::system((std::string(ZELVARIN_CLI) + " " + args + " 2>" + Quote(errPath)).c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(errPath)};
  }

  // The engine run directly on the input followed by zeros; the output is block-size independent, so
  // the blocks need not match the tool's.
  static std::vector<double> Reference(const Audio& in, const std::vector<Setting>& settings, bool compensate)
  {
    auto plugin = MakeInstance();
    ApplySettings(*plugin, settings);
    InitialiseInstance(*plugin, in.rate, in.channels);
    const int64_t frames = in.Frames();
    // The extra 128 zeros let the delayed end of the signal come out and keep the shifted reads
    // below in bounds. This holds only while the latency is at most 128 frames.
    const int64_t padded = frames + 128;
    // For mono input r stays all zeros, yet the engine is still given two channels.
    std::vector<double> l(static_cast<size_t>(padded), 0.0), r(static_cast<size_t>(padded), 0.0);
    std::vector<double> ol(l.size()), orr(r.size());
    for (int64_t f = 0; f < frames; ++f)
    {
      // Samples are interleaved: frame 3 is at index 3 in mono, and at 6 and 7 in stereo.
      l[static_cast<size_t>(f)] = in.samples[static_cast<size_t>(f * in.channels)];
      if (in.channels == 2)
        r[static_cast<size_t>(f)] = in.samples[static_cast<size_t>(f * 2 + 1)];
    }
    // The last block is cut to what remains: 5000 frames pad to 5128, giving ten blocks of 512 and
    // one of 8.
    for (int64_t start = 0; start < padded; start += 512)
    {
      double* ins[2] = {l.data() + start, r.data() + start};
      double* outs[2] = {ol.data() + start, orr.data() + start};
      plugin->Process(ins, outs, static_cast<int>(std::min<int64_t>(512, padded - start)));
    }
    // With compensation, output frame f is taken from f + latency, which drops the leading delay.
    // Without it the delay stays in and the end of the signal is cut, so the length equals the
    // input's either way.
    const int64_t shift = compensate ? plugin->Latency() : 0;
    std::vector<double> out;
    for (int64_t f = 0; f < frames; ++f)
    {
      out.push_back(ol[static_cast<size_t>(f + shift)]);
      if (in.channels == 2)
        out.push_back(orr[static_cast<size_t>(f + shift)]);
    }
    return out;
  }
};

TEST_F(OfflineTest, DoubleFilesHoldExactlyWhatTheEngineProduced)
{
  const std::vector<Setting> settings = {{"Threshold", "-12"}, {"Ratio", "X:1"}, {"Oversampling", "On"}};
  for (int channels : {1, 2})
    for (bool compensate : {true, false})
    {
      const Audio in = TestSignal(channels, 48000, 5000);
      WriteAudio(Path("in.wav"), in);
      const auto r = Cli("process " + Quote(Path("in.wav")) + " " + Quote(Path("out.wav")) +
                         " --set Threshold=-12 --set Ratio=X:1 --set 'Oversampling=Oversampling On'" +
                         (compensate ? "" : " --no-latency-compensation"));
      ASSERT_EQ(r.status, 0) << r.err;
      const Audio out = ReadAudio(Path("out.wav"));
      EXPECT_EQ(out.channels, channels);
      EXPECT_EQ(out.rate, 48000);
      EXPECT_EQ(out.format, SF_FORMAT_WAV | SF_FORMAT_DOUBLE);
      // The same settings as on the command line in other spellings: "#6" is the index of "X:1",
      // and "1" is the switch's on state. The comparison therefore also relies on both spellings
      // reading alike.
      const std::vector<double> expected =
        Reference(in, {{"Threshold", "-12"}, {"Ratio", "#6"}, {"Oversampling", "1"}}, compensate);
      // Must stop the test on a mismatch, because the loop below indexes both vectors by the
      // expected size.
      ASSERT_EQ(out.samples.size(), expected.size());
      for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(out.samples[i], expected[i]) << "channels " << channels << " sample " << i;
    }
}

TEST_F(OfflineTest, BlockSizeDoesNotChangeTheOutput)
{
  WriteAudio(Path("in.wav"), TestSignal(2, 44100, 3000));
  ASSERT_EQ(Cli("process " + Quote(Path("in.wav")) + " " + Quote(Path("a.wav"))).status, 0);
  // 1 and 65536 are the ends of the accepted range; 0 and 65537 are refused in a later test. The
  // larger one exceeds the 3000 frames, so the whole input fits in one block.
  ASSERT_EQ(Cli("process " + Quote(Path("in.wav")) + " " + Quote(Path("b.wav")) + " --block 1").status, 0);
  ASSERT_EQ(Cli("process " + Quote(Path("in.wav")) + " " + Quote(Path("c.wav")) + " --block 65536").status, 0);
  const Audio a = ReadAudio(Path("a.wav"));
  EXPECT_EQ(a.samples, ReadAudio(Path("b.wav")).samples);
  EXPECT_EQ(a.samples, ReadAudio(Path("c.wav")).samples);
}

TEST_F(OfflineTest, OutputKeepsOrChangesTheFormat)
{
  WriteAudio(Path("in.wav"), TestSignal(2, 96000, 1000, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  ASSERT_EQ(Cli("process " + Quote(Path("in.wav")) + " " + Quote(Path("same.wav"))).status, 0);
  EXPECT_EQ(ReadAudio(Path("same.wav")).format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  // A container name alone keeps the input's 16-bit samples, while "aiff:float" below replaces the
  // sample type too.
  ASSERT_EQ(Cli("process " + Quote(Path("in.wav")) + " " + Quote(Path("out.flac")) + " --format flac").status, 0);
  EXPECT_EQ(ReadAudio(Path("out.flac")).format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  ASSERT_EQ(Cli("process " + Quote(Path("in.wav")) + " " + Quote(Path("f.aiff")) + " --format aiff:float").status, 0);
  EXPECT_EQ(ReadAudio(Path("f.aiff")).format, SF_FORMAT_AIFF | SF_FORMAT_FLOAT);
}

TEST_F(OfflineTest, ReportAndMeterLog)
{
  WriteAudio(Path("in.wav"), TestSignal(2, 48000, 2000));
  const auto r =
    Cli("process " + Quote(Path("in.wav")) + " " + Quote(Path("out.wav")) + " --block 256 --set Threshold=-20" +
        " --report " + Quote(Path("r.json")) + " --meter-log " + Quote(Path("m.csv")));
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream report(Path("r.json"));
  std::stringstream json;
  json << report.rdbuf();
  // Meter and timing entries are checked by key only, since their values are not fixed here.
  for (const char* key : {"\"sample_rate\": 48000", "\"channels\": 2", "\"frames\": 2000", "\"block_size\": 256",
                          "\"latency\": 16", "\"meter_end\"", "\"meter_max\"", "\"seconds\"", "\"realtime_factor\""})
    EXPECT_NE(json.str().find(key), std::string::npos) << key << "\n" << json.str();

  std::ifstream log(Path("m.csv"));
  std::string line;
  std::vector<std::string> rows;
  while (std::getline(log, line))
    rows.push_back(line);
  // Header, then one row per block: eight over the input (the last of 208 frames), one for the 16-frame tail.
  ASSERT_EQ(rows.size(), 10u);
  // The tail starts at the end of the input, frame 2000, and not at 8 * 256 = 2048. Finding the
  // prefix at position 0 makes this a starts-with check.
  EXPECT_EQ(rows[9].rfind("8,2000,", 0), 0u) << rows[9];
  EXPECT_EQ(rows[0], "block,first_frame,meter");
  EXPECT_EQ(rows[2].rfind("1,256,", 0), 0u) << rows[2];
}

TEST_F(OfflineTest, BadInputIsRefusedWithStatusTwoAndNoOutput)
{
  WriteAudio(Path("in.wav"), TestSignal(2, 48000, 100));
  WriteAudio(Path("three.wav"), TestSignal(3, 48000, 100));
  WriteAudio(Path("slow.wav"), TestSignal(1, 8000, 100));
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // tool runs.
  std::ofstream(Path("junk.wav")) << "not audio";
  const std::string in = Quote(Path("in.wav"));
  const std::string out = Quote(Path("out.wav"));

  struct Case
  {
    std::string args;
    // Text the error must contain, so that each refusal is tied to its own cause.
    const char* mentions;
  };
  // Writing over the input is tried twice, the second time with "/./" in the path, which a plain
  // comparison of the two strings would miss.
  const Case cases[] = {
    {"process " + Quote(Path("missing.wav")) + " " + out, "missing.wav"},
    {"process " + Quote(Path("junk.wav")) + " " + out, "junk.wav"},
    {"process " + in + " " + in, "input"},
    {"process " + in + " " + Quote(dir + "/./in.wav"), "input"},
    {"process " + in + " " + out + " --set Loudness=3", "Loudness"},
    {"process " + in + " " + out + " --set Ratio=11:1", "11:1"},
    {"process " + in + " " + out + " --set Threshold", "NAME=VALUE"},
    {"process " + in + " " + out + " --set Input=loud", "loud"},
    {"process " + Quote(Path("three.wav")) + " " + out, "channels"},
    {"process " + Quote(Path("slow.wav")) + " " + out, "8000"},
    {"process " + in + " " + Quote(Path("no/such/dir/out.wav")), "no/such/dir"},
    {"process " + in + " " + out + " --block 0", "block"},
    {"process " + in + " " + out + " --block 65537", "block"},
    {"process " + in + " " + out + " --format mp9", "mp9"},
    {"process " + in, "OUT"},
  };
  for (const auto& c : cases)
  {
    const auto r = Cli(c.args);
    EXPECT_EQ(r.status, 2) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << c.args << "\n" << r.err;
    // Exactly one newline means the error is a single, complete line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(Exists(Path("out.wav"))) << c.args;
  }
  EXPECT_EQ(ReadAudio(Path("in.wav")).Frames(), 100); // the input is untouched
  // Nothing temporary is left in the folder either.
  EXPECT_NE(system(("ls -a " + Quote(dir) + " | grep -q tmp").c_str()), 0);
}

TEST_F(OfflineTest, NamesAndValuesAreReadLikeTheEditorReadsThem)
{
  struct Case
  {
    const char* name;
    const char* value;
    int index;
    // The value the engine holds after reading: the item index for lists ("30ms" gives 2), the
    // parameter's own unit for real values ("2.5kHz" gives 2.5), and the limit when out of range
    // ("+30" gives 24).
    double stored;
  };
  const Case cases[] = {
    {"compressor-mix", "50", kCompMix, 50},
    {"HighAttenFrequency", "7.5", kHighAttenFreq, 7.5},
    {"THRESHOLD", "-3.5", kThreshold, -3.5},
    {"ratio", "X:1", kRatio, 6},
    {"Attack", "30ms", kAttack, 2},
    {"preamp_model", "Tube", kPreampModel, 1},
    {"Compressor Model", "tube", kCompModel, 1},
    {"Highpass Filter", "300 Hz", kHighpass, 300},
    {"Mid Frequency", "2.5kHz", kMidFreq, 2.5},
    {"Release", "2", kRelease, 2},
    {"Input", "+30", kInput, 24},
    {"EQ Bypass", "0", kEqBypass, 0},
  };
  for (const auto& c : cases)
  {
    // A fresh instance for each case keeps an earlier setting from hiding one that had no effect.
    auto plugin = MakeInstance();
    ApplySettings(*plugin, {{c.name, c.value}});
    EXPECT_EQ(plugin->Parameter(c.index), c.stored) << c.name << "=" << c.value;
  }

  WriteAudio(Path("in.wav"), TestSignal(1, 48000, 100));
  // An out-of-range number is only reported on stderr and the run succeeds, unlike "Input=loud",
  // which is refused with status 2.
  const auto r = Cli("process " + Quote(Path("in.wav")) + " " + Quote(Path("out.wav")) + " --set Input=30");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("clamped"), std::string::npos) << r.err;
}

TEST_F(OfflineTest, HelpDescribesTheCommands)
{
  const std::string help = Path("help.txt");
  // Help is read from stdout, which Cli does not capture. This run creates the file and the next
  // one appends, so the words may come from either text.
  ASSERT_EQ(std::system((std::string(ZELVARIN_CLI) + " --help > " + Quote(help)).c_str()), 0);
  ASSERT_EQ(std::system((std::string(ZELVARIN_CLI) + " process --help >> " + Quote(help)).c_str()), 0);
  std::ifstream in(help);
  std::stringstream ss;
  ss << in.rdbuf();
  for (const char* word : {"process", "demo", "--no-latency-compensation", "--meter-log", "--report", "--format",
                           "--block", "High Atten Frequency", "X:1"})
    EXPECT_NE(ss.str().find(word), std::string::npos) << word;
}

TEST_F(OfflineTest, DemoWritesBothFiles)
{
  const auto r = Cli("demo " + Quote(Path("demo")) + " > /dev/null");
  ASSERT_EQ(r.status, 0) << r.err;
  const Audio dry = ReadAudio(Path("demo/zelvarin-demo-dry.wav"));
  const Audio wet = ReadAudio(Path("demo/zelvarin-demo-processed.wav"));
  EXPECT_EQ(dry.channels, 2);
  // Vectors of different lengths also compare unequal, so matching frame counts are needed for the
  // last check to point at the sample values.
  EXPECT_EQ(dry.Frames(), wet.Frames());
  EXPECT_GT(dry.Frames(), 48000);
  EXPECT_NE(dry.samples, wet.samples);
}

} // namespace
