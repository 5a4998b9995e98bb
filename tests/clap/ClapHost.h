#pragma once
// A small CLAP host for the tests: loads a .clap with dlopen, creates a plug-in from its factory, and drives
// it as a host does (activation, blocks with parameter events at their offsets, state through streams,
// the main-thread timers the editor asks for, its requests to resize). The calling thread is the main thread; ProcessBlock may run
// on another thread, which then counts as the audio thread.

#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>
#include <clap/plugin.h>
#include <clap/process.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace zelvarin::test {

// The library and its entry; the library stays loaded for the process's life, as hosts keep it.
struct ClapLibrary
{
  const clap_plugin_entry_t* entry = nullptr;
  const clap_plugin_factory_t* factory = nullptr;

  explicit ClapLibrary(const char* path)
  {
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
      return;
    entry = static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry"));
    if (!entry || !entry->init(path))
    {
      entry = nullptr;
      return;
    }
    factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
  }
};

#ifdef ZELVARIN_CLAP_FILE
// The plug-in under test, loaded and its entry initialised once per program, as a host does it.
inline const ClapLibrary& Library()
{
  static const ClapLibrary library(ZELVARIN_CLAP_FILE);
  return library;
}
#endif

// Parameter value events in time order, as the host hands them in one block.
struct InputEvents
{
  std::vector<clap_event_param_value_t> events;
  clap_input_events_t list{this, Size, Get};

  void Add(uint32_t time, clap_id id, double value)
  {
    clap_event_param_value_t e = {};
    e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = id;
    e.note_id = -1;
    e.port_index = e.channel = e.key = -1;
    e.value = value;
    events.push_back(e);
  }
  static uint32_t Size(const clap_input_events_t* l)
  {
    return static_cast<uint32_t>(static_cast<InputEvents*>(l->ctx)->events.size());
  }
  static const clap_event_header_t* Get(const clap_input_events_t* l, uint32_t i)
  {
    return &static_cast<InputEvents*>(l->ctx)->events[i].header;
  }
};

// What the plug-in sends: parameter values and gestures, kept as copies.
struct OutputEvents
{
  struct Event
  {
    uint16_t type;
    clap_id id;
    double value;
  };
  std::vector<Event> events;
  clap_output_events_t list{this, Push};

  static bool Push(const clap_output_events_t* l, const clap_event_header_t* h)
  {
    auto* self = static_cast<OutputEvents*>(l->ctx);
    if (h->space_id != CLAP_CORE_EVENT_SPACE_ID)
      return true;
    if (h->type == CLAP_EVENT_PARAM_VALUE)
    {
      const auto* e = reinterpret_cast<const clap_event_param_value_t*>(h);
      self->events.push_back({h->type, e->param_id, e->value});
    }
    else if (h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || h->type == CLAP_EVENT_PARAM_GESTURE_END)
      self->events.push_back({h->type, reinterpret_cast<const clap_event_param_gesture_t*>(h)->param_id, 0.0});
    return true;
  }
};

class ClapTestHost
{
public:
  const clap_plugin_t* plugin = nullptr;
  const clap_plugin_params_t* params = nullptr;
  const clap_plugin_state_t* state = nullptr;
  const clap_plugin_latency_t* latency = nullptr;
  const clap_plugin_audio_ports_t* audioPorts = nullptr;
  const clap_plugin_gui_t* gui = nullptr;
  const clap_plugin_timer_support_t* timers = nullptr;

  std::atomic<int> restartRequests{0};
  std::atomic<int> requestedFlushes{0};
  std::atomic<int> valueRescans{0};
  std::vector<std::pair<clap_id, uint32_t>> registeredTimers; // id, period in ms
  std::vector<std::pair<uint32_t, uint32_t>> resizeRequests;  // the gui's request_resize calls, all granted

