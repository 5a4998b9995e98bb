#pragma once
// The plug-in's basic facts from its configuration record, above the editor side.

#include "Config.h"
#include "IByteChunk.h"
#include "IGEditorDelegate.h"

#include <string>

namespace iplug {

class IPluginBase : public IGEditorDelegate
{
public:
  explicit IPluginBase(const Config& config);
  ~IPluginBase() override;

  const Config& GetConfig() const { return mConfig; }
  const char* GetPluginName() const { return mConfig.pluginName; }
  const char* GetProductName() const { return mConfig.productName; }
  const char* GetMfrName() const { return mConfig.mfrName; }
  int GetPluginVersion() const { return mConfig.vendorVersion; }
  uint32_t GetUniqueID() const { return mConfig.uniqueID; }
  uint32_t GetMfrID() const { return mConfig.mfrID; }
  const char* GetChannelIOStr() const { return mConfig.channelIOStr; }
  bool HasUI() const { return mConfig.plugHasUI; }

  // ---- Stored state (host's main or parameter thread; allocates) ----
  // The chunk: the editor part (width, height as int32, scale as float32), then every parameter's value
  // as a 64-bit float in index order.

  // Appends the editor's width, height and scale: the open editor's, else the remembered record.
  bool WriteEditorSize(IByteChunk& chunk) const;
  // Reads the editor part at pos; returns the position after it, or -1 when the chunk ended early (the
  // fields not read count as 0). The size goes to the remembered record while no editor is open, or to the
  // open editor when width, height and scale are all non-zero. A width or height below 0, or a scale that
  // is negative or not finite, describes no editor: the editor size is left as it is.
  int ReadEditorSize(const IByteChunk& chunk, int pos);
  // Appends all parameter values.
  bool SerializeParams(IByteChunk& chunk) const;
  // Reads the values from pos on into the parameters, constrained; the first value cut off counts as 0,
  // the ones after it are not touched. Then notifies every parameter (source: preset recall), whatever was
  // read. Returns the position after the values, or -1.
  int UnserializeParams(const IByteChunk& chunk, int pos);

  // The plug-in's whole state, written and read by the plug-in from the parts above.
  virtual bool WriteStateChunk(IByteChunk& chunk) const = 0;
  virtual int ReadStateChunk(const IByteChunk& chunk, int startPos) = 0;

  // After a restore: hands every parameter's normalised value to the controls of an open editor.
  virtual void OnStateRestored();

private:
  Config mConfig;
};

} // namespace iplug
