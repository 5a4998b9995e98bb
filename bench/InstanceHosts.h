/*
 * Hides four ways of running an audio processor behind the same calls, with an untyped pointer
 * standing for the instance. A host is constructed once, which for the plug-in formats loads the
 * binary or its description and throws when that fails. Make then builds and activates an
 * instance, Run may follow any number of times, and Free undoes what Make did. The pointer is cast
 * back unchecked, so it must go to the host that made it. Tables, callbacks and features live in
 * the host object and are handed to plug-ins by address, so a host must stay in place and outlive
 * its instances.
 */
#pragma once
// Small hosts for what an instance costs before and besides its audio: the engine alone, and the LV2, VST3
// and CLAP plug-ins loaded from their binaries as hosts load them (LV2 through lilv, so that peer LV2
// plug-ins go through the same host). Each makes an instance (instantiate + activate, as a host opening a
// session does), runs blocks of float audio in buffers the host owns, and frees it. What the host needs per
// instance (control values, atom buffers) is made before the instance, so that the heap and the time
// measured around Make are the plug-in's alone.

#include "BenchCases.h"
#include "Engine.h"

#include <clap/entry.h>
#include <clap/plugin-factory.h>
#include <clap/plugin.h>
#include <clap/process.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>
#include <travesty/audio_processor.h>
#include <travesty/component.h>
#include <travesty/factory.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelvarin::bench {

// One kind of instance.
class InstanceHost
{
public:
  virtual ~InstanceHost() = default;
  // Instantiates and activates for stereo at `rate`, blocks of at most maxBlock frames; null when it fails.
  virtual void* Make(double rate, int maxBlock) = 0;
  // One block of `n` frames, two channels in, two out.
  virtual void Run(void* instance, const float* const* in, float* const* out, int n) = 0;
  // Takes a pointer that Make returned, once and not null: the plug-in hosts read through it
  // without a check.
  virtual void Free(void* instance) = 0;
  // Host memory for the next `count` instances, made ahead of them (not counted as theirs).
  virtual void Reserve(int count) { (void)count; }
};

// ---- The engine alone ----

class EngineHost : public InstanceHost
{
public:
  void* Make(double rate, int maxBlock) override
  {
    auto* e = new Engine();
    // Prepared here, so that the cost of Prepare counts as part of making the instance, as
    // activation does for the plug-in formats.
    e->Prepare(rate, 2, maxBlock);
    return e;
  }
  void Run(void* instance, const float* const* in, float* const* out, int n) override
  {
    static_cast<Engine*>(instance)->Process(in, out, n);
  }
  // The cast back to Engine is needed for the destructor to run; deleting a void pointer would not
  // call it.
  void Free(void* instance) override { delete static_cast<Engine*>(instance); }
};

// ---- LV2 through lilv ----

class Lv2Host : public InstanceHost
{
public:
  // `bundle`: the bundle folder to load alone (a trailing slash), or empty to load all of LV2_PATH.
  Lv2Host(const std::string& uri, const std::string& bundle = "")
  {
    mWorld = lilv_world_new();
    // With a bundle given, only that folder enters the world, so another installed copy with the
    // same URI cannot be picked up instead.
    if (bundle.empty())
      lilv_world_load_all(mWorld);
    else
    {
      LilvNode* b = lilv_new_file_uri(mWorld, nullptr, bundle.c_str());
      lilv_world_load_bundle(mWorld, b);
      lilv_node_free(b);
    }
    LilvNode* u = lilv_new_uri(mWorld, uri.c_str());
    // The plug-in found belongs to the world, not to the node used for the lookup, so the node can
    // be freed at once while mPlugin stays valid until lilv_world_free.
    mPlugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(mWorld), u);
    lilv_node_free(u);
    if (!mPlugin)
      throw std::runtime_error("no LV2 plug-in " + uri);

