// The harness as a scriptable host (`zelvarin-aax-harness run`): its output equals the command-line tool's
// raw output for the same settings, the master bypass switched on, off and on again plays exactly the
// delayed input, and --editor shows what `zelvarin render-ui` shows for the same state and the meter where the
// tool's render of the same file leaves it.

#include "AudioFiles.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Signal = zelvarin::test::PlanarSignal;
using zelvarin::test::Quote;
using zelvarin::test::ReadFloatWav;
using zelvarin::test::Shell;
using zelvarin::test::WriteFloatWav;

// Quoted once here, so the tests can append arguments to the path directly when they build a shell
// command.
const std::string kHarness = Quote(ZELVARIN_AAX_HARNESS);
const std::string kTool = Quote(ZELVARIN_CLI);

// In a folder of this program's own (test runs of other builds on the machine share the temporary folder),
// removed with whatever a failed test left in it when the program ends.
std::string Temp(const std::string& name)
{
  // Created at the first call and shared by all tests of this process, so the same name gives the
  // same path every time: a test that asks for "o.wav" twice means one file.
  static const zelvarin::test::TempFolder folder;
  // An EXPECT, since the fatal ASSERT form cannot be used in a function that returns a value. The
  // caller still gets a usable path below.
  EXPECT_FALSE(folder.dir.empty()) << "no temporary folder";
  return folder.dir.empty() ? ::testing::TempDir() + name : folder.Path(name);
}

// Bursts of two sines that make the compressor work.
Signal Music(int channels, int frames, double rate)
{
  // One vector per channel, each with the full number of frames.
  Signal s(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)));
  for (int ch = 0; ch < channels; ++ch)
    for (int i = 0; i < frames; ++i)
    {
      // The level changes every 2500 frames: frames 0 to 2499 are at 0.15, 2500 to 4999 at 0.8. An
      // input shorter than 2500 frames therefore holds the quiet level only.
      const double level = (i / 2500) % 2 ? 0.8 : 0.15;
      // The low sine depends on the channel, 97 Hz in the first and 137 Hz in the second, so
      // swapped channels do not compare as equal. A loud peak can come to 0.8 * 1.3 = 1.04,
      // slightly over full scale.
      s[size_t(ch)][size_t(i)] = float(level * (std::sin(2.0 * M_PI * (97.0 + 40.0 * ch) * i / rate) +
                                                0.3 * std::sin(2.0 * M_PI * 3100.0 * i / rate)));
    }
  return s;
}

// Runs the harness command and the tool command, each with the same --set options; both must succeed.
void RunBothWith(std::string harness, std::string tool, const std::vector<std::string>& sets)
{
  // Both commands get the same option text in the same order, so a difference in the results
  // cannot come from the settings.
  for (const std::string& s : sets)
  {
    harness += " --set " + Quote(s);
    tool += " --set " + Quote(s);
  }
  int status = 0;
  std::string output = Shell(harness, &status);
  // A fatal failure only leaves this helper, not the test that called it. Callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  ASSERT_EQ(status, 0) << harness << "\n" << output;
  output = Shell(tool, &status);
  ASSERT_EQ(status, 0) << tool << "\n" << output;
}

// The first frame at which two signals differ in any bit, or -1.
long FirstDifference(const Signal& a, const Signal& b)
{
  // A different shape counts as a difference at frame 0, which leaves -1 for signals that match
  // completely. Two signals without channels also give -1, so a caller has to check the channel
  // count itself.
  if (a.size() != b.size())
    return 0;
  for (size_t ch = 0; ch < a.size(); ++ch)
  {
    if (a[ch].size() != b[ch].size())
      return 0;
    // Channels are searched one after the other: with differences at frame 900 of channel 0 and
    // frame 10 of channel 1 the result is 900. Comparing bytes also tells 0.0 from -0.0, which ==
    // would not.
    for (size_t i = 0; i < a[ch].size(); ++i)
      if (std::memcmp(&a[ch][i], &b[ch][i], sizeof(float)) != 0)
        return long(i);
  }
  return -1;
}

