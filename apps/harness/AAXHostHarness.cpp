/*
 * Loads an AAX module into this process and drives it through the calls a host would make, keeping
 * what the plug-in sends back so a caller can inspect it. Control runs from loading, through
 * startup and registration, to a collection whose first effect supplies both the processing
 * instances and the editor object. An instance hands itself to the effect as controller and
 * automation delegate, so parameter requests and latency reports land in its own members, behind a
 * mutex or in atomics. Editor frames arrive through a static callback and are copied into the
 * view. Teardown runs backwards: editors, then instances, then the definition, then the library
 * handle.
 */
#include "AAXHostHarness.h"

#include <cairo.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <utility>

namespace zelvarin::harness {

// ---- Chunk records ----

ChunkRecord::ChunkRecord(size_t dataSize)
  : mStorage((kAAX_ChunkHeaderSize + dataSize + sizeof(uint64_t) - 1) / sizeof(uint64_t), 0), mCapacity(dataSize)
{
}

// Sizes the record to the data exactly, so the capacity equals the size field and Data() gives the
// same bytes back.
ChunkRecord ChunkRecord::FromData(const std::vector<uint8_t>& data, AAX_CTypeID chunkID)
{
  ChunkRecord record(data.size());
  record.Get()->fSize = static_cast<int32_t>(data.size());
  record.Get()->fChunkID = chunkID;
  // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (!data.empty())
    std::memcpy(reinterpret_cast<char*>(record.Get()) + kAAX_ChunkHeaderSize, data.data(), data.size());
  return record;
}

std::vector<uint8_t> ChunkRecord::Data() const
{
  const int32_t size = Get()->fSize;
  // The plug-in writes the size field, so it is bounded on both sides before use: with room for 40
  // bytes, a field of -1 yields 0 bytes and a field of 100 yields 40.
  const size_t n = size < 0 ? 0 : std::min(static_cast<size_t>(size), mCapacity);
  const auto* bytes = reinterpret_cast<const uint8_t*>(Get()) + kAAX_ChunkHeaderSize;
  return std::vector<uint8_t>(bytes, bytes + n);
}

// Copies byte by byte because the values are not 8-byte aligned in the chunk: value 0 starts at
// byte 12, value 1 at byte 20. Nothing checks the range here, so the caller must know that the
// chunk reaches that far.
double ChunkValue(const std::vector<uint8_t>& chunk, int paramIdx)
{
  double v = 0.0;
  std::memcpy(&v, chunk.data() + ChunkValueOffset(paramIdx), sizeof v);
  return v;
}

void SetChunkValue(std::vector<uint8_t>& chunk, int paramIdx, double value)
{
  std::memcpy(chunk.data() + ChunkValueOffset(paramIdx), &value, sizeof value);
}

ChunkEditorFields ChunkEditor(const std::vector<uint8_t>& chunk)
{
  ChunkEditorFields f{};
  std::memcpy(&f.width, chunk.data(), 4);
  std::memcpy(&f.height, chunk.data() + 4, 4);
  std::memcpy(&f.scale, chunk.data() + 8, 4);
  return f;
}

// Overwrites the first 12 bytes and leaves the parameter values behind them alone. The chunk must
// already be that long, since it is not grown.
void SetChunkEditor(std::vector<uint8_t>& chunk, const ChunkEditorFields& f)
{
  std::memcpy(chunk.data(), &f.width, 4);
  std::memcpy(chunk.data() + 4, &f.height, 4);
  std::memcpy(chunk.data() + 8, &f.scale, 4);
}

// ---- Instances ----

Instance::Instance(AAX_IEffectParameters* effect, const AAX_CComponentDescriptor& component, double sampleRate)
  : mEffect(effect), mComponent(component), mSampleRate(sampleRate)
{
  // Only the first process procedure counts: it gives the render function and both stem formats.
  // Without one, mRender stays null and Render does nothing.
  if (!component.ProcessProcs().empty())
  {
    const AAX_SProcessProc& proc = component.ProcessProcs().front();
    mRender = proc.proc;
    AAX_CPropertyValue v = 0;
    if (proc.properties.GetProperty(AAX_eProperty_InputStemFormat, &v))
      mInStem = static_cast<uint32_t>(v);
    if (proc.properties.GetProperty(AAX_eProperty_OutputStemFormat, &v))
      mOutStem = static_cast<uint32_t>(v);
  }
  mNIn = static_cast<int>(AAX_STEM_FORMAT_CHANNEL_COUNT(mInStem));
  mNOut = static_cast<int>(AAX_STEM_FORMAT_CHANNEL_COUNT(mOutStem));
  if (const AAX_SComponentField* f = component.FindField(AAX_SComponentField::kPrivateData))
  {
    mPrivateField = f->index;
    // Rounds the byte size up to whole 8-byte words, which keeps the block aligned: 20 bytes give
    // (20 + 7) / 8 = 3 words, or 24 bytes.
    mPrivateData.assign((f->size + sizeof(uint64_t) - 1) / sizeof(uint64_t), 0);
  }
}

// The instance owns one reference to the effect. It is uninitialised first, while this controller
// still exists, and then released.
Instance::~Instance()
{
  if (mEffect)
  {
    mEffect->Uninitialize();
    mEffect->Release();
  }
}

AAX_Result Instance::Initialize()
{
  // The effect can call back into this object from here on, so the sample rate and stem formats
  // must already be set, as the constructor does.
  const AAX_Result result = mEffect->Initialize(this);
  if (mPrivateField >= 0)
  {
    // Passes the field's own byte size, not that of the rounded-up storage.
    const uint32_t size = static_cast<uint32_t>(mComponent.FindField(AAX_SComponentField::kPrivateData)->size);
    mEffect->ResetFieldData(mPrivateField, mPrivateData.data(), size);
  }
  return result;
}

AAX_Result Instance::Reinitialize()
{
  mEffect->Uninitialize();
  return Initialize();
}

void Instance::Render(const float* const* inputs, float* const* outputs, int nFrames)
{
  // The context as the component's fields describe it: pointers at their field indices.
  void* context[16] = {};
  // The context holds a pointer to this local, so the length is valid only until the render call
  // returns.
  int32_t frames = nFrames;
  for (const AAX_SComponentField& f : mComponent.Fields())
  {
    // The context has 16 slots. A field with an index outside 0 to 15 is skipped rather than
    // written past the array.
    if (f.index < 0 || f.index >= 16)
      continue;
    switch (f.kind)
    {
    case AAX_SComponentField::kAudioIn: context[f.index] = const_cast<float**>(inputs); break;
    case AAX_SComponentField::kAudioOut: context[f.index] = const_cast<float**>(outputs); break;
    case AAX_SComponentField::kAudioBufferLength: context[f.index] = &frames; break;
    case AAX_SComponentField::kPrivateData: context[f.index] = mPrivateData.data(); break;
    case AAX_SComponentField::kMIDINode:
    case AAX_SComponentField::kDataInPort: context[f.index] = nullptr; break;
    }
  }
  // The procedure takes a begin and an end pointer over a list of contexts; this list has one
  // entry, so the end is instances + 1.
  void* instances[1] = {context};
  if (mRender)
    mRender(instances, instances + 1);
}

void Instance::RenderInPlace(std::vector<std::vector<float>>& channels, int nFrames)
{
  // Passes at most 8 channels on; slots without a vector stay null. The same array serves as input
  // and output, so the samples are overwritten.
  float* ptrs[8] = {};
  for (size_t ch = 0; ch < channels.size() && ch < 8; ++ch)
    ptrs[ch] = channels[ch].data();
  Render(ptrs, ptrs, nFrames);
}

AAX_Result Instance::UpdateParameter(const char* identifier, double normalizedValue)
{
  return mEffect->UpdateParameterNormalizedValue(identifier, normalizedValue, AAX_eUpdateSource_Parameter);
}

// Asks the effect for its bypass identifier on each call instead of assuming a name. The status
// returned is that of the update, not of the lookup.
AAX_Result Instance::SetBypass(bool on)
{
  std::string id;
  mEffect->GetMasterBypassParameter(&id);
  return UpdateParameter(id.c_str(), on ? 1.0 : 0.0);
}

AAX_Result Instance::Tick() { return mEffect->TimerWakeup(); }

AAX_CTypeID Instance::ChunkID() const
{
  AAX_CTypeID id = 0;
  mEffect->GetChunkIDFromIndex(0, &id);
  return id;
}

// Asks for the size first so the record has room before the effect fills it. If either call fails
// the vector is empty, and the optional result tells that apart from a chunk without data.
std::vector<uint8_t> Instance::GetChunkData(AAX_Result* result) const
{
  const AAX_CTypeID id = ChunkID();
  uint32_t size = 0;
  AAX_Result r = mEffect->GetChunkSize(id, &size);
  ChunkRecord record(size);
  if (r == AAX_SUCCESS)
    r = mEffect->GetChunk(id, record.Get());
  if (result)
    *result = r;
  return r == AAX_SUCCESS ? record.Data() : std::vector<uint8_t>();
}

AAX_Result Instance::SetChunkData(const std::vector<uint8_t>& data, AAX_CTypeID chunkID)
{
  const ChunkRecord record = ChunkRecord::FromData(data, chunkID);
  return mEffect->SetChunk(chunkID, record.Get());
}

AAX_Result Instance::SetChunkData(const std::vector<uint8_t>& data) { return SetChunkData(data, ChunkID()); }

bool Instance::CompareChunk(const ChunkRecord& record, AAX_Result* result) const
{
  // Starts as unequal, so a comparison that fails without writing it reads as false. Pass a result
  // pointer to tell a failure from a real difference.
  AAX_CBoolean equal = 0;
  const AAX_Result r = mEffect->CompareActiveChunk(record.Get(), &equal);
  if (result)
    *result = r;
  return equal != 0;
}

std::vector<double> Instance::ParameterValues() const
{
  const std::vector<uint8_t> chunk = GetChunkData();
  std::vector<double> values;
  // Counts only values that fit whole: a chunk of 28 bytes gives two, ending at bytes 20 and 28. A
  // failed read gives an empty chunk and so no values.
  for (int i = 0; ChunkValueOffset(i) + 8 <= static_cast<int>(chunk.size()); ++i)
    values.push_back(ChunkValue(chunk, i));
  return values;
}

std::vector<AutomationRequest> Instance::TakeAutomationRequests()
{
  std::lock_guard<std::mutex> guard(mRequestsLock);
  // Swaps in an empty list under the lock, so each request is handed out once and posting threads
  // wait only briefly.
  return std::exchange(mRequests, {});
}

int Instance::ApplySetRequests()
{
  int n = 0;
  // The list is taken before the updates run, so the lock is free if an update posts new requests;
  // those wait for the next call. Touch and release requests taken here are dropped, and the count
  // covers only the updates the effect accepted.
  for (const AutomationRequest& r : TakeAutomationRequests())
    if (r.kind == AutomationRequest::kSet && UpdateParameter(r.identifier.c_str(), r.value) == AAX_SUCCESS)
      ++n;
  return n;
}

AAX_Result Instance::GetSampleRate(double* sampleRate) const
{
  *sampleRate = mSampleRate;
  return AAX_SUCCESS;
}

AAX_Result Instance::GetInputStemFormat(uint32_t* stemFormat) const
{
  *stemFormat = mInStem;
  return AAX_SUCCESS;
}

AAX_Result Instance::GetOutputStemFormat(uint32_t* stemFormat) const
{
  *stemFormat = mOutStem;
  return AAX_SUCCESS;
}

AAX_Result Instance::SetSignalLatency(int32_t samples)
{
  // The value and the counter are separate relaxed atomics, so a reader on another thread may see
  // one change before the other.
  mLatency.store(samples, std::memory_order_relaxed);
  mLatencyReports.fetch_add(1, std::memory_order_relaxed);
  return AAX_SUCCESS;
}

AAX_Result Instance::PostSetValueRequest(AAX_CParamID identifier, double normalizedValue)
{
  std::lock_guard<std::mutex> guard(mRequestsLock);
  mRequests.push_back({AutomationRequest::kSet, identifier, normalizedValue});
  return AAX_SUCCESS;
}

AAX_Result Instance::PostTouchRequest(AAX_CParamID identifier)
{
  std::lock_guard<std::mutex> guard(mRequestsLock);
  mRequests.push_back({AutomationRequest::kTouch, identifier, 0.0});
  return AAX_SUCCESS;
}

AAX_Result Instance::PostReleaseRequest(AAX_CParamID identifier)
{
  std::lock_guard<std::mutex> guard(mRequestsLock);
  mRequests.push_back({AutomationRequest::kRelease, identifier, 0.0});
  return AAX_SUCCESS;
}

// ---- View and editor ----

View::View() : mOffscreen{&View::FrameDrawn, this} {}

// Static so that it fits a plain function pointer; the view itself comes back through the host
// argument set in the constructor. A frame with unusable dimensions is ignored, and the previous
// picture and the frame count stay.
void View::FrameDrawn(void* host, const uint8_t* pixels, int width, int height, int stride)
{
  auto* self = static_cast<View*>(host);
  if (!pixels || width <= 0 || height <= 0 || stride < width * 4)
    return;
  self->mPixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  // Copies row by row to drop padding: at width 100 and stride 512, 400 bytes of each row are kept
  // and the next row starts 512 bytes on.
  for (int y = 0; y < height; ++y)
    std::memcpy(self->mPixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width),
                pixels + static_cast<size_t>(y) * static_cast<size_t>(stride), static_cast<size_t>(width) * 4);
  self->mWidth = width;
  self->mHeight = height;
  ++self->mFrames;
}