    LilvNode* audio = lilv_new_uri(mWorld, LV2_CORE__AudioPort);
    LilvNode* control = lilv_new_uri(mWorld, LV2_CORE__ControlPort);
    LilvNode* input = lilv_new_uri(mWorld, LV2_CORE__InputPort);
    LilvNode* atom = lilv_new_uri(mWorld, LV2_ATOM__AtomPort);
    const uint32_t n = lilv_plugin_get_num_ports(mPlugin);
    mDefaults.assign(n, 0.0f);
    std::vector<float> mins(n), maxs(n);
    // Fills one entry per port, indexed by port number; lilv writes NaN where the plug-in's data
    // gives no value, which the loop below replaces.
    lilv_plugin_get_port_ranges_float(mPlugin, mins.data(), maxs.data(), mDefaults.data());
    int ins = 0, outs = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
      const LilvPort* port = lilv_plugin_get_port_by_index(mPlugin, i);
      const bool isInput = lilv_port_is_a(mPlugin, port, input);
      // A port that matches none of the tests below keeps kOther and is never connected.
      Port p{i, Kind::kOther, 0};
      // Tested without regard to direction, so control outputs also get a float of their own in
      // the slot for the plug-in to write to.
      if (lilv_port_is_a(mPlugin, port, control))
        p.kind = Kind::kControl;
      else if (lilv_port_is_a(mPlugin, port, audio))
      {
        // The first two audio inputs take channels 0 and 1, and further ones such as a sidechain
        // read silence. With audio inputs at ports 4, 5 and 6, ports 4 and 5 become channels 0 and
        // 1 and port 6 becomes kSilence. Outputs go the same way, with the surplus written to
        // scratch.
        if (isInput)
          p = ins < 2 ? Port{i, Kind::kAudioIn, ins++} : Port{i, Kind::kSilence, 0};
        else
          p = outs < 2 ? Port{i, Kind::kAudioOut, outs++} : Port{i, Kind::kScratch, 0};
      }
      else if (lilv_port_is_a(mPlugin, port, atom))
        p.kind = isInput ? Kind::kAtomIn : Kind::kAtomOut;
      // A missing default falls back to the minimum, and to 0 when that is missing too: a port
      // with only a minimum of 20 starts at 20. A NaN left here would reach the plug-in as a
      // control value.
      if (std::isnan(mDefaults[i]))
        mDefaults[i] = std::isnan(mins[i]) ? 0.0f : mins[i];
      mPorts.push_back(p);
    }
    for (LilvNode* node : {audio, control, input, atom})
      lilv_node_free(node);

    // The lambdas capture nothing, so they convert to plain C function pointers; the host reaches
    // them through the handle, which is why `this` is stored and the object must not move.
    mMap = {this, [](LV2_URID_Map_Handle h, const char* s) { return static_cast<Lv2Host*>(h)->Map(s); }};
    mUnmap = {this, [](LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<Lv2Host*>(h)->Unmap(id); }};
    mLog = {nullptr, LogPrintf, [](LV2_Log_Handle, LV2_URID, const char*, va_list) { return 0; }};
    // Every request for background work is refused with an error, so a plug-in that schedules work
    // gets none of it done.
    mSchedule = {nullptr, [](LV2_Worker_Schedule_Handle, uint32_t, const void*) { return LV2_WORKER_ERR_UNKNOWN; }};
  }
  ~Lv2Host() override
  {
    // Only slots not yet used are still owned here. A slot taken by Make belongs to its instance
    // and is released by Free, which must come before this destructor.
    for (auto& s : mSpare)
      FreeSlot(*s);
    lilv_world_free(mWorld);
  }

  void Reserve(int count) override
  {
    // Tops the store up to `count` rather than adding `count`: with 3 spare slots, Reserve(5)
    // makes 2 more. Control values are copied now, which is why SetControl also has to update the
    // spare slots.
    while (static_cast<int>(mSpare.size()) < count)
    {
      auto s = std::make_unique<Slot>();
      s->controls.assign(mDefaults.begin(), mDefaults.end());
      s->atomIn = static_cast<LV2_Atom_Sequence*>(std::calloc(1, sizeof(LV2_Atom_Sequence) + kAtomCapacity));
      s->atomOut = static_cast<LV2_Atom_Sequence*>(std::calloc(1, sizeof(LV2_Atom_Sequence) + kAtomCapacity));
      s->silence.assign(kMaxFrames, 0.0f);
      s->scratch.assign(kMaxFrames, 0.0f);
      mSpare.push_back(std::move(s));
    }
  }

  void* Make(double rate, int maxBlock) override
  {
    // Without an earlier Reserve the slot is allocated here, inside whatever the caller measures
    // around Make.
    if (mSpare.empty())
      Reserve(1);
    // Kept in members because the options below carry pointers to the values, not the values
    // themselves; they have to be set before the plug-in is instantiated. Their types must match
    // the sizes and type URIDs given, int32_t as Int and float as Float.
    mMaxBlock = maxBlock;
    mRate = static_cast<float>(rate);
    const LV2_URID atomInt = Map(LV2_ATOM__Int), atomFloat = Map(LV2_ATOM__Float);
    mOptions[0] = {LV2_OPTIONS_INSTANCE, 0, Map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), atomInt, &mMaxBlock};
    mOptions[1] = {LV2_OPTIONS_INSTANCE, 0, Map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), atomInt, &mMinBlock};
    mOptions[2] = {LV2_OPTIONS_INSTANCE, 0,       Map(LV2_BUF_SIZE_PREFIX "nominalBlockLength"),
                   sizeof(int32_t),      atomInt, &mMaxBlock};
    mOptions[3] = {LV2_OPTIONS_INSTANCE, 0, Map(LV2_PARAMETERS__sampleRate), sizeof(float), atomFloat, &mRate};
    // An entry of zeros ends the options array, which has no count; the feature array likewise
    // ends with the null pointer set below.
    mOptions[4] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    mFeatureList[0] = {LV2_URID__map, &mMap};
    mFeatureList[1] = {LV2_URID__unmap, &mUnmap};
    mFeatureList[2] = {LV2_OPTIONS__options, mOptions};
    // A feature without data: its presence alone tells the plug-in that block lengths are bounded,
    // and the bounds are in the options.
    mFeatureList[3] = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
    mFeatureList[4] = {LV2_LOG__log, &mLog};
    mFeatureList[5] = {LV2_WORKER__schedule, &mSchedule};
    for (int i = 0; i < 6; ++i)
      mFeatures[i] = &mFeatureList[i];
    mFeatures[6] = nullptr;

    // Ownership passes from the unique_ptr to the raw pointer that becomes the instance handle, so
    // from here each path has to end in FreeSlot and delete, either on failure just below or in
    // Free.
    Slot* slot = mSpare.back().release();
    mSpare.pop_back();
    slot->instance = lilv_plugin_instantiate(mPlugin, rate, mFeatures);
    if (!slot->instance)
    {
      FreeSlot(*slot);
      delete slot;
      return nullptr;
    }
    // Connects the ports whose buffers stay the same for the life of the instance. Audio ports are
    // left to Run, because their buffers may change from block to block.
    for (const Port& p : mPorts)
      if (p.kind == Kind::kControl)
        lilv_instance_connect_port(slot->instance, p.index, &slot->controls[p.index]);
      else if (p.kind == Kind::kAtomIn)
        lilv_instance_connect_port(slot->instance, p.index, slot->atomIn);
      else if (p.kind == Kind::kAtomOut)
        lilv_instance_connect_port(slot->instance, p.index, slot->atomOut);
      else if (p.kind == Kind::kSilence)
        lilv_instance_connect_port(slot->instance, p.index, slot->silence.data());
      else if (p.kind == Kind::kScratch)
        lilv_instance_connect_port(slot->instance, p.index, slot->scratch.data());
    lilv_instance_activate(slot->instance);
    return slot;
  }

  void Run(void* instance, const float* const* in, float* const* out, int n) override
  {
    auto* slot = static_cast<Slot*>(instance);
    const LV2_URID sequence = mSequenceUrid, chunk = mChunkUrid;
    for (const Port& p : mPorts)
      if (p.kind == Kind::kAudioIn)
        lilv_instance_connect_port(slot->instance, p.index, const_cast<float*>(in[p.channel]));
      else if (p.kind == Kind::kAudioOut)
        lilv_instance_connect_port(slot->instance, p.index, out[p.channel]);
    // Both atom headers are written again before each block, since the plug-in overwrites the
    // output one. The input becomes an empty sequence: its size covers the 8-byte body header
    // alone, so no events follow. The output is announced as a chunk whose size is the room
    // available, which is how LV2 tells a plug-in how much it may write.
    slot->atomIn->atom = {sizeof(LV2_Atom_Sequence_Body), sequence};
    slot->atomIn->body = {0, 0};
    slot->atomOut->atom = {kAtomCapacity, chunk};
    lilv_instance_run(slot->instance, static_cast<uint32_t>(n));
  }

  void Free(void* instance) override
  {
    auto* slot = static_cast<Slot*>(instance);
    // Deactivation comes before the instance is freed, and the slot's buffers go last because the
    // plug-in's ports still point into them.
    lilv_instance_deactivate(slot->instance);
    lilv_instance_free(slot->instance);
    FreeSlot(*slot);
    delete slot;
  }

  // Sets a control port by symbol, in every instance made afterwards. False for an unknown symbol.
  bool SetControl(const std::string& symbol, float value)
  {
    LilvNode* s = lilv_new_string(mWorld, symbol.c_str());
    const LilvPort* port = lilv_plugin_get_port_by_symbol(mPlugin, s);
    lilv_node_free(s);
    if (!port)
      return false;
    // Changes the starting value for slots made later; the loop below does the same for those
    // already waiting. Running instances have their own copy and keep their values.
    mDefaults[lilv_port_get_index(mPlugin, port)] = value;
    for (auto& spare : mSpare)
      spare->controls[lilv_port_get_index(mPlugin, port)] = value;
    return true;
  }

