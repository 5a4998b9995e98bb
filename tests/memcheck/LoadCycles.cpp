// Loads a plug-in binary, uses it as a host does and unloads it, again and again, to be run under a leak
// checker: every cycle must give back all it took, and the binary must be unmapped after each.
//
//   load_cycles clap|vst3|lv2|lv2ui BINARY CYCLES
//
// Per cycle: clap and vst3 make each plug-in or class, activate it at 48 kHz, process two blocks, save its
// state and load it back, and destroy it (given a parent window, both show the stereo one's editor too);
// lv2 instantiates each plug-in, runs two blocks and cleans up;
// lv2ui reads the UI descriptor and, given a parent window, shows the editor (see Lv2UICycle). This program links no graphics library, so whatever the binary loads
// is loaded by the binary.

#include "Mapped.h"
#include "ZelvarinLV2.h"
#include "ZelvarinVST3.h"

#include <clap/entry.h>
#include <clap/ext/gui.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <travesty/audio_processor.h>
#include <travesty/bstream.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>
#include <travesty/view.h>

#include <dlfcn.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The rate and block length shared by the CLAP, VST3 and LV2 cycles. Each channel in Buffers holds
// exactly kBlock samples, so a longer block handed to a plug-in would run past them.
constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;

// Test audio for one plug-in, always two channels; a mono plug-in is simply given the first. ins
// and outs point into the object's own vectors, so a copy would still point at the samples of the
// object it was copied from.
struct Buffers
{
  std::vector<float> in[2], out[2];
  float* ins[2];
  float* outs[2];
  Buffers()
  {
    for (int ch = 0; ch < 2; ++ch)
    {
      in[ch].assign(kBlock, 0.0f);
      out[ch].assign(kBlock, 0.0f);
      // A repeating 13-step pattern, the second channel one step ahead, between -0.25 and about
      // 0.21: frame 1 has step 7 in channel 0 (0.5 * 7 / 13 - 0.25, about 0.019) and step 8 in
      // channel 1 (about 0.058).
      for (uint32_t i = 0; i < kBlock; ++i)
        in[ch][i] = 0.5f * static_cast<float>((i * 7 + static_cast<uint32_t>(ch)) % 13) / 13.0f - 0.25f;
      // Taken after assign, which allocates the samples; a pointer read earlier would not point at
      // them.
      ins[ch] = in[ch].data();
      outs[ch] = out[ch].data();
    }
  }
};

// Returns false so that a caller can print and fail in one expression: return Fail(...), ok =
// Fail(...) or condition || Fail(...).
bool Fail(const char* what)
{
  std::fprintf(stderr, "%s\n", what);
  return false;
}

// ---------------------------------------------------------------------------------------------------------
// CLAP

// The timers the plug-in asked the host for.
clap_id gTimers[8];
// The first gTimerCount entries of gTimers are live, in no fixed order. Nothing here resets the
// count between plug-ins or cycles: it goes down only as the plug-in unregisters its timers.
uint32_t gTimerCount = 0;
// The requested period is ignored, since ClapEditor fires the timers itself instead of waiting for
// time to pass.
const clap_host_timer_support_t kTimerSupport = {
  [](const clap_host_t*, uint32_t, clap_id* id) {
    // With all eight places taken a further timer is refused, which the plug-in sees as false.
    if (gTimerCount == std::size(gTimers))
      return false;
    *id = gTimers[gTimerCount] = 100 + gTimerCount;
    ++gTimerCount;
    return true;
  },
  [](const clap_host_t*, clap_id id) {
    for (uint32_t i = 0; i < gTimerCount; ++i)
      if (gTimers[i] == id)
      {
        // The last entry fills the gap, so the live ones stay contiguous: removing 100 from 100,
        // 101, 102 leaves 102, 101. Removing the last entry just shortens the list.
        gTimers[i] = gTimers[--gTimerCount];
        return true;
      }
    return false;
  },
};

