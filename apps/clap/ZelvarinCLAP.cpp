// Zelvarin as a CLAP plug-in: one binary holding the mono and the stereo plug-in.
//
// Parameters travel in their real units (dB, Hz, kHz, %, list index); a value event is applied at its
// sample offset, the block being split there, and the Engine's smoothing does the rest. The bypass
// parameter works like the module's master bypass: the output is the input delayed by the latency the
// strip reports, so the host's compensation holds while bypassed. The meter is a read-only parameter. The
// state is the Engine's chunk, the bytes of a `zelvarin preset save` file, followed by the bypass when it is
// on (PluginState.h). A change of latency (oversampling, the EQ switch) asks the host for a restart, after
// which the latency extension reports the new value. The editor (ZelvarinCLAPGui) runs on the main thread on
// the same Engine.

#include "ZelvarinCLAP.h"
#include "ZelvarinCLAPGui.h"

#include "BypassDelayLine.h"
#include "Engine.h"
#include "ParamText.h"
#include "PluginState.h"

#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/plugin-factory.h>
#include <clap/plugin-features.h>
#include <clap/plugin.h>
#include <clap/process.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace zelvarin {
namespace clap {
namespace {

// Blocks the host announces as longer than this are run in pieces by the Engine.
constexpr uint32_t kMaxBlockLimit = 65536;

const char* const kMonoFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_COMPRESSOR,
                                     CLAP_PLUGIN_FEATURE_EQUALIZER, CLAP_PLUGIN_FEATURE_MONO, nullptr};
const char* const kStereoFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_COMPRESSOR,
                                       CLAP_PLUGIN_FEATURE_EQUALIZER, CLAP_PLUGIN_FEATURE_STEREO, nullptr};

const clap_plugin_descriptor_t kDescriptors[] = {
  {CLAP_VERSION_INIT, kMonoId, "Zelvarin (mono)", "Brevanox", "", "", "", ZELVARIN_VERSION,
   "Channel strip: clipper, preamp, compressor, passive-style EQ", const_cast<const char**>(kMonoFeatures)},
  {CLAP_VERSION_INIT, kStereoId, "Zelvarin", "Brevanox", "", "", "", ZELVARIN_VERSION,
   "Channel strip: clipper, preamp, compressor, passive-style EQ", const_cast<const char**>(kStereoFeatures)},
};

const void* GetExtension(const clap_plugin_t* plugin, const char* id);

// The meter's text: the share of the level taken away, 0.00 to 1.00.
std::string FormatMeter(double value) { return FixedNumber(std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0), 2); }

// The meter's value for a text of FormatMeter (a number, blanks around it allowed), clamped to 0..1.
bool ReadMeter(const char* text, double* value)
{
  std::string_view t(text);
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
    t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
    t.remove_suffix(1);
  double v = 0.0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v))
    return false;
  *value = std::clamp(v, 0.0, 1.0);
  return true;
}

class ZelvarinCLAP
{
public:
  // Host's main thread (create_plugin). Allocates everything process() uses but the Engine's buffers,
  // which activate() sizes.
  ZelvarinCLAP(const clap_host_t* host, const clap_plugin_descriptor_t* descriptor, int channels);

  const clap_plugin_t* Plugin() const { return &mPlugin; }
  static ZelvarinCLAP* From(const clap_plugin_t* plugin) { return static_cast<ZelvarinCLAP*>(plugin->plugin_data); }

  // Main thread.
  bool Init();
  // Main thread; allocates (the Engine's buffers for the host's longest block).
  bool Activate(double sampleRate, uint32_t maxFrames);
  // Main thread. Nothing to release: the Engine keeps its buffers for the next activation.
  void Deactivate();
  // Audio thread. No lock, no allocation.
  void Reset();
  clap_process_status Process(const clap_process_t* process);

  // params: main thread, or the audio thread for flush while active.
  bool ParamInfo(uint32_t index, clap_param_info_t* info) const;
  bool ParamValue(clap_id id, double* value) const;
  bool ValueToText(clap_id id, double value, char* display, uint32_t size) const;
  bool TextToValue(clap_id id, const char* display, double* value) const;
  void Flush(const clap_input_events_t* in, const clap_output_events_t* out);

  // audio-ports, latency, state: main thread.
  bool AudioPortInfo(uint32_t index, bool isInput, clap_audio_port_info_t* info) const;
  uint32_t LatencySamples() const { return mReportedLatency.load(std::memory_order_relaxed); }
  bool SaveState(const clap_ostream_t* stream);
  bool LoadState(const clap_istream_t* stream);

