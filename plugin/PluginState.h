#pragma once
// The state a plug-in door gives its host to keep: the core's chunk (Engine::State), then, when the host's
// own settings differ from a new instance's, one record of them. Today that is the host's bypass.
//
//   offset 0            the chunk, kStateSize bytes
//   offset kStateSize   4 bytes "ZVHS"; a 32-bit little-endian count n (1 to kMaxHostRecord); n bytes:
//                       byte 0 the bypass (0 or 1); later bytes belong to later versions and are skipped
//
// A chunk alone (a state of an earlier version, or a preset file of the tool) loads with the bypass off. The
// CLAP and VST3 plug-ins read a state through LoadPluginState only, so that both take and refuse the same
// bytes. Any thread but the audio thread; allocates.

#include "Engine.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelvarin {

// What a host keeps of a plug-in besides its parameters.
struct HostSettings
{
  bool bypass = false;

  bool operator==(const HostSettings& other) const { return bypass == other.bypass; }
};

constexpr std::size_t kMaxHostRecord = 256;
// The longest state a door accepts: a chunk and the longest host record.
constexpr std::size_t kMaxPluginStateSize = kStateSize + 8 + kMaxHostRecord;

// The chunk of the engine's parameters with the editor size, and the host record when `host` is not a new
// instance's.
std::vector<uint8_t> PluginState(const Engine& engine, const EditorSize& editor, const HostSettings& host);

// Whether `size` bytes are a state: a chunk alone, or a chunk and one whole host record of known values,
// nothing after it. The host settings it holds go to *host.
bool ReadHostSettings(const uint8_t* data, std::size_t size, HostSettings* host);

// Loads a state into the engine and the host settings when it is one (ReadHostSettings); otherwise changes
// nothing and returns false. The editor size goes to *editor when the state holds a possible one.
bool LoadPluginState(Engine& engine, const uint8_t* data, std::size_t size, EditorSize* editor, HostSettings* host);

} // namespace zelvarin