uint32_t View::Pixel(int x, int y) const
{
  if (x < 0 || y < 0 || x >= mWidth || y >= mHeight)
    return 0;
  return mPixels[static_cast<size_t>(y) * static_cast<size_t>(mWidth) + static_cast<size_t>(x)];
}

bool View::EncodePNG(std::string& png, std::string* error) const
{
  if (mFrames == 0)
  {
    if (error)
      *error = "the editor drew nothing";
    return false;
  }
  // Cairo wants a writable buffer and does not take ownership of it, so it works on a copy that
  // must outlive the surface.
  std::vector<uint32_t> copy = mPixels;
  cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(copy.data()),
                                                                 CAIRO_FORMAT_ARGB32, mWidth, mHeight, mWidth * 4);
  png.clear();
  // Cairo delivers the PNG in pieces through this callback. If encoding fails midway, the string
  // may hold an incomplete picture.
  const auto append = [](void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  };
  const bool encoded = cairo_surface_write_to_png_stream(surface, append, &png) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!encoded && error)
    *error = "the editor's picture cannot be encoded as PNG";
  return encoded;
}

AAX_Result View::GetModifiers(uint32_t* modifiers)
{
  if (!modifiers)
    return AAX_ERROR_NULL_OBJECT;
  *modifiers = mHostModifiers;
  return AAX_SUCCESS;
}