  Gui& Editor() { return mGui; }

private:
  // Audio thread, or the main thread in flush while inactive: applies one event from the host.
  void ApplyEvent(const clap_event_header_t* header);
  // Audio thread: the editor's gestures and values, and the meter, as events for the host.
  void SendEvents(const clap_output_events_t* out);
  template <typename T> void ProcessRange(T* const* inputs, T* const* outputs, uint32_t offset, uint32_t nFrames);
  bool OnMainThread() const;

  clap_plugin_t mPlugin;
  const clap_host_t* mHost;
  const clap_host_thread_check_t* mThreadCheck = nullptr;
  const clap_host_params_t* mHostParams = nullptr;
  const int mChannels;
  Engine mEngine;
  iplug::BypassDelayLine mDelayLine;
  Gui mGui;

  std::atomic<bool> mBypass{false};
  std::atomic<uint32_t> mReportedLatency{0}; // what latency.get tells the host: the switches' at activation
  bool mRestartRequested = false;            // audio thread: asked once per activation
  double mSentMeter = -1.0;                  // audio thread: the meter value last sent to the host
};

ZelvarinCLAP::ZelvarinCLAP(const clap_host_t* host, const clap_plugin_descriptor_t* descriptor, int channels)
  : mHost(host), mChannels(channels), mDelayLine(channels, Engine::kMaxLatency), mGui(mEngine, host)
{
  mPlugin = {};
  mPlugin.desc = descriptor;
  mPlugin.plugin_data = this;
  mPlugin.init = [](const clap_plugin_t* p) { return From(p)->Init(); };
  mPlugin.destroy = [](const clap_plugin_t* p) { delete From(p); };
  mPlugin.activate = [](const clap_plugin_t* p, double rate, uint32_t, uint32_t maxFrames) {
    return From(p)->Activate(rate, maxFrames);
  };
  mPlugin.deactivate = [](const clap_plugin_t* p) { From(p)->Deactivate(); };
  mPlugin.start_processing = [](const clap_plugin_t*) { return true; };
  mPlugin.stop_processing = [](const clap_plugin_t*) {};
  mPlugin.reset = [](const clap_plugin_t* p) { From(p)->Reset(); };
  mPlugin.process = [](const clap_plugin_t* p, const clap_process_t* process) { return From(p)->Process(process); };
  mPlugin.get_extension = GetExtension;
  mPlugin.on_main_thread = [](const clap_plugin_t*) {};
  mEngine.Prepare(48000.0, channels, 512);
  mReportedLatency.store(static_cast<uint32_t>(mEngine.ProcessingLatency()), std::memory_order_relaxed);
}

bool ZelvarinCLAP::Init()
{
  mThreadCheck = static_cast<const clap_host_thread_check_t*>(mHost->get_extension(mHost, CLAP_EXT_THREAD_CHECK));
  mHostParams = static_cast<const clap_host_params_t*>(mHost->get_extension(mHost, CLAP_EXT_PARAMS));
  mGui.Init();
  return true;
}

bool ZelvarinCLAP::OnMainThread() const
{
  // Without the host's word, trust the call's documented thread.
  return !mThreadCheck || !mThreadCheck->is_main_thread || mThreadCheck->is_main_thread(mHost);
}

bool ZelvarinCLAP::Activate(double sampleRate, uint32_t maxFrames)
{
  const int maxBlock = static_cast<int>(std::clamp<uint32_t>(maxFrames, 1, kMaxBlockLimit));
  if (!mEngine.Prepare(sampleRate, mChannels, maxBlock))
    return false;
  mDelayLine.Clear();
  const auto latency = static_cast<uint32_t>(mEngine.Latency());
  if (latency != mReportedLatency.exchange(latency, std::memory_order_relaxed))
  {
    const auto* hostLatency = static_cast<const clap_host_latency_t*>(mHost->get_extension(mHost, CLAP_EXT_LATENCY));
    if (hostLatency && hostLatency->changed)
      hostLatency->changed(mHost);
  }
  mRestartRequested = false;
  mSentMeter = -1.0;
  return true;
}

void ZelvarinCLAP::Deactivate() {}

void ZelvarinCLAP::Reset()
{
  mEngine.Reset();
  mDelayLine.Clear();
}

