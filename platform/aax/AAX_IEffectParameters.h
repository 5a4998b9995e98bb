#pragma once
// The effect-parameters interface of our host-SDK stand-in (what a host calls on a plug-in instance), the
// controller interface (what the instance may ask of its host), the editor object, and the library's base
// implementation that answers the parameter queries from its registry.
//
// Threads: Initialize/Uninitialize and the chunk calls come from the host's main or parameter thread;
// UpdateParameterNormalizedValue from the host's parameter thread; TimerWakeup from the thread that created
// the instance. None of these is the audio thread.

#include "AAX.h"
#include "AAX_CParameter.h"

#include <atomic>
#include <string>

// Implemented by the host for each instance.
class AAX_IController
{
public:
  virtual ~AAX_IController() = default;
  virtual AAX_Result GetSampleRate(double* sampleRate) const = 0;
  virtual AAX_Result GetInputStemFormat(uint32_t* stemFormat) const = 0;
  virtual AAX_Result GetOutputStemFormat(uint32_t* stemFormat) const = 0;
  // The plug-in's current signal latency in samples. Any thread, including audio; must not block.
  virtual AAX_Result SetSignalLatency(int32_t samples) = 0;
  virtual AAX_IAutomationDelegate* GetAutomationDelegate() const = 0;
};

class AAX_IEffectParameters
{
public:
  // Ends the object's life (inside the module that made it).
  virtual void Release() = 0;

  virtual AAX_Result Initialize(AAX_IController* controller) = 0;
  virtual AAX_Result Uninitialize() = 0;

  // Fills a private-data block of the render context that the host allocated for fieldIndex.
  virtual AAX_Result ResetFieldData(AAX_CFieldIndex fieldIndex, void* data, uint32_t dataSize) const = 0;

  // Parameter queries; the identifiers are the published parameters'.
  virtual AAX_Result GetNumberOfParameters(int32_t* numParameters) const = 0;
  virtual AAX_Result GetMasterBypassParameter(std::string* identifier) const = 0;
  virtual AAX_Result GetParameterIndex(AAX_CParamID identifier, int32_t* index) const = 0;
  virtual AAX_Result GetParameterIDFromIndex(int32_t index, std::string* identifier) const = 0;
  virtual AAX_Result GetParameterName(AAX_CParamID identifier, std::string* name) const = 0;
  virtual AAX_Result GetParameterIsAutomatable(AAX_CParamID identifier, AAX_CBoolean* automatable) const = 0;
  virtual AAX_Result GetParameterNumberOfSteps(AAX_CParamID identifier, int32_t* numSteps) const = 0;
  virtual AAX_Result GetParameterType(AAX_CParamID identifier, AAX_EParameterType* type) const = 0;
  virtual AAX_Result GetParameterNormalizedValue(AAX_CParamID identifier, double* value) const = 0;
  virtual AAX_Result GetParameterDefaultNormalizedValue(AAX_CParamID identifier, double* value) const = 0;
  virtual AAX_Result GetParameterValueString(AAX_CParamID identifier, std::string* valueString) const = 0;
  virtual AAX_Result GetParameterStringFromValue(AAX_CParamID identifier, double normalizedValue,
                                                 std::string* valueString) const = 0;
  virtual AAX_Result GetParameterValueFromString(AAX_CParamID identifier, double* normalizedValue,
                                                 const std::string& valueString) const = 0;

  // The plug-in's side asks for a value, a touch, a release (through the host's automation).
  virtual AAX_Result SetParameterNormalizedValue(AAX_CParamID identifier, double normalizedValue) = 0;
  virtual AAX_Result TouchParameter(AAX_CParamID identifier) = 0;
  virtual AAX_Result ReleaseParameter(AAX_CParamID identifier) = 0;
  // The host's update of a parameter.
  virtual AAX_Result UpdateParameterNormalizedValue(AAX_CParamID identifier, double normalizedValue,
                                                    AAX_EUpdateSource source) = 0;

  // Stored state.
  virtual AAX_Result GetNumberOfChunks(int32_t* numChunks) const = 0;
  virtual AAX_Result GetChunkIDFromIndex(int32_t index, AAX_CTypeID* chunkID) const = 0;
  virtual AAX_Result GetChunkSize(AAX_CTypeID chunkID, uint32_t* size) const = 0;
  virtual AAX_Result GetChunk(AAX_CTypeID chunkID, AAX_SPlugInChunk* chunk) const = 0;
  virtual AAX_Result SetChunk(AAX_CTypeID chunkID, const AAX_SPlugInChunk* chunk) = 0;
  virtual AAX_Result CompareActiveChunk(const AAX_SPlugInChunk* chunk, AAX_CBoolean* isEqual) const = 0;
  virtual AAX_Result GetNumberOfChanges(int32_t* numChanges) const = 0;

  // The periodic wake-up of the instance's own thread (every 20 ms).
  virtual AAX_Result TimerWakeup() = 0;

protected:
  virtual ~AAX_IEffectParameters() = default;
};