AAX_Result View::SetViewSize(AAX_Point& size)
{
  // Recorded before the answer is chosen, so refused sizes show up in the list too.
  mSizeRequests.push_back(size);
  return mRefuseResizes ? AAX_ERROR_UNIMPLEMENTED : AAX_SUCCESS;
}

AAX_Result View::HandleParameterMouseDown(AAX_CParamID identifier, uint32_t modifiers)
{
  mOffers.push_back({identifier ? identifier : "", modifiers});
  return mTakeMouseDowns ? AAX_SUCCESS : AAX_ERROR_UNIMPLEMENTED;
}

Editor::~Editor()
{
  if (!mGUI)
    return;
  Close();
  mGUI->Release();
}

// A second call succeeds without looking at the instance, so an editor stays bound to its first
// one until Close. A failed attempt leaves the flag unset and may be repeated.
AAX_Result Editor::Initialize(Instance& instance)
{
  if (!mGUI)
    return AAX_ERROR_NULL_OBJECT;
  if (mInitialised)
    return AAX_SUCCESS;
  const AAX_Result r = mGUI->Initialize(instance.Effect());
  mInitialised = r == AAX_SUCCESS;
  return r;
}

AAX_Result Editor::Open(Instance& instance, AAX_IViewContainer& view)
{
  const AAX_Result r = Initialize(instance);
  return r == AAX_SUCCESS ? mGUI->SetViewContainer(&view) : r;
}