private:
  static constexpr uint32_t kAtomCapacity = 8192;
  // Length of the silence and scratch buffers, so a plug-in with more than two audio inputs or
  // outputs must not be run with blocks longer than this.
  static constexpr size_t kMaxFrames = 8192;
  enum class Kind
  {
    kControl,
    kAudioIn,
    kAudioOut,
    kSilence,
    kScratch,
    kAtomIn,
    kAtomOut,
    kOther
  };
  struct Port
  {
    uint32_t index;
    Kind kind;
    // Index into Run's `in` or `out`, 0 or 1; it has a meaning only for kAudioIn and kAudioOut.
    int channel;
  };
  // The memory behind one instance's ports. The vectors must not be resized once Make has
  // connected them, as the plug-in holds pointers into them. The atom buffers come from calloc and
  // need FreeSlot, since the struct has no destructor of its own.
  struct Slot
  {
    LilvInstance* instance = nullptr;
    std::vector<float> controls;
    LV2_Atom_Sequence* atomIn = nullptr;
    LV2_Atom_Sequence* atomOut = nullptr;
    std::vector<float> silence, scratch;
  };
  static void FreeSlot(Slot& s)
  {
    std::free(s.atomIn);
    std::free(s.atomOut);
    s.atomIn = s.atomOut = nullptr;
  }

  // The plug-ins' messages are not shown.
  static int LogPrintf(LV2_Log_Handle, LV2_URID, const char*, ...) { return 0; }

  LV2_URID Map(const char* uri)
  {
    auto it = mUrids.find(uri);
    if (it != mUrids.end())
      return it->second;
    // Appended first, so that the new size is the URID: the first URI gets 1, the second 2. Zero
    // is never given out, as LV2 reserves it for no URID, and Unmap subtracts 1 to find the string
    // again.
    mUris.emplace_back(uri);
    return mUrids[uri] = static_cast<LV2_URID>(mUris.size());
  }
  const char* Unmap(LV2_URID id) const { return id >= 1 && id <= mUris.size() ? mUris[id - 1].c_str() : nullptr; }

  LilvWorld* mWorld = nullptr;
  const LilvPlugin* mPlugin = nullptr;
  std::vector<Port> mPorts;
  std::vector<float> mDefaults;
  std::vector<std::unique_ptr<Slot>> mSpare; // host memory made ahead of the instances
  std::map<std::string, LV2_URID> mUrids;
  std::vector<std::string> mUris;
  // Must stay declared after mUrids and mUris: members are initialised in declaration order, and
  // Map uses both. Mapping here rather than in Run also spares a lookup per block.
  const LV2_URID mSequenceUrid = Map(LV2_ATOM__Sequence);
  const LV2_URID mChunkUrid = Map(LV2_ATOM__Chunk);
  LV2_URID_Map mMap{};
  LV2_URID_Unmap mUnmap{};
  LV2_Log_Log mLog{};
  LV2_Worker_Schedule mSchedule{};
  int32_t mMaxBlock = 512, mMinBlock = 1;
  float mRate = 48000.0f;
  LV2_Options_Option mOptions[5]{};
  LV2_Feature mFeatureList[6]{};
  const LV2_Feature* mFeatures[7]{};
};

