// The stored state through the host's chunk calls.

#include "HostFixture.h"

#include <cmath>
#include <limits>

namespace zelvarin::harness::testing {

using StateTest = HostTest;

namespace {

const std::vector<double> kDefaults = {0, 0, 20, 0, 0, 60, 0, 1.5, 0, 10, 0, 20, 10, 100, 1, 1, 3, 1, 1, 0, 0, 0, 0};

// A chunk with every value set to something other than its default, inside its range.
std::vector<uint8_t> CustomChunk(Instance& instance)
{
  std::vector<uint8_t> chunk = instance.GetChunkData();
  const double values[] = {3.5,   -6.2, 120, 4.4, 2.2, 80, 5.1, 2.75, -7.3, 6.6, 3.3, 9.9,
                           -12.5, 70,   0,   2,   5,   1,  1,   1,    1,    0,   0};
  for (int i = 0; i < kNumParams; ++i)
    SetChunkValue(chunk, i, values[i]);
  return chunk;
}

} // namespace

TEST_F(StateTest, FreshInstanceWritesZeroEditorFieldsAndTheDefaults)
{
  auto instance = Make();
  AAX_Result r = -1;
  const std::vector<uint8_t> chunk = instance->GetChunkData(&r);
  EXPECT_EQ(r, AAX_SUCCESS);
  ASSERT_EQ(chunk.size(), 196u);
  const ChunkEditorFields editor = ChunkEditor(chunk);
  EXPECT_EQ(editor.width, 0);
  EXPECT_EQ(editor.height, 0);
  EXPECT_EQ(editor.scale, 0.0f);
  EXPECT_EQ(instance->ParameterValues(), kDefaults);

  uint32_t size = 0;
  EXPECT_EQ(instance->Effect()->GetChunkSize(iplug::FourCharCode("ZVLN"), &size), AAX_SUCCESS);
  EXPECT_EQ(size, 196u);
}

TEST_F(StateTest, ChunkRequestsWithBadIndexOrIdentifierFail)
{
  auto instance = Make();
  AAX_IEffectParameters& fx = *instance->Effect();
  int32_t count = 0;
  fx.GetNumberOfChunks(&count);
  EXPECT_EQ(count, 1);
  AAX_CTypeID id = 1;
  EXPECT_EQ(fx.GetChunkIDFromIndex(0, &id), AAX_SUCCESS);
  EXPECT_EQ(id, iplug::FourCharCode("ZVLN"));
  EXPECT_EQ(fx.GetChunkIDFromIndex(1, &id), -20006);
  EXPECT_EQ(id, 0u);

  const AAX_CTypeID foreign = iplug::FourCharCode("ABCD");
  uint32_t size = 99;
  EXPECT_EQ(fx.GetChunkSize(foreign, &size), -20007);
  EXPECT_EQ(size, 0u);
  ChunkRecord record(196);
  EXPECT_EQ(fx.GetChunk(foreign, record.Get()), -20007);

  const std::vector<uint8_t> before = instance->GetChunkData();
  EXPECT_EQ(instance->SetChunkData(CustomChunk(*instance), foreign), -20007);
  EXPECT_EQ(instance->GetChunkData(), before);
  int32_t changes = -1;
  fx.GetNumberOfChanges(&changes);
  EXPECT_EQ(changes, 0);
}

// GetChunk fills only the size and the data of the host's record.
TEST_F(StateTest, GetChunkTouchesOnlySizeAndData)
{
  auto instance = Make();
  ChunkRecord record(196);
  AAX_SPlugInChunk& r = *record.Get();
  r.fSize = 7;
  r.fVersion = 42;
  r.fChunkID = 0x11223344;
  std::strcpy(r.fName, "kept");
  ASSERT_EQ(instance->Effect()->GetChunk(instance->ChunkID(), &r), AAX_SUCCESS);
  EXPECT_EQ(r.fSize, 196);
  EXPECT_EQ(r.fVersion, 42);
  EXPECT_EQ(r.fChunkID, 0x11223344u);
  EXPECT_STREQ(r.fName, "kept");
  EXPECT_EQ(record.Data(), instance->GetChunkData());
}

TEST_F(StateTest, RestoredValuesAreConstrained)
{
  struct Case
  {
    int param;
    double stored;
    double restored;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
    {kAttack, 1.6, 2},
    {kAttack, 0.49, 0},
    {kRatio, 2.5, 3},
    {kRatio, 99, 6},
    {kInput, 100, 24},
    {kHighpass, 5, 20},
    {kMidFreq, 1.234567, 1.234567},
    {kInput, nan, 0},
    {kHighpass, nan, 20},
    {kOutput, inf, 24},
    {kOutput, -inf, -24},
    {kMeter, 3.0, 1.0},
    {kMeter, 0.25, 0.25},
  };
  for (const Case& c : cases)
  {
    auto instance = Make();
    std::vector<uint8_t> chunk = instance->GetChunkData();
    SetChunkValue(chunk, c.param, c.stored);
    ASSERT_EQ(instance->SetChunkData(chunk), AAX_SUCCESS);
    const auto values = instance->ParameterValues();
    EXPECT_EQ(values[size_t(c.param)], c.restored) << c.param << " " << c.stored;
    for (int i = 0; i < kNumParams; ++i)
      EXPECT_EQ(values[size_t(i)], i == c.param ? c.restored : kDefaults[size_t(i)]) << i;
  }
}

TEST_F(StateTest, TruncatedChunksRestoreWhatIsComplete)
{
  auto source = Make();
  const std::vector<uint8_t> custom = CustomChunk(*source);
  const std::vector<double> customValues = [&] {
    source->SetChunkData(custom);
    return source->ParameterValues();
  }();

  // The target starts from other, non-default values in the later slots.
  auto target = Make();
  target->UpdateParameter(ID(kThreshold).c_str(), 0.1);
  target->UpdateParameter(ID(kRatio).c_str(), 0.0);
  const std::vector<double> before = target->ParameterValues();

  // 100 bytes: parameters 0 to 10 complete, 11 cut off, 12 to 22 untouched.
  ASSERT_EQ(target->SetChunkData(std::vector<uint8_t>(custom.begin(), custom.begin() + 100)), AAX_SUCCESS);
  const std::vector<double> after = target->ParameterValues();
  for (int i = 0; i <= 10; ++i)
    EXPECT_EQ(after[size_t(i)], customValues[size_t(i)]) << i;
  EXPECT_EQ(after[kHighAttenFreq], 5.0); // 0 constrained to its minimum
  for (int i = 12; i < kNumParams; ++i)
    EXPECT_EQ(after[size_t(i)], before[size_t(i)]) << i;

  // Shorter than the editor part: no parameter changes; the fields read before the end are kept, the
  // rest become 0, so the editor record describes no size (scale 0) and the next opening keeps the
  // natural size.
  std::vector<uint8_t> sized = custom;
  SetChunkEditor(sized, {800, 250, 1.5f});
  target->SetChunkData(sized);
  const std::vector<double> full = target->ParameterValues();
  struct Short
  {
    int bytes;
    ChunkEditorFields expected;
  };
  for (const Short s : {Short{11, {800, 250, 0.0f}}, Short{3, {0, 0, 0.0f}}, Short{0, {0, 0, 0.0f}}})
  {
    target->SetChunkData(sized);
    EXPECT_EQ(target->SetChunkData(std::vector<uint8_t>(sized.begin(), sized.begin() + s.bytes)), AAX_SUCCESS);
    EXPECT_EQ(target->ParameterValues(), full);
    const ChunkEditorFields editor = ChunkEditor(target->GetChunkData());
    EXPECT_EQ(editor.width, s.expected.width) << s.bytes;
    EXPECT_EQ(editor.height, s.expected.height) << s.bytes;
    EXPECT_EQ(editor.scale, s.expected.scale) << s.bytes;
  }

  // Extra bytes after the 196 are ignored.
  std::vector<uint8_t> longer = custom;
  longer.resize(300, 0xAB);
  auto third = Make();
  EXPECT_EQ(third->SetChunkData(longer), AAX_SUCCESS);
  EXPECT_EQ(third->ParameterValues(), customValues);
}

// While no editor is open the editor part is remembered and written back; a size that describes no editor
// (negative, not finite) leaves it as it was, while the parameters are still restored.
TEST_F(StateTest, EditorFieldsAreKeptWhileNoEditorExists)
{
  auto instance = Make();
  std::vector<uint8_t> chunk = CustomChunk(*instance);
  SetChunkEditor(chunk, {900, 276, 1.25f});
  instance->SetChunkData(chunk);
  ChunkEditorFields editor = ChunkEditor(instance->GetChunkData());
  EXPECT_EQ(editor.width, 900);
  EXPECT_EQ(editor.height, 276);
  EXPECT_EQ(editor.scale, 1.25f);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const ChunkEditorFields bad :
       {ChunkEditorFields{-1, 276, 1.0f}, ChunkEditorFields{900, -5, 1.0f}, ChunkEditorFields{900, 276, nan},
        ChunkEditorFields{900, 276, inf}, ChunkEditorFields{900, 276, -2.0f}})
  {
    std::vector<uint8_t> damaged = instance->GetChunkData();
    SetChunkEditor(damaged, bad);
    SetChunkValue(damaged, kInput, 7.0);
    instance->SetChunkData(damaged);
    editor = ChunkEditor(instance->GetChunkData());
    EXPECT_EQ(editor.width, 900);
    EXPECT_EQ(editor.height, 276);
    EXPECT_EQ(editor.scale, 1.25f);
    EXPECT_EQ(instance->ParameterValues()[kInput], 7.0);
  }
}