// With ZELVARIN_PARENT_WINDOW naming an X window, the plug-in's editor is opened in it, driven by its
// timers for a few frames, and closed.
bool ClapEditor(const clap_plugin_t* plugin)
{
  const char* parentText = std::getenv("ZELVARIN_PARENT_WINDOW");
  // Without the variable the editor is skipped and counts as passed, so the cycle also runs where
  // there is no X server.
  if (!parentText)
    return true;
  const auto* gui = static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
  const auto* timers =
    static_cast<const clap_plugin_timer_support_t*>(plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT));
  // The false asks for an embedded editor rather than a floating window, which is why set_parent
  // must follow before show.
  if (!gui || !timers || !gui->create(plugin, CLAP_WINDOW_API_X11, false))
    return Fail("no editor");
  clap_window_t window = {};
  window.api = CLAP_WINDOW_API_X11;
  // Base 0 accepts the window number in decimal or, with 0x in front, in hexadecimal.
  window.x11 = std::strtoul(parentText, nullptr, 0);
  const bool shown = gui->set_parent(plugin, &window) && gui->show(plugin);
  // The count is read again on each step, so a timer that is added or removed by a callback
  // changes what the rest of the loop fires.
  for (int frame = 0; shown && frame < 3; ++frame)
    for (uint32_t i = 0; i < gTimerCount; ++i)
      timers->on_timer(plugin, gTimers[i]);
  // Reached whether or not the editor showed, so that what create took is given back on the
  // failing path too.
  gui->hide(plugin);
  gui->destroy(plugin);
  return shown || Fail("the editor did not show");
}

bool ClapCycle(void* handle, const char* path)
{
  // clap_entry is a data symbol, a struct of function pointers, so the address from dlsym is used
  // as an object and not called.
  const auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry"));
  if (!entry || !entry->init(path))
    return Fail("no clap_entry, or its init failed");
  const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
  if (!factory)
    return Fail("no plug-in factory");
  // Static, because a plug-in keeps the host pointer for as long as it lives. The three empty
  // callbacks ignore requests for a restart, for processing and for a main-thread call.
  static const clap_host_t host = {CLAP_VERSION_INIT,
                                   nullptr,
                                   "load cycles",
                                   "Brevanox",
                                   "",
                                   "1",
                                   [](const clap_host_t*, const char* id) -> const void* {
                                     // Timer support is the one extension offered; null for
                                     // another id tells the plug-in that this host lacks it.
                                     return std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0 ? &kTimerSupport : nullptr;
                                   },
                                   [](const clap_host_t*) {},
                                   [](const clap_host_t*) {},
                                   [](const clap_host_t*) {}};
  bool ok = true;
  for (uint32_t i = 0; ok && i < factory->get_plugin_count(factory); ++i)
  {
    const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, i);
    const clap_plugin_t* plugin = factory->create_plugin(factory, &host, d->id);
    if (!plugin || !plugin->init(plugin))
      return Fail("create_plugin or init failed");
    // The layout is read from the plug-in's id: one that contains "mono" gets one channel, any
    // other two. The stereo editor check below depends on this too.
    const uint32_t channels = std::strstr(d->id, "mono") ? 1 : 2;
    if (!plugin->activate(plugin, kRate, 1, kBlock) || !plugin->start_processing(plugin))
      ok = Fail("activate or start_processing failed");
    Buffers b;
    clap_audio_buffer_t input = {}, output = {};
    input.channel_count = output.channel_count = channels;
    input.data32 = b.ins;
    output.data32 = b.outs;
    // An empty event list: its size is 0, and asking for an event gives null.
    static const clap_input_events_t noEvents = {
      nullptr, [](const clap_input_events_t*) { return 0u; },
      [](const clap_input_events_t*, uint32_t) -> const clap_event_header_t* { return nullptr; }};
    // Output events are accepted and dropped; returning false would tell the plug-in that the host
    // had no room for them.
    static const clap_output_events_t ignored = {
      nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
    clap_process_t p = {};
    // -1 says that the host has no steady sample clock to offer.
    p.steady_time = -1;
    p.frames_count = kBlock;
    p.audio_inputs = &input;
    p.audio_outputs = &output;
    p.audio_inputs_count = p.audio_outputs_count = 1;
    p.in_events = &noEvents;
    p.out_events = &ignored;
    // Both blocks use the same p, so the second gets the same input again and overwrites the first
    // one's output.
    for (int block = 0; ok && block < 2; ++block)
      if (plugin->process(plugin, &p) == CLAP_PROCESS_ERROR)
        ok = Fail("process failed");
    // Stopping before deactivating mirrors the order in which they were started.
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    if (const auto* state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE)))
    {
      // A memory file for the state. Saving appends to data while loading moves at, so what was
      // saved can be read from its start with no rewind in between.
      struct Bytes
      {
        std::vector<uint8_t> data;
        size_t at = 0;
      } bytes;
      const clap_ostream_t out = {&bytes, [](const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t {
                                    auto* to = static_cast<Bytes*>(s->ctx);
                                    to->data.insert(to->data.end(), static_cast<const uint8_t*>(data),
                                                    static_cast<const uint8_t*>(data) + size);
                                    return static_cast<int64_t>(size);
                                  }};
      const clap_istream_t in = {&bytes, [](const clap_istream_t* s, void* data, uint64_t size) -> int64_t {
                                   auto* from = static_cast<Bytes*>(s->ctx);
                                   // Bounded by what is left, so a read never passes the end: with
                                   // 100 bytes saved, reads of 64 return 64, 36 and then 0, which
                                   // means end of stream.
                                   const size_t n = std::min<size_t>(size, from->data.size() - from->at);
                                   std::memcpy(data, from->data.data() + from->at, n);
                                   from->at += n;
                                   return static_cast<int64_t>(n);
                                 }};
      // The order matters: load reads the bytes that save has just written, and it is not tried if
      // save failed.
      if (!state->save(plugin, &out) || !state->load(plugin, &in))
        ok = Fail("state save or load failed");
    }
    // The editor is opened on an instance that is already deactivated, and only if all before it
    // succeeded.
    if (ok && channels == 2)
      ok = ClapEditor(plugin);
    plugin->destroy(plugin);
  }
  // Comes after the plug-ins are destroyed and before main unloads the binary, as the entry's code
  // is still needed here.
  entry->deinit();
  return ok;
}