// A size in the host's view coordinates (pixels).
struct AAX_Point
{
  float vert;
  float horz;
};

// What kind of parent window a view container holds.
enum AAX_EViewContainer_Type : int32_t
{
  AAX_eViewContainer_Type_NULL = 0,
  // No platform window: GetPtr() gives an AAX_SOffscreenView, to which the plug-in hands each frame it draws.
  AAX_eViewContainer_Type_Offscreen = 1,
  // A window of an X server: GetPtr() gives its window id (on the display that DISPLAY names).
  AAX_eViewContainer_Type_X11Window = 2,
};

// A parent without a platform window: the host draws the plug-in's view itself, from the frames handed to it
// (ARGB32, premultiplied, native-endian 32-bit words, rows of `stride` bytes). Called on the host's
// user-interface thread; the pixels are valid during the call only.
struct AAX_SOffscreenView
{
  void (*frameDrawn)(void* host, const uint8_t* pixels, int width, int height, int stride);
  void* host;
};

// Modifier keys and buttons, as the host reports them and as a plug-in passes them with a mouse-down.
enum AAX_EModifiers : uint32_t
{
  AAX_eModifiers_None = 0,
  AAX_eModifiers_Shift = 1u << 0,
  AAX_eModifiers_Control = 1u << 1,
  AAX_eModifiers_Option = 1u << 2, // Alt
  AAX_eModifiers_Command = 1u << 3,
  AAX_eModifiers_SecondaryButton = 1u << 4,
};

// The colours in which a host asks for a parameter's controls to be marked.
enum AAX_EHighlightColor : int32_t
{
  AAX_eHighlightColor_Red = 0,
  AAX_eHighlightColor_Blue = 1,
  AAX_eHighlightColor_Green = 2,
  AAX_eHighlightColor_Yellow = 3,
};

// The host's view interface: the window the host gives a plug-in's view, implemented by the host.
// User-interface thread.
class AAX_IViewContainer
{
public:
  virtual ~AAX_IViewContainer() = default;
  virtual AAX_EViewContainer_Type GetType() = 0;
  // The native parent (for the offscreen type an AAX_SOffscreenView).
  virtual void* GetPtr() = 0;
  // The modifier keys the host sees held now (AAX_EModifiers).
  virtual AAX_Result GetModifiers(uint32_t* modifiers) = 0;
  // The plug-in asks the host to give its view this size. AAX_SUCCESS when the host did.
  virtual AAX_Result SetViewSize(AAX_Point& size) = 0;
  // A mouse-down on a control of a parameter, offered to the host first (automation shortcuts and the like).
  // AAX_SUCCESS when the host took it: the plug-in then does nothing more with the press.
  virtual AAX_Result HandleParameterMouseDown(AAX_CParamID identifier, uint32_t modifiers) = 0;
};

// The host's editor object for an instance. User-interface thread.
class AAX_IEffectGUI
{
public:
  virtual void Release() = 0;

  // Binds the editor object to its instance (which the same module created). Before anything else.
  virtual AAX_Result Initialize(AAX_IEffectParameters* effectParameters) = 0;
  // Closes a view that is still open and unbinds.
  virtual AAX_Result Uninitialize() = 0;
  // The host opens the view in this container, or closes it (nullptr).
  virtual AAX_Result SetViewContainer(AAX_IViewContainer* container) = 0;
  // The size the view wants, in pixels.
  virtual AAX_Result GetViewSize(AAX_Point* size) const = 0;
  // Mark (or unmark) the controls of a parameter in a colour.
  virtual AAX_Result SetControlHighlightInfo(AAX_CParamID identifier, AAX_CBoolean isHighlighted,
                                             AAX_EHighlightColor colour) = 0;
  // The host's periodic call on its user-interface thread: the view's idle work and redraw.
  virtual AAX_Result TimerWakeup() = 0;

protected:
  virtual ~AAX_IEffectGUI() = default;
};

using AAX_CCreateEffectParametersProc = AAX_IEffectParameters* (*)();
using AAX_CCreateEffectGUIProc = AAX_IEffectGUI* (*)();

// The count of live library objects of this module: plug-in definitions (collections), effect parameters
// and editors. Any thread.
namespace AAX_CObjectCount {
int32_t Live();
void Add();
void Remove();
} // namespace AAX_CObjectCount

// The library's base: a registry of host parameters answering the host's queries, and the change counter.
class AAX_CEffectParameters : public AAX_IEffectParameters
{
public:
  AAX_CEffectParameters();
  AAX_CEffectParameters(const AAX_CEffectParameters&) = delete;
  AAX_CEffectParameters& operator=(const AAX_CEffectParameters&) = delete;

  void Release() override { delete this; }

  // Stores the controller and runs EffectInit().
  AAX_Result Initialize(AAX_IController* controller) override;
  AAX_Result Uninitialize() override;
  AAX_Result ResetFieldData(AAX_CFieldIndex fieldIndex, void* data, uint32_t dataSize) const override;