TEST_F(StateTest, SetChunkTellsTheHostAndTheEditorEveryValue)
{
  auto instance = Make();
  std::vector<uint8_t> chunk = instance->GetChunkData();
  SetChunkValue(chunk, kHighpass, 215.0);
  SetChunkValue(chunk, kInput, 12.0);
  SetChunkValue(chunk, kAttack, 2.0);
  instance->TakeAutomationRequests();
  ASSERT_EQ(instance->SetChunkData(chunk), AAX_SUCCESS);

  const auto requests = instance->TakeAutomationRequests();
  ASSERT_EQ(requests.size(), size_t(kNumUserParams)); // "23" has no host parameter
  for (int i = 0; i < kNumUserParams; ++i)
  {
    EXPECT_EQ(requests[size_t(i)].kind, AutomationRequest::kSet);
    EXPECT_EQ(requests[size_t(i)].identifier, ID(i));
  }
  EXPECT_DOUBLE_EQ(requests[kHighpass].value, 0.5);
  EXPECT_DOUBLE_EQ(requests[kInput].value, 0.75);
  EXPECT_DOUBLE_EQ(requests[kAttack].value, 1.0);

  // The editor hand-over got the normalised values of all 23, the meter slot included.
  double v = -1.0;
  bool normalised = false;
  iplug::IPlugAAX& plug = Plug(*instance);
  for (int i = 0; i < kNumParams; ++i)
    ASSERT_TRUE(plug.TakeParamValueForEditor(i, v, normalised)) << i;

  int32_t changes = -1;
  instance->Effect()->GetNumberOfChanges(&changes);
  EXPECT_EQ(changes, 1);

  // A host applying the requests finds nothing to change.
  const std::vector<double> values = instance->ParameterValues();
  instance->SetChunkData(chunk);
  EXPECT_EQ(instance->ApplySetRequests(), kNumUserParams);
  EXPECT_EQ(instance->ParameterValues(), values);
}

