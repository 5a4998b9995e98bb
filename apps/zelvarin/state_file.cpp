// State files for the editor's commands: the plug-in's 196-byte state chunk (editor width, height, scale,
// then the 23 parameter values, little-endian).

#include "EditorCommands.h"

#include "Settings.h"
#include "Zelvarin.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace zelvarin::cli {

namespace {

constexpr size_t kChunkSize = 12 + 8 * kNumParams;

template <typename T>
T ReadLE(const std::vector<uint8_t>& bytes, size_t pos)
{
  uint8_t raw[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i)
    raw[i] = bytes[pos + i];
  T v;
  std::memcpy(&v, raw, sizeof v);  // the build targets little-endian machines only
  return v;
}

template <typename T>
void AppendLE(std::vector<uint8_t>& bytes, T v)
{
  uint8_t raw[sizeof(T)];
  std::memcpy(raw, &v, sizeof v);
  bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

} // namespace

void LoadStateFile(Zelvarin& plugin, const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw UsageError("cannot read the state file '" + path + "'");
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || bytes.size() < kChunkSize)
    throw UsageError("'" + path + "' is not a Zelvarin state file (" + std::to_string(kChunkSize) + " bytes expected)");
  iplug::IGEditorDelegate::EditorSize size;
  size.width = ReadLE<int32_t>(bytes, 0);
  size.height = ReadLE<int32_t>(bytes, 4);
  size.scale = ReadLE<float>(bytes, 8);
  plugin.ApplyEditorSizeFromState(size);
  for (int i = 0; i < kNumParams; ++i)
    plugin.ParamRecord(i)->Set(ReadLE<double>(bytes, 12 + 8 * size_t(i)));
  for (int i = 0; i < kNumParams; ++i)
    plugin.NotifyParamChange(i, iplug::kPresetRecall);
}

void SaveStateFile(Zelvarin& plugin, const std::string& path)
{
  std::vector<uint8_t> bytes;
  const iplug::IGEditorDelegate::EditorSize size = plugin.GetEditorSizeForState();
  AppendLE<int32_t>(bytes, size.width);
  AppendLE<int32_t>(bytes, size.height);
  AppendLE<float>(bytes, size.scale);
  for (int i = 0; i < kNumParams; ++i)
    AppendLE<double>(bytes, plugin.ParamRecord(i)->Value());
  // Written beside the target and renamed over it, so that a failed write leaves the old file intact.
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out)
    {
      std::remove(tmp.c_str());
      throw UsageError("cannot write the state file '" + path + "'");
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0)
  {
    std::remove(tmp.c_str());
    throw UsageError("cannot write the state file '" + path + "'");
  }
}

} // namespace zelvarin::cli