  AAX_Result GetNumberOfParameters(int32_t* numParameters) const override;
  AAX_Result GetMasterBypassParameter(std::string* identifier) const override;
  AAX_Result GetParameterIndex(AAX_CParamID identifier, int32_t* index) const override;
  AAX_Result GetParameterIDFromIndex(int32_t index, std::string* identifier) const override;
  AAX_Result GetParameterName(AAX_CParamID identifier, std::string* name) const override;
  AAX_Result GetParameterIsAutomatable(AAX_CParamID identifier, AAX_CBoolean* automatable) const override;
  AAX_Result GetParameterNumberOfSteps(AAX_CParamID identifier, int32_t* numSteps) const override;
  AAX_Result GetParameterType(AAX_CParamID identifier, AAX_EParameterType* type) const override;
  AAX_Result GetParameterNormalizedValue(AAX_CParamID identifier, double* value) const override;
  AAX_Result GetParameterDefaultNormalizedValue(AAX_CParamID identifier, double* value) const override;
  AAX_Result GetParameterValueString(AAX_CParamID identifier, std::string* valueString) const override;
  AAX_Result GetParameterStringFromValue(AAX_CParamID identifier, double normalizedValue,
                                         std::string* valueString) const override;
  AAX_Result GetParameterValueFromString(AAX_CParamID identifier, double* normalizedValue,
                                         const std::string& valueString) const override;

  AAX_Result SetParameterNormalizedValue(AAX_CParamID identifier, double normalizedValue) override;
  AAX_Result TouchParameter(AAX_CParamID identifier) override;
  AAX_Result ReleaseParameter(AAX_CParamID identifier) override;
  // Stores the value, marks the parameter changed, counts the change.
  AAX_Result UpdateParameterNormalizedValue(AAX_CParamID identifier, double normalizedValue,
                                            AAX_EUpdateSource source) override;

  AAX_Result GetNumberOfChunks(int32_t* numChunks) const override;
  AAX_Result GetChunkIDFromIndex(int32_t index, AAX_CTypeID* chunkID) const override;
  AAX_Result GetChunkSize(AAX_CTypeID chunkID, uint32_t* size) const override;
  AAX_Result GetChunk(AAX_CTypeID chunkID, AAX_SPlugInChunk* chunk) const override;
  AAX_Result SetChunk(AAX_CTypeID chunkID, const AAX_SPlugInChunk* chunk) override;
  AAX_Result CompareActiveChunk(const AAX_SPlugInChunk* chunk, AAX_CBoolean* isEqual) const override;
  AAX_Result GetNumberOfChanges(int32_t* numChanges) const override;

  AAX_Result TimerWakeup() override { return AAX_SUCCESS; }

protected:
  ~AAX_CEffectParameters() override;

  // The plug-in's part of initialisation: publish its parameters. The controller is set.
  virtual AAX_Result EffectInit() { return AAX_SUCCESS; }

  AAX_IController* Controller() const { return mController; }
  // Registers a parameter (ownership passes; nothing or a duplicate identifier is ignored) and connects it
  // to the host's automation.
  void AddParameter(AAX_IParameter* parameter);

  AAX_CParameterManager mParameterManager;
  std::atomic<int32_t> mNumPlugInChanges{0};

private:
  AAX_IController* mController = nullptr;
};

// The library's base editor object: keeps the instance and the container, and calls the plug-in's
// CreateViewContents and DeleteViewContents as the host opens and closes the view.
class AAX_CEffectGUI : public AAX_IEffectGUI
{
public:
  AAX_CEffectGUI() { AAX_CObjectCount::Add(); }
  AAX_CEffectGUI(const AAX_CEffectGUI&) = delete;
  AAX_CEffectGUI& operator=(const AAX_CEffectGUI&) = delete;
  void Release() override { delete this; }

  AAX_Result Initialize(AAX_IEffectParameters* effectParameters) override;
  AAX_Result Uninitialize() override;
  AAX_Result SetViewContainer(AAX_IViewContainer* container) override;
  AAX_Result GetViewSize(AAX_Point* size) const override;
  AAX_Result SetControlHighlightInfo(AAX_CParamID, AAX_CBoolean, AAX_EHighlightColor) override { return AAX_SUCCESS; }
  AAX_Result TimerWakeup() override { return AAX_SUCCESS; }

protected:
  ~AAX_CEffectGUI() override { AAX_CObjectCount::Remove(); }

  // The plug-in's view: made inside GetViewContainer() when the host opens it, destroyed when it closes.
  virtual AAX_Result CreateViewContents() { return AAX_SUCCESS; }
  virtual void DeleteViewContents() {}

  AAX_IEffectParameters* GetEffectParameters() const { return mEffectParameters; }
  AAX_IViewContainer* GetViewContainer() const { return mViewContainer; }

private:
  AAX_IEffectParameters* mEffectParameters = nullptr;
  AAX_IViewContainer* mViewContainer = nullptr;
};
