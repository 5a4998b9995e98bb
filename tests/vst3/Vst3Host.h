/*
 * Gives the tests the host side of VST3 without the C++ SDK. Module loads the binary and yields
 * the factory, Instance creates the component from it and drives it through setup, processing and
 * state calls, and Stream, ParamChanges and Handler are objects the plug-in calls back into. Each
 * of those three starts with a pointer to a table of functions, so its own address serves as the
 * interface pointer and each callback casts `self` back to the object. None of them is reference
 * counted, so each must outlive the plug-in's use of it. A Module must likewise outlive its
 * Instances, whose destructors run code inside the library.
 */
#pragma once
// A small VST3 host for the tests, on the plain-C interface: loads the bundle's binary, makes an instance
// through the factory, and offers what a host hands a plug-in: streams for the state, parameter changes
// with points at sample offsets, and a component handler that counts restarts.

#include "ZelvarinVST3.h"

#include <travesty/audio_processor.h>
#include <travesty/bstream.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelvarin::vst3::test {

inline std::string BinaryPath()
{
  return std::string(ZELVARIN_VST3_BUNDLE) + "/Contents/" + ZELVARIN_VST3_ARCH + "/" + kBinaryName;
}

// Host objects live on the stack or in the test: their counts mean nothing.
inline uint32_t V3_API NoCount(void*) { return 1; }

// The library with its factory; ModuleExit and dlclose when it goes.
class Module
{
public:
  // Throws when the library can't be loaded or doesn't start up as a module, so a constructed
  // Module has had its ModuleEntry succeed.
  explicit Module(const std::string& path = BinaryPath())
  {
    // Kept loaded across the module's unloading, as a host process keeps it: cairo (the editor's) allocates
    // when it loads and never frees.
    static void* const cairo = dlopen("libcairo.so.2", RTLD_NOW | RTLD_NODELETE);
    (void)cairo;
    // RTLD_NOW resolves the functions at load, so a missing symbol fails here with a message
    // instead of at a later call. RTLD_LOCAL keeps the plug-in's symbols from serving libraries
    // loaded afterwards.
    mHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!mHandle)
      throw std::runtime_error(dlerror());
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(mHandle, "ModuleEntry"));
    auto get = reinterpret_cast<void* (*)()>(dlsym(mHandle, "GetPluginFactory"));
    // The order matters: both symbols are checked before ModuleEntry is called, and the factory is
    // asked for only after ModuleEntry has returned true.
    if (!entry || !get || !entry(mHandle))
      throw std::runtime_error("not a VST3 module");
    mFactory = static_cast<v3_plugin_factory**>(get());
  }
  ~Module()
  {
    // Must run before dlclose, since the function's code lives in the library. A module without
    // the symbol is just closed.
    if (auto exit = reinterpret_cast<bool (*)()>(dlsym(mHandle, "ModuleExit")))
      exit();
    dlclose(mHandle);
  }
  // A copy would run ModuleExit and dlclose a second time on the same handle.
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  v3_plugin_factory** Factory() const { return mFactory; }
  void* Handle() const { return mHandle; }

private:
  void* mHandle = nullptr;
  v3_plugin_factory** mFactory = nullptr;
};

// A memory stream.
class Stream
{
public:
  Stream() = default;
  // `perRead`: the most bytes one read gives, as a host's stream may give fewer than asked for.
  explicit Stream(std::vector<uint8_t> bytes, std::size_t perRead = ~std::size_t{0})
    : mBytes(std::move(bytes)), mPerRead(perRead)
  {
  }

  // The cast relies on mTable being the first thing in the object. A virtual function in Stream
  // would put a hidden pointer ahead of it and break the callbacks.
  v3_bstream** Get() { return reinterpret_cast<v3_bstream**>(this); }
  const std::vector<uint8_t>& Bytes() const { return mBytes; }
  // Needed before reading back what was written, because a write leaves the position at the end.
  void Rewind() { mPos = 0; }

private:
  // The order is fixed by the interface: the three v3_funknown functions first, then the stream's
  // own in the order read, write, seek, tell.
  struct Table
  {
    v3_funknown unknown;
    v3_bstream stream;
  };
  static Stream& Of(void* self) { return *static_cast<Stream*>(self); }
  static const Table kTable;

  const Table* mTable = &kTable; // first: the interface pointer is the object's address
  std::vector<uint8_t> mBytes;
  std::size_t mPerRead = ~std::size_t{0};
  std::size_t mPos = 0;
};

