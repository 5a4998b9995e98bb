/*
 * Appends the host's bypass to the engine's chunk and reads it back. Loading checks the whole
 * layout through ReadHostSettings before the engine is touched, so a refused state leaves the
 * engine, the editor size and the host settings as they were.
 */
#include "PluginState.h"

#include <cstring>

namespace zelvarin {

namespace {

constexpr uint8_t kHostTag[4] = {'Z', 'V', 'H', 'S'};
constexpr std::size_t kHostHeader = 8; // the tag and the count

} // namespace

std::vector<uint8_t> PluginState(const Engine& engine, const EditorSize& editor, const HostSettings& host)
{
  std::vector<uint8_t> out = engine.State(editor);
  // A new instance's settings need no record: such a state is the bytes an earlier version wrote.
  if (host == HostSettings{})
    return out;
  const uint8_t record[] = {static_cast<uint8_t>(host.bypass ? 1 : 0)};
  const uint32_t count = sizeof record;
  out.insert(out.end(), kHostTag, kHostTag + sizeof kHostTag);
  for (int b = 0; b < 4; ++b)
    out.push_back(static_cast<uint8_t>(count >> (8 * b)));
  out.insert(out.end(), record, record + sizeof record);
  return out;
}

bool ReadHostSettings(const uint8_t* data, std::size_t size, HostSettings* host)
{
  HostSettings read;
  if (!data || size < kStateSize)
    return false;
  if (size > kStateSize)
  {
    const uint8_t* record = data + kStateSize;
    if (size < kStateSize + kHostHeader || std::memcmp(record, kHostTag, sizeof kHostTag) != 0)
      return false;
    uint32_t count = 0;
    // The cast comes before the shift because a byte of 128 or more moved up 24 bits would
    // overflow an int.
    for (int b = 0; b < 4; ++b)
      count |= static_cast<uint32_t>(record[4 + b]) << (8 * b);
    // A count of at least 1 keeps the read of the bypass byte in bounds; a one-byte record makes
    // 196 + 8 + 1 = 205 bytes in all.
    if (count < 1 || count > kMaxHostRecord || size != kStateSize + kHostHeader + count)
      return false;
    const uint8_t bypass = record[kHostHeader];
    if (bypass > 1)
      return false;
    read.bypass = bypass == 1;
  }
  if (host)
    *host = read;
  return true;
}

bool LoadPluginState(Engine& engine, const uint8_t* data, std::size_t size, EditorSize* editor, HostSettings* host)
{
  HostSettings read;
  if (!ReadHostSettings(data, size, &read))
    return false;
  // Only the chunk is passed on, at its full length, so SetState cannot return false here and its
  // result is not used.
  engine.SetState(data, kStateSize, editor);
  if (host)
    *host = read;
  return true;
}

} // namespace zelvarin
