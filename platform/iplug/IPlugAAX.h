#pragma once
// The plug-in base for the AAX host: the framework's plug-in, host-facing and processing sides together,
// with the AAX wrapper beneath them. The wrapper publishes the parameters and the master bypass to the host,
// takes the host's parameter updates, moves the stored state between the plug-in and the host's chunk
// calls, and is the render entry of the host's audio thread.

#include "BypassDelayLine.h"
#include "IPlugAPIBase.h"
#include "IPlugProcessor.h"

#include "aax/AAX_ICollection.h"
#include "aax/AAX_IEffectParameters.h"

#include <array>
#include <atomic>
#include <string>
#include <vector>

namespace iplug {

class IPlugAAX;

// The private-data block of an instance's render context: which instance renders.
struct AAX_SIPlug_Private_Data
{
  IPlugAAX* mPlug;
};

// The framework's render context, as the host fills it for each render call. Fields the framework declares
// but this plug-in does not request (MIDI, meters, side chain) stay as placeholders.
struct AAX_SIPlug_Algorithm_Context
{
  float** mInputPP;     // audio inputs, one pointer per input channel
  float** mOutputPP;    // audio outputs, one pointer per output channel
  int32_t* mBufferSize; // samples in this call
  void* mTransportNode; // the host's transport
  AAX_SIPlug_Private_Data* mPluginPrivateData;
  const void* mDataInP; // the framework's data-in port
  void* mMIDINodeInP;   // placeholders
  void* mMIDINodeOutP;
  void* mGlobalMIDINodeP;
  float** mMetersPP;
  float** mSideChainP;
};

// The host's taper for a real parameter: the parameter record's own shape and constraint.
template <typename T> class AAX_CIPlugTaperDelegate : public AAX_ITaperDelegate<T>
{
public:
  explicit AAX_CIPlugTaperDelegate(const IParam& param) : mParam(&param) {}
  AAX_CIPlugTaperDelegate* Clone() const override { return new AAX_CIPlugTaperDelegate(*this); }
  T GetMaximumValue() const override { return static_cast<T>(mParam->Max()); }
  T GetMinimumValue() const override { return static_cast<T>(mParam->Min()); }
  T ConstrainRealValue(T value) const override { return static_cast<T>(mParam->ConstrainValue(value)); }
  T NormalizedToReal(double normalizedValue) const override
  {
    return static_cast<T>(mParam->ValueFromNormalised(normalizedValue));
  }
  double RealToNormalized(T realValue) const override { return mParam->NormalisedFromValue(realValue); }

private:
  const IParam* mParam;
};

// The wrapper's parameter side.
class AAX_CIPlugParameters : public AAX_CEffectParameters
{
public:
  // Audio thread: the native render procedure registered for every component. Renders each instance whose
  // context is given. No lock, no allocation (unless a block outgrows the block size).
  static void AlgorithmProcessFunction(void* const inInstancesBegin[], const void* inInstancesEnd);

protected:
  ~AAX_CIPlugParameters() override = default;
};

// The host's editor object of an instance: it hosts the plug-in's editor (which lives with the plug-in,
// IGEditorDelegate) in the host's view container. Opening the view opens the editor inside the container's
// window; from then on the editor's resize requests, its window size and the mouse-downs it offers to the
// host reach the container, and the host's highlight and timer reach the editor. User-interface thread.
class AAX_CEffectGUI_IPLUG : public AAX_CEffectGUI
{
public:
  // Binds to the instance; fails with AAX_ERROR_NULL_OBJECT for an instance this framework did not make.
  AAX_Result Initialize(AAX_IEffectParameters* effectParameters) override;
  // The window size the editor last reported (its natural size until it reports another), in pixels.
  AAX_Result GetViewSize(AAX_Point* size) const override;
  AAX_Result SetControlHighlightInfo(AAX_CParamID identifier, AAX_CBoolean isHighlighted,
                                     AAX_EHighlightColor colour) override;
  AAX_Result TimerWakeup() override;

protected:
  ~AAX_CEffectGUI_IPLUG() override;
  AAX_Result CreateViewContents() override;
  void DeleteViewContents() override;

private:
  IPlugAAX* mPlug = nullptr;
  IOffscreenParent mOffscreenParent{nullptr, nullptr};
  bool mViewOpen = false;
};

class IPlugAAX : public IPlugAPIBase, public IPlugProcessor, public AAX_CIPlugParameters
{
public:
  // Any thread, one instance at a time. Allocates (the editor queue, the bypass delay line).
  IPlugAAX(const InstanceInfo& info, const Config& config);
  ~IPlugAAX() override;