// ---------------------------------------------------------------------------------------------------------
// VST3

class Stream
{
  // The function table of a v3_bstream object: the three v3_funknown functions first, then the
  // stream's own. The plug-in calls by position, so the order must stay.
  struct Table
  {
    v3_funknown unknown;
    v3_bstream stream;
  };

public:
  // Serves as both ref and unref, here and in the RunLoop and Frame tables. Those objects live on
  // the host's stack, so the plug-in's counting must not destroy them, and the answer is a
  // constant 1.
  static uint32_t V3_API NoCount(void*) { return 1; }

private:
  // Valid because Get hands out the object's own address as the interface pointer.
  static Stream& Of(void* self) { return *static_cast<Stream*>(self); }
  static const Table kTable;
  const Table* mTable = &kTable; // first: the interface pointer is the object's address

public:
  std::vector<uint8_t> bytes;
  // The read position. Writes append to bytes and leave it alone, so a state just written is read
  // back from its start.
  size_t at = 0;
  // An interface pointer here is a pointer to a pointer to a function table; mTable, as the first
  // member, is that inner pointer.
  v3_bstream** Get() { return reinterpret_cast<v3_bstream**>(this); }
};

const Stream::Table Stream::kTable = {
  {[](void*, const v3_tuid, void** obj) {
     *obj = nullptr;
     return static_cast<v3_result>(V3_NO_INTERFACE);
   },
   NoCount, NoCount},
  {[](void* self, void* buffer, int32_t n, int32_t* done) {
     Stream& s = Of(self);
     // A negative n becomes 0 before the cast, where it would otherwise turn into a huge size; the
     // result is then limited to the bytes left.
     const size_t count = std::min<size_t>(static_cast<size_t>(std::max(n, 0)), s.bytes.size() - s.at);
     std::memcpy(buffer, s.bytes.data() + s.at, count);
     s.at += count;
     if (done)
       *done = static_cast<int32_t>(count);
     // A short read is still V3_OK; the plug-in learns from done how many bytes it got, 0 at the
     // end.
     return static_cast<v3_result>(V3_OK);
   },
   [](void* self, void* buffer, int32_t n, int32_t* done) {
     Stream& s = Of(self);
     const auto* data = static_cast<const uint8_t*>(buffer);
     s.bytes.insert(s.bytes.end(), data, data + std::max(n, 0));
     if (done)
       *done = n;
     return static_cast<v3_result>(V3_OK);
   },
   [](void*, int64_t, int32_t, int64_t*) { return static_cast<v3_result>(V3_NOT_IMPLEMENTED); },
   [](void* self, int64_t* pos) {
     *pos = static_cast<int64_t>(Of(self).at);
     return static_cast<v3_result>(V3_OK);
   }},
};