// ---- VST3 ----

class Vst3Host : public InstanceHost
{
public:
  Vst3Host(const std::string& binary, const v3_tuid& classId)
  {
    std::memcpy(mClassId, classId, sizeof mClassId);
    // RTLD_NOW resolves every symbol at load, so a missing one fails here and not in the middle of
    // a run; RTLD_LOCAL keeps the module's symbols from serving libraries loaded later.
    mHandle = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!mHandle)
      throw std::runtime_error(dlerror());
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(mHandle, "ModuleEntry"));
    auto get = reinterpret_cast<void* (*)()>(dlsym(mHandle, "GetPluginFactory"));
    // The module's entry function runs only if both symbols were found, and has to succeed before
    // the factory is asked for.
    if (!entry || !get || !entry(mHandle))
      throw std::runtime_error("not a VST3 module: " + binary);
    // Travesty represents a C++ interface as a pointer to a pointer to its function table, hence
    // the double pointer; v3_cpp_obj takes off one level to reach the functions.
    mFactory = static_cast<v3_plugin_factory**>(get());
  }

  void* Make(double rate, int maxBlock) override
  {
    void* obj = nullptr;
    if (v3_cpp_obj(mFactory)->create_instance(mFactory, mClassId, v3_component_iid, &obj) != V3_OK || !obj)
      return nullptr;
    auto* i = new Instance{static_cast<v3_component**>(obj), nullptr};
    v3_cpp_obj_initialize(i->component, nullptr);
    // The processor is a second interface with a reference of its own, so Free has to release both
    // pointers.
    v3_cpp_obj_query_interface(i->component, v3_audio_processor_iid, &i->processor);
    v3_speaker_arrangement a = V3_SPEAKER_L | V3_SPEAKER_R;
    v3_audio_processor* p = v3_cpp_obj(i->processor);
    // Arrangement and setup are given while the component is still inactive, as VST3 requires;
    // set_active and then set_processing follow.
    p->set_bus_arrangements(i->processor, &a, 1, &a, 1);
    v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, maxBlock, rate};
    p->setup_processing(i->processor, &setup);
    v3_cpp_obj(i->component)->set_active(i->component, 1);
    p->set_processing(i->processor, 1);
    return i;
  }

  void Run(void* instance, const float* const* in, float* const* out, int n) override
  {
    auto* i = static_cast<Instance*>(instance);
    float* ins[2] = {const_cast<float*>(in[0]), const_cast<float*>(in[1])};
    float* outs[2] = {out[0], out[1]};
    // The bus and data structures live on the stack and are valid only during the process call.
    // Zeroing them leaves parameter changes, events and process context null, so the plug-in runs
    // with no automation and no transport.
    v3_audio_bus_buffers inBus{}, outBus{};
    inBus.num_channels = outBus.num_channels = 2;
    inBus.channel_buffers_32 = ins;
    outBus.channel_buffers_32 = outs;
    v3_process_data data{};
    data.process_mode = V3_REALTIME;
    data.symbolic_sample_size = V3_SAMPLE_32;
    data.nframes = n;
    data.num_input_buses = data.num_output_buses = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    v3_cpp_obj(i->processor)->process(i->processor, &data);
  }

  void Free(void* instance) override
  {
    auto* i = static_cast<Instance*>(instance);
    // Undoes Make in reverse: processing stops before the component goes inactive, and the
    // component is terminated before its last reference held here is dropped.
    v3_cpp_obj(i->processor)->set_processing(i->processor, 0);
    v3_cpp_obj(i->component)->set_active(i->component, 0);
    v3_cpp_obj_unref(i->processor);
    v3_cpp_obj_terminate(i->component);
    v3_cpp_obj_unref(i->component);
    delete i;
  }