void Editor::Close()
{
  if (mGUI && mInitialised)
  {
    // Takes the view away before uninitialising. Clearing the flag makes a repeated Close harmless
    // and lets Open bind the editor afresh.
    mGUI->SetViewContainer(nullptr);
    mGUI->Uninitialize();
    mInitialised = false;
  }
}

void Editor::Tick(Instance& instance)
{
  instance.Tick();
  if (mGUI)
    mGUI->TimerWakeup();
}

// ---- Host ----

Host::Host(std::string modulePath) : mPath(std::move(modulePath)) {}

// The definition's code lives in the module, so it must be released before dlclose unmaps it.
Host::~Host()
{
  if (mDefinition)
    mDefinition->Release();
  if (mHandle)
    dlclose(mHandle);
}

void* Host::Symbol(const char* name) const { return mHandle ? dlsym(mHandle, name) : nullptr; }

bool Host::Load(std::string* error)
{
  // RTLD_NOW makes unresolved symbols fail here rather than at a later call, and RTLD_LOCAL keeps
  // the module's symbols from resolving those of libraries loaded later.
  mHandle = dlopen(mPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!mHandle)
  {
    if (error)
      *error = dlerror();
    return false;
  }
  struct Entry
  {
    const char* name;
    void** slot;
  };
  // Pairs each exported name with the address of the typed member it fills, so one loop can look
  // up and check them all.
  const Entry entries[] = {
    {"ACFRegisterPlugin", reinterpret_cast<void**>(&mRegisterPlugin)},
    {"ACFRegisterComponent", reinterpret_cast<void**>(&mRegisterComponent)},
    {"ACFGetClassFactory", reinterpret_cast<void**>(&mGetClassFactory)},
    {"ACFCanUnloadNow", reinterpret_cast<void**>(&mCanUnloadNow)},
    {"ACFStartup", reinterpret_cast<void**>(&mStartup)},
    {"ACFShutdown", reinterpret_cast<void**>(&mShutdown)},
    {"ACFGetSDKVersion", reinterpret_cast<void**>(&mGetSDKVersion)},
  };
  for (const Entry& e : entries)
  {
    *e.slot = dlsym(mHandle, e.name);
    if (!*e.slot)
    {
      if (error)
        *error = std::string("missing entry point ") + e.name;
      return false;
    }
  }
  return true;
}