// The host's run loop and frame for the editor's view: the timers and descriptors the view registers, in
// fixed room, fired by the cycle itself.
struct RunLoop
{
  struct Table
  {
    v3_funknown unknown;
    v3_run_loop loop;
  };
  static const Table kTable;
  const Table* table = &kTable; // first: the interface pointer is the object's address
  // Entries below timerCount and handlerCount are live. fds[i] belongs to handlers[i], so the two
  // arrays must change together.
  v3_timer_handler** timers[8] = {};
  v3_event_handler** handlers[8] = {};
  int fds[8] = {};
  int timerCount = 0, handlerCount = 0;

  // Removes the first match by moving the last entry into its place, in fds too when given.
  // Handlers A, B, C with descriptors 5, 6, 7 become C, B with 7, 6 once A is removed. An item
  // that is not in the list gives V3_FALSE and changes nothing.
  template <typename T> static v3_result Forget(T** list, int& count, T* item, int* fds = nullptr)
  {
    for (int i = 0; i < count; ++i)
      if (list[i] == item)
      {
        list[i] = list[--count];
        // count has already been lowered, so it is now the index of the entry that was last, the
        // same one that moved in the list.
        if (fds)
          fds[i] = fds[count];
        return V3_OK;
      }
    return V3_FALSE;
  }
};

const RunLoop::Table RunLoop::kTable = {
  {[](void*, const v3_tuid, void** obj) {
     *obj = nullptr;
     return static_cast<v3_result>(V3_NO_INTERFACE);
   },
   Stream::NoCount, Stream::NoCount},
  {
    [](void* self, v3_event_handler** handler, int fd) {
      auto* loop = static_cast<RunLoop*>(self);
      if (loop->handlerCount == 8)
        return static_cast<v3_result>(V3_FALSE);
      // Stored before the next line raises handlerCount, so that descriptor and handler land at
      // the same index.
      loop->fds[loop->handlerCount] = fd;
      loop->handlers[loop->handlerCount++] = handler;
      return static_cast<v3_result>(V3_OK);
    },
    [](void* self, v3_event_handler** handler) {
      auto* loop = static_cast<RunLoop*>(self);
      // fds goes along so that the entry that is moved keeps its own descriptor.
      return RunLoop::Forget(loop->handlers, loop->handlerCount, handler, loop->fds);
    },
    [](void* self, v3_timer_handler** handler, uint64_t) {
      auto* loop = static_cast<RunLoop*>(self);
      if (loop->timerCount == 8)
        return static_cast<v3_result>(V3_FALSE);
      // The interval is not kept: Vst3Editor fires each registered timer once per pass.
      loop->timers[loop->timerCount++] = handler;
      return static_cast<v3_result>(V3_OK);
    },
    [](void* self, v3_timer_handler** handler) {
      auto* loop = static_cast<RunLoop*>(self);
      return RunLoop::Forget(loop->timers, loop->timerCount, handler);
    },
  },
};

