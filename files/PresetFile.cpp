/*
 * Checks, applies, loads and saves preset state, either through an iplug plug-in object or
 * straight on an Engine. Loading reads a file into memory, validates the bytes and only then hands
 * them to the target, so refused bytes leave its state as it was. Saving takes the state bytes
 * from the target and writes them through OutputFile, which replaces the destination only on
 * commit. Failures come back as false, with a message if the caller passed a place for one.
 */
#include "PresetFile.h"

#include "FactoryPresets.h"
#include "OutputFile.h"
#include "UsageError.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

namespace zelvarin::preset {

namespace {

// Bytes ahead of the parameters: width at 0, height at 4 and scale at 8, four bytes each.
// Parameter i then starts at 12 + 8 * i, so parameter 2 is at byte 28.
constexpr size_t kEditorBytes = 12;

// Copies rather than casting the pointer, since the doubles start at offset 12 and need not be
// aligned. It checks no bounds: the caller must have checked the size first. Bytes are taken in
// the machine's own order.
template <typename T> T Read(const uint8_t* data, size_t pos)
{
  T v;
  std::memcpy(&v, data + pos, sizeof v);
  return v;
}

// Seventeen significant digits tell any two doubles apart, so a value just over a limit of 1
// prints as 1.0000000000000002 and not as the limit itself.
std::string Number(double v)
{
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

} // namespace

std::string CheckPresetBytes(const iplug::IPluginBase& plugin, const uint8_t* data, size_t size)
{
  if (plugin.NParams() != kNumParams)
    return "not a Zelvarin preset: the plug-in has " + std::to_string(plugin.NParams()) + " parameters";
  return CheckPresetBytes(data, size);
}

// Returns an empty string for valid bytes, else the reason for the first fault found. Each reason
// starts with "not a" so that LoadPresetBytes can put "'path' is " in front of it.
std::string CheckPresetBytes(const uint8_t* data, size_t size)
{
  const size_t expected = kStateSize;
  if (size != expected)
    return "not a Zelvarin preset: " + std::to_string(size) + " bytes instead of " + std::to_string(expected);

  const int32_t width = Read<int32_t>(data, 0);
  const int32_t height = Read<int32_t>(data, 4);
  const float scale = Read<float>(data, 8);
  if (width < 0 || height < 0 || !std::isfinite(scale) || scale < 0.0f)
    return "not a Zelvarin preset: impossible editor size " + std::to_string(width) + " x " + std::to_string(height) +
           " at scale " + Number(scale);

  for (int i = 0; i < kNumParams; ++i)
  {
    // The meter's slot, never declared, holds 0..1 like a fresh record.
    const bool user = i < kNumUserParams;
    const double min = user ? kParamTable[i].min : 0.0;
    const double max = user ? kParamTable[i].max : 1.0;
    const bool whole = user && kParamTable[i].kind == EParamKind::kInteger;
    const double v = Read<double>(data, kEditorBytes + 8 * static_cast<size_t>(i));
    const std::string name = user ? "\"" + std::string(kParamTable[i].name) + "\"" : "parameter " + std::to_string(i);
    // Must come before the range test: a NaN compares false with both limits and would pass it.
    if (!std::isfinite(v))
      return "not a Zelvarin preset: " + name + " is not a number";
    if (v < min || v > max)
      return "not a Zelvarin preset: " + name + " is " + Number(v) + ", outside " + Number(min) + " to " + Number(max);
    // A whole-number parameter must match its rounded value exactly: 3.0 passes, while 2.5 rounds
    // to 3 and is refused.
    if (whole && v != std::round(v))
      return "not a Zelvarin preset: " + name + " is " + Number(v) + ", not one of its steps";
  }
  return std::string();
}

bool ApplyPresetBytes(iplug::IPluginBase& plugin, const uint8_t* data, size_t size, std::string* error)
{
  std::string reason = CheckPresetBytes(plugin, data, size);
  if (!reason.empty())
  {
    if (error)
      *error = std::move(reason);
    return false;
  }
  iplug::IByteChunk chunk;
  chunk.PutBytes(data, static_cast<int>(size));
  plugin.ReadStateChunk(chunk, 0);
  // Called after the chunk has been read, so that it sees the restored values.
  plugin.OnStateRestored();
  return true;
}

std::vector<uint8_t> PresetBytes(const iplug::IPluginBase& plugin)
{
  iplug::IByteChunk chunk;
  plugin.WriteStateChunk(chunk);
  return std::vector<uint8_t>(chunk.GetData(), chunk.GetData() + chunk.Size());
}

namespace {

// Reads at most one byte past the valid size (enough to tell a longer file apart) and applies it.
bool LoadPresetBytes(const std::string& path, std::string* error,
                     const std::function<bool(const uint8_t*, size_t, std::string*)>& apply)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
  {
    if (error)
      *error = "cannot read the preset '" + path + "'";
    return false;
  }
  std::vector<uint8_t> bytes(kPresetFileSize + 1);
  // A file shorter than the buffer sets eof and fail but not bad, so it goes on to the size check
  // with the count that gcount gives.
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  if (in.bad())
  {
    if (error)
      *error = "cannot read the preset '" + path + "'";
    return false;
  }
  bytes.resize(static_cast<size_t>(in.gcount()));
  std::string reason;
  if (!apply(bytes.data(), bytes.size(), &reason))
  {
    // The read stops one byte past the limit, so the size in the checker's message would be the
    // truncated one, not the file's.
    if (bytes.size() > kPresetFileSize)
      reason = "not a Zelvarin preset: longer than " + std::to_string(kPresetFileSize) + " bytes";
    if (error)
      *error = "'" + path + "' is " + reason;
    return false;
  }
  return true;
}

bool SaveBytes(const std::vector<uint8_t>& bytes, const std::string& path, std::string* error)
{
  try
  {
    OutputFile out(path);
    out.Write(bytes.data(), bytes.size());
    // If Write or Commit throws, the destructor of `out` removes the temporary file. Only
    // UsageError becomes a false return; other exceptions pass through.
    out.Commit();
  }
  catch (const UsageError& e)
  {
    if (error)
      *error = e.what();
    return false;
  }
  return true;
}

} // namespace

bool LoadPresetFile(iplug::IPluginBase& plugin, const std::string& path, std::string* error)
{
  return LoadPresetBytes(path, error, [&plugin](const uint8_t* data, size_t size, std::string* reason) {
    return ApplyPresetBytes(plugin, data, size, reason);
  });
}

bool SavePresetFile(const iplug::IPluginBase& plugin, const std::string& path, std::string* error)
{
  return SaveBytes(PresetBytes(plugin), path, error);
}

bool ApplyPresetBytes(Engine& engine, const uint8_t* data, size_t size, std::string* error, EditorSize* editor)
{
  std::string reason = CheckPresetBytes(data, size);
  if (!reason.empty())
  {
    if (error)
      *error = std::move(reason);
    return false;
  }
  engine.SetState(data, size, editor);
  return true;
}

bool LoadPresetFile(Engine& engine, const std::string& path, std::string* error, EditorSize* editor)
{
  return LoadPresetBytes(path, error, [&engine, editor](const uint8_t* data, size_t size, std::string* reason) {
    return ApplyPresetBytes(engine, data, size, reason, editor);
  });
}

bool SavePresetFile(const Engine& engine, const std::string& path, std::string* error, const EditorSize& editor)
{
  return SaveBytes(engine.State(editor), path, error);
}

// An existing path wins over a factory preset of the same name. A factory preset sets the user
// parameters only and leaves `editor` untouched. `missing` becomes true only when the path was not
// found and no factory preset matched, which tells an unknown name from a file that was refused.
bool LoadPresetOrFactory(Engine& engine, const std::string& fileOrName, std::string* error, bool* missing,
                         EditorSize* editor)
{
  struct stat st;
  const bool exists = stat(fileOrName.c_str(), &st) == 0;
  if (missing)
    *missing = false;
  if (!exists)
    if (const FactoryPreset* factory = FindFactoryPreset(fileOrName))
    {
      for (int i = 0; i < kNumUserParams; ++i)
        engine.SetParameter(i, FactoryPresetValueFor(*factory, i));
      return true;
    }
  if (LoadPresetFile(engine, fileOrName, error, editor))
    return true;
  if (missing)
    *missing = !exists;
  return false;
}

} // namespace zelvarin::preset