  ClapTestHost(const ClapLibrary& library, const char* pluginId) : mMainThread(std::this_thread::get_id())
  {
    mHost.host_data = this;
    if (!library.factory)
      return;
    plugin = library.factory->create_plugin(library.factory, &mHost, pluginId);
    if (!plugin || !plugin->init(plugin))
    {
      plugin = nullptr;
      return;
    }
    auto ext = [this](const char* id) { return plugin->get_extension(plugin, id); };
    params = static_cast<const clap_plugin_params_t*>(ext(CLAP_EXT_PARAMS));
    state = static_cast<const clap_plugin_state_t*>(ext(CLAP_EXT_STATE));
    latency = static_cast<const clap_plugin_latency_t*>(ext(CLAP_EXT_LATENCY));
    audioPorts = static_cast<const clap_plugin_audio_ports_t*>(ext(CLAP_EXT_AUDIO_PORTS));
    gui = static_cast<const clap_plugin_gui_t*>(ext(CLAP_EXT_GUI));
    timers = static_cast<const clap_plugin_timer_support_t*>(ext(CLAP_EXT_TIMER_SUPPORT));
  }
  ~ClapTestHost()
  {
    if (!plugin)
      return;
    if (mActive)
      plugin->deactivate(plugin);
    plugin->destroy(plugin);
  }
  ClapTestHost(const ClapTestHost&) = delete;
  ClapTestHost& operator=(const ClapTestHost&) = delete;

  bool Activate(double rate, uint32_t maxFrames)
  {
    mActive = plugin->activate(plugin, rate, 1, maxFrames);
    return mActive;
  }
  void Deactivate()
  {
    plugin->deactivate(plugin);
    mActive = false;
  }

  // One block of planar samples (T = float or double) with the given events; the output's events are added
  // to *out when given. The calling thread counts as the audio thread.
  template <typename T>
  clap_process_status ProcessBlock(T* const* in, T* const* out, uint32_t channels, uint32_t frames,
                                   const InputEvents& events, OutputEvents* sent = nullptr)
  {
    clap_audio_buffer_t input = {}, output = {};
    input.channel_count = output.channel_count = channels;
    if constexpr (sizeof(T) == 8)
    {
      input.data64 = const_cast<double**>(in);
      output.data64 = const_cast<double**>(out);
    }
    else
    {
      input.data32 = const_cast<float**>(in);
      output.data32 = const_cast<float**>(out);
    }
    OutputEvents ignored;
    clap_process_t p = {};
    p.steady_time = -1;
    p.frames_count = frames;
    p.audio_inputs = &input;
    p.audio_outputs = &output;
    p.audio_inputs_count = 1;
    p.audio_outputs_count = 1;
    p.in_events = &events.list;
    p.out_events = sent ? &sent->list : &ignored.list;
    mAudioThread = std::this_thread::get_id();
    return plugin->process(plugin, &p);
  }

  double Value(clap_id id) const
  {
    double v = -1.0;
    return params->get_value(plugin, id, &v) ? v : -1.0;
  }
  // Sets values as a host does while the plug-in does not process: through flush.
  void Flush(const InputEvents& events, OutputEvents* sent = nullptr)
  {
    OutputEvents ignored;
    params->flush(plugin, &events.list, sent ? &sent->list : &ignored.list);
  }

