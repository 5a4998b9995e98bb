#pragma once
// Audio files and shell helpers for the tests that run our programs (the `zelvarin` tool, the harness).

#include <gtest/gtest.h>
#include <sndfile.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zelvarin::test {

struct Audio
{
  int channels = 0;
  int rate = 0;
  int format = 0;
  std::vector<double> samples; // interleaved
  int64_t Frames() const { return channels ? static_cast<int64_t>(samples.size()) / channels : 0; }
};

inline void WriteAudio(const std::string& path, const Audio& a)
{
  SF_INFO info{};
  info.channels = a.channels;
  info.samplerate = a.rate;
  info.format = a.format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
  sf_writef_double(f, a.samples.data(), a.Frames());
  sf_close(f);
}

// An empty Audio when the file cannot be read.
inline Audio ReadAudio(const std::string& path)
{
  SF_INFO info{};
  Audio a;
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f)
    return a;
  a.channels = info.channels;
  a.rate = info.samplerate;
  a.format = info.format;
  a.samples.resize(static_cast<size_t>(info.frames * info.channels));
  sf_readf_double(f, a.samples.data(), info.frames);
  sf_close(f);
  return a;
}

// Tones in alternating quiet and loud bursts (so the compressor works) with a little noise.
inline Audio TestSignal(int channels, int rate, int frames, int format = SF_FORMAT_WAV | SF_FORMAT_DOUBLE,
                        uint32_t seed = 12345)
{
  Audio a{channels, rate, format, {}};
  uint32_t noise = seed;
  for (int i = 0; i < frames; ++i)
    for (int ch = 0; ch < channels; ++ch)
    {
      noise = noise * 1664525u + 1013904223u;
      const double burst = (i / 3000) % 2 ? 0.8 : 0.1;
      a.samples.push_back(burst * std::sin(2.0 * M_PI * (110.0 + 70.0 * ch) * i / rate) +
                          0.02 * (noise / 4294967296.0 - 0.5));
    }
  return a;
}

inline bool Exists(const std::string& path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Single-quoted for the shell, so that quoted text can be quoted again.
inline std::string Quote(const std::string& s)
{
  std::string out = "'";
  for (char c : s)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A file's whole content; empty when it cannot be read.
inline std::string ReadText(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A fresh folder of its own in the temporary folder (gtest's, which follows TEST_TMPDIR and TMPDIR), removed with
// all it holds when it goes: test programs that run at the same time (other builds' too) never meet in it. `dir`
// is empty when it could not be made.
struct TempFolder
{
  std::string dir;

  TempFolder()
  {
    std::string name = ::testing::TempDir() + "zelvarin-test-XXXXXX";
    if (mkdtemp(name.data()))
      dir = name;
  }
  ~TempFolder()
  {
    if (!dir.empty())
      std::system(("rm -rf " + Quote(dir)).c_str());
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string Path(const std::string& name) const { return dir + "/" + name; }
};

// A fixture with a TempFolder, removed after the test.
struct TempFolderTest : ::testing::Test
{
  std::string dir;

  void SetUp() override
  {
    mFolder = std::make_unique<TempFolder>();
    ASSERT_FALSE(mFolder->dir.empty());
    dir = mFolder->dir;
  }
  void TearDown() override { mFolder.reset(); }

  std::string Path(const std::string& name) const { return dir + "/" + name; }

private:
  std::unique_ptr<TempFolder> mFolder;
};

// Runs a shell command; its standard output and error together, and its exit status (-1 when it did not exit).
inline std::string Shell(const std::string& command, int* status)
{
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe)
  {
    *status = -1;
    return output;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    output.append(buffer, n);
  const int s = pclose(pipe);
  *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return output;
}

// A signal as a plug-in sees it: one vector of samples per channel.
using PlanarSignal = std::vector<std::vector<float>>;

// Writes a 32-bit float WAV file; false when it cannot be written whole.
inline bool WriteFloatWav(const std::string& path, const PlanarSignal& s, int rate)
{
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = static_cast<int>(s.size());
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file)
    return false;
  std::vector<float> data(s.size() * s[0].size());
  for (size_t i = 0; i < s[0].size(); ++i)
    for (size_t ch = 0; ch < s.size(); ++ch)
      data[i * s.size() + ch] = s[ch][i];
  const auto frames = static_cast<sf_count_t>(s[0].size());
  const bool ok = sf_writef_float(file, data.data(), frames) == frames;
  sf_close(file);
  return ok;
}

// An empty signal when the file cannot be read.
inline PlanarSignal ReadFloatWav(const std::string& path)
{
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file)
    return {};
  const auto frames = static_cast<size_t>(info.frames);
  const auto channels = static_cast<size_t>(info.channels);
  std::vector<float> data(frames * channels);
  sf_readf_float(file, data.data(), info.frames);
  sf_close(file);
  PlanarSignal s(channels, std::vector<float>(frames));
  for (size_t i = 0; i < frames; ++i)
    for (size_t ch = 0; ch < channels; ++ch)
      s[ch][i] = data[i * channels + ch];
  return s;
}

} // namespace zelvarin::test
