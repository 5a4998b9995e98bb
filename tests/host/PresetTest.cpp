// Preset files: the state chunk on disk, taken whole or not at all.

#include "AudioFiles.h"
#include "HostFixture.h"
#include "PresetFile.h"
#include "Zelvarin.h"
#include "ZelvarinAAX.h"

#include <cstdio>
#include <fstream>
#include <limits>

namespace zelvarin::harness::testing {

namespace {

// What the factory hands out is given back through Release() instead of delete, so a unique_ptr
// holding the bare interface needs its own deleter.
struct PluginDeleter
{
  void operator()(AAX_IEffectParameters* p) const { p->Release(); }
};

// An instance as the command-line tool makes it (no host).
std::unique_ptr<Zelvarin, void (*)(Zelvarin*)> MakePlugin()
{
  // The cast is unchecked and relies on the factory building a Zelvarin. The lambda captures
  // nothing, which lets it convert to the plain function pointer in the return type.
  return {static_cast<Zelvarin*>(CreateEffectParameters()), [](Zelvarin* p) { p->Release(); }};
}

// A file in the program's own folder, so that programs running at the same time never share one.
std::string TempPath(const char* name)
{
  // Made on the first call and shared by all later ones until the program ends.
  static const ::zelvarin::test::TempFolder folder;
  return folder.Path(name);
}

} // namespace

TEST(PresetFileTest, SavedPresetLoadsIntoAnotherInstance)
{
  auto a = MakePlugin();
  // Values away from the defaults (highpass starts at 20), so a load that changed nothing would
  // fail the comparison below.
  a->ParamRecord(kHighpass)->Set(215.0);
  a->ParamRecord(kRatio)->Set(6.0);
  a->ParamRecord(kMidFreq)->Set(1.234567);
  const std::string path = TempPath("zelvarin_preset_roundtrip.bin");
  std::string error;
  ASSERT_TRUE(preset::SavePresetFile(*a, path, &error)) << error;

  // Opened at the end, so the read position is the file size: 12 bytes of editor fields plus 23
  // doubles of 8 bytes make 196.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  EXPECT_EQ(static_cast<size_t>(in.tellg()), 196u);

  auto b = MakePlugin();
  ASSERT_TRUE(preset::LoadPresetFile(*b, path, &error)) << error;
  EXPECT_EQ(preset::PresetBytes(*b), preset::PresetBytes(*a));
  std::remove(path.c_str());
}

TEST(PresetFileTest, InvalidPresetsAreRefusedWholeWithAReason)
{
  auto plugin = MakePlugin();
  const std::vector<uint8_t> valid = preset::PresetBytes(*plugin);
  ASSERT_TRUE(preset::CheckPresetBytes(*plugin, valid.data(), valid.size()).empty());

  struct Case
  {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reasonHas;
  };
  // Each case starts from a fresh copy of the valid bytes, so the one value set here is the only
  // reason to refuse it.
  auto with = [&](int param, double v) {
    std::vector<uint8_t> b = valid;
    SetChunkValue(b, param, v);
    return b;
  };
  auto withEditor = [&](ChunkEditorFields f) {
    std::vector<uint8_t> b = valid;
    SetChunkEditor(b, f);
    return b;
  };
  std::vector<uint8_t> longer = valid;
  longer.push_back(0);
  // The host's chunk call constrains such values, turning a highpass of 5 into 20; a preset
  // holding one is refused instead.
  const Case cases[] = {
    {"empty", {}, "0 bytes"},
    {"short", std::vector<uint8_t>(valid.begin(), valid.begin() + 100), "100 bytes"},
    {"long", longer, "197 bytes"},
    {"NaN", with(kInput, std::numeric_limits<double>::quiet_NaN()), "\"Input\" is not a number"},
    {"infinite", with(kOutput, std::numeric_limits<double>::infinity()), "\"Output\" is not a number"},
    {"below range", with(kHighpass, 5.0), "\"Highpass Filter\" is 5, outside 20 to 800"},
    {"above range", with(kRatio, 7.0), "outside 0 to 6"},
    {"between steps", with(kAttack, 1.5), "\"Attack\" is 1.5, not one of its steps"},
    {"meter", with(kMeter, 2.0), "parameter 22"},
    {"negative width", withEditor({-1, 332, 1.0f}), "editor size"},
    {"NaN scale", withEditor({1084, 332, std::numeric_limits<float>::quiet_NaN()}), "editor size"},
  };
  // Changed after `valid` was copied, so every full-length case carries another threshold and even
  // a partly applied preset would show against `before`.
  plugin->ParamRecord(kThreshold)->Set(-3.0);
  const std::vector<uint8_t> before = preset::PresetBytes(*plugin);
  for (const Case& c : cases)
  {
    std::string error;
    EXPECT_FALSE(preset::ApplyPresetBytes(*plugin, c.bytes.data(), c.bytes.size(), &error)) << c.what;
    EXPECT_NE(error.find(c.reasonHas), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(preset::PresetBytes(*plugin), before) << c.what;
  }

  const std::string path = TempPath("zelvarin_preset_long.bin");
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // loaded.
  std::ofstream(path, std::ios::binary)
    .write(reinterpret_cast<const char*>(longer.data()), std::streamsize(longer.size()));
  std::string error;
  EXPECT_FALSE(preset::LoadPresetFile(*plugin, path, &error));
  EXPECT_NE(error.find("longer than 196 bytes"), std::string::npos) << error;
  std::remove(path.c_str());
  EXPECT_FALSE(preset::LoadPresetFile(*plugin, TempPath("zelvarin_no_such_preset.bin"), &error));
  EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

// A preset file is the host's chunk: one saved from the tool restores in a host and back.
TEST(PresetFileTest, PresetIsTheHostsChunk)
{
  auto plugin = MakePlugin();
  plugin->ParamRecord(kCompMix)->Set(33.3);
  const std::vector<uint8_t> bytes = preset::PresetBytes(*plugin);
  std::unique_ptr<AAX_IEffectParameters, PluginDeleter> host(CreateEffectParameters());
  // The identifier has to match: SetChunk fails on a foreign one, and the comparison below would
  // call it equal whatever the data.
  const ChunkRecord record = ChunkRecord::FromData(bytes, iplug::FourCharCode("ZVLN"));
  ASSERT_EQ(host->SetChunk(iplug::FourCharCode("ZVLN"), record.Get()), AAX_SUCCESS);
  AAX_CBoolean equal = 0;
  // This comparison ignores the editor fields and tiny differences such as 1e-7, so it vouches for
  // the parameter values, not for identical bytes.
  host->CompareActiveChunk(record.Get(), &equal);
  EXPECT_TRUE(equal);
}

} // namespace zelvarin::harness::testing