// What the view gets from set_frame. The view reaches the run loop by querying this object, which
// answers with its loop member, so Frame has to outlive the view's use of both.
struct Frame
{
  struct Table
  {
    v3_funknown unknown;
    v3_plugin_frame frame;
  };
  static const Table kTable;
  // Must stay the first member: Vst3Editor passes the Frame's address as the interface pointer.
  const Table* table = &kTable;
  RunLoop loop;
};

const Frame::Table Frame::kTable = {
  {[](void* self, const v3_tuid iid, void** obj) {
     // The address of loop is itself a valid interface pointer, since RunLoop also begins with its
     // table. Any other interface id gets null and V3_NO_INTERFACE.
     const bool isLoop = v3_tuid_match(iid, v3_run_loop_iid);
     *obj = isLoop ? &static_cast<Frame*>(self)->loop : nullptr;
     return static_cast<v3_result>(isLoop ? V3_OK : V3_NO_INTERFACE);
   },
   Stream::NoCount, Stream::NoCount},
  {[](void*, v3_plugin_view** view, v3_view_rect* rect) { return v3_cpp_obj(view)->on_size(view, rect); }},
};

// With ZELVARIN_PARENT_WINDOW naming an X window, the controller's editor view is attached to it, driven
// through its run loop for a few frames, and removed.
bool Vst3Editor(v3_component** component)
{
  const char* parentText = std::getenv("ZELVARIN_PARENT_WINDOW");
  if (!parentText)
    return true;
  v3_edit_controller** controller = nullptr;
  // The controller is asked of the component itself, so component and controller must be one
  // object for this to succeed. The query takes a reference, which is released at the end.
  v3_cpp_obj_query_interface(component, v3_edit_controller_iid, &controller);
  if (!controller)
    return Fail("no edit controller");
  bool ok = true;
  v3_plugin_view** view = v3_cpp_obj(controller)->create_view(controller, "editor");
  if (!view)
    ok = Fail("no editor view");
  else
  {
    // On the stack, in a scope that also holds the view's release, so the frame is still there
    // while the view is torn down.
    Frame frame;
    v3_cpp_obj(view)->set_frame(view, reinterpret_cast<v3_plugin_frame**>(&frame));
    void* parent = reinterpret_cast<void*>(static_cast<uintptr_t>(std::strtoul(parentText, nullptr, 0)));
    if (v3_cpp_obj(view)->attached(view, parent, V3_VIEW_PLATFORM_TYPE_X11) != V3_OK)
      ok = Fail("the editor did not attach");
    else
    {
      for (int pass = 0; pass < 3; ++pass)
      {
        for (int i = 0; i < frame.loop.handlerCount; ++i)
        {
          pollfd readable = {frame.loop.fds[i], POLLIN, 0};
          // A timeout of 0 makes poll return at once, and the handler is called only when its
          // descriptor has data, as an event loop would do it.
          if (poll(&readable, 1, 0) > 0 && (readable.revents & POLLIN))
            v3_cpp_obj(frame.loop.handlers[i])->on_fd_is_set(frame.loop.handlers[i], frame.loop.fds[i]);
        }
        for (int i = 0; i < frame.loop.timerCount; ++i)
          v3_cpp_obj(frame.loop.timers[i])->on_timer(frame.loop.timers[i]);
      }
      // Only for a view that did attach; a failed attached has nothing to undo.
      v3_cpp_obj(view)->removed(view);
    }
    // Makes the view let go of the frame before its last reference is dropped and the frame goes
    // out of scope.
    v3_cpp_obj(view)->set_frame(view, nullptr);
    v3_cpp_obj_unref(view);
  }
  v3_cpp_obj_unref(controller);
  return ok;
}