TEST(HarnessRun, OutputEqualsTheToolsRawOutputForTheSameSettings)
{
  struct Case
  {
    int channels;
    int rate;
    int block;
    std::vector<std::string> sets;
  };
  // The block sizes cover single frames, even divisions and remainders of the 12000 frames: 100
  // fits 120 times, while 333 fits 36 times and leaves a last block of 12. The settings mix
  // spellings of names and values, and both programs must accept each of them.
  const std::vector<Case> cases = {
    {2, 48000, 512, {}},
    {2, 44100, 100, {"Threshold=-14", "Ratio=6", "Input=6", "Oversampling=1"}},
    {1, 96000, 4096, {"Threshold=-12", "Preamp Model=1", "Compressor Model=1", "Mid Gain=4", "Output=-3.5"}},
    {2, 48000, 1, {"EQ Bypass=0", "Attack=#0", "Release=2", "Compressor Mix=50", "Threshold=-10"}},
    {1, 22050, 333, {"high-pass filter=215", "EQ Bypass=1", "compressor_bypass=0"}},
  };
  int index = 0;
  for (const Case& c : cases)
  {
    SCOPED_TRACE("case " + std::to_string(index++));
    const std::string in = Temp("in.wav"), harnessOut = Temp("harness.wav"), toolOut = Temp("tool.wav");
    ASSERT_TRUE(WriteFloatWav(in, Music(c.channels, 12000, c.rate), c.rate));
    std::string harness =
      kHarness + " run " + Quote(in) + " " + Quote(harnessOut) + " --block " + std::to_string(c.block);
    // The harness output still contains the plug-in's delay, so the tool must not remove it, or
    // the signals would be offset by the latency. The float format keeps the samples from being
    // rounded to integers before the bitwise comparison.
    std::string tool =
      kTool + " process " + Quote(in) + " " + Quote(toolOut) + " --no-latency-compensation --format wav:float";
    ASSERT_NO_FATAL_FAILURE(RunBothWith(harness, tool, c.sets));
    const Signal a = ReadFloatWav(harnessOut), b = ReadFloatWav(toolOut);
    // Checked before the comparison, because two empty signals would pass it.
    ASSERT_EQ(a.size(), size_t(c.channels));
    EXPECT_EQ(FirstDifference(a, b), -1);
    // The next case uses the same names, so it must not find files of this one.
    std::remove(in.c_str());
    std::remove(harnessOut.c_str());
    std::remove(toolOut.c_str());
  }
}

