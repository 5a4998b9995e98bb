#pragma once
// A small AAX host of our own: it loads a module with dlopen, starts it, registers its effects into its own
// collection, creates and initialises instances through the registered creation function, renders 32-bit
// float blocks through the registered render procedure, delivers parameter updates, asks for, sets and
// compares chunks, ticks the instances' 20 ms timer and unloads the module.
//
// Threads: a Host and its Instances belong to one "main" thread, except where a member says otherwise
// (Render on an audio thread, UpdateParameter on a parameter thread, Tick on a timer thread), as in a
// real host.

#include "aax/AAX.h"
#include "aax/AAX_ICollection.h"
#include "aax/AAX_IEffectParameters.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zelvarin::harness {

// A chunk record as the host allocates it: header plus room for the data.
class ChunkRecord
{
public:
  explicit ChunkRecord(size_t dataSize = 0);
  // A record holding these bytes under this identifier.
  static ChunkRecord FromData(const std::vector<uint8_t>& data, AAX_CTypeID chunkID);
  AAX_SPlugInChunk* Get() { return reinterpret_cast<AAX_SPlugInChunk*>(mStorage.data()); }
  const AAX_SPlugInChunk* Get() const { return reinterpret_cast<const AAX_SPlugInChunk*>(mStorage.data()); }
  // The data bytes as the size field tells (at most the room allocated).
  std::vector<uint8_t> Data() const;
  size_t Capacity() const { return mCapacity; }

private:
  std::vector<uint64_t> mStorage; // 8-byte words keep the header aligned
  size_t mCapacity;
};

// One plug-in request recorded by the host's automation.
struct AutomationRequest
{
  enum EKind
  {
    kSet,
    kTouch,
    kRelease
  } kind;
  std::string identifier;
  double value;
};

class Instance : public AAX_IController, public AAX_IAutomationDelegate
{
public:
  Instance(AAX_IEffectParameters* effect, const AAX_CComponentDescriptor& component, double sampleRate);
  ~Instance() override;
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // Initialises the instance (publication, sample rate, reset) and fills its render context's private data.
  AAX_Result Initialize();
  // Uninitialises and initialises it again, as a host does before a render pass: the processing restarts
  // from the current settings. The parameters keep their values.
  AAX_Result Reinitialize();

  AAX_IEffectParameters* Effect() const { return mEffect; }
  int NInputs() const { return mNIn; }
  int NOutputs() const { return mNOut; }

  // Audio thread: one render call with the host's float buffers (one pointer per channel; the same pointer
  // may be used for input and output).
  void Render(const float* const* inputs, float* const* outputs, int nFrames);
  // Audio thread: renders nFrames of each channel's vector in place (vectors of at least nFrames).
  void RenderInPlace(std::vector<std::vector<float>>& channels, int nFrames);

  // Parameter thread: a host update.
  AAX_Result UpdateParameter(const char* identifier, double normalizedValue);
  // Main thread: turns the master bypass on or off.
  AAX_Result SetBypass(bool on);
  // Timer thread: one tick of the 20 ms timer.
  AAX_Result Tick();

  // Chunks (main or parameter thread).
  std::vector<uint8_t> GetChunkData(AAX_Result* result = nullptr) const;
  AAX_Result SetChunkData(const std::vector<uint8_t>& data, AAX_CTypeID chunkID);
  AAX_Result SetChunkData(const std::vector<uint8_t>& data);
  bool CompareChunk(const ChunkRecord& record, AAX_Result* result = nullptr) const;
  AAX_CTypeID ChunkID() const;
  // The parameter values and editor fields read back from a fresh chunk.
  std::vector<double> ParameterValues() const;

  // What the instance asked of the host.
  std::vector<AutomationRequest> TakeAutomationRequests();
  // Delivers the set requests as a host does: each becomes an update.
  int ApplySetRequests();
  // The latency last reported (any thread).
  int ReportedLatency() const { return mLatency.load(std::memory_order_relaxed); }
  int LatencyReports() const { return mLatencyReports.load(std::memory_order_relaxed); }

  // AAX_IController
  AAX_Result GetSampleRate(double* sampleRate) const override;
  AAX_Result GetInputStemFormat(uint32_t* stemFormat) const override;
  AAX_Result GetOutputStemFormat(uint32_t* stemFormat) const override;
  AAX_Result SetSignalLatency(int32_t samples) override;
  AAX_IAutomationDelegate* GetAutomationDelegate() const override { return const_cast<Instance*>(this); }

  // AAX_IAutomationDelegate
  AAX_Result PostSetValueRequest(AAX_CParamID identifier, double normalizedValue) override;
  AAX_Result PostTouchRequest(AAX_CParamID identifier) override;
  AAX_Result PostReleaseRequest(AAX_CParamID identifier) override;

private:
  AAX_IEffectParameters* mEffect;
  const AAX_CComponentDescriptor& mComponent;
  AAX_CProcessProc mRender = nullptr;
  double mSampleRate;
  uint32_t mInStem = AAX_eStemFormat_None;
  uint32_t mOutStem = AAX_eStemFormat_None;
  int mNIn = 0;
  int mNOut = 0;
  std::vector<uint64_t> mPrivateData;
  AAX_CFieldIndex mPrivateField = -1;
  std::atomic<int> mLatency{0};
  std::atomic<int> mLatencyReports{0};
  std::mutex mRequestsLock;
  std::vector<AutomationRequest> mRequests;
};

// The host's view container for an editor it shows itself (offscreen): keeps the last frame the plug-in
// handed over, the sizes the plug-in asked for, and the mouse-downs it offered, which the host takes or
// declines as told. User-interface thread.
class View : public AAX_IViewContainer
{
public:
  View();

