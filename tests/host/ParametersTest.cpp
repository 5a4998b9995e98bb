// What the host sees of the parameters and the master bypass, and how its updates travel.

#include "HostFixture.h"

#include <cmath>

namespace zelvarin::harness::testing {

using ParametersTest = HostTest;

TEST_F(ParametersTest, HostListsTheBypassAndIdentifiersOneToTwentyTwo)
{
  auto instance = Make();
  AAX_IEffectParameters& fx = *instance->Effect();
  int32_t n = 0;
  fx.GetNumberOfParameters(&n);
  ASSERT_EQ(n, 23);

  std::string id;
  fx.GetParameterIDFromIndex(0, &id);
  EXPECT_EQ(id, "MasterBypassID");
  std::string bypassID;
  fx.GetMasterBypassParameter(&bypassID);
  EXPECT_EQ(bypassID, "MasterBypassID");

  const iplug::IPlugAAX& plug = Plug(*instance);
  for (int i = 0; i < kNumUserParams; ++i)
  {
    fx.GetParameterIDFromIndex(i + 1, &id);
    EXPECT_EQ(id, ID(i));
    std::string name;
    EXPECT_EQ(fx.GetParameterName(id.c_str(), &name), AAX_SUCCESS);
    EXPECT_EQ(name, plug.ParamRecord(i)->GetName());
    AAX_CBoolean automatable = 0;
    fx.GetParameterIsAutomatable(id.c_str(), &automatable);
    EXPECT_TRUE(automatable);
    int32_t steps = 0;
    AAX_EParameterType type = AAX_eParameterType_Discrete;
    fx.GetParameterNumberOfSteps(id.c_str(), &steps);
    fx.GetParameterType(id.c_str(), &type);
    EXPECT_EQ(steps, 128) << id;
    EXPECT_EQ(type, AAX_eParameterType_Continuous) << id;
  }
  std::string name;
  for (const char* missing : {"23", "0", "-1", "Input"})
    EXPECT_EQ(fx.GetParameterName(missing, &name), -20001) << missing;

  int32_t steps = 0;
  AAX_EParameterType type = AAX_eParameterType_Continuous;
  fx.GetParameterName("MasterBypassID", &name);
  fx.GetParameterNumberOfSteps("MasterBypassID", &steps);
  fx.GetParameterType("MasterBypassID", &type);
  EXPECT_EQ(name, "Master Bypass");
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(type, AAX_eParameterType_Discrete);
  std::string text;
  fx.GetParameterStringFromValue("MasterBypassID", 0.0, &text);
  EXPECT_EQ(text, "bypass");
  fx.GetParameterStringFromValue("MasterBypassID", 1.0, &text);
  EXPECT_EQ(text, "on");
}

TEST_F(ParametersTest, HostDefaultOfHighpassIs20HzAtZero)
{
  auto instance = Make();
  double n = -1.0;
  instance->Effect()->GetParameterDefaultNormalizedValue(ID(kHighpass).c_str(), &n);
  EXPECT_EQ(n, 0.0);
  std::string text;
  instance->Effect()->GetParameterValueString(ID(kHighpass).c_str(), &text);
  EXPECT_EQ(text, "20.00Hz");
}

// Host update -> parameter value (read back through the chunk) and host display.
TEST_F(ParametersTest, UpdatesSetTheParameterAndTheHostDisplay)
{
  struct Case
  {
    int param;
    double normalised;
    double value;
    const char* display;
  };
  const Case cases[] = {
    {kHighpass, 0.5, 20.0 + 780.0 * 0.25, "215.00Hz"},
    {kHighpass, 1.0, 800.0, "800.00Hz"},
    {kMidFreq, 0.5, 0.075 + 12.425 * 0.25, "3.18kHz"},
    {kAttack, 0.5, 1.0, "1"},
    {kAttack, 0.75, 2.0, "2"}, // 1.5 rounds away from zero
    {kRatio, 1.0, 6.0, "6"},
    {kCompMix, 0.333, 33.3, "33.30%"},
    {kInput, 0.0, -24.0, "-24.00dB"},
    {kInput, 0.5, 0.0, "0.00dB"},
  };
  for (const Case& c : cases)
  {
    auto instance = Make();
    ASSERT_EQ(instance->UpdateParameter(ID(c.param).c_str(), c.normalised), AAX_SUCCESS);
    EXPECT_NEAR(instance->ParameterValues()[size_t(c.param)], c.value, 1e-12) << c.param;
    std::string text;
    instance->Effect()->GetParameterValueString(ID(c.param).c_str(), &text);
    EXPECT_EQ(text, c.display) << c.param;
  }
}

TEST_F(ParametersTest, HostTextIsReadBackWithOrWithoutItsUnit)
{
  auto instance = Make();
  AAX_IEffectParameters& fx = *instance->Effect();
  double n = -1.0;
  EXPECT_EQ(fx.GetParameterValueFromString(ID(kHighpass).c_str(), &n, "215.00Hz"), AAX_SUCCESS);
  EXPECT_DOUBLE_EQ(n, 0.5);
  EXPECT_EQ(fx.GetParameterValueFromString(ID(kHighpass).c_str(), &n, "215"), AAX_SUCCESS);
  EXPECT_DOUBLE_EQ(n, 0.5);
  EXPECT_EQ(fx.GetParameterValueFromString(ID(kHighpass).c_str(), &n, "5000Hz"), AAX_SUCCESS);
  EXPECT_DOUBLE_EQ(n, 1.0);
  EXPECT_EQ(fx.GetParameterValueFromString(ID(kAttack).c_str(), &n, "2"), AAX_SUCCESS);
  EXPECT_DOUBLE_EQ(n, 1.0);
  EXPECT_EQ(fx.GetParameterValueFromString("MasterBypassID", &n, "on"), AAX_SUCCESS);
  EXPECT_DOUBLE_EQ(n, 1.0);
  n = -1.0;
  for (const char* bad : {"abc", "Hz", "", "12 dB", "nan", "inf"})
    EXPECT_NE(fx.GetParameterValueFromString(ID(kHighpass).c_str(), &n, bad), AAX_SUCCESS) << bad;
  // The host shows list parameters as numbers, so it does not read their display texts either.
  EXPECT_NE(fx.GetParameterValueFromString(ID(kAttack).c_str(), &n, "30ms"), AAX_SUCCESS);
  EXPECT_EQ(n, -1.0);

  // Every displayed value reads back to the value shown.
  for (int i = 0; i < kNumUserParams; ++i)
    for (double v : {0.0, 0.25, 0.5, 1.0})
    {
      std::string text;
      ASSERT_EQ(fx.GetParameterStringFromValue(ID(i).c_str(), v, &text), AAX_SUCCESS);
      double back = -1.0;
      ASSERT_EQ(fx.GetParameterValueFromString(ID(i).c_str(), &back, text), AAX_SUCCESS) << text;
      std::string again;
      fx.GetParameterStringFromValue(ID(i).c_str(), back, &again);
      EXPECT_EQ(again, text) << i;
    }
}

TEST_F(ParametersTest, UnknownIdentifiersAndTheBypassLeaveParametersAlone)
{
  auto instance = Make();
  const std::vector<uint8_t> before = instance->GetChunkData();
  int32_t changes = -1;
  for (const char* bad : {"23", "0", "x"})
    EXPECT_EQ(instance->UpdateParameter(bad, 0.7), -20001) << bad;
  instance->Effect()->GetNumberOfChanges(&changes);
  EXPECT_EQ(changes, 0);

  EXPECT_EQ(instance->SetBypass(true), AAX_SUCCESS);
  EXPECT_EQ(instance->GetChunkData(), before);
  instance->Effect()->GetNumberOfChanges(&changes);
  EXPECT_EQ(changes, 1);
  // Nothing reached the editor side either.
  instance->Tick();
  double v = 0.0;
  bool normalised = false;
  for (int i = 0; i < kNumParams; ++i)
    EXPECT_FALSE(Plug(*instance).TakeParamValueForEditor(i, v, normalised)) << i;

  instance->UpdateParameter(ID(kInput).c_str(), 0.75);
  instance->Effect()->GetNumberOfChanges(&changes);
  EXPECT_EQ(changes, 2);
}

TEST_F(ParametersTest, EditorQueueKeepsTheFirst512ChangesBetweenTicks)
{
  auto instance = Make();
  iplug::IPlugAAX& plug = Plug(*instance);
  double v = 0.0;
  bool normalised = true;

  // 600 updates of "Input" between two ticks, each a different value.
  auto normalisedOf = [](int k) { return k / 1000.0; };
  for (int k = 1; k <= 600; ++k)
    instance->UpdateParameter(ID(kInput).c_str(), normalisedOf(k));
  EXPECT_DOUBLE_EQ(instance->ParameterValues()[kInput], -24.0 + 48.0 * normalisedOf(600));

  EXPECT_FALSE(plug.TakeParamValueForEditor(kInput, v, normalised)); // nothing before the tick
  instance->Tick();
  ASSERT_TRUE(plug.TakeParamValueForEditor(kInput, v, normalised));
  EXPECT_FALSE(normalised);
  EXPECT_DOUBLE_EQ(v, -24.0 + 48.0 * normalisedOf(512)); // the 513th and later were lost

  instance->UpdateParameter(ID(kInput).c_str(), 0.25);
  instance->Tick();
  ASSERT_TRUE(plug.TakeParamValueForEditor(kInput, v, normalised));
  EXPECT_DOUBLE_EQ(v, -12.0);
}

TEST_F(ParametersTest, EditorEditsReachTheHostAsTouchSetRelease)
{
  auto instance = Make();
  iplug::IPlugAAX& plug = Plug(*instance);
  instance->TakeAutomationRequests();
  plug.BeginInformHostOfParamChange(kHighpass);
  plug.SetParameterValueFromUI(kHighpass, 0.5);
  plug.EndInformHostOfParamChange(kHighpass);
  const auto requests = instance->TakeAutomationRequests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].kind, AutomationRequest::kTouch);
  EXPECT_EQ(requests[1].kind, AutomationRequest::kSet);
  EXPECT_EQ(requests[1].value, 0.5);
  EXPECT_EQ(requests[2].kind, AutomationRequest::kRelease);
  for (const auto& r : requests)
    EXPECT_EQ(r.identifier, "3");
  EXPECT_DOUBLE_EQ(instance->ParameterValues()[kHighpass], 215.0);
}

