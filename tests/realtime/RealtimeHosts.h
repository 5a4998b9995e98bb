#pragma once
// What the real-time tests' hosts share: the test signal, VST3 output changes that take no memory inside
// the process call, and lilv's port callbacks for saving and restoring LV2 states.

#include "ClapHost.h"
#include "Lv2Host.h"
#include "Vst3Host.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace zelvarin::test {

// Stereo test signal: two sines with some noise, loud enough to drive the compressor.
struct Signal
{
  std::vector<float> in[2], out[2];
  std::vector<double> in64[2], out64[2];
  explicit Signal(size_t frames)
  {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    for (int ch = 0; ch < 2; ++ch)
    {
      in[ch].resize(frames);
      out[ch].assign(frames, 0.0f);
      out64[ch].assign(frames, 0.0);
      for (size_t i = 0; i < frames; ++i)
        in[ch][i] = 0.8f * static_cast<float>(std::sin(0.013 * static_cast<double>(i) * (ch + 1))) + noise(rng);
      in64[ch].assign(in[ch].begin(), in[ch].end());
    }
  }
};

// The plug-in's output changes, in room made before the block: adding a queue or a point takes no memory.
class FixedChanges
{
public:
  v3_param_changes** Get() { return reinterpret_cast<v3_param_changes**>(this); }
  void Clear()
  {
    for (Queue& q : mQueues)
      q.points = 0;
    mUsed = 0;
  }

private:
  static uint32_t V3_API NoCount(void*) { return 1; }
  struct Queue
  {
    const v3_param_value_queue_cpp* table = &kQueueTable;
    v3_param_id id = 0;
    int32_t points = 0;
    double values[64] = {};
    int32_t offsets[64] = {};
  };
  static Queue& QueueOf(void* self) { return *static_cast<Queue*>(self); }
  static FixedChanges& Of(void* self) { return *static_cast<FixedChanges*>(self); }
  static const v3_param_value_queue_cpp kQueueTable;
  static const v3_param_changes_cpp kTable;

  const v3_param_changes_cpp* mTable = &kTable; // first: the interface pointer is the object's address
  Queue mQueues[16];
  int32_t mUsed = 0;
};

inline const v3_param_value_queue_cpp FixedChanges::kQueueTable = {
  {[](void*, const v3_tuid, void**) { return static_cast<v3_result>(V3_NO_INTERFACE); }, NoCount, NoCount},
  {
    [](void* self) { return QueueOf(self).id; },
    [](void* self) { return QueueOf(self).points; },
    [](void* self, int32_t i, int32_t* offset, double* value) {
      Queue& q = QueueOf(self);
      if (i < 0 || i >= q.points)
        return static_cast<v3_result>(V3_INVALID_ARG);
      *offset = q.offsets[i];
      *value = q.values[i];
      return static_cast<v3_result>(V3_OK);
    },
    [](void* self, int32_t offset, double value, int32_t* index) {
      Queue& q = QueueOf(self);
      if (q.points == 64)
        return static_cast<v3_result>(V3_INVALID_ARG);
      q.offsets[q.points] = offset;
      q.values[q.points] = value;
      *index = q.points++;
      return static_cast<v3_result>(V3_OK);
    },
  },
};

inline const v3_param_changes_cpp FixedChanges::kTable = {
  {[](void*, const v3_tuid, void**) { return static_cast<v3_result>(V3_NO_INTERFACE); }, NoCount, NoCount},
  {
    [](void* self) { return Of(self).mUsed; },
    [](void* self, int32_t i) {
      FixedChanges& c = Of(self);
      return i >= 0 && i < c.mUsed ? reinterpret_cast<v3_param_value_queue**>(&c.mQueues[i]) : nullptr;
    },
    [](void* self, v3_param_id* id, int32_t* index) {
      FixedChanges& c = Of(self);
      for (int32_t i = 0; i < c.mUsed; ++i)
        if (c.mQueues[i].id == *id)
        {
          *index = i;
          return reinterpret_cast<v3_param_value_queue**>(&c.mQueues[i]);
        }
      if (c.mUsed == 16)
        return static_cast<v3_param_value_queue**>(nullptr);
      c.mQueues[c.mUsed].id = *id;
      *index = c.mUsed;
      return reinterpret_cast<v3_param_value_queue**>(&c.mQueues[c.mUsed++]);
    },
  },
};