TEST_F(StateTest, OnStateRestoredSendsNormalisedValues)
{
  auto instance = Make();
  std::vector<uint8_t> chunk = instance->GetChunkData();
  SetChunkValue(chunk, kHighpass, 215.0);
  instance->SetChunkData(chunk);
  double v = -1.0;
  bool normalised = false;
  ASSERT_TRUE(Plug(*instance).TakeParamValueForEditor(kHighpass, v, normalised));
  EXPECT_TRUE(normalised);
  EXPECT_DOUBLE_EQ(v, 0.5);
}

TEST_F(StateTest, CompareChunk)
{
  auto instance = Make();
  instance->SetChunkData(CustomChunk(*instance));
  const std::vector<uint8_t> written = instance->GetChunkData();
  const AAX_CTypeID id = instance->ChunkID();
  EXPECT_TRUE(instance->CompareChunk(ChunkRecord::FromData(written, id)));

  struct Case
  {
    int param;
    double delta;
    bool equal;
  };
  for (const Case c : {Case{kMidFreq, 0.001, false}, Case{kMidGain, -0.001, false}, Case{kCompMix, 1.0, false},
                       Case{kMidFreq, 1e-7, true}, Case{kMeter, 0.5, false}})
  {
    std::vector<uint8_t> other = written;
    SetChunkValue(other, c.param, ChunkValue(written, c.param) + c.delta);
    EXPECT_EQ(instance->CompareChunk(ChunkRecord::FromData(other, id)), c.equal) << c.param << " " << c.delta;
  }

  // The editor fields are not compared.
  std::vector<uint8_t> resized = written;
  SetChunkEditor(resized, {1, 2, 3.0f});
  EXPECT_TRUE(instance->CompareChunk(ChunkRecord::FromData(resized, id)));

  // A NaN never equals.
  std::vector<uint8_t> nan = written;
  SetChunkValue(nan, kInput, std::numeric_limits<double>::quiet_NaN());
  EXPECT_FALSE(instance->CompareChunk(ChunkRecord::FromData(nan, id)));

  // Another identifier: equal, whatever the data.
  EXPECT_TRUE(instance->CompareChunk(ChunkRecord::FromData(std::vector<uint8_t>(4, 0), iplug::FourCharCode("ABCD"))));

  // A record too short for all values cannot be the current state; nothing past its data is read (the
  // record is allocated with exactly that many bytes).
  for (int size : {195, 100, 12, 0})
  {
    const ChunkRecord shortRecord =
      ChunkRecord::FromData(std::vector<uint8_t>(written.begin(), written.begin() + size), id);
    EXPECT_FALSE(instance->CompareChunk(shortRecord)) << size;
  }
  ChunkRecord negative = ChunkRecord::FromData({}, id);
  negative.Get()->fSize = -5;
  EXPECT_FALSE(instance->CompareChunk(negative));
}

