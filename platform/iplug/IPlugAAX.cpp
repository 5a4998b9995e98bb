/*
 * Connects the plug-in to an AAX host: parameters, stored state, audio and the editor's view. A
 * host change arrives in UpdateParameterNormalizedValue, which sets the parameter record at once
 * and queues the value for the editor. The plug-in's TimerWakeup moves the queue into the editor
 * slots, and the view object's own TimerWakeup drives the editor that reads them. Edits go the
 * other way, through touch, set and release calls by host identifier. Audio enters through a
 * static function that finds the plug-in object in each instance's private data.
 */
#include "IPlugAAX.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

namespace iplug {

void AAX_CIPlugParameters::AlgorithmProcessFunction(void* const inInstancesBegin[], const void* inInstancesEnd)
{
  for (void* const* walk = inInstancesBegin; walk < inInstancesEnd; ++walk)
  {
    // The private data holds the pointer that ResetFieldData placed there. An instance without it
    // is skipped, and its output is left as it was.
    auto* context = static_cast<AAX_SIPlug_Algorithm_Context*>(*walk);
    if (context && context->mPluginPrivateData && context->mPluginPrivateData->mPlug)
      context->mPluginPrivateData->mPlug->RenderAudio(context);
  }
}

IPlugAAX::IPlugAAX(const InstanceInfo& info, const Config& config) : IPlugAPIBase(config), IPlugProcessor(config)
{
  (void)info;
  // Starts at the configured latency, so RenderAudio calls the controller only once the latency
  // departs from that value.
  mReportedLatency = config.latency;
  for (int i = 0; i < config.nParams; ++i)
    mParamIDs.push_back(std::to_string(i + 1));
}

IPlugAAX::~IPlugAAX() = default;

const char* IPlugAAX::HostParamID(int paramIdx) const
{
  // An index out of range gives an empty text rather than a null pointer. Index 0 gives "1".
  return (paramIdx >= 0 && paramIdx < static_cast<int>(mParamIDs.size()))
           ? mParamIDs[static_cast<size_t>(paramIdx)].c_str()
           : "";
}

AAX_Result IPlugAAX::EffectInit()
{
  // The host's identity is only remembered; nothing depends on it.
  if (mHostName.empty())
  {
    mHostName = "ProTools";
    mHostVersion = 0;
  }

  auto* bypass = new AAX_CParameter<bool>(cDefaultMasterBypassID, "Master Bypass", false, AAX_CBinaryTaperDelegate(),
                                          AAX_CBinaryDisplayDelegate("bypass", "on"), true);
  bypass->SetNumberOfSteps(2);
  bypass->SetType(AAX_eParameterType_Discrete);
  AddParameter(bypass);
  // Kept so that RenderAudio can read the bypass state in each block without a search by
  // identifier.
  mBypassParam = mParameterManager.GetParameterByID(cDefaultMasterBypassID);

  for (int i = 0; i < NParams(); ++i)
  {
    mParamIDs[static_cast<size_t>(i)] = std::to_string(i + 1);
    const char* id = mParamIDs[static_cast<size_t>(i)].c_str();
    const IParam& param = *ParamRecord(i);
    AAX_IParameter* hostParam = nullptr;

    switch (param.Type())
    {
    case IParam::kTypeDouble:
    {
      // The taper receives the parameter record itself because a real parameter may have a curved
      // shape. DeclareInteger always uses the linear shape, so the integer case below can make do
      // with a linear taper over its range.
      auto* p = new AAX_CParameter<double>(
        id, param.GetName(), param.Default(), AAX_CIPlugTaperDelegate<double>(param),
        AAX_CUnitDisplayDelegateDecorator<double>(AAX_CNumberDisplayDelegate<double, 2>(), param.GetLabel()),
        param.CanAutomate());
      p->SetNumberOfSteps(128);
      p->SetType(AAX_eParameterType_Continuous);
      hostParam = p;
      break;
    }
    case IParam::kTypeInt:
    {
      auto* p = new AAX_CParameter<int32_t>(
        id, param.GetName(), static_cast<int32_t>(param.Default()),
        AAX_CLinearTaperDelegate<int32_t, 1>(static_cast<int32_t>(param.Min()), static_cast<int32_t>(param.Max())),
        AAX_CUnitDisplayDelegateDecorator<int32_t>(AAX_CNumberDisplayDelegate<int32_t, 0>(), param.GetLabel()),
        param.CanAutomate());
      p->SetNumberOfSteps(128);
      p->SetType(AAX_eParameterType_Continuous);
      hostParam = p;
      break;
    }
    case IParam::kTypeBool:
    case IParam::kTypeEnum:
    {
      // The texts are copied into value and text pairs, with values cut to integers to match the
      // int32_t host parameter.
      std::vector<std::pair<int32_t, std::string>> texts;
      for (int t = 0; t < param.NDisplayTexts(); ++t)
        texts.emplace_back(static_cast<int32_t>(param.DisplayTextValue(t)), param.DisplayText(t));
      auto* p = new AAX_CParameter<int32_t>(
        id, param.GetName(), static_cast<int32_t>(param.Default()),
        AAX_CLinearTaperDelegate<int32_t, 1>(static_cast<int32_t>(param.Min()), static_cast<int32_t>(param.Max())),
        AAX_CStringDisplayDelegate<int32_t>(std::move(texts)), param.CanAutomate());
      // At least two steps, even when the parameter has no display texts or just one.
      p->SetNumberOfSteps(std::max(param.NDisplayTexts(), 2));
      p->SetType(AAX_eParameterType_Discrete);
      hostParam = p;
      break;
    }
    case IParam::kTypeNone: break;
    }
    AddParameter(hostParam);
  }

  double sampleRate = 0.0;
  // A failed query or a rate of zero leaves the sample rate already in force.
  if (Controller()->GetSampleRate(&sampleRate) == AAX_SUCCESS && sampleRate > 0.0)
    SetSampleRate(sampleRate);
  // Stereo is the starting value, so it stands wherever a query below leaves its argument
  // untouched.
  uint32_t inFormat = AAX_eStemFormat_Stereo;
  uint32_t outFormat = AAX_eStemFormat_Stereo;
  Controller()->GetInputStemFormat(&inFormat);
  Controller()->GetOutputStemFormat(&outFormat);
  SetChannelConnections(static_cast<int>(AAX_STEM_FORMAT_CHANNEL_COUNT(inFormat)),
                        static_cast<int>(AAX_STEM_FORMAT_CHANNEL_COUNT(outFormat)));
  // Comes after the sample rate and channel counts are set, so that the reset works with the new
  // ones.
  ResetProcessing();
  return AAX_SUCCESS;
}

AAX_Result IPlugAAX::ResetFieldData(AAX_CFieldIndex fieldIndex, void* data, uint32_t dataSize) const
{
  if (fieldIndex == AAX_FIELD_INDEX(AAX_SIPlug_Algorithm_Context, mPluginPrivateData) && data &&
      dataSize == sizeof(AAX_SIPlug_Private_Data))
  {
    // This is how the static process function finds its object. The cast is needed because this
    // method is const while RenderAudio changes the plug-in.
    static_cast<AAX_SIPlug_Private_Data*>(data)->mPlug = const_cast<IPlugAAX*>(this);
    return AAX_SUCCESS;
  }
  return AAX_CIPlugParameters::ResetFieldData(fieldIndex, data, dataSize);
}

AAX_Result IPlugAAX::UpdateParameterNormalizedValue(AAX_CParamID identifier, double normalizedValue, AAX_EUpdateSource)
{
  AAX_IParameter* hostParam = mParameterManager.GetParameterByID(identifier);
  if (!hostParam)
    return AAX_ERROR_INVALID_PARAMETER_ID;
  hostParam->UpdateNormalizedValue(normalizedValue);

  // The identifier is index + 1; one that is not a number (the master bypass) gives no index.
  int number = 0;
  const char* end = identifier + std::strlen(identifier);
  // For "3" the number is 3 and the index 2. A failed parse leaves index -1, so the bypass updates
  // its host parameter but no parameter record.
  if (std::from_chars(identifier, end, number).ec != std::errc())
    number = 0;
  const int paramIdx = number - 1;
  if (paramIdx >= 0 && paramIdx < NParams())
  {
    IParam* param = ParamRecord(paramIdx);
    param->SetNormalised(normalizedValue);
    // Queued in real units, after the shape and the limits have been applied; TimerWakeup passes
    // it on with the normalised flag false to match.
    PushEditorQueue({paramIdx, param->ValueFromNormalised(normalizedValue)});
    NotifyParamChange(paramIdx, kHost);
  }

  hostParam->SetDirty();
  mNumPlugInChanges.fetch_add(1, std::memory_order_relaxed);
  return AAX_SUCCESS;
}

bool IPlugAAX::PushEditorQueue(const ParamChange& change)
{
  // One pushing thread and one popping thread at a time: each side owns its index and reads the
  // other's with acquire order. One slot stays empty to tell full from empty. With 4 slots, read 0
  // and write 3, next is 0 and the queue is full after three entries.
  const uint32_t write = mEditorQueueWrite.load(std::memory_order_relaxed);
  const uint32_t next = (write + 1) % kEditorQueueSlots;
  if (next == mEditorQueueRead.load(std::memory_order_acquire))
    return false; // full: the editor misses this change, the parameter has it already
  mEditorQueue[write] = change;
  // Published after the slot is filled, so the reader cannot see the new index before the change
  // itself.
  mEditorQueueWrite.store(next, std::memory_order_release);
  return true;
}

bool IPlugAAX::PopEditorQueue(ParamChange& change)
{
  const uint32_t read = mEditorQueueRead.load(std::memory_order_relaxed);
  if (read == mEditorQueueWrite.load(std::memory_order_acquire))
    return false;
  change = mEditorQueue[read];
  // The slot is given back only after it has been copied out; the writer may fill it again from
  // here on.
  mEditorQueueRead.store((read + 1) % kEditorQueueSlots, std::memory_order_release);
  return true;
}

AAX_Result IPlugAAX::TimerWakeup()
{
  ParamChange change;
  // Several queued changes of one parameter end up in the same editor slot, so the editor sees the
  // last of them.
  while (PopEditorQueue(change))
    SendParamValueToEditor(change.paramIdx, change.value, false);
  return AAX_SUCCESS;
}

bool IPlugAAX::EditorResizeFromUI(int viewWidth, int viewHeight)
{
  if (!mViewContainer)
    return true;
  // AAX_Point takes the vertical value first, hence height before width.
  AAX_Point size{static_cast<float>(viewHeight), static_cast<float>(viewWidth)};
  return mViewContainer->SetViewSize(size) == AAX_SUCCESS;
}

bool IPlugAAX::OfferMouseDownToHost(int, const char* hostParamId, uint32_t modifiers)
{
  if (!mViewContainer || !hostParamId)
    return false;
  uint32_t aaxModifiers = 0;
  // Starts from the modifiers the host itself reports; the editor's bits are added and none is
  // cleared.
  mViewContainer->GetModifiers(&aaxModifiers);
  if (modifiers & kHostModShift)
    aaxModifiers |= AAX_eModifiers_Shift;
  if (modifiers & kHostModControl)
    aaxModifiers |= AAX_eModifiers_Control;
  if (modifiers & kHostModAlt)
    aaxModifiers |= AAX_eModifiers_Option;
  if (modifiers & kHostModRightButton)
    aaxModifiers |= AAX_eModifiers_SecondaryButton;
  // Only a success result counts as taken. Any other result lets the control handle the press.
  return mViewContainer->HandleParameterMouseDown(hostParamId, aaxModifiers) == AAX_SUCCESS;
}

void IPlugAAX::BeginInformHostOfParamChange(int paramIdx) { TouchParameter(HostParamID(paramIdx)); }

void IPlugAAX::InformHostOfParamChange(int paramIdx, double normalisedValue)
{
  // The host is told through the same identifier text that UpdateParameterNormalizedValue parses
  // back into an index.
  SetParameterNormalizedValue(HostParamID(paramIdx), normalisedValue);
}

void IPlugAAX::EndInformHostOfParamChange(int paramIdx) { ReleaseParameter(HostParamID(paramIdx)); }

// ---- Stored state ----

AAX_Result IPlugAAX::GetNumberOfChunks(int32_t* numChunks) const
{
  *numChunks = 1;
  return AAX_SUCCESS;
}

AAX_Result IPlugAAX::GetChunkIDFromIndex(int32_t index, AAX_CTypeID* chunkID) const
{
  // There is a single chunk, named by the plug-in's unique ID; the size, read and write calls
  // below refuse any other ID.
  if (index != 0)
  {
    *chunkID = 0;
    return AAX_ERROR_INVALID_CHUNK_INDEX;
  }
  *chunkID = GetUniqueID();
  return AAX_SUCCESS;
}

AAX_Result IPlugAAX::GetChunkSize(AAX_CTypeID chunkID, uint32_t* size) const
{
  if (chunkID != GetUniqueID())
  {
    *size = 0;
    return AAX_ERROR_INVALID_CHUNK_ID;
  }
  // The size is found by writing the whole state into a temporary chunk, so it follows whatever
  // WriteStateChunk produces.
  IByteChunk chunk;
  WriteStateChunk(chunk);
  *size = static_cast<uint32_t>(chunk.Size());
  return AAX_SUCCESS;
}

AAX_Result IPlugAAX::GetChunk(AAX_CTypeID chunkID, AAX_SPlugInChunk* record) const
{
  if (chunkID != GetUniqueID())
    return AAX_ERROR_INVALID_CHUNK_ID;
  if (!record)
    return AAX_ERROR_NULL_OBJECT;
  IByteChunk chunk;
  WriteStateChunk(chunk);
  record->fSize = chunk.Size();
  // The state goes directly behind the record's header, and fSize counts the state without that
  // header. No capacity is passed in, so the record must have the room that GetChunkSize gave for
  // this state.
  std::memcpy(reinterpret_cast<char*>(record) + kAAX_ChunkHeaderSize, chunk.GetData(),
              static_cast<size_t>(chunk.Size()));
  return AAX_SUCCESS;
}

AAX_Result IPlugAAX::SetChunk(AAX_CTypeID chunkID, const AAX_SPlugInChunk* record)
{
  if (chunkID != GetUniqueID())
    return AAX_ERROR_INVALID_CHUNK_ID;
  if (!record)
    return AAX_ERROR_NULL_OBJECT;

  IByteChunk chunk;
  // A negative size counts as an empty chunk.
  chunk.PutBytes(reinterpret_cast<const char*>(record) + kAAX_ChunkHeaderSize, std::max(record->fSize, 0));
  // Must come before the loop, which reads the restored values back from the parameter records.
  ReadStateChunk(chunk, 0);

  // Tell the host every parameter's new value; the meter slot has no host parameter and is refused.
  for (int i = 0; i < NParams(); ++i)
    SetParameterNormalizedValue(HostParamID(i), ParamRecord(i)->GetNormalised());

  OnStateRestored();
  mNumPlugInChanges.fetch_add(1, std::memory_order_relaxed);
  return AAX_SUCCESS;
}

AAX_Result IPlugAAX::CompareActiveChunk(const AAX_SPlugInChunk* record, AAX_CBoolean* isEqual) const
{
  if (!record)
    return AAX_ERROR_NULL_OBJECT;
  // A record of another chunk says nothing about this state, so it is reported as no difference.
  if (record->fChunkID != GetUniqueID())
  {
    *isEqual = 1;
    return AAX_SUCCESS;
  }

  // A record too short to hold every value cannot describe the current state.
  constexpr int kEditorBytes = 12;
  // The layout is 12 editor bytes, then one 8-byte double per parameter in index order: 3
  // parameters need 36 bytes. It has to match what WriteStateChunk writes. The editor bytes are
  // not compared, so a resized window alone does not count as a change.
  const int needed = kEditorBytes + 8 * NParams();
  if (record->fSize < needed)
  {
    *isEqual = 0;
    return AAX_SUCCESS;
  }

  const char* data = reinterpret_cast<const char*>(record) + kAAX_ChunkHeaderSize;
  *isEqual = 1;
  for (int i = 0; i < NParams(); ++i)
  {
    double stored = 0.0;
    // Copied rather than read through a cast pointer, since an offset such as 12 need not be
    // aligned for a double.
    std::memcpy(&stored, data + kEditorBytes + 8 * i, sizeof stored);
    const float a = static_cast<float>(ParamRecord(i)->Value());
    const float b = static_cast<float>(stored);
    // Both sides are rounded to float and may differ by less than 0.00001. The test is negated so
    // that a NaN counts as different.
    if (!(std::fabs(static_cast<double>(a) - static_cast<double>(b)) < 1e-5))
    {
      *isEqual = 0;
      break;
    }
  }
  return AAX_SUCCESS;
}

// ---- Render ----

void IPlugAAX::RenderAudio(AAX_SIPlug_Algorithm_Context* context)
{
  // Without a buffer size the block has zero frames, yet the latency check at the end still runs.
  const int nFrames = context->mBufferSize ? *context->mBufferSize : 0;
  if (nFrames < 0)
    return;

  bool bypassed = false;
  if (mBypassParam)
    mBypassParam->GetValueAsBool(&bypassed);

  // The line hears every block, so that a bypass switched on later plays exactly the delayed input. A
  // channel the host does not connect counts as silence.
  const float* inputs[kMaxChannels] = {};
  // Bounded by both the connected channels and the array size; the entries beyond stay null, which
  // marks them as not connected.
  for (int ch = 0; ch < NInChansConnected() && ch < kMaxChannels; ++ch)
    inputs[ch] = context->mInputPP[ch];
  if (bypassed)
  {
    float* outputs[kMaxChannels] = {};
    for (int ch = 0; ch < NOutChansConnected() && ch < kMaxChannels; ++ch)
      outputs[ch] = context->mOutputPP[ch];
    // The delay equals the current latency, so bypassed sound stays in time with the processed
    // sound.
    mBypassDelay.Process(inputs, outputs, kMaxChannels, nFrames, GetLatency());
  }
  else
  {
    // Fed before rendering, because Render would overwrite the input if the host uses one buffer
    // for input and output.
    mBypassDelay.Write(inputs, kMaxChannels, nFrames);
    Render<float>(context->mInputPP, context->mOutputPP, nFrames);
  }

  // Read after rendering, so a latency that changed during this block is reported with it. The
  // host is called on a change, not in every block.
  const int latency = GetLatency();
  if (latency != mReportedLatency)
  {
    mReportedLatency = latency;
    if (AAX_IController* controller = Controller())
      controller->SetSignalLatency(latency);
  }
}

// ---- The editor object ----

AAX_CEffectGUI_IPLUG::~AAX_CEffectGUI_IPLUG()
{
  // A host that releases the object with the view still open closes it this way.
  if (mViewOpen)
    DeleteViewContents();
}

AAX_Result AAX_CEffectGUI_IPLUG::Initialize(AAX_IEffectParameters* effectParameters)
{
  // Gives null for an object that is not this plug-in class, and the view then refuses to start.
  mPlug = dynamic_cast<IPlugAAX*>(effectParameters);
  if (!mPlug)
    return AAX_ERROR_NULL_OBJECT;
  return AAX_CEffectGUI::Initialize(effectParameters);
}

AAX_Result AAX_CEffectGUI_IPLUG::CreateViewContents()
{
  AAX_IViewContainer* container = GetViewContainer();
  if (!mPlug || !container || !mPlug->HasUI())
    return AAX_ERROR_NULL_OBJECT;

  // The framework's parent for the container's kind of window.
  void* parent = nullptr;
  EEditorParentKind kind = EEditorParentKind::Offscreen;
  switch (container->GetType())
  {
  case AAX_eViewContainer_Type_X11Window:
    parent = container->GetPtr();
    kind = EEditorParentKind::X11Window;
    // An X11 editor needs a window to open in, so a missing one is refused here, before the
    // container is connected.
    if (!parent)
      return AAX_ERROR_NULL_OBJECT;
    break;
  case AAX_eViewContainer_Type_Offscreen:
  {
    const auto* view = static_cast<const AAX_SOffscreenView*>(container->GetPtr());
    // Held in a member because the editor calls frameDrawn after each frame, long after this
    // method has returned. Without a view from the host, both pointers are null.
    mOffscreenParent = view ? IOffscreenParent{view->frameDrawn, view->host} : IOffscreenParent{nullptr, nullptr};
    parent = &mOffscreenParent;
    break;
  }
  default: return AAX_ERROR_INVALID_ARGUMENT;
  }

  // Connected first, so that the size the opening editor reports already reaches the host.
  mPlug->SetViewContainer(container);
  if (!mPlug->OpenWindow(parent, kind))
  {
    // Undoes the connection made above, so that later resize requests do not reach a container
    // without an editor.
    mPlug->SetViewContainer(nullptr);
    return AAX_ERROR_NULL_OBJECT;
  }
  mViewOpen = true;
  return AAX_SUCCESS;
}

void AAX_CEffectGUI_IPLUG::DeleteViewContents()
{
  if (!mViewOpen || !mPlug)
    return;
  // The editor closes while the container is still connected, the reverse of the opening order.
  // Clearing mViewOpen afterwards makes a second call, such as the one from the destructor, do
  // nothing.
  mPlug->CloseWindow();
  mPlug->SetViewContainer(nullptr);
  mViewOpen = false;
}

AAX_Result AAX_CEffectGUI_IPLUG::GetViewSize(AAX_Point* size) const
{
  if (!size)
    return AAX_ERROR_NULL_OBJECT;
  if (!mPlug)
    return AAX_CEffectGUI::GetViewSize(size);
  int width = 0;
  int height = 0;
  // Works without an open view too: until a change is reported, this is the natural size set at
  // construction.
  mPlug->GetLastReportedEditorViewSize(width, height);
  size->horz = static_cast<float>(width);
  size->vert = static_cast<float>(height);
  return AAX_SUCCESS;
}

AAX_Result AAX_CEffectGUI_IPLUG::SetControlHighlightInfo(AAX_CParamID identifier, AAX_CBoolean isHighlighted,
                                                         AAX_EHighlightColor colour)
{
  if (mPlug)
    mPlug->SetHostHighlight(identifier, isHighlighted != 0, static_cast<int>(colour));
  return AAX_SUCCESS;
}

AAX_Result AAX_CEffectGUI_IPLUG::TimerWakeup()
{
  // Drives window events and frame ticks, and with them the hand-over of queued values to the
  // controls.
  if (mPlug && mViewOpen)
    mPlug->EditorHostIdle();
  return AAX_SUCCESS;
}

} // namespace iplug