namespace {

// The host's side of a session: everything sent to one instance, in order, so that a stretch of output can
// be checked against the input as it was `delay` samples earlier (silence before the first sample).
class Tape
{
public:
  explicit Tape(Instance& instance) : mInstance(instance) {}

  // Renders `input` in blocks; returns the output and keeps the input on the tape.
  std::vector<std::vector<float>> Play(const std::vector<std::vector<float>>& input, int block)
  {
    mStart = mInput.empty() ? 0 : mInput[0].size();
    mInput.resize(input.size());
    for (size_t ch = 0; ch < input.size(); ++ch)
      mInput[ch].insert(mInput[ch].end(), input[ch].begin(), input[ch].end());
    return HostTest::RenderBlocks(mInstance, input, block);
  }

  // The output of the last Play equals the taped input `delay` samples earlier, sample by sample.
  void ExpectDelayed(const std::vector<std::vector<float>>& output, int delay) const
  {
    for (size_t ch = 0; ch < output.size(); ++ch)
      for (size_t i = 0; i < output[ch].size(); ++i)
      {
        const size_t t = mStart + i;
        const float expected = t < size_t(delay) ? 0.0f : mInput[ch][t - size_t(delay)];
        ASSERT_EQ(output[ch][i], expected) << "channel " << ch << ", sample " << t << ", delay " << delay;
      }
  }

private:
  Instance& mInstance;
  std::vector<std::vector<float>> mInput;
  size_t mStart = 0;
};

// A ramp whose sample t of the session is t itself: stale audio shows as a number from the wrong time.
std::vector<std::vector<float>> Ramp(int nChannels, int from, int n)
{
  std::vector<std::vector<float>> x(size_t(nChannels), std::vector<float>(static_cast<size_t>(n)));
  for (int ch = 0; ch < nChannels; ++ch)
    for (int i = 0; i < n; ++i)
      x[size_t(ch)][size_t(i)] = float(from + i) * (ch == 0 ? 1.0f : -1.0f);
  return x;
}

} // namespace