inline void SetPortBySymbol(const char* symbol, void* data, const void* value, uint32_t size, uint32_t)
{
  auto* instance = static_cast<lv2::test::Instance*>(data);
  LilvNode* name = lilv_new_string(lv2::test::World::Get().world(), symbol);
  const LilvPort* port = lilv_plugin_get_port_by_symbol(instance->plugin(), name);
  lilv_node_free(name);
  if (port && size == sizeof(float))
    std::memcpy(&instance->Control(lilv_port_get_index(instance->plugin(), port)), value, sizeof(float));
}

inline const void* GetPortBySymbol(const char* symbol, void* data, uint32_t* size, uint32_t* type)
{
  auto* instance = static_cast<lv2::test::Instance*>(data);
  LilvNode* name = lilv_new_string(lv2::test::World::Get().world(), symbol);
  const LilvPort* port = lilv_plugin_get_port_by_symbol(instance->plugin(), name);
  lilv_node_free(name);
  if (!port)
    return nullptr;
  *size = sizeof(float);
  *type = instance->urids().Map(LV2_ATOM__Float);
  return &instance->Control(lilv_port_get_index(instance->plugin(), port));
}

// The CLAP plug-in's state after every writable parameter of `params` is set to `fraction` of its range by a flush.
inline std::vector<uint8_t> SaveWithSettingsAt(ClapTestHost& host, const std::vector<clap_param_info_t>& params,
                                               double fraction)
{
  InputEvents settings;
  for (const auto& p : params)
    if (!(p.flags & CLAP_PARAM_IS_READONLY))
      settings.Add(0, p.id, p.min_value + fraction * (p.max_value - p.min_value));
  host.Flush(settings);
  return host.Save();
}

// The VST3 plug-in's state after a block of 64 frames that sets every parameter to the normalised `value`; the
// processor is left inactive. Empty when it could not be set up.
inline std::vector<uint8_t> ProcessedStateWithSettingsAt(vst3::test::Instance& instance, int channels, size_t maxBlock,
                                                         double value)
{
  vst3::test::ParamChanges settings;
  for (int p = 0; p < kNumUserParams; ++p)
    settings.Add(vst3::ParamId(p), 0, value);
  if (!instance.Setup(channels, 48000.0, static_cast<int>(maxBlock)))
    return {};
  Signal signal(maxBlock);
  float* in[2] = {signal.in[0].data(), signal.in[1].data()};
  float* out[2] = {signal.out[0].data(), signal.out[1].data()};
  instance.Process(in, out, 0, 64, &settings, nullptr);
  std::vector<uint8_t> state = instance.State();
  instance.P()->set_processing(instance.processor, 0);
  instance.Activate(false);
  return state;
}

// Sets `count` parameters of an LV2 instance, each drawn from rng, to values drawn uniformly over their ranges.
inline void SetRandomLv2Params(lv2::test::Instance& instance, std::mt19937& rng, int count)
{
  for (int e = 0; e < count; ++e)
  {
    const int p = static_cast<int>(rng() % kNumUserParams);
    instance.SetParam(p, static_cast<float>(kParamTable[p].min + std::uniform_real_distribution<double>(0.0, 1.0)(rng) *
                                                                   (kParamTable[p].max - kParamTable[p].min)));
  }
}

// A state of the plug-in `uri` with every setting at 70 % of its range and the editor at another size, saved from
// an instance that ran a block: what the tests restore while the plug-in runs. Null when it could not be made.
inline LilvState* OtherLv2State(const char* uri, size_t maxBlock)
{
  lv2::test::Instance source(uri, 48000.0, static_cast<int>(maxBlock));
  if (!source.ok())
    return nullptr;
  for (int p = 0; p < kNumUserParams; ++p)
    source.SetParam(p, static_cast<float>(kParamTable[p].min + 0.7 * (kParamTable[p].max - kParamTable[p].min)));
  source.SendEditorSize(1626, 498, 1.5f);
  Signal signal(maxBlock);
  const float* in[2] = {signal.in[0].data(), signal.in[1].data()};
  float* out[2] = {signal.out[0].data(), signal.out[1].data()};
  source.Run(in, out, 0, 64);
  return lilv_state_new_from_instance(source.plugin(), source.lilv(), source.urids().map(), nullptr, nullptr, nullptr,
                                      nullptr, GetPortBySymbol, &source, 0, source.features());
}

} // namespace zelvarin::test