void ZelvarinCLAP::ApplyEvent(const clap_event_header_t* header)
{
  if (header->space_id != CLAP_CORE_EVENT_SPACE_ID || header->type != CLAP_EVENT_PARAM_VALUE)
    return;
  const auto* event = reinterpret_cast<const clap_event_param_value_t*>(header);
  if (event->param_id == kBypassId)
    mBypass.store(event->value >= 0.5, std::memory_order_relaxed);
  else if (event->param_id >= ParamId(0) && event->param_id < ParamId(kNumUserParams))
    mEngine.SetParameter(ParamIndex(event->param_id), event->value);
}

template <typename T>
void ZelvarinCLAP::ProcessRange(T* const* inputs, T* const* outputs, uint32_t offset, uint32_t nFrames)
{
  const T* in[2] = {};
  T* out[2] = {};
  for (int ch = 0; ch < mChannels; ++ch)
  {
    in[ch] = inputs[ch] + offset;
    out[ch] = outputs[ch] + offset;
  }
  const int n = static_cast<int>(nFrames);
  if (mBypass.load(std::memory_order_relaxed))
  {
    // The latency the host compensates once it restarted us; the strip does not run, the meter holds.
    mDelayLine.Process(in, out, mChannels, n, mEngine.ProcessingLatency());
    return;
  }
  // The line is fed before the strip may overwrite an input the host handed as the output too.
  mDelayLine.Write(in, mChannels, n);
  mEngine.Process(in, out, n);
}

clap_process_status ZelvarinCLAP::Process(const clap_process_t* process)
{
  if (process->audio_inputs_count < 1 || process->audio_outputs_count < 1)
    return CLAP_PROCESS_ERROR;
  const clap_audio_buffer_t& input = process->audio_inputs[0];
  const clap_audio_buffer_t& output = process->audio_outputs[0];
  if (input.channel_count != static_cast<uint32_t>(mChannels) ||
      output.channel_count != static_cast<uint32_t>(mChannels))
    return CLAP_PROCESS_ERROR;
  // 64-bit samples where both buffers offer them, as the ports allow; 32-bit otherwise.
  const bool wide = input.data64 && output.data64;
  if (!wide && !(input.data32 && output.data32))
    return CLAP_PROCESS_ERROR;

  const uint32_t frames = process->frames_count;
  const clap_input_events_t* events = process->in_events;
  const uint32_t nEvents = events ? events->size(events) : 0;
  uint32_t pos = 0;
  for (uint32_t e = 0; e <= nEvents; ++e)
  {
    const clap_event_header_t* header = e < nEvents ? events->get(events, e) : nullptr;
    if (e < nEvents && !header)
      continue;
    const uint32_t until = header ? std::clamp(header->time, pos, frames) : frames;
    if (until > pos)
    {
      if (wide)
        ProcessRange(input.data64, output.data64, pos, until - pos);
      else
        ProcessRange(input.data32, output.data32, pos, until - pos);
      pos = until;
    }
    if (header)
      ApplyEvent(header);
  }
  // A block of no frames is a block all the same: the strip reports its latency and its meter.
  if (frames == 0 && !mBypass.load(std::memory_order_relaxed))
  {
    const float* none[2] = {};
    float* noneOut[2] = {};
    mEngine.Process(none, noneOut, 0);
  }

  if (!mRestartRequested && static_cast<uint32_t>(mEngine.ProcessingLatency()) != LatencySamples())
  {
    mRestartRequested = true;
    mHost->request_restart(mHost);
  }
  SendEvents(process->out_events);
  return CLAP_PROCESS_CONTINUE;
}

void ZelvarinCLAP::SendEvents(const clap_output_events_t* out)
{
  if (!out)
    return;
  mGui.SendQueuedEdits(out);
  const double meter = mEngine.Meter();
  if (meter != mSentMeter)
  {
    clap_event_param_value_t event = {};
    event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_DONT_RECORD};
    event.param_id = kMeterId;
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = meter;
    if (out->try_push(out, &event.header))
      mSentMeter = meter;
  }
}

void ZelvarinCLAP::Flush(const clap_input_events_t* in, const clap_output_events_t* out)
{
  const uint32_t n = in ? in->size(in) : 0;
  for (uint32_t e = 0; e < n; ++e)
    if (const clap_event_header_t* header = in->get(in, e))
      ApplyEvent(header);
  if (out)
    mGui.SendQueuedEdits(out);
}