TEST_F(ParametersTest, MasterBypassDelaysTheInputByTheReportedLatency)
{
  struct Case
  {
    double oversampling;
    double eq;
    int latency;
  };
  for (const Case c : {Case{1.0, 1.0, 80}, Case{1.0, 0.0, 64}, Case{0.0, 1.0, 16}, Case{0.0, 0.0, 0}})
  {
    auto instance = Make();
    Tape tape(*instance);
    instance->UpdateParameter(ID(kOversampling).c_str(), c.oversampling);
    instance->UpdateParameter(ID(kEqBypass).c_str(), c.eq);
    tape.Play(Noise(2, 256, 1), 256);
    ASSERT_EQ(instance->ReportedLatency(), c.latency);

    instance->SetBypass(true);
    const auto input = Noise(2, 1000, 2);
    tape.ExpectDelayed(tape.Play(input, 96), c.latency); // blocks that do not divide the latency

    instance->SetBypass(false);
    const auto processed = tape.Play(input, 96);
    EXPECT_NE(processed[0], input[0]);
  }
}

// The bypass switched on a second time plays the input of just before, not what was left in the delay line
// from the first time; a latency change in between only moves the delay.
TEST_F(ParametersTest, BypassOnOffOnPlaysNoStaleAudio)
{
  struct Case
  {
    int nChannels;
    double oversamplingBetween; // switched while processing, between the two bypasses
    int latencyBefore;
    int latencyAfter;
  };
  for (const Case c : {Case{1, 0.0, 16, 16}, Case{2, 0.0, 16, 16}, Case{2, 1.0, 16, 80}})
  {
    auto instance = Make(c.nChannels);
    Tape tape(*instance);
    int t = 0;
    auto play = [&](int n, int block) {
      const auto out = tape.Play(Ramp(c.nChannels, t, n), block);
      t += n;
      return out;
    };
    play(1000, 128);
    ASSERT_EQ(instance->ReportedLatency(), c.latencyBefore);

    instance->SetBypass(true);
    tape.ExpectDelayed(play(1048, 100), c.latencyBefore);

    instance->SetBypass(false);
    instance->UpdateParameter(ID(kOversampling).c_str(), c.oversamplingBetween);
    play(952, 64);
    ASSERT_EQ(instance->ReportedLatency(), c.latencyAfter);

    instance->SetBypass(true);
    tape.ExpectDelayed(play(700, 33), c.latencyAfter);
  }
}

} // namespace zelvarin::harness::testing