  // The stream takes (Save) or gives (Load) at most `perCall` bytes a call, as a host's stream may.
  std::vector<uint8_t> Save(uint64_t perCall = 7) const
  {
    std::vector<uint8_t> bytes;
    struct Writer
    {
      std::vector<uint8_t>* bytes;
      uint64_t perCall;
    } writer{&bytes, perCall};
    clap_ostream_t stream = {&writer, [](const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t {
                               auto* w = static_cast<Writer*>(s->ctx);
                               const uint64_t n = std::min<uint64_t>(size, w->perCall);
                               w->bytes->insert(w->bytes->end(), static_cast<const uint8_t*>(data),
                                                static_cast<const uint8_t*>(data) + n);
                               return static_cast<int64_t>(n);
                             }};
    if (!state->save(plugin, &stream))
      bytes.clear();
    return bytes;
  }
  bool Load(const std::vector<uint8_t>& bytes, uint64_t perCall = 5) const
  {
    struct Reader
    {
      const std::vector<uint8_t>* bytes;
      size_t pos;
      uint64_t perCall;
    } reader{&bytes, 0, perCall};
    clap_istream_t stream = {&reader, [](const clap_istream_t* s, void* data, uint64_t size) -> int64_t {
                               auto* r = static_cast<Reader*>(s->ctx);
                               const uint64_t n = std::min<uint64_t>({size, r->bytes->size() - r->pos, r->perCall});
                               if (n > 0)
                                 std::memcpy(data, r->bytes->data() + r->pos, n);
                               r->pos += n;
                               return static_cast<int64_t>(n);
                             }};
    return state->load(plugin, &stream);
  }

  // The main thread's timers, as the host's run loop fires them.
  void FireTimers()
  {
    for (const auto& t : registeredTimers)
      timers->on_timer(plugin, t.first);
  }

private:
  static ClapTestHost* From(const clap_host_t* h) { return static_cast<ClapTestHost*>(h->host_data); }

  static const void* GetExtension(const clap_host_t*, const char* extensionId)
  {
    static const clap_host_thread_check_t threadCheck = {
      [](const clap_host_t* h) { return std::this_thread::get_id() == From(h)->mMainThread; },
      [](const clap_host_t* h) { return std::this_thread::get_id() != From(h)->mMainThread; },
    };
    static const clap_host_timer_support_t timerSupport = {
      [](const clap_host_t* h, uint32_t period, clap_id* id) {
        ClapTestHost* self = From(h);
        *id = static_cast<clap_id>(self->registeredTimers.size() + 100);
        self->registeredTimers.emplace_back(*id, period);
        return true;
      },
      [](const clap_host_t* h, clap_id id) {
        auto& registered = From(h)->registeredTimers;
        const auto it =
          std::find_if(registered.begin(), registered.end(), [id](const auto& t) { return t.first == id; });
        if (it == registered.end())
          return false;
        registered.erase(it);
        return true;
      },
    };
    static const clap_host_params_t params = {
      [](const clap_host_t* h, clap_param_rescan_flags flags) {
        if (flags & CLAP_PARAM_RESCAN_VALUES)
          ++From(h)->valueRescans;
      },
      [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
      [](const clap_host_t* h) { ++From(h)->requestedFlushes; },
    };
    static const clap_host_gui_t hostGui = {
      [](const clap_host_t*) {},
      [](const clap_host_t* h, uint32_t width, uint32_t height) {
        From(h)->resizeRequests.emplace_back(width, height);
        return true;
      },
      [](const clap_host_t*) { return false; },
      [](const clap_host_t*) { return false; },
      [](const clap_host_t*, bool) {},
    };
    if (std::strcmp(extensionId, CLAP_EXT_THREAD_CHECK) == 0)
      return &threadCheck;
    if (std::strcmp(extensionId, CLAP_EXT_GUI) == 0)
      return &hostGui;
    if (std::strcmp(extensionId, CLAP_EXT_TIMER_SUPPORT) == 0)
      return &timerSupport;
    if (std::strcmp(extensionId, CLAP_EXT_PARAMS) == 0)
      return &params;
    return nullptr;
  }

  clap_host_t mHost = {CLAP_VERSION_INIT,
                       nullptr,
                       "Zelvarin test host",
                       "Brevanox",
                       "",
                       "1",
                       GetExtension,
                       [](const clap_host_t* h) { ++From(h)->restartRequests; },
                       [](const clap_host_t*) {},
                       [](const clap_host_t*) {}};
  std::thread::id mMainThread;
  std::thread::id mAudioThread;
  bool mActive = false;
};

} // namespace zelvarin::test
