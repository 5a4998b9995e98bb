#pragma once
// A small LV2 host on lilv for the tests: finds the bundle through LV2_PATH, maps URIDs, offers the block
// length as an option, owns the control values and the atom buffers, and runs blocks of caller buffers.

#include "UridMap.h"
#include "ZelvarinLV2.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zelvarin::lv2::test {

// The plug-in binaries bring the drawing libraries with them (cairo allocates when it loads and frees
// nothing when unloaded, which a leak checker reports once a host has closed the binary). A host that keeps
// them loaded, as real hosts do, sees no such noise.
inline void KeepDrawingLibrariesLoaded()
{
  static void* const cairo = dlopen("libcairo.so.2", RTLD_NOW | RTLD_NODELETE);
  (void)cairo;
}

// One world for the whole test program (lilv loads the bundle once).
class World
{
public:
  static World& Get()
  {
    static World world;
    return world;
  }
  LilvWorld* world() const { return mWorld; }
  const LilvPlugin* Plugin(const char* uri) const
  {
    LilvNode* node = lilv_new_uri(mWorld, uri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(mWorld), node);
    lilv_node_free(node);
    return plugin;
  }
  UridMap& urids() { return mUrids; }

private:
  World() : mWorld(lilv_world_new())
  {
    KeepDrawingLibrariesLoaded();
    lilv_world_load_all(mWorld);
  }
  ~World() { lilv_world_free(mWorld); }
  LilvWorld* mWorld;
  UridMap mUrids;
};

class Instance
{
public:
  static constexpr uint32_t kAtomCapacity = 8192;

