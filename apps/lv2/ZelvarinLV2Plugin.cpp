// Zelvarin as an LV2 plug-in: one binary holding the mono ("1-1") and the stereo ("2-2") plug-in.
//
// A thin adapter over the Engine: the control ports carry the parameters in real units; a port whose value
// changed since the last run is set through Engine::SetParameter (constrained like any other value, NaN
// included). The latency and the meter ports come from the engine. The bypass port (lv2:enabled) works like the master bypass of the other hosts: the output
// is the input delayed by the latency the processor reports, so the latency does not jump, and a switch
// crossfades between the processed signal and the delayed input over about 10 ms. The state holds only
// what no port holds: the editor's size and scale, which the UI reports on the control port.

#include "ZelvarinLV2.h"

#include "InlineDisplay.h"

#include "BypassDelayLine.h"
#include "Engine.h"
#include "sampleRates.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/log/logger.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace zelvarin {
namespace lv2 {
namespace {

// The longest block the host announces (or this, when it does not tell), for the engine.
constexpr int kDefaultMaxBlock = 8192;
constexpr int kMaxBlockLimit = 65536;
// A bypass crossfade runs in pieces of at most this many frames, the length of its buffers, so that what an
// instance holds does not grow with the host's block length; the engine takes any length, so a piece boundary
// changes no bit.
constexpr int kPiece = 64;

uint32_t FloatBits(float v)
{
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

struct URIDs
{
  LV2_URID atomInt = 0;
  LV2_URID atomFloat = 0;
  LV2_URID atomURID = 0;
  LV2_URID atomObject = 0;
  LV2_URID atomSequence = 0;
  LV2_URID atomEventTransfer = 0;
  LV2_URID patchSet = 0;
  LV2_URID patchGet = 0;
  LV2_URID patchProperty = 0;
  LV2_URID patchValue = 0;
  EditorSizeURIDs editor; // the editor-size properties, also the state's keys
  LV2_URID maxBlockLength = 0;

  void Map(LV2_URID_Map* map)
  {
    auto m = [map](const char* uri) { return map->map(map->handle, uri); };
    atomInt = m(LV2_ATOM__Int);
    atomFloat = m(LV2_ATOM__Float);
    atomURID = m(LV2_ATOM__URID);
    atomObject = m(LV2_ATOM__Object);
    atomSequence = m(LV2_ATOM__Sequence);
    atomEventTransfer = m(LV2_ATOM__eventTransfer);
    patchSet = m(LV2_PATCH__Set);
    patchGet = m(LV2_PATCH__Get);
    patchProperty = m(LV2_PATCH__property);
    patchValue = m(LV2_PATCH__value);
    editor = {m(kEditorWidthURI), m(kEditorHeightURI), m(kEditorScaleURI), atomInt, atomFloat};
    maxBlockLength = m(LV2_BUF_SIZE__maxBlockLength);
  }
};

class ZelvarinLV2
{
public:
  // Host's instantiation thread. Allocates everything run() uses.
  ZelvarinLV2(int channels, double sampleRate, int maxBlock, LV2_URID_Map* map);

  // Host's audio thread (any of its threads for the control ports); no allocation.
  void Connect(uint32_t port, void* data);
  // Host's instantiation thread: processing restarts from the current port values at the next run.
  void Activate();
  // Host's audio thread. No lock, no allocation.
  void Run(uint32_t nSamples);

  // Host's thread for state; save may run concurrently with run().
  LV2_State_Status Save(LV2_State_Store_Function store, LV2_State_Handle handle);
  LV2_State_Status Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

  // Ardour's mixer strip: the gain-reduction picture.
  void OfferInlineDisplay(const LV2_Inline_Display* host) { mDisplay.emplace(mSampleRate, host); }
  GainReductionDisplay* Display() { return mDisplay ? &*mDisplay : nullptr; }

private:
  void ApplyParamPorts();
  void ReadControlPort();
  void WriteNotifyPort();
  void ProcessSubBlock(uint32_t offset, int nFrames, float target);
  void RefreshLatency();
  StoredEditorSize LoadEditorSize() const;
  void StoreEditorSize(const StoredEditorSize& size);

  std::unique_ptr<Engine> mEngine;
  const int mChannels;
  const int mMaxBlock;
  const float mFadeStep;
  const double mSampleRate;
  std::optional<GainReductionDisplay> mDisplay; // made at instantiation, when the host may draw it
  LV2_URID_Map* mMap;
  URIDs mURIDs;
  LV2_Atom_Forge mForge;

  // Ports.
  const float* mParamPorts[kNumUserParams] = {}; // an unconnected one points at its value in mAppliedPortValues
  const float* mEnabledPort = nullptr;
  float* mLatencyPort = nullptr;
  float* mGainReductionPort = nullptr;
  float* mGainReductionDbPort = nullptr;
  const LV2_Atom_Sequence* mControlPort = nullptr;
  LV2_Atom_Sequence* mNotifyPort = nullptr;
  const float* mAudioIn[2] = {};
  float* mAudioOut[2] = {};

  // Audio thread only.
  float mAppliedPortValues[kNumUserParams]; // the port value last applied to each parameter
  bool mActivated = false;                  // the first run after activate resets the processing
  float mFade = 1.0f;                       // share of the processed signal in the output
  double mMeter = 0.0;
  double mMeterInDb = 0.0;           // the meter value mMeterDb was worked out from
  float mMeterDb = 0.0f;             // the reduction in dB at that value: none
  int mLatency = 0;                  // reported on the latency port, and the bypass delay
  iplug::BypassDelayLine mDelayLine; // fed in every block, processed or bypassed
  float mDelayed[2][kPiece];         // during a crossfade: the delayed input and the processed signal
  float mProcessed[2][kPiece];
  bool mSendEditorSize = false;

  // The editor's size and scale: written by the UI's messages (audio thread) and by restore, read by save.
  std::atomic<uint64_t> mEditorWidthHeight{0};
  std::atomic<float> mEditorScale{0.0f};
  std::atomic<bool> mEditorSizeRestored{false};
};

ZelvarinLV2::ZelvarinLV2(int channels, double sampleRate, int maxBlock, LV2_URID_Map* map)
  : mEngine(std::make_unique<Engine>())
  , mChannels(channels)
  , mMaxBlock(maxBlock)
  , mFadeStep(static_cast<float>(1.0 / (kBypassFadeSeconds * sampleRate)))
  , mSampleRate(sampleRate)
  , mMap(map)
  , mDelayLine(channels, Engine::kMaxLatency)
{
  if (mMap)
  {
    mURIDs.Map(mMap);
    lv2_atom_forge_init(&mForge, mMap);
  }

  // Instantiate checked the rate; the channels are 1 or 2 by the descriptor.
  mEngine->Prepare(sampleRate, channels, mMaxBlock);
  mLatency = mEngine->Latency();

  for (int i = 0; i < kNumUserParams; ++i)
  {
    mAppliedPortValues[i] = static_cast<float>(mEngine->Parameter(i));
    mParamPorts[i] = &mAppliedPortValues[i];
  }
}

void ZelvarinLV2::Connect(uint32_t port, void* data)
{
  if (port < kPortFirstParam + kNumUserParams)
  {
    const uint32_t i = port - kPortFirstParam;
    mParamPorts[i] = data ? static_cast<const float*>(data) : &mAppliedPortValues[i];
  }
  else if (port == kPortEnabled)
    mEnabledPort = static_cast<const float*>(data);
  else if (port == kPortLatency)
    mLatencyPort = static_cast<float*>(data);
  else if (port == kPortGainReduction)
    mGainReductionPort = static_cast<float*>(data);
  else if (port == kPortControl)
    mControlPort = static_cast<const LV2_Atom_Sequence*>(data);
  else if (port == kPortNotify)
    mNotifyPort = static_cast<LV2_Atom_Sequence*>(data);
  else if (port == GainReductionDbPort(mChannels))
    mGainReductionDbPort = static_cast<float*>(data);
  else if (port >= kPortFirstAudio && port < GainReductionDbPort(mChannels))
  {
    const int index = static_cast<int>(port - kPortFirstAudio);
    if (index < mChannels)
      mAudioIn[index] = static_cast<const float*>(data);
    else
      mAudioOut[index - mChannels] = static_cast<float*>(data);
  }
}

void ZelvarinLV2::Activate()
{
  mActivated = true;
  mDelayLine.Clear();
}

void ZelvarinLV2::ApplyParamPorts()
{
  // Every port has a value to read: an unconnected one reads the value last applied, so it never differs. Most
  // runs change nothing, which one pass without branches tells.
  uint32_t changed = 0;
  for (int i = 0; i < kNumUserParams; ++i)
    changed |= FloatBits(*mParamPorts[i]) ^ FloatBits(mAppliedPortValues[i]);
  if (changed == 0)
    return;
  for (int i = 0; i < kNumUserParams; ++i)
  {
    const float v = *mParamPorts[i];
    if (FloatBits(v) == FloatBits(mAppliedPortValues[i]))
      continue;
    mAppliedPortValues[i] = v;
    mEngine->SetParameter(i, v); // constrained: clamped, integers rounded, NaN to the default
  }
}

StoredEditorSize ZelvarinLV2::LoadEditorSize() const
{
  const uint64_t wh = mEditorWidthHeight.load(std::memory_order_relaxed);
  return {static_cast<int32_t>(wh >> 32), static_cast<int32_t>(wh & 0xFFFFFFFFu),
          mEditorScale.load(std::memory_order_relaxed)};
}

void ZelvarinLV2::StoreEditorSize(const StoredEditorSize& size)
{
  mEditorWidthHeight.store((static_cast<uint64_t>(static_cast<uint32_t>(size.width)) << 32) |
                             static_cast<uint32_t>(size.height),
                           std::memory_order_relaxed);
  mEditorScale.store(size.scale, std::memory_order_relaxed);
}

void ZelvarinLV2::ReadControlPort()
{
  if (!mMap || !mControlPort)
    return;
  LV2_ATOM_SEQUENCE_FOREACH(mControlPort, ev)
  {
    if (ev->body.type != mURIDs.atomObject)
      continue;
    const auto* obj = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
    lv2_atom_object_get(obj, mURIDs.patchProperty, &property, mURIDs.patchValue, &value, 0);
    const LV2_URID about =
      property && property->type == mURIDs.atomURID ? reinterpret_cast<const LV2_Atom_URID*>(property)->body : 0;
    if (obj->body.otype == mURIDs.patchGet && (!property || mURIDs.editor.Has(about)))
      mSendEditorSize = true;
    else if (obj->body.otype == mURIDs.patchSet && mURIDs.editor.Has(about))
    {
      StoredEditorSize size = LoadEditorSize();
      if (SetEditorSizeProperty(mURIDs.editor, about, value, size))
        StoreEditorSize(size);
    }
  }
}

void ZelvarinLV2::WriteNotifyPort()
{
  if (!mNotifyPort)
    return;
  if (!mMap)
  {
    mNotifyPort->atom.size = 0;
    return;
  }
  const uint32_t capacity = mNotifyPort->atom.size;
  if (capacity < sizeof(LV2_Atom_Sequence))
    return; // no room even for an empty sequence: the port stays as the host left it
  // The flag is only looked at first: the exchange, a locked instruction, only when it is set.
  if (mEditorSizeRestored.load(std::memory_order_relaxed) &&
      mEditorSizeRestored.exchange(false, std::memory_order_relaxed))
    mSendEditorSize = true;
  if (!mSendEditorSize)
  {
    // Most runs: an empty sequence, the header the forge would write.
    mNotifyPort->atom.size = sizeof(LV2_Atom_Sequence_Body);
    mNotifyPort->atom.type = mForge.Sequence;
    mNotifyPort->body.unit = 0;
    mNotifyPort->body.pad = 0;
    return;
  }

  lv2_atom_forge_set_buffer(&mForge, reinterpret_cast<uint8_t*>(mNotifyPort), capacity);
  LV2_Atom_Forge_Frame sequence;
  if (!lv2_atom_forge_sequence_head(&mForge, &sequence, 0))
    return;
  // A patch:Set of each property, the scale last: the UI takes a size as complete with its scale.
  const StoredEditorSize size = LoadEditorSize();
  auto set = [&](LV2_URID property, bool isInt, int32_t i, float f) {
    LV2_Atom_Forge_Frame object;
    if (!lv2_atom_forge_frame_time(&mForge, 0) || !lv2_atom_forge_object(&mForge, &object, 0, mURIDs.patchSet) ||
        !lv2_atom_forge_key(&mForge, mURIDs.patchProperty) || !lv2_atom_forge_urid(&mForge, property) ||
        !lv2_atom_forge_key(&mForge, mURIDs.patchValue) ||
        !(isInt ? lv2_atom_forge_int(&mForge, i) : lv2_atom_forge_float(&mForge, f)))
      return false;
    lv2_atom_forge_pop(&mForge, &object);
    return true;
  };
  if (set(mURIDs.editor.width, true, size.width, 0.0f) && set(mURIDs.editor.height, true, size.height, 0.0f) &&
      set(mURIDs.editor.scale, false, 0, size.scale))
    mSendEditorSize = false;
  lv2_atom_forge_pop(&mForge, &sequence);
}

void ZelvarinLV2::Run(uint32_t nSamples)
{
  ApplyParamPorts();
  ReadControlPort();

  // Values outside 0..1 count as the nearest end; NaN counts as enabled, the port's default.
  const float target = (mEnabledPort && *mEnabledPort < 0.5f) ? 0.0f : 1.0f;
  if (mActivated)
  {
    // Processing starts from the settings the host gave, without a glide from the defaults.
    mEngine->Reset();
    RefreshLatency();
    mFade = target;
    mActivated = false;
  }

  uint32_t done = 0;
  do
  {
    // Only a crossfade needs the buffers, and so pieces of their length.
    const bool steady = mFade == target;
    const uint32_t piece = steady ? static_cast<uint32_t>(mMaxBlock) : static_cast<uint32_t>(kPiece);
    const int n = static_cast<int>(std::min<uint32_t>(nSamples - done, piece));
    ProcessSubBlock(done, n, target);
    done += static_cast<uint32_t>(n);
  } while (done < nSamples);

  if (mLatencyPort)
    *mLatencyPort = static_cast<float>(mLatency);
  if (mGainReductionPort)
    *mGainReductionPort = static_cast<float>(mMeter);
  if (mGainReductionDbPort)
  {
    // The meter often holds still (no reduction, or bypassed): the logarithm only when it moved.
    if (!(mMeter == mMeterInDb))
    {
      mMeterInDb = mMeter;
      mMeterDb = static_cast<float>(std::max(20.0 * std::log10(1.0 - std::min(mMeter, 1.0)), kGainReductionFloorDb));
    }
    *mGainReductionDbPort = mMeterDb;
  }
  WriteNotifyPort();
  if (mDisplay)
    mDisplay->Publish(mMeter, nSamples);
}

void ZelvarinLV2::RefreshLatency()
{
  // Reports the latency the switches give, as the next block would. This keeps the latency port (and the
  // host's compensation) right while the processor is not running: before the first block, and while bypassed.
  mLatency = mEngine->ProcessingLatency();
}

void ZelvarinLV2::ProcessSubBlock(uint32_t offset, int nFrames, float target)
{
  const float* in[2] = {};
  float* out[2] = {};
  for (int ch = 0; ch < mChannels; ++ch)
  {
    in[ch] = mAudioIn[ch] ? mAudioIn[ch] + offset : nullptr;
    out[ch] = mAudioOut[ch] ? mAudioOut[ch] + offset : nullptr;
    if (!in[ch] || !out[ch])
      return;
  }

  const bool bypassed = mFade == 0.0f && target == 0.0f;
  const bool direct = mFade == 1.0f && target == 1.0f;
  if (bypassed)
    RefreshLatency();

  if (bypassed)
  {
    // Bypassed: the processor does not run and nothing is reduced. The line takes the input before it gives
    // the output, so the host may hand the same buffer for both.
    mDelayLine.Process(in, out, mChannels, nFrames, mLatency);
    mMeter = 0.0;
    return;
  }

  // The line is fed before the engine writes, for the same reason; the delayed input is read out only while
  // the output takes some of it.
  if (direct)
    mDelayLine.Write(in, mChannels, nFrames);
  else
  {
    float* delayed[2] = {mDelayed[0], mDelayed[1]};
    mDelayLine.Process(in, delayed, mChannels, nFrames, mLatency);
  }

  float* renderOut[2] = {};
  for (int ch = 0; ch < mChannels; ++ch)
    renderOut[ch] = direct ? out[ch] : mProcessed[ch];
  mEngine->Process(in, renderOut, nFrames);
  mLatency = mEngine->Latency();
  mMeter = std::clamp(mEngine->Meter(), 0.0, 1.0);

  if (direct)
    return;

  float fade = mFade;
  for (int i = 0; i < nFrames; ++i)
  {
    fade = target > fade ? std::min(fade + mFadeStep, 1.0f) : std::max(fade - mFadeStep, 0.0f);
    for (int ch = 0; ch < mChannels; ++ch)
      out[ch][i] = mProcessed[ch][i] * fade + mDelayed[ch][i] * (1.0f - fade);
  }
  mFade = fade;
}

LV2_State_Status ZelvarinLV2::Save(LV2_State_Store_Function store, LV2_State_Handle handle)
{
  if (!mMap)
    return LV2_STATE_ERR_NO_FEATURE;
  const StoredEditorSize size = LoadEditorSize();
  const uint32_t flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
  LV2_State_Status status = store(handle, mURIDs.editor.width, &size.width, sizeof size.width, mURIDs.atomInt, flags);
  if (status == LV2_STATE_SUCCESS)
    status = store(handle, mURIDs.editor.height, &size.height, sizeof size.height, mURIDs.atomInt, flags);
  if (status == LV2_STATE_SUCCESS)
    status = store(handle, mURIDs.editor.scale, &size.scale, sizeof size.scale, mURIDs.atomFloat, flags);
  return status;
}

LV2_State_Status ZelvarinLV2::Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
  if (!mMap)
    return LV2_STATE_ERR_NO_FEATURE;
  auto get = [&](LV2_URID key, LV2_URID wantedType, void* dest) {
    size_t size = 0;
    uint32_t type = 0;
    uint32_t flags = 0;
    const void* data = retrieve(handle, key, &size, &type, &flags);
    if (!data || type != wantedType || size != 4)
      return false;
    std::memcpy(dest, data, 4);
    return true;
  };
  StoredEditorSize size;
  // A state without a complete, sensible editor size (an older one, or another plug-in's) leaves the
  // editor size as it is.
  if (!get(mURIDs.editor.width, mURIDs.atomInt, &size.width) ||
      !get(mURIDs.editor.height, mURIDs.atomInt, &size.height) ||
      !get(mURIDs.editor.scale, mURIDs.atomFloat, &size.scale))
    return LV2_STATE_SUCCESS;
  if (!size.Possible())
    return LV2_STATE_SUCCESS;
  StoreEditorSize(size);
  mEditorSizeRestored.store(true, std::memory_order_relaxed);
  return LV2_STATE_SUCCESS;
}

// ---- The C interface ----

int ChannelsOf(const LV2_Descriptor* descriptor) { return std::strcmp(descriptor->URI, kMonoURI) == 0 ? 1 : 2; }

LV2_Handle Instantiate(const LV2_Descriptor* descriptor, double sampleRate, const char* bundlePath,
                       const LV2_Feature* const* features)
{
  (void)bundlePath;
  LV2_URID_Map* map = nullptr;
  LV2_Log_Log* log = nullptr;
  const LV2_Options_Option* options = nullptr;
  const LV2_Inline_Display* queueDraw = nullptr;
  for (int i = 0; features && features[i]; ++i)
  {
    if (std::strcmp(features[i]->URI, LV2_URID__map) == 0)
      map = static_cast<LV2_URID_Map*>(features[i]->data);
    else if (std::strcmp(features[i]->URI, LV2_LOG__log) == 0)
      log = static_cast<LV2_Log_Log*>(features[i]->data);
    else if (std::strcmp(features[i]->URI, kInlineDisplayQueueDrawURI) == 0)
      queueDraw = static_cast<const LV2_Inline_Display*>(features[i]->data);
    else if (std::strcmp(features[i]->URI, LV2_OPTIONS__options) == 0)
      options = static_cast<const LV2_Options_Option*>(features[i]->data);
  }

  if (!(sampleRate >= kMinSampleRate && sampleRate <= kMaxSampleRate))
  {
    // The host shows an empty slot; its log says why. Without the host's log (or its URID map, which the
    // log's message types need) the refusal stays silent, as a plug-in may not print.
    if (log && map)
    {
      LV2_Log_Logger logger;
      lv2_log_logger_init(&logger, map, log);
      lv2_log_error(&logger, "%s: a sample rate of %g Hz is not supported; it runs at %g to %g Hz\n", descriptor->URI,
                    sampleRate, kMinSampleRate, kMaxSampleRate);
    }
    return nullptr;
  }

  int maxBlock = kDefaultMaxBlock;
  if (map && options)
  {
    const LV2_URID maxBlockLength = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID atomInt = map->map(map->handle, LV2_ATOM__Int);
    for (const LV2_Options_Option* o = options; o->key; ++o)
      if (o->key == maxBlockLength && o->type == atomInt && o->size == sizeof(int32_t) && o->value)
        maxBlock = std::clamp(*static_cast<const int32_t*>(o->value), 1, kMaxBlockLimit);
  }

  try
  {
    auto* instance = new ZelvarinLV2(ChannelsOf(descriptor), sampleRate, maxBlock, map);
    instance->OfferInlineDisplay(queueDraw);
    return instance;
  }
  catch (...)
  {
    return nullptr;
  }
}

void ConnectPort(LV2_Handle instance, uint32_t port, void* data)
{
  static_cast<ZelvarinLV2*>(instance)->Connect(port, data);
}

void Activate(LV2_Handle instance) { static_cast<ZelvarinLV2*>(instance)->Activate(); }

void Run(LV2_Handle instance, uint32_t nSamples) { static_cast<ZelvarinLV2*>(instance)->Run(nSamples); }

void Deactivate(LV2_Handle instance) { (void)instance; }

void Cleanup(LV2_Handle instance) { delete static_cast<ZelvarinLV2*>(instance); }

LV2_State_Status SaveState(LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t flags,
                           const LV2_Feature* const* features)
{
  (void)flags;
  (void)features;
  return static_cast<ZelvarinLV2*>(instance)->Save(store, handle);
}

LV2_State_Status RestoreState(LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                              uint32_t flags, const LV2_Feature* const* features)
{
  (void)flags;
  (void)features;
  return static_cast<ZelvarinLV2*>(instance)->Restore(retrieve, handle);
}

// Host's drawing thread.
LV2_Inline_Display_Image_Surface* RenderInlineDisplay(LV2_Handle instance, uint32_t width, uint32_t maxHeight)
{
  GainReductionDisplay* display = static_cast<ZelvarinLV2*>(instance)->Display();
  return display ? display->Render(width, maxHeight) : nullptr;
}

const void* ExtensionData(const char* uri)
{
  static const LV2_State_Interface state = {SaveState, RestoreState};
  static const LV2_Inline_Display_Interface display = {RenderInlineDisplay};
  if (std::strcmp(uri, kInlineDisplayInterfaceURI) == 0)
    return &display;
  if (std::strcmp(uri, LV2_STATE__interface) == 0)
    return &state;
  return nullptr;
}

const LV2_Descriptor kDescriptors[] = {
  {kMonoURI, Instantiate, ConnectPort, Activate, Run, Deactivate, Cleanup, ExtensionData},
  {kStereoURI, Instantiate, ConnectPort, Activate, Run, Deactivate, Cleanup, ExtensionData},
};

} // namespace
} // namespace lv2
} // namespace zelvarin

// Any thread: the host's discovery.
extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
  return index < 2 ? &zelvarin::lv2::kDescriptors[index] : nullptr;
}