inline const Stream::Table Stream::kTable = {
  {[](void*, const v3_tuid, void** obj) {
     *obj = nullptr;
     return static_cast<v3_result>(V3_NO_INTERFACE);
   },
   NoCount, NoCount},
  {
    [](void* self, void* buffer, int32_t n, int32_t* done) {
      Stream& s = Of(self);
      // The least of what was asked, what is left and the cap per read. With 10 bytes, position 8,
      // a request for 4 and a cap of 3, that is min(4, 2, 3) = 2. A negative request counts as 0.
      // The subtraction can't wrap, as no method moves mPos past the size. At the end the read
      // still answers V3_OK, and only the zero count tells the reader to stop.
      const std::size_t count =
        std::min<std::size_t>({static_cast<std::size_t>(std::max(n, 0)), s.mBytes.size() - s.mPos, s.mPerRead});
      if (count > 0)
        std::memcpy(buffer, s.mBytes.data() + s.mPos, count);
      s.mPos += count;
      if (done)
        *done = static_cast<int32_t>(count);
      return static_cast<v3_result>(V3_OK);
    },
    [](void* self, void* buffer, int32_t n, int32_t* done) {
      Stream& s = Of(self);
      const auto* bytes = static_cast<const uint8_t*>(buffer);
      // Writes append wherever the read position stands; they don't overwrite.
      s.mBytes.insert(s.mBytes.end(), bytes, bytes + std::max(n, 0));
      s.mPos = s.mBytes.size();
      if (done)
        *done = n;
      return static_cast<v3_result>(V3_OK);
    },
    [](void*, int64_t, int32_t, int64_t*) { return static_cast<v3_result>(V3_NOT_IMPLEMENTED); },
    [](void* self, int64_t* pos) {
      *pos = static_cast<int64_t>(Of(self).mPos);
      return static_cast<v3_result>(V3_OK);
    },
  },
};

// The changes of one block: a queue per parameter with its points, or the plug-in's outputs.
class ParamChanges
{
public:
  struct Point
  {
    int32_t offset;
    double value;
  };

  ParamChanges() { mQueues.reserve(64); }
  v3_param_changes** Get() { return reinterpret_cast<v3_param_changes**>(this); }

  // Points stay in the order of the calls and nothing sorts them, so add rising offsets for one
  // parameter. Add(5, 0, 0.1) followed by Add(5, 64, 0.9) makes one queue with two points.
  void Add(v3_param_id id, int32_t offset, double value)
  {
    Queue* q = Find(id);
    if (!q)
    {
      mQueues.emplace_back();
      q = &mQueues.back();
      q->id = id;
    }
    q->points.push_back({offset, value});
  }
  // Keeps the vector's capacity, so the reservation still holds for the next block. Queue pointers
  // handed out before are invalid afterwards.
  void Clear() { mQueues.clear(); }
  // The points for `id`, empty when there are none.
  std::vector<Point> PointsOf(v3_param_id id)
  {
    Queue* q = Find(id);
    return q ? q->points : std::vector<Point>{};
  }

private:
  struct Queue
  {
    // Has to stay the first member: the address of a Queue is handed out as its interface pointer.
    const v3_param_value_queue_cpp* table = &kQueueTable;
    v3_param_id id = 0;
    std::vector<Point> points;
  };
  Queue* Find(v3_param_id id)
  {
    for (Queue& q : mQueues)
      if (q.id == id)
        return &q;
    return nullptr;
  }
  static Queue& QueueOf(void* self) { return *static_cast<Queue*>(self); }
  static ParamChanges& Of(void* self) { return *static_cast<ParamChanges*>(self); }
  static const v3_param_value_queue_cpp kQueueTable;
  static const v3_param_changes_cpp kTable;

  const v3_param_changes_cpp* mTable = &kTable;
  std::vector<Queue> mQueues; // reserved: a queue's address stays while the plug-in holds it
};

inline const v3_param_value_queue_cpp ParamChanges::kQueueTable = {
  {[](void*, const v3_tuid, void**) { return static_cast<v3_result>(V3_NO_INTERFACE); }, NoCount, NoCount},
  {
    [](void* self) { return QueueOf(self).id; },
    [](void* self) { return static_cast<int32_t>(QueueOf(self).points.size()); },
    [](void* self, int32_t i, int32_t* offset, double* value) {
      const auto& points = QueueOf(self).points;
      if (i < 0 || static_cast<std::size_t>(i) >= points.size())
        return static_cast<v3_result>(V3_INVALID_ARG);
      *offset = points[static_cast<std::size_t>(i)].offset;
      *value = points[static_cast<std::size_t>(i)].value;
      return static_cast<v3_result>(V3_OK);
    },
    [](void* self, int32_t offset, double value, int32_t* index) {
      auto& points = QueueOf(self).points;
      // The plug-in's points are appended too, so the index given back is the last one.
      points.push_back({offset, value});
      *index = static_cast<int32_t>(points.size() - 1);
      return static_cast<v3_result>(V3_OK);
    },
  },
};

