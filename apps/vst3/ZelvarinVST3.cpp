// Zelvarin as a VST3 plug-in: one class that is component, audio processor and edit controller at once,
// mono or stereo as the host arranges the buses, 32- or 64-bit samples.
//
// The processor owns an Engine and applies the host's parameter changes at their sample offsets: a block
// is split at every point, and the core's smoothing does the rest. The controller keeps the values the
// host shows in a parameter model of its own (the core's parameter side without the signal chain), so that
// controller and processor behave as two objects even though they are one: the processor hears only what
// arrives in process() and setState(). The bypass works like the module's master bypass: the output is the
// input delayed by the latency the processor reports, so the latency does not jump. The state is the core's
// chunk, the same bytes a preset file holds, followed by the host's bypass when it is on (PluginState.h). The
// editor (ZelvarinVST3View) shows and edits the controller's parameter model and sends its edits to the host;
// the meter it shows is the one the processor publishes.

#include "ZelvarinVST3.h"
#include "ZelvarinVST3View.h"

#include "BypassDelayLine.h"
#include "Engine.h"
#include "ParamText.h"
#include "PluginState.h"

#include <travesty/audio_processor.h>
#include <travesty/bstream.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#ifndef ZELVARIN_VERSION
#define ZELVARIN_VERSION ""
#endif