// The path is not needed here; the parameter is there so that the function fits the pointer type
// main calls through.
bool Vst3Cycle(void* handle, const char*)
{
  auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
  auto exit = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"));
  auto get = reinterpret_cast<void* (*)()>(dlsym(handle, "GetPluginFactory"));
  // ModuleEntry takes the handle from dlopen, and it must succeed before the factory is asked for.
  if (!entry || !exit || !get || !entry(handle))
    return Fail("no VST3 entry points, or ModuleEntry failed");
  auto** factory = static_cast<v3_plugin_factory**>(get());
  bool ok = factory != nullptr;
  // One class serves both layouts: the first instance is set up as mono, the second as stereo.
  for (int channels = 1; ok && channels <= 2; ++channels)
  {
    void* object = nullptr;
    if (v3_cpp_obj(factory)->create_instance(factory, zelvarin::vst3::kClassId, v3_component_iid, &object) != V3_OK)
    {
      ok = Fail("create_instance failed");
      break;
    }
    auto** component = static_cast<v3_component**>(object);
    v3_cpp_obj_initialize(component, nullptr);
    v3_audio_processor** processor = nullptr;
    v3_cpp_obj_query_interface(component, v3_audio_processor_iid, &processor);
    if (!processor)
      ok = Fail("no audio processor");
    else
    {
      v3_speaker_arrangement a = channels == 1 ? V3_SPEAKER_M : (V3_SPEAKER_L | V3_SPEAKER_R);
      v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, static_cast<int32_t>(kBlock), kRate};
      // The bus layout and then the setup come before set_active, since VST3 has them fixed while
      // the component is inactive.
      v3_cpp_obj(processor)->set_bus_arrangements(processor, &a, 1, &a, 1);
      v3_cpp_obj(processor)->setup_processing(processor, &setup);
      v3_cpp_obj(component)->set_active(component, true);
      v3_cpp_obj(processor)->set_processing(processor, true);
      Buffers b;
      v3_audio_bus_buffers inBus{}, outBus{};
      inBus.num_channels = outBus.num_channels = channels;
      inBus.channel_buffers_32 = b.ins;
      outBus.channel_buffers_32 = b.outs;
      v3_process_data data{};
      data.process_mode = V3_REALTIME;
      data.symbolic_sample_size = V3_SAMPLE_32;
      data.nframes = static_cast<int32_t>(kBlock);
      data.num_input_buses = data.num_output_buses = 1;
      data.inputs = &inBus;
      data.outputs = &outBus;
      for (int block = 0; ok && block < 2; ++block)
        if (v3_cpp_obj(processor)->process(processor, &data) != V3_OK)
          ok = Fail("process failed");
      // Undone in the reverse order of the start: processing first, then the component.
      v3_cpp_obj(processor)->set_processing(processor, false);
      v3_cpp_obj(component)->set_active(component, false);
      Stream state;
      // get_state fills the stream and set_state reads the same bytes back; the || keeps set_state
      // from running after a failed get_state.
      if (v3_cpp_obj(component)->get_state(component, state.Get()) != V3_OK ||
          v3_cpp_obj(component)->set_state(component, state.Get()) != V3_OK)
        ok = Fail("get_state or set_state failed");
      if (ok && channels == 2)
        ok = Vst3Editor(component);
      // Gives back the reference that the query took; the component has its own, released below
      // after terminate.
      v3_cpp_obj_unref(processor);
    }
    v3_cpp_obj_terminate(component);
    v3_cpp_obj_unref(component);
  }
  if (factory)
    v3_cpp_obj_unref(factory);
  // This is the module's ModuleExit, held in a local variable that hides the C function of that
  // name. It runs after the factory is released and before main calls dlclose.
  exit();
  return ok;
}

// ---------------------------------------------------------------------------------------------------------
// LV2

struct UridMap
{
  std::vector<std::string> uris;
  // The handle is this object's address, so a UridMap must stay where it was built. URIs are
  // numbered from 1, as 0 is no valid URID: the first gets 1, the next new one 2, and the first
  // asked for again still gives 1.
  LV2_URID_Map map{this, [](LV2_URID_Map_Handle h, const char* uri) {
                     auto& all = static_cast<UridMap*>(h)->uris;
                     for (size_t i = 0; i < all.size(); ++i)
                       if (all[i] == uri)
                         return static_cast<LV2_URID>(i + 1);
                     all.emplace_back(uri);
                     return static_cast<LV2_URID>(all.size());
                   }};
};