inline const v3_param_changes_cpp ParamChanges::kTable = {
  {[](void*, const v3_tuid, void**) { return static_cast<v3_result>(V3_NO_INTERFACE); }, NoCount, NoCount},
  {
    [](void* self) { return static_cast<int32_t>(Of(self).mQueues.size()); },
    [](void* self, int32_t i) {
      auto& queues = Of(self).mQueues;
      if (i < 0 || static_cast<std::size_t>(i) >= queues.size())
        return static_cast<v3_param_value_queue**>(nullptr);
      return reinterpret_cast<v3_param_value_queue**>(&queues[static_cast<std::size_t>(i)]);
    },
    [](void* self, v3_param_id* id, int32_t* index) {
      ParamChanges& c = Of(self);
      // A parameter that already has a queue gets the same one back, so asking twice makes no
      // duplicate.
      Queue* q = c.Find(*id);
      if (!q)
      {
        // Growing the vector would move the queues and leave the plug-in with dangling pointers,
        // so a full list answers null instead.
        if (c.mQueues.size() == c.mQueues.capacity())
          return static_cast<v3_param_value_queue**>(nullptr);
        c.mQueues.emplace_back();
        q = &c.mQueues.back();
        q->id = *id;
      }
      *index = static_cast<int32_t>(q - c.mQueues.data());
      return reinterpret_cast<v3_param_value_queue**>(q);
    },
  },
};

// Counts the restarts the plug-in asks for, by flag, and records the edits (main thread).
class Handler
{
  struct Table
  {
    v3_funknown unknown;
    v3_component_handler handler;
  };
  static const Table kTable;
  const Table* mTable = &kTable; // first: the interface pointer is the object's address

public:
  v3_component_handler** Get() { return reinterpret_cast<v3_component_handler**>(this); }
  // Atomic, so a test may read it while another thread asks for a restart; `edits` has no such
  // protection.
  std::atomic<int> latencyRestarts{0};

  enum class EditKind
  {
    kBegin,
    kPerform,
    kEnd
  };
  struct Edit
  {
    EditKind kind;
    v3_param_id id;
    // Carries a value for kPerform only; kBegin and kEnd store 0.0.
    double value;
  };
  std::vector<Edit> edits;
};

inline const Handler::Table Handler::kTable = {
  {[](void*, const v3_tuid, void**) { return static_cast<v3_result>(V3_NO_INTERFACE); }, NoCount, NoCount},
  {
    [](void* self, v3_param_id id) {
      static_cast<Handler*>(self)->edits.push_back({Handler::EditKind::kBegin, id, 0.0});
      return static_cast<v3_result>(V3_OK);
    },
    [](void* self, v3_param_id id, double value) {
      static_cast<Handler*>(self)->edits.push_back({Handler::EditKind::kPerform, id, value});
      return static_cast<v3_result>(V3_OK);
    },
    [](void* self, v3_param_id id) {
      static_cast<Handler*>(self)->edits.push_back({Handler::EditKind::kEnd, id, 0.0});
      return static_cast<v3_result>(V3_OK);
    },
    [](void* self, int32_t flags) {
      // The flags are a bit mask, so a latency change is counted even when it comes combined with
      // others. Other flags are accepted but leave no trace.
      if (flags & V3_RESTART_LATENCY_CHANGED)
        ++static_cast<Handler*>(self)->latencyRestarts;
      return static_cast<v3_result>(V3_OK);
    },
  },
};