private:
  struct Instance
  {
    v3_component** component;
    v3_audio_processor** processor;
  };
  void* mHandle = nullptr;
  v3_plugin_factory** mFactory = nullptr;
  v3_tuid mClassId{};
};

// ---- CLAP ----

class ClapHost : public InstanceHost
{
public:
  ClapHost(const std::string& binary, const std::string& pluginId) : mId(pluginId)
  {
    void* handle = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
      throw std::runtime_error(dlerror());
    // Unlike the VST3 entry points this symbol is a structure, not a function, so the address is
    // used directly as the entry table.
    mEntry = static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry"));
    // The entry must be initialised, with the path of the binary, before any factory is requested
    // from it.
    if (!mEntry || !mEntry->init(binary.c_str()))
      throw std::runtime_error("not a CLAP plug-in: " + binary);
    mFactory = static_cast<const clap_plugin_factory_t*>(mEntry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    mHost.clap_version = CLAP_VERSION;
    mHost.name = "zelvarin_instance_bench";
    mHost.vendor = "";
    mHost.url = "";
    mHost.version = "1";
    // Offers no host extensions, and the three requests below are accepted and ignored, so a
    // plug-in that asks for a main-thread callback or a restart does not get one.
    mHost.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
    mHost.request_restart = [](const clap_host_t*) {};
    mHost.request_process = [](const clap_host_t*) {};
    mHost.request_callback = [](const clap_host_t*) {};
    // The event lists exist even though they are empty, because CLAP expects valid lists in each
    // process call. Input reports zero events; output claims success and drops what it is given.
    mInEvents.size = [](const clap_input_events_t*) -> uint32_t { return 0; };
    mInEvents.get = [](const clap_input_events_t*, uint32_t) -> const clap_event_header_t* { return nullptr; };
    mOutEvents.try_push = [](const clap_output_events_t*, const clap_event_header_t*) { return true; };
  }

  void* Make(double rate, int maxBlock) override
  {
    // The plug-in keeps the address of mHost, so this object has to outlive each plug-in it
    // creates.
    const clap_plugin_t* p = mFactory->create_plugin(mFactory, &mHost, mId.c_str());
    if (!p)
      return nullptr;
    // Evaluated left to right and stopped at the first failure, which gives the order CLAP
    // demands: init, activate, start_processing. The block range passed is 1 to maxBlock frames.
    if (!p->init(p) || !p->activate(p, rate, 1, static_cast<uint32_t>(maxBlock)) || !p->start_processing(p))
    {
      p->destroy(p);
      return nullptr;
    }
    return const_cast<clap_plugin_t*>(p);
  }

  void Run(void* instance, const float* const* in, float* const* out, int n) override
  {
    auto* p = static_cast<const clap_plugin_t*>(instance);
    clap_audio_buffer_t input{}, output{};
    input.channel_count = output.channel_count = 2;
    input.data32 = const_cast<float**>(in);
    output.data32 = const_cast<float**>(out);
    clap_process_t process{};
    // CLAP's value for a steady time that is not available.
    process.steady_time = -1;
    process.frames_count = static_cast<uint32_t>(n);
    process.audio_inputs = &input;
    process.audio_outputs = &output;
    process.audio_inputs_count = process.audio_outputs_count = 1;
    process.in_events = &mInEvents;
    process.out_events = &mOutEvents;
    p->process(p, &process);
  }

  void Free(void* instance) override
  {
    auto* p = static_cast<const clap_plugin_t*>(instance);
    // The reverse of the order in Make: processing must have stopped before deactivate, and the
    // plug-in must be inactive before destroy.
    p->stop_processing(p);
    p->deactivate(p);
    p->destroy(p);
  }

private:
  std::string mId;
  const clap_plugin_entry_t* mEntry = nullptr;
  const clap_plugin_factory_t* mFactory = nullptr;
  clap_host_t mHost{};
  clap_input_events_t mInEvents{};
  clap_output_events_t mOutEvents{};
};

} // namespace zelvarin::bench