// Keeps the final slash: "/a/x.lv2/x.so" gives "/a/x.lv2/". With no slash in the path rfind gives
// npos, npos + 1 wraps to 0, and the result is empty.
std::string BundleOf(const char* path)
{
  std::string bundle = path;
  return bundle.substr(0, bundle.rfind('/') + 1);
}

bool Lv2Cycle(void* handle, const char* path)
{
  auto descriptorOf = reinterpret_cast<LV2_Descriptor_Function>(dlsym(handle, "lv2_descriptor"));
  if (!descriptorOf)
    return Fail("no lv2_descriptor");
  // Declared outside the loop, as the instances are handed a pointer to its map and use the same
  // numbers.
  UridMap urids;
  const LV2_Feature mapFeature = {LV2_URID__map, &urids.map};
  const LV2_Feature* features[] = {&mapFeature, nullptr};
  const std::string bundle = BundleOf(path);
  int plugins = 0;
  // Descriptors are asked for by index until one is null; plugins counts those that went through
  // the whole body.
  for (uint32_t i = 0; const LV2_Descriptor* d = descriptorOf(i); ++i, ++plugins)
  {
    const int channels = std::strcmp(d->URI, zelvarin::lv2::kMonoURI) == 0 ? 1 : 2;
    LV2_Handle instance = d->instantiate(d, kRate, bundle.c_str(), features);
    if (!instance)
      return Fail("instantiate failed");
    std::vector<float> controls(zelvarin::lv2::NumPorts(channels), 0.0f);
    controls[zelvarin::lv2::kPortEnabled] = 1.0f;
    // uint64_t elements give the 8-byte alignment that atoms need. The sizes are 512 bytes for
    // control and 4096 for notify.
    std::vector<uint64_t> control(64, 0), notify(512, 0);
    auto* in = reinterpret_cast<LV2_Atom_Sequence*>(control.data());
    // An atom's size leaves out its own header, so a sequence with just a body and no events after
    // it is an empty one.
    in->atom.size = sizeof(LV2_Atom_Sequence_Body);
    in->atom.type = urids.map.map(urids.map.handle, LV2_ATOM__Sequence);
    Buffers b;
    // Each port is first connected to a float of its own, so none is left unconnected; the atom
    // and audio ports are then connected again to their real buffers below.
    for (uint32_t port = 0; port < controls.size(); ++port)
      d->connect_port(instance, port, &controls[port]);
    d->connect_port(instance, zelvarin::lv2::kPortControl, control.data());
    d->connect_port(instance, zelvarin::lv2::kPortNotify, notify.data());
    for (int ch = 0; ch < channels; ++ch)
    {
      d->connect_port(instance, zelvarin::lv2::AudioInPort(ch), b.ins[ch]);
      d->connect_port(instance, zelvarin::lv2::AudioOutPort(channels, ch), b.outs[ch]);
    }
    if (d->activate)
      d->activate(instance);
    for (int block = 0; block < 2; ++block)
    {
      auto* out = reinterpret_cast<LV2_Atom_Sequence*>(notify.data());
      // Set anew before each run, because the plug-in replaces it with the size of what it wrote.
      // Going in, it states the room there is: 4096 bytes less the 8 of the atom header, 4088.
      out->atom.size = static_cast<uint32_t>(notify.size() * sizeof(uint64_t) - sizeof(LV2_Atom));
      out->atom.type = urids.map.map(urids.map.handle, LV2_ATOM__Chunk);
      d->run(instance, kBlock);
    }
    if (d->deactivate)
      d->deactivate(instance);
    d->cleanup(instance);
  }
  // A binary whose descriptor function lists nothing fails, rather than passing because the loop
  // had nothing to do.
  return plugins > 0 || Fail("no plug-in");
}