  // maxBlock 0: no block length option is offered. `extra`: one more feature to offer, or null.
  Instance(const char* uri, double rate, int maxBlock = 0, LV2_Feature* extra = nullptr) : mUrids(World::Get().urids())
  {
    mPlugin = World::Get().Plugin(uri);
    if (!mPlugin)
      return;
    mChannels = std::strcmp(uri, kMonoURI) == 0 ? 1 : 2;

    mMaxBlock = maxBlock;
    mOptions[0] = {LV2_OPTIONS_INSTANCE,      0,         mUrids.Map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                   mUrids.Map(LV2_ATOM__Int), &mMaxBlock};
    mOptions[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    mMapFeature = {LV2_URID__map, mUrids.map()};
    mUnmapFeature = {LV2_URID__unmap, mUrids.unmap()};
    mOptionsFeature = {LV2_OPTIONS__options, mOptions};
    size_t n = 0;
    mFeatures[n++] = &mMapFeature;
    mFeatures[n++] = &mUnmapFeature;
    if (maxBlock > 0)
      mFeatures[n++] = &mOptionsFeature;
    if (extra)
      mFeatures[n++] = extra;
    mFeatures[n] = nullptr;

    mInstance = lilv_plugin_instantiate(mPlugin, rate, mFeatures);
    if (!mInstance)
      return;

    const uint32_t nPorts = lilv_plugin_get_num_ports(mPlugin);
    mControls.assign(nPorts, 0.0f);
    std::vector<float> defaults(nPorts);
    lilv_plugin_get_port_ranges_float(mPlugin, nullptr, nullptr, defaults.data());
    for (uint32_t p = 0; p < kPortControl; ++p)
    {
      mControls[p] = defaults[p];
      lilv_instance_connect_port(mInstance, p, &mControls[p]);
    }
    lilv_instance_connect_port(mInstance, GainReductionDbPort(mChannels), &mControls[GainReductionDbPort(mChannels)]);
    mControlAtoms.assign(kAtomCapacity / sizeof(uint64_t), 0);
    mNotifyAtoms.assign(kAtomCapacity / sizeof(uint64_t), 0);
    lilv_instance_connect_port(mInstance, kPortControl, mControlAtoms.data());
    lilv_instance_connect_port(mInstance, kPortNotify, mNotifyAtoms.data());
    lv2_atom_forge_init(&mForge, mUrids.map());
    ClearControlSequence();
    lilv_instance_activate(mInstance);
  }

  ~Instance()
  {
    if (mInstance)
    {
      lilv_instance_deactivate(mInstance);
      lilv_instance_free(mInstance);
    }
  }

  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  bool ok() const { return mInstance != nullptr; }
  int channels() const { return mChannels; }
  LilvInstance* lilv() const { return mInstance; }
  const LilvPlugin* plugin() const { return mPlugin; }
  float& Control(uint32_t port) { return mControls[port]; }
  float Param(int index) const { return mControls[kPortFirstParam + static_cast<uint32_t>(index)]; }
  void SetParam(int index, float value) { mControls[kPortFirstParam + static_cast<uint32_t>(index)] = value; }

  // Connects the caller's channel buffers (offset by `start`) and runs n frames.
  void Run(const float* const* in, float* const* out, uint32_t start, uint32_t n)
  {
    ConnectAudio(in, out, start);
    RunConnected(n);
  }
  void ConnectAudio(const float* const* in, float* const* out, uint32_t start)
  {
    for (int ch = 0; ch < mChannels; ++ch)
    {
      lilv_instance_connect_port(mInstance, AudioInPort(ch), const_cast<float*>(in[ch] + start));
      lilv_instance_connect_port(mInstance, AudioOutPort(mChannels, ch), out[ch] + start);
    }
  }
  // The audio ports must be connected. The control sequence is emptied after the run, as a host does;
  // the notify sequence is made ready before it.
  void RunConnected(uint32_t n)
  {
    auto* notify = reinterpret_cast<LV2_Atom_Sequence*>(mNotifyAtoms.data());
    notify->atom.size = kAtomCapacity - sizeof(LV2_Atom);
    notify->atom.type = mUrids.Map(LV2_ATOM__Chunk);
    lilv_instance_run(mInstance, n);
    ClearControlSequence();
  }

  // The UI's messages: a patch:Set of each editor-size property, a patch:Get of all of them.
  void SendEditorSize(int32_t width, int32_t height, float scale)
  {
    StartControlMessage();
    auto set = [this](const char* property, const LV2_Atom* value) {
      LV2_Atom_Forge_Frame object;
      lv2_atom_forge_object(&mForge, &object, 0, mUrids.Map(LV2_PATCH__Set));
      lv2_atom_forge_key(&mForge, mUrids.Map(LV2_PATCH__property));
      lv2_atom_forge_urid(&mForge, mUrids.Map(property));
      lv2_atom_forge_key(&mForge, mUrids.Map(LV2_PATCH__value));
      lv2_atom_forge_write(&mForge, value, lv2_atom_total_size(value));
      lv2_atom_forge_pop(&mForge, &object);
    };
    const LV2_Atom_Int w{{sizeof(int32_t), mUrids.Map(LV2_ATOM__Int)}, width};
    const LV2_Atom_Int h{{sizeof(int32_t), mUrids.Map(LV2_ATOM__Int)}, height};
    const LV2_Atom_Float s{{sizeof(float), mUrids.Map(LV2_ATOM__Float)}, scale};
    set(kEditorWidthURI, &w.atom);
    lv2_atom_forge_frame_time(&mForge, 0);
    set(kEditorHeightURI, &h.atom);
    lv2_atom_forge_frame_time(&mForge, 0);
    set(kEditorScaleURI, &s.atom);
    lv2_atom_forge_pop(&mForge, &mSequenceFrame);
  }
  void SendEditorSizeRequest()
  {
    StartControlMessage();
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_object(&mForge, &object, 0, mUrids.Map(LV2_PATCH__Get));
    lv2_atom_forge_pop(&mForge, &object);
    lv2_atom_forge_pop(&mForge, &mSequenceFrame);
  }

  struct EditorSize
  {
    int32_t width = -1, height = -1;
    float scale = -1.0f;
    int messages = 0; // patch:Set messages of the editor-size properties
  };
  // The editor-size messages of the last run's notify sequence, by property; the last value of each.
  // Fails the test on a message whose value is not of its property's type.
  EditorSize NotifiedEditorSize()
  {
    EditorSize size;
    ForEachNotifiedPatchSet([&](LV2_URID about, const LV2_Atom* value) {
      const bool isInt = value->type == mUrids.Map(LV2_ATOM__Int);
      const bool isFloat = value->type == mUrids.Map(LV2_ATOM__Float);
      if (about == mUrids.Map(kEditorWidthURI) && isInt)
        size.width = reinterpret_cast<const LV2_Atom_Int*>(value)->body;
      else if (about == mUrids.Map(kEditorHeightURI) && isInt)
        size.height = reinterpret_cast<const LV2_Atom_Int*>(value)->body;
      else if (about == mUrids.Map(kEditorScaleURI) && isFloat)
        size.scale = reinterpret_cast<const LV2_Atom_Float*>(value)->body;
      else
      {
        ADD_FAILURE() << "patch:Set of " << Name(about) << " with a value of type " << Name(value->type);
        return;
      }
      ++size.messages;
    });
    return size;
  }

  // Every patch:Set of the last run's notify sequence: its property and the type of its value, as URIs.
  std::vector<std::pair<std::string, std::string>> NotifiedPatchSets()
  {
    std::vector<std::pair<std::string, std::string>> sets;
    ForEachNotifiedPatchSet(
      [&](LV2_URID about, const LV2_Atom* value) { sets.emplace_back(Name(about), Name(value->type)); });
    return sets;
  }

  LV2_Feature* const* features() const { return mFeatures; }
  UridMap& urids() { return mUrids; }

private:
  void ClearControlSequence()
  {
    auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(mControlAtoms.data());
    seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
    seq->atom.type = mUrids.Map(LV2_ATOM__Sequence);
    seq->body.unit = 0;
    seq->body.pad = 0;
  }
  // Calls f(property, value) for every patch:Set with a property URID and a value in the last run's notify
  // sequence.
  template <typename F> void ForEachNotifiedPatchSet(F f)
  {
    const auto* seq = reinterpret_cast<const LV2_Atom_Sequence*>(mNotifyAtoms.data());
    if (seq->atom.type != mUrids.Map(LV2_ATOM__Sequence))
      return;
    LV2_ATOM_SEQUENCE_FOREACH(seq, ev)
    {
      if (ev->body.type != mUrids.Map(LV2_ATOM__Object))
        continue;
      const auto* obj = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
      const LV2_Atom* property = nullptr;
      const LV2_Atom* value = nullptr;
      lv2_atom_object_get(obj, mUrids.Map(LV2_PATCH__property), &property, mUrids.Map(LV2_PATCH__value), &value, 0);
      if (obj->body.otype != mUrids.Map(LV2_PATCH__Set))
        continue;
      if (!property || property->type != mUrids.Map(LV2_ATOM__URID) || !value)
      {
        ADD_FAILURE() << "a patch:Set without a property URID or a value";
        continue;
      }
      f(reinterpret_cast<const LV2_Atom_URID*>(property)->body, value);
    }
  }

  std::string Name(LV2_URID urid) const
  {
    const char* uri = mUrids.Unmap(urid);
    return uri ? uri : "(unmapped " + std::to_string(urid) + ")";
  }

  void StartControlMessage()
  {
    lv2_atom_forge_set_buffer(&mForge, reinterpret_cast<uint8_t*>(mControlAtoms.data()), kAtomCapacity);
    lv2_atom_forge_sequence_head(&mForge, &mSequenceFrame, 0);
    lv2_atom_forge_frame_time(&mForge, 0);
  }

  UridMap& mUrids;
  const LilvPlugin* mPlugin = nullptr;
  LilvInstance* mInstance = nullptr;
  int mChannels = 2;
  int32_t mMaxBlock = 0;
  LV2_Options_Option mOptions[2];
  LV2_Feature mMapFeature{}, mUnmapFeature{}, mOptionsFeature{};
  LV2_Feature* mFeatures[5] = {};
  std::vector<float> mControls;
  std::vector<uint64_t> mControlAtoms;
  std::vector<uint64_t> mNotifyAtoms;
  LV2_Atom_Forge mForge;
  LV2_Atom_Forge_Frame mSequenceFrame;
};

} // namespace zelvarin::lv2::test
