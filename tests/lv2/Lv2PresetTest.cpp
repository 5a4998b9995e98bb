// The factory presets in a lilv host: both plug-ins list every preset under its name, a preset loads
// through lilv's state API and sets every parameter port, and the loaded plug-in gives sample for sample
// what the command-line tool gives with --preset NAME (raw output, no latency compensation).

#include "AudioFiles.h"
#include "FactoryPresets.h"
#include "Lv2Host.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/presets/presets.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zelvarin::lv2::test {
namespace {

using Signal = zelvarin::test::PlanarSignal;
using zelvarin::test::Quote;
using zelvarin::test::ReadFloatWav;
using zelvarin::test::Shell;
using zelvarin::test::TempFolder;
using zelvarin::test::WriteFloatWav;

// Sines at two levels, so that the presets' compressors work, with a little noise.
Signal TestSignal(int channels, int frames, double rate)
{
  // The level changes every 3000 frames: 0.2 up to frame 2999, 0.9 from 3000 to 5999, then 0.2
  // again. The 12000 frames used below hold two quiet and two loud stretches.
  Signal s(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)));
  uint32_t noise = 1;
  for (int i = 0; i < frames; ++i)
    for (int ch = 0; ch < channels; ++ch)
    {
      // Unsigned arithmetic wraps at 32 bits, and the seed is fixed, so every call with the same
      // arguments gives the same signal. The shifted value is below 2^24, which puts the noise
      // between -0.008 and about 0.0088 and the peak below 1.
      noise = noise * 1664525u + 1013904223u;
      const double level = (i / 3000) % 2 ? 0.9 : 0.2;
      s[size_t(ch)][size_t(i)] =
        static_cast<float>(level * std::sin(2.0 * M_PI * (110.0 + 90.0 * ch) * i / rate) + (noise >> 8) * 1e-9 - 0.008);
    }
  return s;
}

// lilv's state restore sets the control ports by symbol; every call is counted.
struct PortSetter
{
  Instance* inst;
  // Rises only when a value has really been written to a port, so it can be compared with the
  // number of parameters.
  int calls = 0;
};

// Calls with an unknown symbol, or with a value that is not a Float, change neither a port nor the
// count.
void SetPortValue(const char* symbol, void* userData, const void* value, uint32_t size, uint32_t type)
{
  auto* self = static_cast<PortSetter*>(userData);
  const LilvPlugin* plugin = self->inst->plugin();
  LilvNode* sym = lilv_new_string(World::Get().world(), symbol);
  const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, sym);
  lilv_node_free(sym);
  if (port && size == sizeof(float) && type == self->inst->urids().Map(LV2_ATOM__Float))
  {
    std::memcpy(&self->inst->Control(lilv_port_get_index(plugin, port)), value, sizeof(float));
    ++self->calls;
  }
}