// With ZELVARIN_PARENT_WINDOW naming an X window (on the server in DISPLAY), the editor is opened in it
// for both plug-ins, shown a meter value and drawn, and closed.
bool Lv2UICycle(void* handle, const char* path)
{
  auto descriptorOf = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(handle, "lv2ui_descriptor"));
  if (!descriptorOf)
    return Fail("no lv2ui_descriptor");
  const LV2UI_Descriptor* d = descriptorOf(0);
  if (!d || !d->instantiate || !d->cleanup)
    return Fail("no UI");
  const char* parentText = std::getenv("ZELVARIN_PARENT_WINDOW");
  // Without a parent window, having read and checked the descriptor is enough to pass.
  if (!parentText)
    return true;
  UridMap urids;
  const LV2_Feature mapFeature = {LV2_URID__map, &urids.map};
  // The feature's data is the window number itself stored in the pointer, not the address of a
  // number.
  const LV2_Feature parentFeature = {
    LV2_UI__parent, reinterpret_cast<void*>(static_cast<uintptr_t>(std::strtoul(parentText, nullptr, 0)))};
  const LV2_Feature* features[] = {&mapFeature, &parentFeature, nullptr};
  const std::string bundle = BundleOf(path);
  // Both extension_data and the idle interface are optional; without them the editor is opened and
  // closed but not driven.
  const auto* idle =
    d->extension_data ? static_cast<const LV2UI_Idle_Interface*>(d->extension_data(LV2_UI__idleInterface)) : nullptr;
  for (const char* uri : {zelvarin::lv2::kMonoURI, zelvarin::lv2::kStereoURI})
  {
    LV2UI_Widget widget = nullptr;
    // The write function drops whatever the editor sends, as there is no plug-in instance behind
    // it.
    LV2UI_Handle ui = d->instantiate(
      d, uri, bundle.c_str(), [](LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}, nullptr, &widget,
      features);
    if (!ui)
      return Fail("the UI did not instantiate in the parent window");
    const float meter = 0.4f;
    // Format 0 means a plain float for a control port, so the size given must be that of one
    // float.
    d->port_event(ui, zelvarin::lv2::kPortGainReduction, sizeof meter, 0, &meter);
    for (int frame = 0; idle && frame < 3; ++frame)
      idle->idle(ui);
    d->cleanup(ui);
  }
  return true;
}

} // namespace

int main(int argc, char** argv)
{
  if (argc != 4)
  {
    std::fprintf(stderr, "usage: %s clap|vst3|lv2|lv2ui BINARY CYCLES\n", argv[0]);
    return 2;
  }
  const std::string format = argv[1];
  const char* path = argv[2];
  // atoi gives 0 for text that is not a number, which the check for cycles < 1 then turns away.
  const int cycles = std::atoi(argv[3]);
  bool (*cycle)(void*, const char*) = format == "clap"    ? ClapCycle
                                      : format == "vst3"  ? Vst3Cycle
                                      : format == "lv2"   ? Lv2Cycle
                                      : format == "lv2ui" ? Lv2UICycle
                                                          : nullptr;
  if (!cycle || cycles < 1)
  {
    std::fprintf(stderr, "unknown format %s, or no cycles\n", argv[1]);
    return 2;
  }
  for (int c = 1; c <= cycles; ++c)
  {
    // RTLD_NOW resolves all functions at once, so a missing one fails here and not in the middle
    // of a cycle; RTLD_LOCAL keeps the binary's symbols from serving libraries loaded later.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
    {
      std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
      return 1;
    }
    const bool ok = cycle(handle, path);
    // Done before ok is looked at, so the handle is closed after a failed cycle too.
    dlclose(handle);
    if (!ok)
      return 1;
    // dlclose only drops a reference, so its return does not prove that the binary is gone. If it
    // stayed mapped, the next dlopen would reuse it with its old static data instead of loading it
    // afresh.
    if (zelvarin::test::IsMapped(path))
    {
      std::fprintf(stderr, "cycle %d: %s is still mapped after dlclose\n", c, path);
      return 1;
    }
  }
  std::printf("%d cycles: loaded, used and unmapped each time\n", cycles);
  return 0;
}