// Sample t of the input is t / 2^16 (exact in a float), so stale audio shows as a value from the wrong time.
TEST(HarnessRun, BypassOnOffOnPlaysTheDelayedInputSampleBySample)
{
  struct Case
  {
    int channels;
    std::vector<std::string> sets;
    int latency;
  };
  // The last number is the delay in frames expected under these settings: 16 by default, 80 with
  // the oversampling option, 0 with "EQ Bypass=0".
  for (const Case& c : {Case{2, {}, 16}, Case{1, {}, 16}, Case{2, {"Oversampling=1"}, 80}, Case{2, {"EQ Bypass=0"}, 0}})
  {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, latency " + std::to_string(c.latency));
    const int frames = 12000;
    Signal ramp(size_t(c.channels), std::vector<float>(size_t(frames)));
    // The second channel is negated, so crossed channels show up as a wrong sign.
    for (int ch = 0; ch < c.channels; ++ch)
      for (int i = 0; i < frames; ++i)
        ramp[size_t(ch)][size_t(i)] = float(i) / 65536.0f * (ch ? -1.0f : 1.0f);
    const std::string in = Temp("ramp.wav"), out = Temp("bypassed.wav");
    ASSERT_TRUE(WriteFloatWav(in, ramp, 48000));
    // None of the switch points is a multiple of the block size: 3000 is 11 blocks of 256 plus 184
    // frames. The loops below check from the exact frame on, so a switch that waited for the next
    // block would fail.
    std::string command = kHarness + " run " + Quote(in) + " " + Quote(out) +
                          " --bypass 3000:on --bypass 6000:off --bypass 9000:on --block 256";
    for (const std::string& s : c.sets)
      command += " --set " + Quote(s);
    int status = 0;
    const std::string output = Shell(command, &status);
    ASSERT_EQ(status, 0) << command << "\n" << output;
    const Signal y = ReadFloatWav(out);
    ASSERT_EQ(y.size(), size_t(c.channels));
    for (size_t ch = 0; ch < y.size(); ++ch)
    {
      // With latency 16, output frame 3000 must equal input frame 2984. The largest latency, 80,
      // still gives index 2920, so the index never goes below zero.
      for (int t = 3000; t < 6000; ++t)
        ASSERT_EQ(y[ch][size_t(t)], ramp[ch][size_t(t - c.latency)]) << "first bypass, frame " << t;
      // With latency 16 the first frames here are input frames 8984 to 8999, which arrived while
      // the bypass was off. The delayed input must therefore be kept up during normal processing
      // too, or audio from the first bypass would come out.
      for (int t = 9000; t < frames; ++t)
        ASSERT_EQ(y[ch][size_t(t)], ramp[ch][size_t(t - c.latency)]) << "second bypass, frame " << t;
      // Without this check a bypass that never switched off would pass both loops. Frame 6500 lies
      // well inside the processed stretch.
      EXPECT_NE(y[ch][6000 + 500], ramp[ch][size_t(6500 - c.latency)]) << "processed between the bypasses";
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// Pixels row by row from the top, without padding. A file that cannot be read leaves the size at
// zero and the pixels empty.
struct Image
{
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

Image ReadPNG(const std::string& path)
{
  Image image;
  // On failure cairo returns a surface in an error state, not a null pointer, so the status is
  // what must be tested and the surface is destroyed on both paths.
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS)
  {
    // The format of a loaded surface depends on the PNG. Painting it into ARGB32 gives four bytes
    // per pixel in one layout, so images from two programs can be compared.
    cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(s),
                                                       cairo_image_surface_get_height(s));
    cairo_t* cr = cairo_create(argb);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Cairo requires a flush before the pixel memory is read directly.
    cairo_surface_flush(argb);
    image.width = cairo_image_surface_get_width(argb);
    image.height = cairo_image_surface_get_height(argb);
    const int stride = cairo_image_surface_get_stride(argb);
    const unsigned char* data = cairo_image_surface_get_data(argb);
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
      {
        uint32_t p;
        // Rows are found by the stride, which may be larger than width * 4.
        std::memcpy(&p, data + y * stride + x * 4, 4);
        image.pixels.push_back(p);
      }
    cairo_surface_destroy(argb);
  }
  cairo_surface_destroy(s);
  return image;
}

TEST(HarnessRun, EditorShowsWhatRenderUIShowsForTheSameState)
{
  struct Case
  {
    std::vector<std::string> sets;
    const char* scale; // nullptr: the editor's own
    // The expected size is 1084 x 332 times the scale, for example 542 x 166 at 0.5.
    int width, height;
  };
  const std::vector<Case> cases = {
    {{}, nullptr, 1084, 332},
    {{"Ratio=6", "Attack=30ms", "Preamp Model=Tube", "EQ Bypass=0", "Input=12", "Oversampling=1"}, nullptr, 1084, 332},
    {{"Highpass Filter=215", "Compressor Bypass=0"}, "0.5", 542, 166},
    {{"Release=#0", "Compressor Model=1"}, "2", 2168, 664},
  };
  const std::string in = Temp("editor_in.wav"), out = Temp("editor_out.wav");
  ASSERT_TRUE(WriteFloatWav(in, Music(2, 2048, 48000), 48000));
  int index = 0;
  for (const Case& c : cases)
  {
    SCOPED_TRACE("case " + std::to_string(index++));
    const std::string shown = Temp("shown.png"), rendered = Temp("rendered.png"), report = Temp("report.json");
    // The meter at the end of the same raw render, as the tool reports it.
    std::string process = kTool + " process " + Quote(in) + " " + Quote(Temp("tool_out.wav")) +
                          " --no-latency-compensation --report " + Quote(report);
    for (const std::string& set : c.sets)
      process += " --set " + Quote(set);
    int status = 0;
    // The comma expression runs the command first and then reads the status it stored. The extra
    // parentheses keep the comma from splitting the macro's arguments.
    ASSERT_EQ((Shell(process, &status), status), 0) << process;
    const std::string json = zelvarin::test::ReadText(report);
    const size_t at = json.find("\"meter_end\": ");
    ASSERT_NE(at, std::string::npos) << json;
    // The searched key is 13 characters long, so the value starts at + 13 and ends before the next
    // comma or newline. With the key at 100 and a comma at 118, characters 113 to 117 are taken.
    // The number stays text, so no digits are lost on the way to --meter.
    const std::string meter = json.substr(at + 13, json.find_first_of(",\n", at) - at - 13);
    std::string harness = kHarness + " run " + Quote(in) + " " + Quote(out) + " --editor " + Quote(shown);
    std::string tool = kTool + " render-ui " + Quote(rendered) + " --meter " + meter;
    if (c.scale)
    {
      harness += std::string(" --scale ") + c.scale;
      tool += std::string(" --scale ") + c.scale;
    }
    ASSERT_NO_FATAL_FAILURE(RunBothWith(harness, tool, c.sets));
    const Image a = ReadPNG(shown), b = ReadPNG(rendered);
    // The sizes are checked against fixed numbers because two unreadable images would both be
    // empty and compare as equal.
    EXPECT_EQ(a.width, c.width);
    EXPECT_EQ(a.height, c.height);
    EXPECT_EQ(b.width, c.width);
    EXPECT_EQ(b.height, c.height);
    // Compared inside EXPECT_TRUE, so a mismatch does not print the pixel vectors, which have
    // 359888 entries each at scale 1.
    EXPECT_TRUE(a.pixels == b.pixels);
    std::remove(shown.c_str());
    std::remove(rendered.c_str());
    std::remove(report.c_str());
    std::remove(Temp("tool_out.wav").c_str());
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// An output given as a link is written through it, and the link stays; an output that is a character device is
// written to and stays a device (never replaced by a regular file).
TEST(HarnessRun, OutputsThroughLinksAndDevicesAreWrittenNotReplaced)
{
  if (geteuid() != 0)
    GTEST_SKIP() << "runs as root (as CI does): it makes a device node";
  const std::string in = Temp("kinds_in.wav"), target = Temp("kinds_target.wav"), link = Temp("kinds_link.wav"),
                    device = Temp("kinds_null");
  // symlink and mknod fail if the name already exists. Removing the link name deletes the link
  // itself, not what it points to.
  for (const std::string& name : {target, link, device})
    std::remove(name.c_str());
  const Signal input = Music(2, 1024, 48000);
  ASSERT_TRUE(WriteFloatWav(in, input, 48000));
  FILE* made = std::fopen(target.c_str(), "wb");
  ASSERT_NE(made, nullptr);
  std::fclose(made);
  // Set explicitly because the mode fopen gives depends on the umask. The same mode is expected
  // after the run, which shows that the existing file was kept.
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); // a node like /dev/null

  int status = -1;
  // The audio goes through the link and the editor picture to the device, so one run covers both
  // kinds of output.
  const std::string output =
    Shell(kHarness + " run " + Quote(in) + " " + Quote(link) + " --editor " + Quote(device), &status);
  EXPECT_EQ(status, 0) << output;
  // One line of summary on success.
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
  // The summary has to name the output as it was given, the link and not its target.
  EXPECT_NE(output.find(" -> " + link + ": 48000 Hz, 2 ch, 1024 frames"), std::string::npos) << output;
  struct stat st;
  // lstat looks at the link itself, while the stat below follows it to the target.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Read by the target's own name, to show that the audio arrived behind the link.
  const Signal written = ReadFloatWav(target);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].size(), input[0].size());
  ASSERT_EQ(lstat(device.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  for (const std::string& name : {in, target, link, device})
    std::remove(name.c_str());
}

TEST(HarnessRun, HelpPrintsTheUsageAndBadArgumentsAreRefusedWithOneLine)
{
  int status = 0;
  const std::string help = Shell(kHarness + " --help", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(help.find("zelvarin-aax-harness run [--module PATH] IN.wav OUT.wav"), std::string::npos) << help;
  // Asking for help must not end in a complaint about loading the module.
  EXPECT_EQ(help.find("cannot load"), std::string::npos) << help;

  const std::string in = Temp("args_in.wav"), slow = Temp("args_slow.wav");
  ASSERT_TRUE(WriteFloatWav(in, Music(2, 256, 48000), 48000));
  // This file is well formed, so its case can only be refused for its sample rate.
  ASSERT_TRUE(WriteFloatWav(slow, Music(2, 256, 8000), 8000));
  struct Case
  {
    std::string args;
    const char* message;
  };
  // Each message is a fragment that names the particular fault, so a command refused for another
  // reason does not pass.
  const std::vector<Case> cases = {
    {"run", "needs IN.wav and OUT.wav"},
    {"run " + Quote(in) + " " + Quote(Temp("o.wav")) + " --bypass 10:maybe", "FRAME:on"},
    {"run " + Quote(in) + " " + Quote(Temp("o.wav")) + " --bypass 9999:on", "beyond the input"},
    {"run " + Quote(in) + " " + Quote(Temp("o.wav")) + " --block 0", "block size"},
    {"run " + Quote(in) + " " + Quote(Temp("o.wav")) + " --set Nothing=1", "no parameter named 'Nothing'"},
    {"run " + Quote(in) + " " + Quote(Temp("o.wav")) + " --set Treshold=1", "did you mean 'Threshold'?"},
    {"run " + Quote(in) + " " + Quote(Temp("o.wav")) + " --set Input=loud", "-24 to 24 dB"},
    {"run " + Quote(in) + " " + Quote(Temp("o.wav")) + " --set Ratio=7", "\"6:1\", \"10:1\", \"X:1\""},
    {"run " + Quote(slow) + " " + Quote(Temp("o.wav")), "8000 Hz"},
    {"run " + Quote(in) + " " + Quote(Temp("o.wav")) + " --scale 2", "--editor only"},
    {"run " + Quote(in) + " " + Quote(Temp("o.wav")) + " --editor ''", "--editor needs a value"},
    {"run " + Quote(in) + " " + Quote(in), "would overwrite the input"},
    {"run --module /nonexistent/Zelvarin.aaxplugin " + Quote(in) + " " + Quote(Temp("o.wav")),
     "cannot load the module"},
  };
  for (const Case& c : cases)
  {
    const std::string output = Shell(kHarness + " " + c.args, &status);
    // Exactly 2, not just any failure: a crash or a command the shell cannot find ends with
    // another status.
    EXPECT_EQ(status, 2) << c.args;
    EXPECT_NE(output.find(c.message), std::string::npos) << c.args << "\n" << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    // Opening for reading does not create the file, so a null result means that the refused run
    // left none.
    FILE* left = std::fopen(Temp("o.wav").c_str(), "rb");
    EXPECT_EQ(left, nullptr) << "no output is left behind: " << c.args;
    if (left)
      std::fclose(left);
  }
  std::remove(in.c_str());
  std::remove(slow.c_str());
}

} // namespace