bool ZelvarinCLAP::ParamInfo(uint32_t index, clap_param_info_t* info) const
{
  if (index >= static_cast<uint32_t>(kNumClapParams))
    return false;
  *info = {};
  auto copyName = [info](const char* name) { std::snprintf(info->name, sizeof info->name, "%s", name); };
  if (index < static_cast<uint32_t>(kNumUserParams))
  {
    const zelvarin::ParamInfo& p = kParamTable[index];
    info->id = ParamId(static_cast<int>(index));
    info->flags = CLAP_PARAM_IS_AUTOMATABLE;
    if (p.kind == EParamKind::kInteger)
      info->flags |= CLAP_PARAM_IS_STEPPED;
    copyName(p.name);
    info->min_value = p.min;
    info->max_value = p.max;
    info->default_value = p.defaultValue;
  }
  else if (index == static_cast<uint32_t>(kNumUserParams))
  {
    info->id = kBypassId;
    info->flags = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_BYPASS;
    copyName("Bypass");
    info->min_value = 0.0;
    info->max_value = 1.0;
    info->default_value = 0.0;
  }
  else
  {
    info->id = kMeterId;
    info->flags = CLAP_PARAM_IS_READONLY;
    copyName("Gain Reduction");
    info->min_value = 0.0;
    info->max_value = 1.0;
    info->default_value = 0.0;
  }
  return true;
}

bool ZelvarinCLAP::ParamValue(clap_id id, double* value) const
{
  if (id == kBypassId)
    *value = mBypass.load(std::memory_order_relaxed) ? 1.0 : 0.0;
  else if (id == kMeterId)
    *value = mEngine.Meter();
  else if (id >= ParamId(0) && id < ParamId(kNumUserParams))
    *value = mEngine.Parameter(ParamIndex(id));
  else
    return false;
  return true;
}

bool ZelvarinCLAP::ValueToText(clap_id id, double value, char* display, uint32_t size) const
{
  if (!display || size == 0)
    return false;
  std::string text;
  if (id == kBypassId)
    text = value >= 0.5 ? "Bypassed" : "Active";
  else if (id == kMeterId)
    text = FormatMeter(value);
  else if (id >= ParamId(0) && id < ParamId(kNumUserParams))
    text = FormatValue(ParamIndex(id), value);
  else
    return false;
  std::snprintf(display, size, "%s", text.c_str());
  return true;
}

bool ZelvarinCLAP::TextToValue(clap_id id, const char* display, double* value) const
{
  if (!display)
    return false;
  if (id == kBypassId)
  {
    if (std::strcmp(display, "Bypassed") == 0 || std::strcmp(display, "1") == 0)
      *value = 1.0;
    else if (std::strcmp(display, "Active") == 0 || std::strcmp(display, "0") == 0)
      *value = 0.0;
    else
      return false;
    return true;
  }
  if (id >= ParamId(0) && id < ParamId(kNumUserParams))
  {
    // A number outside the range is taken: the parameter clamps it, as it does a host's value.
    const ParsedValue parsed = ParseValue(ParamIndex(id), display);
    if (!parsed.ok)
      return false;
    *value = parsed.value;
    return true;
  }
  // Read-only, but a host that shows the meter's text may read it back as well.
  return id == kMeterId && ReadMeter(display, value);
}

bool ZelvarinCLAP::AudioPortInfo(uint32_t index, bool isInput, clap_audio_port_info_t* info) const
{
  if (index != 0)
    return false;
  *info = {};
  info->id = 0;
  std::snprintf(info->name, sizeof info->name, "%s", isInput ? "Input" : "Output");
  info->flags = CLAP_AUDIO_PORT_IS_MAIN | CLAP_AUDIO_PORT_SUPPORTS_64BITS;
  info->channel_count = static_cast<uint32_t>(mChannels);
  info->port_type = mChannels == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
  info->in_place_pair = 0;
  return true;
}