// Calls through a pointer that Load fills, so Load must have returned true first.
AAX_Result Host::Startup() { return mStartup(this); }

AAX_Result Host::Register()
{
  IACFPluginDefinition* definition = nullptr;
  const AAX_Result result = mRegisterPlugin(this, &definition);
  // Success without a definition is turned into an error, so AAX_SUCCESS from here means the
  // collection can be read.
  if (result != AAX_SUCCESS || !definition)
    return result != AAX_SUCCESS ? result : AAX_ERROR_NULL_OBJECT;
  // Checked before the cast below, which has no runtime check of its own. A definition that is
  // turned down is released here because nothing else holds it.
  if (!(definition->InterfaceID() == IID_IACFPluginDefinition))
  {
    definition->Release();
    return AAX_ERROR_INVALID_ARGUMENT;
  }
  if (mDefinition)
    mDefinition->Release();
  mDefinition = definition;
  // Our library's collection is the definition: read it back as such.
  mCollection = static_cast<const AAX_CCollection*>(definition);
  return AAX_SUCCESS;
}

// Both pointers refer to the same object and only one reference is held, so they are cleared
// together. Safe to repeat.
void Host::ReleaseDefinition()
{
  if (mDefinition)
    mDefinition->Release();
  mDefinition = nullptr;
  mCollection = nullptr;
}