  // Host's parameter thread: a host update. Sets the host parameter and the plug-in's parameter, queues the
  // value for the editor, calls OnParamChange (source: host), counts the change. No lock, no allocation.
  AAX_Result UpdateParameterNormalizedValue(AAX_CParamID identifier, double normalizedValue,
                                            AAX_EUpdateSource source) override;

  // Host's thread: fills the render context's private data with this instance.
  AAX_Result ResetFieldData(AAX_CFieldIndex fieldIndex, void* data, uint32_t dataSize) const override;

  // Stored state (host's main or parameter thread; allocate).
  AAX_Result GetNumberOfChunks(int32_t* numChunks) const override;
  AAX_Result GetChunkIDFromIndex(int32_t index, AAX_CTypeID* chunkID) const override;
  AAX_Result GetChunkSize(AAX_CTypeID chunkID, uint32_t* size) const override;
  AAX_Result GetChunk(AAX_CTypeID chunkID, AAX_SPlugInChunk* chunk) const override;
  AAX_Result SetChunk(AAX_CTypeID chunkID, const AAX_SPlugInChunk* chunk) override;
  AAX_Result CompareActiveChunk(const AAX_SPlugInChunk* chunk, AAX_CBoolean* isEqual) const override;

  // The 20 ms timer of the thread that created the instance (the host or a user-interface loop calls it):
  // hands the queued host changes to the editor, in order. No allocation.
  AAX_Result TimerWakeup() override;

  // The host's view container of the open editor (user-interface thread; set by the editor object while
  // the view is open, nullptr otherwise).
  void SetViewContainer(AAX_IViewContainer* container) { mViewContainer = container; }
  // The editor asks the container for a window of this many pixels. True when the host resized it; true as
  // well with no container, where there is nothing to ask.
  bool EditorResizeFromUI(int viewWidth, int viewHeight) override;
  // A mouse-down on a parameter's control goes to the container first, with the modifiers held and those
  // the host reports. True when the host took it.
  bool OfferMouseDownToHost(int paramIdx, const char* hostParamId, uint32_t modifiers) override;

  // Towards the host, user-interface thread: touch, value and release of the host parameter of paramIdx.
  void BeginInformHostOfParamChange(int paramIdx) override;
  void InformHostOfParamChange(int paramIdx, double normalisedValue) override;
  void EndInformHostOfParamChange(int paramIdx) override;

  // Audio thread: one render call. Feeds the bypass delay line with the input, then runs ProcessAudioBlock,
  // or while the master bypass is on writes the input delayed by the reported latency; then tells the host
  // a changed latency.
  void RenderAudio(AAX_SIPlug_Algorithm_Context* context);

  // The host identifier of a parameter: index + 1 as text.
  const char* HostParamID(int paramIdx) const;

  // Longest latency the bypass delay line can hold, in samples; longer reports are held to it.
  static constexpr int kMaxBypassDelay = 8192;
  // The editor queue holds at most kEditorQueueSlots - 1 pending changes.
  static constexpr int kEditorQueueSlots = 513;

protected:
  // Publication of the master bypass and the parameters, then the sample rate, the channel configuration
  // and ResetProcessing. No OnParamChange.
  AAX_Result EffectInit() override;

private:
  struct ParamChange
  {
    int paramIdx;
    double value;
  };
  bool PushEditorQueue(const ParamChange& change);
  bool PopEditorQueue(ParamChange& change);

  std::vector<std::string> mParamIDs;
  AAX_IViewContainer* mViewContainer = nullptr;
  std::string mHostName;
  int mHostVersion = 0;
  AAX_IParameter* mBypassParam = nullptr;

  std::array<ParamChange, kEditorQueueSlots> mEditorQueue{};
  std::atomic<uint32_t> mEditorQueueWrite{0}; // written by the update path only
  std::atomic<uint32_t> mEditorQueueRead{0};  // written by the timer only

  // Audio thread only.
  BypassDelayLine mBypassDelay{kMaxChannels, kMaxBypassDelay};
  int mReportedLatency = 0;
};

} // namespace iplug
