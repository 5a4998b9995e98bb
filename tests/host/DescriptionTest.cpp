// What the host is told when it scans the module, and the module's life (Part of the host side: identity,
// I/O description, entry points, instance creation).

#include "ChannelIO.h"
#include "HostFixture.h"
#include "ZelvarinAAX.h"

#include <algorithm>
#include <cmath>

namespace zelvarin::harness::testing {

namespace {

constexpr uint32_t FourCC(const char (&c)[5]) { return iplug::FourCharCode(c); }

} // namespace

using DescriptionTest = HostTest;

TEST_F(DescriptionTest, ModuleExportsOnlyTheSevenEntryPoints)
{
  for (const char* name : {"ACFRegisterPlugin", "ACFRegisterComponent", "ACFGetClassFactory", "ACFCanUnloadNow",
                           "ACFStartup", "ACFShutdown", "ACFGetSDKVersion"})
    EXPECT_NE(TheHost().Symbol(name), nullptr) << name;
  // Everything else stays inside: the description function and the library's classes.
  EXPECT_EQ(TheHost().Symbol("_ZN8zelvarin21GetEffectDescriptionsEP15AAX_ICollection"), nullptr);
  EXPECT_EQ(TheHost().Symbol("_ZN21AAX_CEffectParametersC2Ev"), nullptr);

  uint64_t version = 0;
  EXPECT_EQ(TheHost().mGetSDKVersion(&version), AAX_SUCCESS);
  EXPECT_EQ(version, 0x00000204013449EAull);

  void* factory = &version;
  EXPECT_EQ(TheHost().mGetClassFactory(&TheHost(), acfCLSID{}, acfIID{}, &factory), -20009);
  EXPECT_EQ(factory, nullptr);

  IACFComponentDefinition* component = reinterpret_cast<IACFComponentDefinition*>(&version);
  EXPECT_EQ(TheHost().mRegisterComponent(&TheHost(), 0, &component), AAX_SUCCESS);
  EXPECT_EQ(component, nullptr);
}

TEST_F(DescriptionTest, EffectHasOneNameCategoryEqAndAMonoAndAStereoComponent)
{
  const AAX_CCollection& collection = *TheHost().Collection();
  EXPECT_EQ(collection.ManufacturerName(), "Brevanox");
  EXPECT_EQ(collection.PackageVersion(), 0x20000u);
  EXPECT_EQ(collection.PackageNames(), std::vector<std::string>{"Zelvarin"});
  ASSERT_EQ(collection.Effects().size(), 1u);
  EXPECT_EQ(collection.Effects()[0].id, "com.Brevanox.aax.Zelvarin");

  const AAX_CEffectDescriptor& effect = *collection.Effects()[0].descriptor;
  EXPECT_EQ(effect.Names(), std::vector<std::string>{"Zelvarin"});
  EXPECT_EQ(effect.Categories(), uint32_t(AAX_ePlugInCategory_EQ));
  EXPECT_NE(effect.ProcPtr(kAAX_ProcPtrID_Create_EffectParameters), nullptr);
  EXPECT_NE(effect.ProcPtr(kAAX_ProcPtrID_Create_EffectGUI), nullptr);
  ASSERT_EQ(effect.Components().size(), 2u);

  struct Expected
  {
    uint32_t stem;
    uint32_t native;
    uint32_t audioSuite;
  };
  const Expected expected[] = {{0x00000001u, FourCC("IEF1"), FourCC("IEA1")},
                               {0x00010002u, FourCC("IEF2"), FourCC("IEA2")}};
  for (size_t i = 0; i < 2; ++i)
  {
    const AAX_CComponentDescriptor& c = *effect.Components()[i];
    ASSERT_EQ(c.ProcessProcs().size(), 1u);
    using P = std::pair<AAX_EProperty, AAX_CPropertyValue>;
    const std::vector<P> properties = {
      {AAX_EProperty(56), 0},
      {AAX_EProperty(51), AAX_CPropertyValue(expected[i].stem)},
      {AAX_EProperty(52), AAX_CPropertyValue(expected[i].stem)},
      {AAX_EProperty(60), 1},
      {AAX_EProperty(300), 1},
      {AAX_EProperty(306), 1},
      {AAX_EProperty(11), AAX_CPropertyValue(FourCC("BVNX"))},
      {AAX_EProperty(12), AAX_CPropertyValue(FourCC("ZVLN"))},
      {AAX_EProperty(13), AAX_CPropertyValue(expected[i].native)},
      {AAX_EProperty(14), AAX_CPropertyValue(expected[i].audioSuite)},
    };
    EXPECT_EQ(c.ProcessProcs()[0].properties.Entries(), properties) << "component " << i;

    const AAX_SComponentField* transport = c.FindField(AAX_SComponentField::kMIDINode);
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(transport->midiType, AAX_eMIDINodeType_Transport);
    EXPECT_EQ(transport->name, "Transport");
    EXPECT_EQ(transport->channelMask, 0xFFFFu);
    for (auto kind :
         {AAX_SComponentField::kAudioIn, AAX_SComponentField::kAudioOut, AAX_SComponentField::kAudioBufferLength,
          AAX_SComponentField::kPrivateData, AAX_SComponentField::kDataInPort})
      EXPECT_NE(c.FindField(kind), nullptr);
    // No MIDI input, meters or side chain: only the transport node.
    EXPECT_EQ(std::count_if(c.Fields().begin(), c.Fields().end(),
                            [](const AAX_SComponentField& f) { return f.kind == AAX_SComponentField::kMIDINode; }),
              1);
  }
}

// The plug-in definition holds the module's code (creation and render functions) as long as the host keeps
// it, like every instance and editor object: the module may go only once all are released.
TEST_F(DescriptionTest, CanUnloadOnlyAfterEveryObjectIsReleased)
{
  // The test program's host keeps its definition throughout; a second host shares the loaded module.
  EXPECT_EQ(TheHost().CanUnloadNow(), 1);
  Host second(ZELVARIN_AAX_MODULE_PATH);
  std::string error;
  ASSERT_TRUE(second.Load(&error)) << error;
  ASSERT_EQ(second.Startup(), AAX_SUCCESS);
  ASSERT_EQ(second.Register(), AAX_SUCCESS);
  EXPECT_EQ(TheHost().CanUnloadNow(), 2);
  {
    auto mono = Make(1);
    auto stereo = Make(2);
    AAX_IEffectGUI* gui = TheHost().CreateGUI();
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(TheHost().CanUnloadNow(), 5);
    gui->Release();
    EXPECT_EQ(TheHost().CanUnloadNow(), 4);
  }
  EXPECT_EQ(TheHost().CanUnloadNow(), 2);
  second.ReleaseDefinition();
  EXPECT_EQ(TheHost().CanUnloadNow(), 1);
}

// The mono configuration feeds the chain a silent second channel: its output equals the left output of a
// stereo instance whose right input is silent.
TEST_F(DescriptionTest, MonoInstanceMatchesStereoWithSilentRight)
{
  auto mono = Make(1);
  auto stereo = Make(2);
  auto input = Noise(2, 4096, 7);
  std::fill(input[1].begin(), input[1].end(), 0.0f);
  const auto monoOut = RenderBlocks(*mono, {input[0]}, 512);
  const auto stereoOut = RenderBlocks(*stereo, input, 512);
  EXPECT_EQ(monoOut[0], stereoOut[0]);
  EXPECT_EQ(mono->ReportedLatency(), 16);
}

// A block longer than the block size grows it and resets the processing; at the start that reset changes
// nothing, so one long block sounds like the same audio in 512-frame blocks.
TEST_F(DescriptionTest, BlocksLongerThan512AreRendered)
{
  auto a = Make(2);
  auto b = Make(2);
  const auto input = Noise(2, 3000, 11);
  const auto longBlocks = RenderBlocks(*a, input, 3000);
  const auto shortBlocks = RenderBlocks(*b, input, 512);
  EXPECT_EQ(longBlocks, shortBlocks);
  for (float v : longBlocks[0])
    ASSERT_TRUE(std::isfinite(v));
}

TEST(ChannelIOTest, ParsesConfigurationsBusesAndTotals)
{
  struct Case
  {
    const char* text;
    std::vector<std::vector<int>> ins;
    std::vector<std::vector<int>> outs;
    int maxIn, maxOut, maxInBuses, maxOutBuses;
  };
  const Case cases[] = {
    {"1-1 2-2", {{1}, {2}}, {{1}, {2}}, 2, 2, 1, 1},
    {"2.2-2", {{2, 2}}, {{2}}, 4, 2, 2, 1},
    {"0-2", {{}}, {{2}}, 0, 2, 1, 1},
    {"*-*", {{kAnyChannelCount}}, {{kAnyChannelCount}}, 0, 0, 1, 1},
    {"", {}, {}, 0, 0, 0, 0},
  };
  for (const Case& c : cases)
  {
    const ChannelIO io = ParseChannelIOStr(c.text);
    ASSERT_EQ(io.configs.size(), c.ins.size()) << c.text;
    for (size_t i = 0; i < io.configs.size(); ++i)
    {
      EXPECT_EQ(io.configs[i].inBuses, c.ins[i]) << c.text;
      EXPECT_EQ(io.configs[i].outBuses, c.outs[i]) << c.text;
    }
    EXPECT_EQ(io.maxNInChans, c.maxIn) << c.text;
    EXPECT_EQ(io.maxNOutChans, c.maxOut) << c.text;
    EXPECT_EQ(io.maxNInBuses, c.maxInBuses) << c.text;
    EXPECT_EQ(io.maxNOutBuses, c.maxOutBuses) << c.text;
  }
}

TEST(ChannelIOTest, StemFormatsByChannelCount)
{
  EXPECT_EQ(StemFormatForChannelCount(1), 0x00000001u);
  EXPECT_EQ(StemFormatForChannelCount(2), 0x00010002u);
  for (int n : {3, 4, 5, 6, 7, 8, 9, 10, 16})
    EXPECT_EQ(AAX_STEM_FORMAT_CHANNEL_COUNT(StemFormatForChannelCount(n)), uint32_t(n));
  for (int n : {0, 11, 12, 64, -64})
    EXPECT_EQ(StemFormatForChannelCount(n), 0xFF9C0000u);
}

TEST(DescriptionFailureTest, CollectionWithoutDescriptorEndsWith20004)
{
  struct EmptyCollection : AAX_CCollection
  {
    EmptyCollection() : AAX_CCollection(nullptr) {}
    AAX_IEffectDescriptor* NewDescriptor() override { return nullptr; }
  };
  auto* collection = new EmptyCollection;
  EXPECT_EQ(GetEffectDescriptions(collection), -20004);
  EXPECT_TRUE(collection->Effects().empty());
  collection->Release();
}

} // namespace zelvarin::harness::testing