// A state written by one instance and restored into another sounds the same as the original from then on.
TEST_F(StateTest, RestoredInstanceRendersBitIdenticalAudio)
{
  auto original = Make();
  const std::pair<int, double> settings[] = {
    {kInput, 0.7},       {kHighpass, 0.3},  {kLowBoost, 0.6},    {kMidGain, 0.8}, {kMidFreq, 0.4},
    {kHighGain, 0.2},    {kThreshold, 0.3}, {kCompMix, 0.6},     {kAttack, 0.0},  {kRatio, 0.9},
    {kPreampModel, 1.0}, {kCompModel, 1.0}, {kOversampling, 1.0}};
  for (const auto& [param, n] : settings)
    original->UpdateParameter(ID(param).c_str(), n);
  const std::vector<uint8_t> chunk = original->GetChunkData();

  auto restored = Make();
  ASSERT_EQ(restored->SetChunkData(chunk), AAX_SUCCESS);
  EXPECT_EQ(restored->GetChunkData(), chunk);

  const auto input = Noise(2, 8192, 21, 0.9f);
  EXPECT_EQ(RenderBlocks(*original, input, 1024), RenderBlocks(*restored, input, 1024));
  EXPECT_EQ(original->ReportedLatency(), 80);
  EXPECT_EQ(restored->ReportedLatency(), 80);
}

} // namespace zelvarin::harness::testing
