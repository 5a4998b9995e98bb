// The VST3 plug-in's component and controller setState with any bytes: a stream that is a state (a chunk, or
// a chunk and a host record) is taken and any other refused, after which the state written back is a whole
// state of values inside their ranges, and it reads back as itself.

#include "Engine.h"
#include "PluginState.h"
#include "ZelvarinVST3.h"

#include <travesty/bstream.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" void* GetPluginFactory();

namespace {

// A memory stream, the least a host hands over.
struct Stream
{
  // Function pointers in the order a caller expects: the base interface's three entries, then the
  // stream's own.
  struct Table
  {
    v3_funknown unknown;
    v3_bstream stream;
  };
  // Has to stay the first member: Get() hands out the Stream's own address as a pointer to a table
  // pointer, and the callbacks cast that address back to Stream.
  const Table* table;
  std::vector<uint8_t> bytes;
  size_t pos = 0;

  v3_bstream** Get() { return reinterpret_cast<v3_bstream**>(this); }
};

// Streams live on the stack of their caller, so taking or dropping a reference has nothing to
// count or free.
uint32_t V3_API NoCount(void*) { return 1; }

// Read, write, seek and tell, in that order. Seek answers not implemented, so a state has to be
// read front to back in one pass.
const Stream::Table kStreamTable = {
  {[](void*, const v3_tuid, void**) { return static_cast<v3_result>(V3_NO_INTERFACE); }, NoCount, NoCount},
  {
    [](void* self, void* buffer, int32_t n, int32_t* done) {
      auto& s = *static_cast<Stream*>(self);
      // A negative count reads as zero, and a read past the end is cut short: with 10 bytes held
      // and pos at 8, asking for 4 gives 2. The result is still V3_OK, so the caller has to look
      // at the count in done.
      const size_t count = std::min(static_cast<size_t>(n < 0 ? 0 : n), s.bytes.size() - s.pos);
      if (count > 0)
        std::memcpy(buffer, s.bytes.data() + s.pos, count);
      s.pos += count;
      *done = static_cast<int32_t>(count);
      return static_cast<v3_result>(V3_OK);
    },
    [](void* self, void* buffer, int32_t n, int32_t* done) {
      auto& s = *static_cast<Stream*>(self);
      // Writes append at the end and leave pos alone.
      s.bytes.insert(s.bytes.end(), static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + n);
      *done = n;
      return static_cast<v3_result>(V3_OK);
    },
    [](void*, int64_t, int32_t, int64_t*) { return static_cast<v3_result>(V3_NOT_IMPLEMENTED); },
    [](void* self, int64_t* pos) {
      *pos = static_cast<int64_t>(static_cast<Stream*>(self)->pos);
      return static_cast<v3_result>(V3_OK);
    },
  },
};

// The controller is queried from the component instead of being created separately, so both
// pointers come from one created instance.
struct Plugin
{
  v3_component** component = nullptr;
  v3_edit_controller** controller = nullptr;

  Plugin()
  {
    auto** factory = static_cast<v3_plugin_factory**>(GetPluginFactory());
    void* obj = nullptr;
    if (v3_cpp_obj(factory)->create_instance(factory, zelvarin::vst3::kClassId, v3_component_iid, &obj) != V3_OK)
      std::abort();
    component = static_cast<v3_component**>(obj);
    v3_cpp_obj_query_interface(component, v3_edit_controller_iid, &controller);
    if (!controller)
      std::abort();
  }
};

std::vector<uint8_t> WrittenState(Plugin& p)
{
  Stream out{&kStreamTable, {}};
  if (v3_cpp_obj(p.component)->get_state(p.component, out.Get()) != V3_OK ||
      !zelvarin::ReadHostSettings(out.bytes.data(), out.bytes.size(), nullptr))
    std::abort();
  return out.bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  using namespace zelvarin;
  // Kept for the whole run, so each input meets the state left by the inputs before it.
  static Plugin p;
  Stream in{&kStreamTable, {data, data + size}};
  const v3_result taken = v3_cpp_obj(p.component)->set_state(p.component, in.Get());
  const bool isState = ReadHostSettings(data, size, nullptr);
  if ((taken == V3_OK) != isState)
    std::abort();
  // A fresh stream, because the component may have moved the first one's position.
  Stream again{&kStreamTable, {data, data + size}};
  if ((v3_cpp_obj(p.controller)->set_component_state(p.controller, again.Get()) == V3_OK) != isState)
    std::abort();

  // Checked after refused input too: whatever the plug-in holds by then has to save as a readable
  // state.
  const std::vector<uint8_t> state = WrittenState(p);
  for (int i = 0; i < kNumUserParams; ++i)
  {
    double v;
    // Values are doubles from byte 12 on, so parameter 2 starts at byte 28. That offset is no
    // multiple of 8, hence the copy instead of a cast.
    std::memcpy(&v, state.data() + 12 + 8 * i, sizeof v);
    const ParamInfo& info = kParamTable[i];
    if (!(v >= info.min && v <= info.max) || (info.kind == EParamKind::kInteger && v != std::round(v)))
      std::abort();
    const double n = v3_cpp_obj(p.controller)->get_parameter_normalised(p.controller, vst3::ParamId(i));
    if (!(n >= 0.0 && n <= 1.0))
      std::abort();
  }
  // Loading the plug-in's own output has to succeed and save again as the same bytes.
  Stream back{&kStreamTable, state};
  if (v3_cpp_obj(p.component)->set_state(p.component, back.Get()) != V3_OK || WrittenState(p) != state)
    std::abort();
  return 0;
}