namespace zelvarin {
namespace vst3 {
namespace {

// Blocks are rendered in pieces of at most this many samples, the size of the scratch buffers that the
// bypass and the 64-bit path need; the Engine takes any length, so a piece boundary changes no bit.
constexpr int kPiece = 256;
// Parameter queues the processor follows point by point in one block; further ones (a host that sends
// more than one queue per parameter) take their last value at the block's start.
constexpr int kMaxQueues = 64;
// The longest block the Engine is prepared for; longer ones run in pieces.
constexpr int kMaxBlockLimit = 8192;

constexpr v3_speaker_arrangement kMono = V3_SPEAKER_M;
constexpr v3_speaker_arrangement kStereo = V3_SPEAKER_L | V3_SPEAKER_R;

// The gain reduction in dB that a meter value m (the share of the level taken away) stands for,
// 20 log10(1 - m), no lower than this floor.
constexpr double kGainReductionFloorDb = -60.0;

int IndexOf(v3_param_id id)
{
  const int index = static_cast<int>(id) - 1;
  return index >= 0 && index < kNumUserParams ? index : -1;
}

// ---- UTF-16 texts of the interface ----

void CopyText(int16_t* dest, std::size_t capacity, const std::string& utf8)
{
  std::size_t out = 0;
  for (std::size_t i = 0; i < utf8.size() && out + 1 < capacity;)
  {
    const auto c = static_cast<unsigned char>(utf8[i]);
    uint32_t code = c;
    int length = 1;
    if (c >= 0xE0 && i + 2 < utf8.size())
    {
      code = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6) |
             (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
      length = 3;
    }
    else if (c >= 0xC0 && i + 1 < utf8.size())
    {
      code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
      length = 2;
    }
    dest[out++] = static_cast<int16_t>(code);
    i += static_cast<std::size_t>(length);
  }
  dest[out] = 0;
}

std::string Utf8(const int16_t* text, std::size_t capacity)
{
  std::string out;
  for (std::size_t i = 0; i < capacity && text[i] != 0; ++i)
  {
    const auto code = static_cast<uint16_t>(text[i]);
    if (code < 0x80)
      out += static_cast<char>(code);
    else if (code < 0x800)
    {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
    else
    {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

template <std::size_t N> void CopyText(char (&dest)[N], const char* text) { std::snprintf(dest, N, "%s", text); }

// ---- Streams ----

// Reads up to `size` bytes; the count read.
std::size_t ReadStream(v3_bstream** stream, uint8_t* data, std::size_t size)
{
  std::size_t done = 0;
  while (done < size)
  {
    int32_t got = 0;
    const auto want = static_cast<int32_t>(size - done);
    if (v3_cpp_obj(stream)->read(stream, data + done, want, &got) != V3_OK || got <= 0)
      break;
    done += static_cast<std::size_t>(std::min(got, want));
  }
  return done;
}

bool WriteStream(v3_bstream** stream, const std::vector<uint8_t>& bytes)
{
  std::size_t done = 0;
  while (done < bytes.size())
  {
    int32_t put = 0;
    auto* data = const_cast<uint8_t*>(bytes.data() + done);
    if (v3_cpp_obj(stream)->write(stream, data, static_cast<int32_t>(bytes.size() - done), &put) != V3_OK || put <= 0)
      return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

class ZelvarinVST3;

// One interface of the object: the host's pointer to an interface points here, at the table's address,
// and every call brings it back as `self`.
struct Slot
{
  const void* table;
  ZelvarinVST3* owner;
};

ZelvarinVST3& Self(void* self) { return *static_cast<Slot*>(self)->owner; }

class ZelvarinVST3 final : ViewController
{
public:
  // Host's main thread. Allocates everything process() uses.
  ZelvarinVST3();
  ~ZelvarinVST3();

  // ---- Reference counting and interfaces (any thread) ----
  v3_result QueryInterface(const v3_tuid iid, void** obj);
  uint32_t Ref() { return ++mRefs; }
  uint32_t Unref();

  // ---- Component (main thread) ----
  int32_t BusCount(int32_t mediaType) const { return mediaType == V3_AUDIO ? 1 : 0; }
  v3_result BusInfo(int32_t mediaType, int32_t direction, int32_t index, v3_bus_info* info) const;
  v3_result SetActive(bool active);
  // Main thread; may run while process() runs.
  v3_result SetState(v3_bstream** stream);
  v3_result GetState(v3_bstream** stream);

  // ---- Audio processor ----
  // Main thread, while inactive.
  v3_result SetBusArrangements(const v3_speaker_arrangement* inputs, int32_t numInputs,
                               const v3_speaker_arrangement* outputs, int32_t numOutputs);
  v3_result BusArrangement(int32_t index, v3_speaker_arrangement* arrangement) const;
  v3_result SetupProcessing(const v3_process_setup* setup);
  // Any thread: the latency the processor's switches give, the one its next block reports.
  uint32_t LatencySamples() const { return static_cast<uint32_t>(mEngine.ProcessingLatency()); }
  // Audio thread. No lock, no allocation.
  v3_result Process(v3_process_data* data);

  // ---- Edit controller (main thread, unless said otherwise) ----
  v3_result SetComponentState(v3_bstream** stream);
  v3_result ParameterInfo(int32_t listIndex, v3_param_info* info) const;
  v3_result StringForValue(v3_param_id id, double normalised, int16_t* text) const;
  v3_result ValueForString(v3_param_id id, const int16_t* text, double* normalised) const;
  // Any thread.
  double NormalisedToPlain(v3_param_id id, double normalised) const;
  double PlainToNormalised(v3_param_id id, double plain) const;
  double ParamNormalised(v3_param_id id);
  // Main thread: may ask the host for a restart.
  v3_result SetParamNormalised(v3_param_id id, double normalised);
  v3_result SetComponentHandler(v3_component_handler** handler);
  // The editor's view, for the name "editor"; null otherwise.
  v3_plugin_view** CreateView(const char* name);

private:
  // ---- For the editor's view (main thread) ----
  void BeginEdit(int index) override;
  void PerformEdit(int index, double value) override;
  void EndEdit(int index) override;
  double Meter() const override { return mMeter.load(std::memory_order_relaxed); }
  EditorSize StoredEditorSize() const override { return mEditorSize; }
  void KeepEditorSize(const EditorSize& size) override { mEditorSize = size; }

  // Main thread: a switch that changes the latency takes effect at once, so that the latency the host asks
  // for after the restart is already the one the audio has.
  void ApplyLatencySwitch(int index, double value);
  bool ReadChunk(v3_bstream** stream, std::vector<uint8_t>& chunk, HostSettings& host) const;
  // Main thread: asks the host for a restart when `latency` is not the one it was last told.
  void AnnounceLatency(int latency);
  void ApplyPoint(v3_param_id id, double normalised);
  template <typename T> void Render(T* const* in, T* const* out, int offset, int nFrames);
  template <typename T> void RenderPiece(const T* const* in, T* const* out, int nFrames);

  Slot mComponent;
  Slot mProcessor;
  Slot mController;
  std::atomic<uint32_t> mRefs{1};

  // The processor.
  Engine mEngine;
  int mChannels = 2;
  double mSampleRate = 48000.0;
  int mMaxBlock = 1024;
  bool mActive = false;
  std::atomic<bool> mBypassed{false};                        // as the last block's points left it
  std::atomic<double> mMeter{0.0};                           // the meter of the last block, 0 while bypassed
  int mSentLatency = 0;                                      // the latency last sent to the controller
  iplug::BypassDelayLine mDelayLine{2, Engine::kMaxLatency}; // fed in every block, processed or bypassed
  std::vector<float> mInF[2]; // 64-bit input as the delay line takes it, and while bypassed its output
  EditorSize mEditorSize;     // the editor size the last state or the last editor left, written back by getState

  // The controller.
  ParameterModel mModel;
  std::atomic<double> mControllerBypass{0.0};
  v3_component_handler** mHandler = nullptr;
  std::atomic<int> mAnnouncedLatency{0};
};

// ---- The tables ----

v3_result V3_API QueryInterfaceOf(void* self, const v3_tuid iid, void** obj)
{
  return Self(self).QueryInterface(iid, obj);
}
uint32_t V3_API RefOf(void* self) { return Self(self).Ref(); }
uint32_t V3_API UnrefOf(void* self) { return Self(self).Unref(); }
v3_result V3_API Initialize(void*, v3_funknown**) { return V3_OK; }
v3_result V3_API Terminate(void*) { return V3_OK; }

const v3_component_cpp kComponentTable = {
  {QueryInterfaceOf, RefOf, UnrefOf},
  {Initialize, Terminate},
  {
    [](void*, v3_tuid classId) {
      std::memcpy(classId, kClassId, sizeof(v3_tuid));
      return static_cast<v3_result>(V3_OK);
    },
    [](void*, int32_t) { return static_cast<v3_result>(V3_OK); },
    [](void* self, int32_t mediaType, int32_t) { return Self(self).BusCount(mediaType); },
    [](void* self, int32_t mediaType, int32_t direction, int32_t index, v3_bus_info* info) {
      return Self(self).BusInfo(mediaType, direction, index, info);
    },
    [](void*, v3_routing_info*, v3_routing_info*) { return static_cast<v3_result>(V3_NOT_IMPLEMENTED); },
    [](void* self, int32_t mediaType, int32_t, int32_t index, v3_bool) {
      return static_cast<v3_result>(
        mediaType == V3_AUDIO && index == 0 && Self(self).BusCount(mediaType) ? V3_OK : V3_INVALID_ARG);
    },
    [](void* self, v3_bool active) { return Self(self).SetActive(active != 0); },
    [](void* self, v3_bstream** stream) { return Self(self).SetState(stream); },
    [](void* self, v3_bstream** stream) { return Self(self).GetState(stream); },
  },
};

const v3_audio_processor_cpp kProcessorTable = {
  {QueryInterfaceOf, RefOf, UnrefOf},
  {
    [](void* self, v3_speaker_arrangement* inputs, int32_t numInputs, v3_speaker_arrangement* outputs,
       int32_t numOutputs) { return Self(self).SetBusArrangements(inputs, numInputs, outputs, numOutputs); },
    [](void* self, int32_t, int32_t index, v3_speaker_arrangement* arrangement) {
      return Self(self).BusArrangement(index, arrangement);
    },
    [](void*, int32_t size) {
      return static_cast<v3_result>(size == V3_SAMPLE_32 || size == V3_SAMPLE_64 ? V3_OK : V3_FALSE);
    },
    [](void* self) { return Self(self).LatencySamples(); },
    [](void* self, v3_process_setup* setup) { return Self(self).SetupProcessing(setup); },
    [](void*, v3_bool) { return static_cast<v3_result>(V3_OK); },
    [](void* self, v3_process_data* data) { return Self(self).Process(data); },
    [](void*) { return 0u; },
  },
};

const v3_edit_controller_cpp kControllerTable = {
  {QueryInterfaceOf, RefOf, UnrefOf},
  {Initialize, Terminate},
  {
    [](void* self, v3_bstream** stream) { return Self(self).SetComponentState(stream); },
    // The controller keeps nothing of its own: its state is empty.
    [](void*, v3_bstream**) { return static_cast<v3_result>(V3_OK); },
    [](void*, v3_bstream**) { return static_cast<v3_result>(V3_OK); },
    [](void*) { return static_cast<int32_t>(kNumListed); },
    [](void* self, int32_t index, v3_param_info* info) { return Self(self).ParameterInfo(index, info); },
    [](void* self, v3_param_id id, double normalised, v3_str_128 text) {
      return Self(self).StringForValue(id, normalised, text);
    },
    [](void* self, v3_param_id id, int16_t* text, double* normalised) {
      return Self(self).ValueForString(id, text, normalised);
    },
    [](void* self, v3_param_id id, double normalised) { return Self(self).NormalisedToPlain(id, normalised); },
    [](void* self, v3_param_id id, double plain) { return Self(self).PlainToNormalised(id, plain); },
    [](void* self, v3_param_id id) { return Self(self).ParamNormalised(id); },
    [](void* self, v3_param_id id, double normalised) { return Self(self).SetParamNormalised(id, normalised); },
    [](void* self, v3_component_handler** handler) { return Self(self).SetComponentHandler(handler); },
    [](void* self, const char* name) { return Self(self).CreateView(name); },
  },
};

// ---- The object ----

ZelvarinVST3::ZelvarinVST3()
  : mComponent{&kComponentTable, this}, mProcessor{&kProcessorTable, this}, mController{&kControllerTable, this}
{
  for (int ch = 0; ch < 2; ++ch)
  {
    mInF[ch].assign(kPiece, 0.0f);
  }
  mAnnouncedLatency = mEngine.ProcessingLatency();
  mSentLatency = mEngine.ProcessingLatency();
}

ZelvarinVST3::~ZelvarinVST3()
{
  if (mHandler)
    v3_cpp_obj_unref(mHandler);
}

v3_result ZelvarinVST3::QueryInterface(const v3_tuid iid, void** obj)
{
  Slot* slot = nullptr;
  if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_base_iid) ||
      v3_tuid_match(iid, v3_component_iid))
    slot = &mComponent;
  else if (v3_tuid_match(iid, v3_audio_processor_iid))
    slot = &mProcessor;
  else if (v3_tuid_match(iid, v3_edit_controller_iid))
    slot = &mController;
  *obj = slot;
  if (!slot)
    return V3_NO_INTERFACE;
  Ref();
  return V3_OK;
}

uint32_t ZelvarinVST3::Unref()
{
  const uint32_t left = --mRefs;
  if (left == 0)
    delete this;
  return left;
}

v3_result ZelvarinVST3::BusInfo(int32_t mediaType, int32_t direction, int32_t index, v3_bus_info* info) const
{
  if (mediaType != V3_AUDIO || index != 0 || (direction != V3_INPUT && direction != V3_OUTPUT))
    return V3_INVALID_ARG;
  std::memset(info, 0, sizeof *info);
  info->media_type = V3_AUDIO;
  info->direction = direction;
  info->channel_count = mChannels;
  CopyText(info->bus_name, 128, direction == V3_INPUT ? "Input" : "Output");
  info->bus_type = V3_MAIN;
  info->flags = V3_DEFAULT_ACTIVE;
  return V3_OK;
}

v3_result ZelvarinVST3::SetBusArrangements(const v3_speaker_arrangement* inputs, int32_t numInputs,
                                           const v3_speaker_arrangement* outputs, int32_t numOutputs)
{
  // One bus in and one out, both mono or both stereo; anything else keeps the current arrangement.
  if (mActive || numInputs != 1 || numOutputs != 1 || !inputs || !outputs || inputs[0] != outputs[0] ||
      (inputs[0] != kMono && inputs[0] != kStereo))
    return V3_FALSE;
  mChannels = inputs[0] == kMono ? 1 : 2;
  return V3_OK;
}

v3_result ZelvarinVST3::BusArrangement(int32_t index, v3_speaker_arrangement* arrangement) const
{
  if (index != 0 || !arrangement)
    return V3_INVALID_ARG;
  *arrangement = mChannels == 1 ? kMono : kStereo;
  return V3_OK;
}

v3_result ZelvarinVST3::SetupProcessing(const v3_process_setup* setup)
{
  if (mActive || !setup || (setup->symbolic_sample_size != V3_SAMPLE_32 && setup->symbolic_sample_size != V3_SAMPLE_64))
    return V3_FALSE;
  const int maxBlock = std::clamp(setup->max_block_size, 1, kMaxBlockLimit);
  if (!mEngine.Prepare(setup->sample_rate, mChannels, maxBlock))
    return V3_FALSE;
  mSampleRate = setup->sample_rate;
  mMaxBlock = maxBlock;
  return V3_OK;
}

v3_result ZelvarinVST3::SetActive(bool active)
{
  if (active && !mActive)
  {
    // Processing starts from the current settings, for the channels the buses now have.
    if (!mEngine.Prepare(mSampleRate, mChannels, mMaxBlock))
      return V3_FALSE;
    mDelayLine.Clear();
    mMeter = 0.0;
    mSentLatency = mEngine.ProcessingLatency();
  }
  mActive = active;
  AnnounceLatency(mEngine.ProcessingLatency());
  return V3_OK;
}

bool ZelvarinVST3::ReadChunk(v3_bstream** stream, std::vector<uint8_t>& chunk, HostSettings& host) const
{
  // A whole state (PluginState.h): the stream to its end, which is no longer than the longest state. One
  // that is cut off, longer or not a state changes nothing.
  chunk.assign(kMaxPluginStateSize + 1, 0);
  if (!stream)
    return false;
  chunk.resize(ReadStream(stream, chunk.data(), chunk.size()));
  return ReadHostSettings(chunk.data(), chunk.size(), &host);
}

v3_result ZelvarinVST3::SetState(v3_bstream** stream)
{
  std::vector<uint8_t> chunk;
  HostSettings host;
  if (!ReadChunk(stream, chunk, host))
    return V3_FALSE;
  EditorSize editor = mEditorSize;
  LoadPluginState(mEngine, chunk.data(), chunk.size(), &editor, &host);
  mEditorSize = editor;
  mBypassed.store(host.bypass, std::memory_order_relaxed);
  // One object: the controller follows at once, whether or not the host calls setComponentState.
  mModel.SetState(chunk.data(), kStateSize);
  mControllerBypass = host.bypass ? 1.0 : 0.0;
  AnnounceLatency(mEngine.ProcessingLatency());
  return V3_OK;
}

v3_result ZelvarinVST3::GetState(v3_bstream** stream)
{
  if (!stream)
    return V3_INVALID_ARG;
  HostSettings host;
  host.bypass = mBypassed.load(std::memory_order_relaxed);
  return WriteStream(stream, PluginState(mEngine, mEditorSize, host)) ? V3_OK : V3_FALSE;
}

v3_result ZelvarinVST3::SetComponentState(v3_bstream** stream)
{
  std::vector<uint8_t> chunk;
  HostSettings host;
  if (!ReadChunk(stream, chunk, host))
    return V3_FALSE;
  mModel.SetState(chunk.data(), kStateSize);
  mControllerBypass = host.bypass ? 1.0 : 0.0;
  AnnounceLatency(mModel.ProcessingLatency());
  return V3_OK;
}

void ZelvarinVST3::AnnounceLatency(int latency)
{
  if (mAnnouncedLatency.exchange(latency) != latency && mHandler)
    v3_cpp_obj(mHandler)->restart_component(mHandler, V3_RESTART_LATENCY_CHANGED);
}

// ---- Parameters ----

v3_result ZelvarinVST3::ParameterInfo(int32_t listIndex, v3_param_info* info) const
{
  if (listIndex < 0 || listIndex >= kNumListed || !info)
    return V3_INVALID_ARG;
  std::memset(info, 0, sizeof *info);
  if (listIndex == kBypassListIndex)
  {
    info->param_id = kBypassId;
    CopyText(info->title, 128, "Bypass");
    CopyText(info->short_title, 128, "Bypass");
    info->step_count = 1;
    info->flags = V3_PARAM_CAN_AUTOMATE | V3_PARAM_IS_BYPASS | V3_PARAM_IS_LIST;
    return V3_OK;
  }
  if (listIndex == kLatencyListIndex)
  {
    info->param_id = kLatencyId;
    CopyText(info->title, 128, "Latency");
    CopyText(info->short_title, 128, "Latency");
    CopyText(info->units, 128, "samples");
    info->flags = V3_PARAM_READ_ONLY | V3_PARAM_IS_HIDDEN;
    return V3_OK;
  }
  if (listIndex == kMeterListIndex)
  {
    info->param_id = kMeterId;
    CopyText(info->title, 128, "Gain Reduction");
    CopyText(info->short_title, 128, "GR");
    CopyText(info->units, 128, "dB");
    info->flags = V3_PARAM_READ_ONLY;
    return V3_OK;
  }
  const ParamInfo& p = kParamTable[listIndex];
  info->param_id = ParamId(listIndex);
  CopyText(info->title, 128, p.name);
  CopyText(info->short_title, 128, p.name);
  CopyText(info->units, 128, p.label);
  // Lists and switches step through their items; the real parameters are continuous (their step fixes
  // only how many decimals show).
  info->step_count = p.kind == EParamKind::kInteger ? static_cast<int32_t>(p.max - p.min) : 0;
  info->default_normalised_value = mModel.NormalisedFromParameter(listIndex, p.defaultValue);
  info->flags = V3_PARAM_CAN_AUTOMATE;
  if (p.kind == EParamKind::kInteger && p.displayTexts[0])
    info->flags |= V3_PARAM_IS_LIST;
  return V3_OK;
}

v3_result ZelvarinVST3::StringForValue(v3_param_id id, double normalised, int16_t* text) const
{
  std::string shown;
  if (id == kBypassId)
    shown = normalised >= 0.5 ? "On" : "Off";
  else if (id == kLatencyId)
    shown = std::to_string(std::lround(NormalisedToPlain(id, normalised)));
  else if (id == kMeterId)
  {
    const double m = std::isnan(normalised) ? 0.0 : std::clamp(normalised, 0.0, 1.0);
    shown = FixedNumber(m > 0.0 ? std::max(20.0 * std::log10(1.0 - m), kGainReductionFloorDb) : 0.0, 1);
  }
  else if (const int index = IndexOf(id); index >= 0)
    shown = FormatValue(index, mModel.ParameterFromNormalised(index, normalised));
  else
    return V3_INVALID_ARG;
  CopyText(text, 128, shown);
  return V3_OK;
}

v3_result ZelvarinVST3::ValueForString(v3_param_id id, const int16_t* text, double* normalised) const
{
  if (!text || !normalised)
    return V3_INVALID_ARG;
  const std::string utf8 = Utf8(text, 128);
  if (id == kBypassId)
  {
    if (utf8 != "On" && utf8 != "Off")
      return V3_FALSE;
    *normalised = utf8 == "On" ? 1.0 : 0.0;
    return V3_OK;
  }
  const int index = IndexOf(id);
  if (index < 0)
    return V3_FALSE;
  const ParsedValue parsed = ParseValue(index, utf8);
  if (!parsed.ok)
    return V3_FALSE;
  *normalised = mModel.NormalisedFromParameter(index, parsed.value);
  return V3_OK;
}

double ZelvarinVST3::NormalisedToPlain(v3_param_id id, double normalised) const
{
  if (const int index = IndexOf(id); index >= 0)
    return mModel.ParameterFromNormalised(index, normalised);
  if (id == kLatencyId)
    return std::round(std::clamp(normalised, 0.0, 1.0) * kLatencyScale);
  return id == kBypassId ? (normalised >= 0.5 ? 1.0 : 0.0) : normalised;
}

double ZelvarinVST3::PlainToNormalised(v3_param_id id, double plain) const
{
  if (const int index = IndexOf(id); index >= 0)
    return mModel.NormalisedFromParameter(index, plain);
  if (id == kLatencyId)
    return std::clamp(plain / kLatencyScale, 0.0, 1.0);
  return id == kBypassId ? (plain >= 0.5 ? 1.0 : 0.0) : std::clamp(plain, 0.0, 1.0);
}

double ZelvarinVST3::ParamNormalised(v3_param_id id)
{
  if (const int index = IndexOf(id); index >= 0)
    return mModel.NormalisedParameter(index);
  if (id == kBypassId)
    return mControllerBypass.load();
  if (id == kLatencyId)
    return PlainToNormalised(id, mAnnouncedLatency.load());
  return id == kMeterId ? mMeter.load(std::memory_order_relaxed) : 0.0;
}

v3_result ZelvarinVST3::SetParamNormalised(v3_param_id id, double normalised)
{
  if (id == kBypassId)
  {
    mControllerBypass = normalised >= 0.5 ? 1.0 : 0.0;
    return V3_OK;
  }
  if (id == kLatencyId)
  {
    // The processor's report; a host that runs the controller as a second instance brings it here too.
    AnnounceLatency(static_cast<int>(NormalisedToPlain(id, normalised)));
    return V3_OK;
  }
  const int index = IndexOf(id);
  if (index < 0)
    return id == kMeterId ? V3_OK : V3_INVALID_ARG;
  ApplyLatencySwitch(index, mModel.SetNormalisedParameter(index, normalised));
  return V3_OK;
}

void ZelvarinVST3::ApplyLatencySwitch(int index, double value)
{
  if (index != kOversampling && index != kEqBypass)
    return;
  mEngine.SetParameter(index, value);
  AnnounceLatency(mEngine.ProcessingLatency());
}

v3_result ZelvarinVST3::SetComponentHandler(v3_component_handler** handler)
{
  if (handler)
    v3_cpp_obj_ref(handler);
  if (mHandler)
    v3_cpp_obj_unref(mHandler);
  mHandler = handler;
  return V3_OK;
}

// ---- The editor ----

v3_plugin_view** ZelvarinVST3::CreateView(const char* name)
{
  if (!name || std::strcmp(name, "editor") != 0)
    return nullptr;
  return vst3::CreateView(mModel, *this, reinterpret_cast<v3_funknown**>(&mController));
}

void ZelvarinVST3::BeginEdit(int index)
{
  if (mHandler)
    v3_cpp_obj(mHandler)->begin_edit(mHandler, ParamId(index));
}

void ZelvarinVST3::PerformEdit(int index, double value)
{
  // The host hears the value first, then the restart a latency switch may ask for.
  if (mHandler)
    v3_cpp_obj(mHandler)->perform_edit(mHandler, ParamId(index), mModel.NormalisedFromParameter(index, value));
  ApplyLatencySwitch(index, value);
}

void ZelvarinVST3::EndEdit(int index)
{
  if (mHandler)
    v3_cpp_obj(mHandler)->end_edit(mHandler, ParamId(index));
}

// ---- Audio ----

void ZelvarinVST3::ApplyPoint(v3_param_id id, double normalised)
{
  if (id == kBypassId)
    mBypassed.store(normalised >= 0.5, std::memory_order_relaxed);
  else if (const int index = IndexOf(id); index >= 0)
    mEngine.SetNormalisedParameter(index, normalised);
}

v3_result ZelvarinVST3::Process(v3_process_data* data)
{
  if (!data)
    return V3_INVALID_ARG;
  const int nFrames = std::max(data->nframes, 0);

  // The points of every queue, in the order of their offsets: the block is rendered up to the next point,
  // then that point is applied. A point at or after the block's end applies after its last sample.
  v3_param_changes** changes = data->input_params;
  const int nQueues = changes ? std::max(v3_cpp_obj(changes)->get_param_count(changes), 0) : 0;
  v3_param_value_queue** queues[kMaxQueues] = {};
  v3_param_id ids[kMaxQueues] = {};
  int32_t counts[kMaxQueues] = {};
  int32_t next[kMaxQueues] = {};
  int followed = 0;
  for (int q = 0; q < nQueues; ++q)
  {
    v3_param_value_queue** queue = v3_cpp_obj(changes)->get_param_data(changes, q);
    if (!queue)
      continue;
    const v3_param_id id = v3_cpp_obj(queue)->get_param_id(queue);
    const int32_t count = v3_cpp_obj(queue)->get_point_count(queue);
    if (count <= 0)
      continue;
    if (followed == kMaxQueues)
    {
      int32_t offset = 0;
      double value = 0.0;
      if (v3_cpp_obj(queue)->get_point(queue, count - 1, &offset, &value) == V3_OK)
        ApplyPoint(id, value);
      continue;
    }
    queues[followed] = queue;
    ids[followed] = id;
    counts[followed] = count;
    ++followed;
  }

  v3_audio_bus_buffers* in = data->num_input_buses > 0 ? data->inputs : nullptr;
  v3_audio_bus_buffers* out = data->num_output_buses > 0 ? data->outputs : nullptr;
  const bool is64 = data->symbolic_sample_size == V3_SAMPLE_64;
  const bool haveAudio =
    in && out && in->num_channels >= mEngine.Channels() && out->num_channels >= mEngine.Channels() &&
    (is64 ? in->channel_buffers_64 && out->channel_buffers_64 : in->channel_buffers_32 && out->channel_buffers_32);

  for (int pos = 0;;)
  {
    int until = nFrames;
    for (int q = 0; q < followed; ++q)
    {
      while (next[q] < counts[q])
      {
        int32_t offset = 0;
        double value = 0.0;
        if (v3_cpp_obj(queues[q])->get_point(queues[q], next[q], &offset, &value) != V3_OK)
        {
          next[q] = counts[q];
          break;
        }
        if (std::clamp(offset, 0, nFrames) > pos)
        {
          until = std::min(until, static_cast<int>(offset));
          break;
        }
        ApplyPoint(ids[q], value);
        ++next[q];
      }
    }
    if (pos >= nFrames)
      break;
    if (haveAudio)
    {
      if (is64)
        Render(in->channel_buffers_64, out->channel_buffers_64, pos, until - pos);
      else
        Render(in->channel_buffers_32, out->channel_buffers_32, pos, until - pos);
    }
    pos = until;
  }
  // A block of no frames is a block all the same: the strip reports its latency and its meter.
  if (nFrames == 0 && !mBypassed.load(std::memory_order_relaxed))
  {
    const float* none[2] = {};
    float* noneOut[2] = {};
    mEngine.Process(none, noneOut, 0);
    mMeter.store(mEngine.Meter(), std::memory_order_relaxed);
  }

  if (out)
    out->channel_silence_bitset = 0;

  if (v3_param_changes** outChanges = data->output_params)
  {
    auto send = [outChanges](v3_param_id id, double value) {
      int32_t index = 0;
      if (v3_param_value_queue** queue = v3_cpp_obj(outChanges)->add_param_data(outChanges, &id, &index))
        v3_cpp_obj(queue)->add_point(queue, 0, value, &index);
    };
    send(kMeterId, mMeter.load(std::memory_order_relaxed));
    if (const int latency = mEngine.ProcessingLatency(); latency != mSentLatency)
    {
      mSentLatency = latency;
      send(kLatencyId, PlainToNormalised(kLatencyId, latency));
    }
  }
  return V3_OK;
}

template <typename T> void ZelvarinVST3::Render(T* const* in, T* const* out, int offset, int nFrames)
{
  const int channels = mEngine.Channels();
  for (int done = 0; done < nFrames;)
  {
    const int n = std::min(nFrames - done, kPiece);
    const T* pieceIn[2] = {};
    T* pieceOut[2] = {};
    for (int ch = 0; ch < channels; ++ch)
    {
      pieceIn[ch] = in[ch] + offset + done;
      pieceOut[ch] = out[ch] + offset + done;
    }
    RenderPiece<T>(pieceIn, pieceOut, n);
    done += n;
  }
}

template <typename T> void ZelvarinVST3::RenderPiece(const T* const* in, T* const* out, int nFrames)
{
  const int channels = mEngine.Channels();
  const bool bypassed = mBypassed.load(std::memory_order_relaxed);

  // The delay line hears every block, so that a bypass shows exactly the input delayed by the latency
  // in force; it takes the input before anything is written, as the host may hand one buffer for both.
  const float* lineIn[2] = {};
  for (int ch = 0; ch < channels; ++ch)
  {
    if constexpr (std::is_same_v<T, float>)
      lineIn[ch] = in[ch];
    else
    {
      std::transform(in[ch], in[ch] + nFrames, mInF[ch].data(), [](double x) { return static_cast<float>(x); });
      lineIn[ch] = mInF[ch].data();
    }
  }
  if (!bypassed)
  {
    mDelayLine.Write(lineIn, channels, nFrames);
    mEngine.Process(in, out, nFrames);
    mMeter.store(mEngine.Meter(), std::memory_order_relaxed);
    return;
  }
  // While bypassed the processor does not run, so its switches give the latency that is reported.
  // The line gives the delayed samples in place of its input (it takes each piece before it gives one): the
  // host's buffers for 32-bit samples, the converted input for 64-bit ones.
  float* delayed[2] = {};
  for (int ch = 0; ch < channels; ++ch)
  {
    if constexpr (std::is_same_v<T, float>)
      delayed[ch] = out[ch];
    else
      delayed[ch] = mInF[ch].data();
  }
  mDelayLine.Process(lineIn, delayed, channels, nFrames, mEngine.ProcessingLatency());
  if constexpr (!std::is_same_v<T, float>)
    for (int ch = 0; ch < channels; ++ch)
      std::copy(mInF[ch].data(), mInF[ch].data() + nFrames, out[ch]);
  mMeter.store(0.0, std::memory_order_relaxed);
}

// ---- The factory ----

struct Factory
{
  const v3_plugin_factory_cpp* table;
};

void FillClassInfo2(v3_class_info_2* info)
{
  std::memset(info, 0, sizeof *info);
  std::memcpy(info->class_id, kClassId, sizeof(v3_tuid));
  info->cardinality = 0x7FFFFFFF;
  CopyText(info->category, "Audio Module Class");
  CopyText(info->name, "Zelvarin");
  CopyText(info->sub_categories, kCategory);
  CopyText(info->vendor, kVendor);
  CopyText(info->version, ZELVARIN_VERSION);
  CopyText(info->sdk_version, "VST 3.7.2");
}

v3_result V3_API FactoryQueryInterface(void* self, const v3_tuid iid, void** obj)
{
  const bool known = v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_factory_iid) ||
                     v3_tuid_match(iid, v3_plugin_factory_2_iid) || v3_tuid_match(iid, v3_plugin_factory_3_iid);
  *obj = known ? self : nullptr;
  return known ? V3_OK : V3_NO_INTERFACE;
}

// The factory lives as long as the library: its count means nothing.
uint32_t V3_API FactoryRef(void*) { return 1; }

const v3_plugin_factory_cpp kFactoryTable = {
  {FactoryQueryInterface, FactoryRef, FactoryRef},
  {
    [](void*, v3_factory_info* info) {
      std::memset(info, 0, sizeof *info);
      CopyText(info->vendor, kVendor);
      info->flags = 0x10; // texts in UTF-16 where the interface has them
      return static_cast<v3_result>(V3_OK);
    },
    [](void*) { return static_cast<int32_t>(1); },
    [](void*, int32_t index, v3_class_info* info) {
      if (index != 0)
        return static_cast<v3_result>(V3_INVALID_ARG);
      v3_class_info_2 full;
      FillClassInfo2(&full);
      std::memset(info, 0, sizeof *info);
      std::memcpy(info->class_id, full.class_id, sizeof(v3_tuid));
      info->cardinality = full.cardinality;
      std::memcpy(info->category, full.category, sizeof info->category);
      std::memcpy(info->name, full.name, sizeof info->name);
      return static_cast<v3_result>(V3_OK);
    },
    // Host's main thread: a new instance, asked for by one of its interfaces.
    [](void*, const v3_tuid classId, const v3_tuid iid, void** instance) {
      *instance = nullptr;
      if (!v3_tuid_match(classId, kClassId))
        return static_cast<v3_result>(V3_NO_INTERFACE);
      auto* plugin = new (std::nothrow) ZelvarinVST3;
      if (!plugin)
        return static_cast<v3_result>(V3_NOMEM);
      const v3_result result = plugin->QueryInterface(iid, instance);
      plugin->Unref();
      return result;
    },
  },
  {
    [](void*, int32_t index, v3_class_info_2* info) {
      if (index != 0)
        return static_cast<v3_result>(V3_INVALID_ARG);
      FillClassInfo2(info);
      return static_cast<v3_result>(V3_OK);
    },
  },
  {
    [](void*, int32_t index, v3_class_info_3* info) {
      if (index != 0)
        return static_cast<v3_result>(V3_INVALID_ARG);
      v3_class_info_2 full;
      FillClassInfo2(&full);
      std::memset(info, 0, sizeof *info);
      std::memcpy(info->class_id, full.class_id, sizeof(v3_tuid));
      info->cardinality = full.cardinality;
      std::memcpy(info->category, full.category, sizeof info->category);
      CopyText(info->name, 64, full.name);
      info->class_flags = full.class_flags;
      std::memcpy(info->sub_categories, full.sub_categories, sizeof info->sub_categories);
      CopyText(info->vendor, 64, full.vendor);
      CopyText(info->version, 64, full.version);
      CopyText(info->sdk_version, 64, full.sdk_version);
      return static_cast<v3_result>(V3_OK);
    },
    [](void*, v3_funknown**) { return static_cast<v3_result>(V3_OK); },
  },
};

Factory gFactory{&kFactoryTable};

} // namespace
} // namespace vst3
} // namespace zelvarin

// Host's main thread: the module's entry points.
extern "C" __attribute__((visibility("default"))) void* GetPluginFactory() { return &zelvarin::vst3::gFactory; }

extern "C" __attribute__((visibility("default"))) bool ModuleEntry(void*) { return true; }

extern "C" __attribute__((visibility("default"))) bool ModuleExit() { return true; }