AAX_Result Host::Shutdown()
{
  ReleaseDefinition();
  return mShutdown ? mShutdown(this) : AAX_SUCCESS;
}

int32_t Host::CanUnloadNow() const { return mCanUnloadNow(const_cast<Host*>(this)); }

const AAX_CEffectDescriptor* Host::Effect() const
{
  return (mCollection && !mCollection->Effects().empty()) ? mCollection->Effects().front().descriptor : nullptr;
}

// Matches by channel count, not by exact stem format, and looks only at each component's first
// process procedure. The first match wins.
const AAX_CComponentDescriptor* Host::Component(int nChannels) const
{
  const AAX_CEffectDescriptor* effect = Effect();
  if (!effect)
    return nullptr;
  for (const AAX_CComponentDescriptor* c : effect->Components())
  {
    AAX_CPropertyValue stem = 0;
    if (!c->ProcessProcs().empty() &&
        c->ProcessProcs().front().properties.GetProperty(AAX_eProperty_InputStemFormat, &stem) &&
        static_cast<int>(AAX_STEM_FORMAT_CHANNEL_COUNT(static_cast<uint32_t>(stem))) == nChannels)
      return c;
  }
  return nullptr;
}

std::unique_ptr<Instance> Host::CreateInstance(int nChannels, double sampleRate, AAX_Result* result)
{
  const AAX_CEffectDescriptor* effect = Effect();
  const AAX_CComponentDescriptor* component = Component(nChannels);
  if (!effect || !component)
  {
    if (result)
      *result = AAX_ERROR_NULL_OBJECT;
    return nullptr;
  }
  auto create =
    reinterpret_cast<AAX_CCreateEffectParametersProc>(effect->ProcPtr(kAAX_ProcPtrID_Create_EffectParameters));
  AAX_IEffectParameters* parameters = create ? create() : nullptr;
  if (!parameters)
  {
    if (result)
      *result = AAX_ERROR_NULL_OBJECT;
    return nullptr;
  }
  // The instance takes over the effect parameters and keeps a reference to the component
  // descriptor, so it must be destroyed before the definition goes.
  auto instance = std::make_unique<Instance>(parameters, *component, sampleRate);
  const AAX_Result r = instance->Initialize();
  if (result)
    *result = r;
  // Returned even when initialisation failed, so a caller must check the result as well as the
  // pointer.
  return instance;
}

// Null when there is no effect, no registered creator, or the creator gives nothing. Editor
// accepts a null object and otherwise releases it.
AAX_IEffectGUI* Host::CreateGUI() const
{
  const AAX_CEffectDescriptor* effect = Effect();
  auto create =
    effect ? reinterpret_cast<AAX_CCreateEffectGUIProc>(effect->ProcPtr(kAAX_ProcPtrID_Create_EffectGUI)) : nullptr;
  return create ? create() : nullptr;
}

} // namespace zelvarin::harness