  struct Offer
  {
    std::string identifier;
    uint32_t modifiers;
  };

  // What the host does with the plug-in's requests.
  void TakeMouseDowns(bool take) { mTakeMouseDowns = take; }
  void SetHostModifiers(uint32_t modifiers) { mHostModifiers = modifiers; }
  void RefuseResizes(bool refuse) { mRefuseResizes = refuse; }

  // What the plug-in asked and showed.
  const std::vector<Offer>& Offers() const { return mOffers; }
  const std::vector<AAX_Point>& SizeRequests() const { return mSizeRequests; }
  int FrameWidth() const { return mWidth; }
  int FrameHeight() const { return mHeight; }
  int Frames() const { return mFrames; }
  // A pixel of the last frame as 0xAARRGGBB (premultiplied); 0 outside it.
  uint32_t Pixel(int x, int y) const;
  const std::vector<uint32_t>& Pixels() const { return mPixels; }
  // The last frame encoded as PNG; false with a message when the editor drew nothing or it cannot be encoded.
  bool EncodePNG(std::string& png, std::string* error) const;

  // AAX_IViewContainer
  AAX_EViewContainer_Type GetType() override { return AAX_eViewContainer_Type_Offscreen; }
  void* GetPtr() override { return &mOffscreen; }
  AAX_Result GetModifiers(uint32_t* modifiers) override;
  AAX_Result SetViewSize(AAX_Point& size) override;
  AAX_Result HandleParameterMouseDown(AAX_CParamID identifier, uint32_t modifiers) override;

private:
  static void FrameDrawn(void* host, const uint8_t* pixels, int width, int height, int stride);

  AAX_SOffscreenView mOffscreen;
  std::vector<uint32_t> mPixels;
  int mWidth = 0;
  int mHeight = 0;
  int mFrames = 0;
  bool mTakeMouseDowns = false;
  bool mRefuseResizes = false;
  uint32_t mHostModifiers = 0;
  std::vector<Offer> mOffers;
  std::vector<AAX_Point> mSizeRequests;
};

// An instance's editor object as the host drives it: made by the effect's GUI creator, bound to the
// instance, shown in a View. Released (after closing the view) when destroyed.
class Editor
{
public:
  explicit Editor(AAX_IEffectGUI* gui) : mGUI(gui) {}
  ~Editor();
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  AAX_IEffectGUI* GUI() const { return mGUI; }
  // Binds the editor object to the instance (once).
  AAX_Result Initialize(Instance& instance);
  // Initialize with the instance when not yet done, then open the view in `view`.
  AAX_Result Open(Instance& instance, AAX_IViewContainer& view);
  void Close();
  // One host timer tick: the instance's (host changes to the editor), then the editor object's (redraw).
  void Tick(Instance& instance);

private:
  AAX_IEffectGUI* mGUI;
  bool mInitialised = false;
};

class Host : public IACFUnknown
{
public:
  explicit Host(std::string modulePath);
  ~Host() override;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // dlopen and look up the seven entry points. False with a message when any is missing.
  bool Load(std::string* error);
  // ACFStartup with this host, then ACFRegisterPlugin into our own collection.
  AAX_Result Startup();
  AAX_Result Register();
  // Releases the definition, calls ACFShutdown. Instances must be gone.
  AAX_Result Shutdown();
  // Releases the plug-in definition only (the effect can no longer be read or instantiated).
  void ReleaseDefinition();
  int32_t CanUnloadNow() const;

  void* Symbol(const char* name) const;

  const AAX_CCollection* Collection() const { return mCollection; }
  const AAX_CEffectDescriptor* Effect() const;
  // The component whose input stem has this many channels, or nullptr.
  const AAX_CComponentDescriptor* Component(int nChannels) const;

  // A new, initialised instance in the mono (1) or stereo (2) configuration.
  std::unique_ptr<Instance> CreateInstance(int nChannels, double sampleRate, AAX_Result* result = nullptr);
  // A new editor object of the effect; Release() ends it.
  AAX_IEffectGUI* CreateGUI() const;

  ACFRegisterPluginProc mRegisterPlugin = nullptr;
  ACFRegisterComponentProc mRegisterComponent = nullptr;
  ACFGetClassFactoryProc mGetClassFactory = nullptr;
  ACFCanUnloadNowProc mCanUnloadNow = nullptr;
  ACFStartupProc mStartup = nullptr;
  ACFShutdownProc mShutdown = nullptr;
  ACFGetSDKVersionProc mGetSDKVersion = nullptr;

private:
  std::string mPath;
  void* mHandle = nullptr;
  IACFPluginDefinition* mDefinition = nullptr;
  const AAX_CCollection* mCollection = nullptr;
};

// The chunk's layout, for reading values back.
constexpr int kChunkEditorBytes = 12;
constexpr int ChunkValueOffset(int paramIdx) { return kChunkEditorBytes + 8 * paramIdx; }
struct ChunkEditorFields
{
  int32_t width;
  int32_t height;
  float scale;
};
// Little-endian readers and writers of chunk bytes (the position must lie inside the data).
double ChunkValue(const std::vector<uint8_t>& chunk, int paramIdx);
void SetChunkValue(std::vector<uint8_t>& chunk, int paramIdx, double value);
ChunkEditorFields ChunkEditor(const std::vector<uint8_t>& chunk);
void SetChunkEditor(std::vector<uint8_t>& chunk, const ChunkEditorFields& fields);

} // namespace zelvarin::harness