// For each plug-in and preset, one signal takes two routes: through an instance whose ports were
// set from the preset's state, and through a file processed by the tool, which is given the
// preset's name. The results must agree bit for bit.
TEST(Lv2Presets, EveryFactoryPresetIsListedLoadsAndMatchesTheTool)
{
  LilvWorld* world = World::Get().world();
  LilvNode* presetClass = lilv_new_uri(world, LV2_PRESETS__Preset);
  LilvNode* label = lilv_new_uri(world, LILV_NS_RDFS "label");
  const double rate = 48000.0;
  const int frames = 12000;
  const TempFolder folder;
  ASSERT_FALSE(folder.dir.empty());

  for (const char* uri : {kMonoURI, kStereoURI})
  {
    const LilvPlugin* plugin = World::Get().Plugin(uri);
    ASSERT_NE(plugin, nullptr);
    LilvNodes* related = lilv_plugin_get_related(plugin, presetClass);
    // Together with the search for each preset below, the size shows that nothing beyond the table
    // is listed.
    EXPECT_EQ(lilv_nodes_size(related), static_cast<unsigned>(kNumFactoryPresets)) << uri;

    for (const FactoryPreset& preset : kFactoryPresets)
    {
      SCOPED_TRACE(std::string(uri) + " " + preset.name);
      LilvNode* node = lilv_new_uri(world, PresetURI(uri, preset.symbol).c_str());
      EXPECT_TRUE(lilv_nodes_contains(related, node));
      // Loads the preset's own data into the world. This has to come before the label is asked for
      // and the state is built, since both are read from there.
      lilv_world_load_resource(world, node);
      LilvNode* name = lilv_world_get(world, node, label, nullptr);
      ASSERT_NE(name, nullptr);
      EXPECT_STREQ(lilv_node_as_string(name), preset.name);
      lilv_node_free(name);

      // A new instance for each preset, so that neither ports nor audio history remain from the
      // one before.
      Instance inst(uri, rate, 512);
      ASSERT_TRUE(inst.ok());
      // Uses the instance's own URID map, so the type numbers given to SetPortValue can be
      // compared with that instance's Float.
      LilvState* state = lilv_state_new_from_world(world, inst.urids().map(), node);
      ASSERT_NE(state, nullptr);
      PortSetter setter{&inst};
      lilv_state_restore(state, inst.lilv(), SetPortValue, &setter, 0, inst.features());
      lilv_state_free(state);
      lilv_node_free(node);
      // The count catches what the values alone would miss: a parameter left out of the preset
      // whose port already holds the right value by default.
      EXPECT_EQ(setter.calls, kNumUserParams);
      for (int i = 0; i < kNumUserParams; ++i)
        EXPECT_EQ(inst.Param(i), static_cast<float>(FactoryPresetValueFor(preset, i))) << kParamTable[i].name;

      const Signal in = TestSignal(inst.channels(), frames, rate);
      Signal out(in.size(), std::vector<float>(size_t(frames)));
      std::vector<const float*> inPtrs;
      std::vector<float*> outPtrs;
      for (size_t ch = 0; ch < in.size(); ++ch)
      {
        inPtrs.push_back(in[ch].data());
        outPtrs.push_back(out[ch].data());
      }
      // 12000 frames make 23 full blocks of 512 and a last one of 224, hence the min.
      for (int start = 0; start < frames; start += 512)
        inst.Run(inPtrs.data(), outPtrs.data(), uint32_t(start), uint32_t(std::min(512, frames - start)));

      const std::string inPath = folder.Path("in.wav");
      const std::string outPath = folder.Path("out.wav");
      // The file holds float samples, so the tool starts from the same values as the plug-in,
      // without rounding to integers.
      ASSERT_TRUE(WriteFloatWav(inPath, in, int(rate)));
      int status = 0;
      // The plug-in's output still contains its latency, so the tool must leave its own in too;
      // otherwise the frames would not line up.
      const std::string command = Quote(ZELVARIN_CLI) + " process " + Quote(inPath) + " " + Quote(outPath) +
                                  " --no-latency-compensation --preset " + Quote(preset.name);
      const std::string output = Shell(command, &status);
      ASSERT_EQ(status, 0) << command << "\n" << output;
      const Signal tool = ReadFloatWav(outPath);
      // Both paths are used again for the next preset; removing the files keeps an old output from
      // being taken for a new one.
      std::remove(inPath.c_str());
      std::remove(outPath.c_str());
      ASSERT_EQ(tool.size(), out.size());
      for (size_t ch = 0; ch < out.size(); ++ch)
      {
        // The lengths are checked before the loop indexes both signals with one counter.
        ASSERT_EQ(tool[ch].size(), out[ch].size());
        // Stops at the first differing sample instead of reporting every one after it.
        for (size_t i = 0; i < out[ch].size(); ++i)
          ASSERT_EQ(std::memcmp(&tool[ch][i], &out[ch][i], sizeof(float)), 0)
            << "channel " << ch << ", frame " << i << ": " << tool[ch][i] << " vs " << out[ch][i];
      }
    }
    lilv_nodes_free(related);
  }
  // These two nodes serve both plug-ins, so they are freed only after the outer loop.
  lilv_node_free(label);
  lilv_node_free(presetClass);
}

TEST(Lv2Presets, TheToolListsAndShowsThemByName)
{
  int status = 0;
  const std::string list = Shell(Quote(ZELVARIN_CLI) + " preset list", &status);
  ASSERT_EQ(status, 0) << list;
  for (const FactoryPreset& preset : kFactoryPresets)
    EXPECT_NE(list.find(preset.name), std::string::npos) << preset.name;

  // Case, blanks and hyphens do not matter; an unknown name is refused with one line.
  const std::string shown = Shell(Quote(ZELVARIN_CLI) + " preset show gentle-GLUE", &status);
  ASSERT_EQ(status, 0) << shown;
  // Only looks for the parameter name and the number somewhere in the text, so the layout of the
  // output is free to change.
  EXPECT_NE(shown.find("Threshold"), std::string::npos);
  EXPECT_NE(shown.find("-10"), std::string::npos);
  const std::string unknown = Shell(Quote(ZELVARIN_CLI) + " preset show 'No Such Preset'", &status);
  // A refusal has to show in the exit status, here 2, as well as in the message.
  EXPECT_EQ(status, 2);
  EXPECT_NE(unknown.find("factory preset"), std::string::npos) << unknown;
}

} // namespace
} // namespace zelvarin::lv2::test