bool ZelvarinCLAP::SaveState(const clap_ostream_t* stream)
{
  if (!OnMainThread())
    return false;
  HostSettings host;
  host.bypass = mBypass.load(std::memory_order_relaxed);
  const std::vector<uint8_t> state = PluginState(mEngine, mGui.Size(), host);
  for (std::size_t done = 0; done < state.size();)
  {
    const int64_t n = stream->write(stream, state.data() + done, state.size() - done);
    if (n <= 0)
      return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool ZelvarinCLAP::LoadState(const clap_istream_t* stream)
{
  if (!OnMainThread())
    return false;
  // A whole state (PluginState.h): a stream that is cut off, longer than a state or not one leaves the
  // instance as it is. One byte more than the longest state is enough to tell.
  uint8_t data[kMaxPluginStateSize + 1];
  std::size_t size = 0;
  while (size < sizeof data)
  {
    const int64_t n = stream->read(stream, data + size, sizeof data - size);
    if (n < 0)
      return false;
    if (n == 0)
      break;
    size += static_cast<std::size_t>(n);
  }
  EditorSize editor = mGui.Size();
  HostSettings host;
  if (!LoadPluginState(mEngine, data, size, &editor, &host))
    return false;
  mBypass.store(host.bypass, std::memory_order_relaxed);
  mGui.StateRestored(editor);
  if (mHostParams && mHostParams->rescan)
    mHostParams->rescan(mHost, CLAP_PARAM_RESCAN_VALUES);
  return true;
}

// ---- The C interface ----

const clap_plugin_audio_ports_t kAudioPorts = {
  [](const clap_plugin_t*, bool) -> uint32_t { return 1; },
  [](const clap_plugin_t* p, uint32_t index, bool isInput, clap_audio_port_info_t* info) {
    return ZelvarinCLAP::From(p)->AudioPortInfo(index, isInput, info);
  },
};

const clap_plugin_params_t kParams = {
  [](const clap_plugin_t*) -> uint32_t { return kNumClapParams; },
  [](const clap_plugin_t* p, uint32_t index, clap_param_info_t* info) {
    return ZelvarinCLAP::From(p)->ParamInfo(index, info);
  },
  [](const clap_plugin_t* p, clap_id id, double* value) { return ZelvarinCLAP::From(p)->ParamValue(id, value); },
  [](const clap_plugin_t* p, clap_id id, double value, char* display, uint32_t size) {
    return ZelvarinCLAP::From(p)->ValueToText(id, value, display, size);
  },
  [](const clap_plugin_t* p, clap_id id, const char* display, double* value) {
    return ZelvarinCLAP::From(p)->TextToValue(id, display, value);
  },
  [](const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) {
    ZelvarinCLAP::From(p)->Flush(in, out);
  },
};

const clap_plugin_latency_t kLatency = {
  [](const clap_plugin_t* p) { return ZelvarinCLAP::From(p)->LatencySamples(); },
};

const clap_plugin_state_t kState = {
  [](const clap_plugin_t* p, const clap_ostream_t* stream) { return ZelvarinCLAP::From(p)->SaveState(stream); },
  [](const clap_plugin_t* p, const clap_istream_t* stream) { return ZelvarinCLAP::From(p)->LoadState(stream); },
};

const void* GetExtension(const clap_plugin_t* plugin, const char* id)
{
  if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0)
    return &kAudioPorts;
  if (std::strcmp(id, CLAP_EXT_PARAMS) == 0)
    return &kParams;
  if (std::strcmp(id, CLAP_EXT_LATENCY) == 0)
    return &kLatency;
  if (std::strcmp(id, CLAP_EXT_STATE) == 0)
    return &kState;
  return ZelvarinCLAP::From(plugin)->Editor().Extension(id);
}

const clap_plugin_t* CreatePlugin(const clap_plugin_factory_t*, const clap_host_t* host, const char* pluginId)
{
  if (!host || !pluginId || !clap_version_is_compatible(host->clap_version))
    return nullptr;
  int channels = 0;
  const clap_plugin_descriptor_t* descriptor = nullptr;
  if (std::strcmp(pluginId, kMonoId) == 0)
    channels = 1, descriptor = &kDescriptors[0];
  else if (std::strcmp(pluginId, kStereoId) == 0)
    channels = 2, descriptor = &kDescriptors[1];
  else
    return nullptr;

  ZelvarinCLAP* self = nullptr;
  try
  {
    self = new ZelvarinCLAP(host, descriptor, channels);
  }
  catch (...)
  {
    return nullptr;
  }
  return self->Plugin();
}

const clap_plugin_factory_t kFactory = {
  [](const clap_plugin_factory_t*) -> uint32_t { return 2; },
  [](const clap_plugin_factory_t*, uint32_t index) -> const clap_plugin_descriptor_t* {
    return index < 2 ? &kDescriptors[index] : nullptr;
  },
  CreatePlugin,
};

} // namespace

Gui& PluginGui(const clap_plugin_t* plugin) { return ZelvarinCLAP::From(plugin)->Editor(); }

} // namespace clap
} // namespace zelvarin

// Any thread: the host's discovery. Nothing to set up or tear down per load.
extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {
  CLAP_VERSION_INIT,
  [](const char*) { return true; },
  []() {},
  [](const char* factoryId) -> const void* {
    return std::strcmp(factoryId, CLAP_PLUGIN_FACTORY_ID) == 0 ? &zelvarin::clap::kFactory : nullptr;
  },
};