// One instance with its three interfaces, set up as a host does: buses, processing setup, active.
class Instance
{
public:
  explicit Instance(const Module& module)
  {
    v3_plugin_factory** f = module.Factory();
    void* obj = nullptr;
    if (v3_cpp_obj(f)->create_instance(f, kClassId, v3_component_iid, &obj) != V3_OK || !obj)
      throw std::runtime_error("no instance");
    component = static_cast<v3_component**>(obj);
    // Comes before the other interfaces are used, and passes no host context. The controller is
    // then queried from the component itself, so the plug-in must implement both in one object.
    v3_cpp_obj_initialize(component, nullptr);
    v3_cpp_obj_query_interface(component, v3_audio_processor_iid, &processor);
    v3_cpp_obj_query_interface(component, v3_edit_controller_iid, &controller);
    if (!processor || !controller)
      throw std::runtime_error("an interface is missing");
  }
  ~Instance()
  {
    // Teardown mirrors the setup: deactivate, let go of the two queried interfaces, terminate, and
    // drop the component's reference last, because terminate still needs the object.
    if (active)
      Activate(false);
    v3_cpp_obj_unref(controller);
    v3_cpp_obj_unref(processor);
    v3_cpp_obj_terminate(component);
    v3_cpp_obj_unref(component);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  v3_component* C() { return v3_cpp_obj(component); }
  v3_audio_processor* P() { return v3_cpp_obj(processor); }
  v3_edit_controller* E() { return v3_cpp_obj(controller); }

  // Buses, setup and activation: true when the plug-in took them all.
  bool Setup(int channels, double rate, int maxBlock, int sampleSize = V3_SAMPLE_32)
  {
    // Any count other than 1 asks for stereo, and the same arrangement goes to the input and the
    // output.
    v3_speaker_arrangement a = channels == 1 ? V3_SPEAKER_M : (V3_SPEAKER_L | V3_SPEAKER_R);
    if (P()->set_bus_arrangements(processor, &a, 1, &a, 1) != V3_OK)
      return false;
    v3_process_setup setup{V3_REALTIME, sampleSize, maxBlock, rate};
    if (P()->setup_processing(processor, &setup) != V3_OK)
      return false;
    // Activation follows the arrangement and the processing setup because VST3 wants both made
    // while the component is inactive. To set up again, call Activate(false) first.
    if (!Activate(true))
      return false;
    P()->set_processing(processor, 1);
    mChannels = channels;
    mSampleSize = sampleSize;
    return true;
  }
  bool Activate(bool on)
  {
    // Holds what was asked for, not what the plug-in answered, so the destructor also deactivates
    // after a refused activation.
    active = on;
    return C()->set_active(component, on) == V3_OK;
  }

  // One process call over `n` frames at `offset` in the buffers.
  template <typename T>
  v3_result Process(T* const* in, T* const* out, int offset, int n, ParamChanges* changes, ParamChanges* outputs)
  {
    // Two slots, so the channel count given to Setup must not exceed 2.
    T* ins[2] = {};
    T* outs[2] = {};
    for (int ch = 0; ch < mChannels; ++ch)
    {
      // Lets a test cut one buffer into several blocks: 512 frames can go as offset 0 with n 200,
      // then offset 200 with n 312. Offsets in `changes` count from the start of the slice, not of
      // the buffer.
      ins[ch] = in[ch] + offset;
      outs[ch] = out[ch] + offset;
    }
    v3_audio_bus_buffers inBus{};
    v3_audio_bus_buffers outBus{};
    inBus.num_channels = outBus.num_channels = mChannels;
    // The sample type picks the pointer field and the size reported below, so T must match the
    // sample size given to Setup: float for 32 bits, double for 64.
    if constexpr (sizeof(T) == 8)
    {
      inBus.channel_buffers_64 = ins;
      outBus.channel_buffers_64 = outs;
    }
    else
    {
      inBus.channel_buffers_32 = ins;
      outBus.channel_buffers_32 = outs;
    }
    v3_process_data data{};
    data.process_mode = V3_REALTIME;
    data.symbolic_sample_size = sizeof(T) == 8 ? V3_SAMPLE_64 : V3_SAMPLE_32;
    data.nframes = n;
    data.num_input_buses = data.num_output_buses = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.input_params = changes ? changes->Get() : nullptr;
    // Neither list is cleared here. Clear `outputs` between calls, or the points of several blocks
    // pile up in it.
    data.output_params = outputs ? outputs->Get() : nullptr;
    return P()->process(processor, &data);
  }

  std::vector<uint8_t> State()
  {
    Stream s;
    if (C()->get_state(component, s.Get()) != V3_OK)
      throw std::runtime_error("getState failed");
    return s.Bytes();
  }
  v3_result SetState(const std::vector<uint8_t>& bytes, std::size_t perRead = ~std::size_t{0})
  {
    // A small `perRead` makes the plug-in loop over short reads: 10 bytes with a cap of 3 arrive
    // as 3, 3, 3 and 1.
    Stream s(bytes, perRead);
    return C()->set_state(component, s.Get());
  }

  v3_component** component = nullptr;
  v3_audio_processor** processor = nullptr;
  v3_edit_controller** controller = nullptr;
  bool active = false;

private:
  int mChannels = 2;
  int mSampleSize = V3_SAMPLE_32;
};

// Stops at the terminator or after 128 units, the length of a VST3 string, so a full one without a
// terminator is not overrun. Each unit is cut to its low byte, which is exact for ASCII only.
inline std::string Text(const int16_t* s)
{
  std::string out;
  for (int i = 0; i < 128 && s[i]; ++i)
    out += static_cast<char>(s[i]);
  return out;
}

// Writes at most 127 units and the terminator, so `dest` needs room for 128; longer text is cut.
// Bytes are widened one by one, not decoded as UTF-8.
inline void ToUtf16(const std::string& s, int16_t* dest)
{
  std::size_t i = 0;
  for (; i < s.size() && i < 127; ++i)
    dest[i] = static_cast<int16_t>(static_cast<unsigned char>(s[i]));
  dest[i] = 0;
}

} // namespace zelvarin::vst3::test
