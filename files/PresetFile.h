#pragma once
// Preset files: the plug-in's state chunk as a file of exactly 196 bytes (editor width and height as
// int32, scale as float32, then the 23 parameter values as float64, little-endian), as a host stores it.
//
// A file is taken only when all of it is valid, so that a damaged file never half-applies:
// - exactly 196 bytes;
// - editor width and height not negative, scale finite and not negative (0, 0, 0 means "no editor size");
// - every value finite and inside its parameter's range, and a whole number for a switch or list parameter.
// A chunk written by the plug-in always passes. Not real-time code: these allocate.

#include "Engine.h"
#include "IPluginBase.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zelvarin::preset {

constexpr size_t kPresetFileSize = 196;

// An empty text when the bytes are a valid preset for the parameter table, else the reason.
std::string CheckPresetBytes(const uint8_t* data, size_t size);
// The same; the module's records hold the same ranges as the table.
std::string CheckPresetBytes(const iplug::IPluginBase& plugin, const uint8_t* data, size_t size);

// ---- On an Engine (the file door): the editor size travels beside it ----

// Checks, then restores the state through Engine::SetState; the editor size it holds goes to *editor when
// given. False with the reason, leaving the engine untouched, when the bytes are not a valid preset.
bool ApplyPresetBytes(Engine& engine, const uint8_t* data, size_t size, std::string* error,
                      EditorSize* editor = nullptr);
// Reads and applies a preset file, as LoadPresetFile below.
bool LoadPresetFile(Engine& engine, const std::string& path, std::string* error, EditorSize* editor = nullptr);
// A preset file, or the factory preset of that name when no file of that name exists (a file wins, so that no
// preset file is shadowed). False with the reason when neither loads; *missing then tells that there is no
// such file nor factory preset, for the caller's hint on where the names are listed.
bool LoadPresetOrFactory(Engine& engine, const std::string& fileOrName, std::string* error, bool* missing,
                         EditorSize* editor = nullptr);
// Writes the engine's state with the editor size, as SavePresetFile below.
bool SavePresetFile(const Engine& engine, const std::string& path, std::string* error, const EditorSize& editor = {});

// ---- On the module's plug-in object ----

// Checks, then restores the state (all parameters are notified). Returns false with the reason, leaving
// the plug-in untouched, when the bytes are not a valid preset.
bool ApplyPresetBytes(iplug::IPluginBase& plugin, const uint8_t* data, size_t size, std::string* error);

// The plug-in's current state as preset bytes.
std::vector<uint8_t> PresetBytes(const iplug::IPluginBase& plugin);

// Reads and applies a preset file. False with a message naming the file when it cannot be read or is not
// a valid preset.
bool LoadPresetFile(iplug::IPluginBase& plugin, const std::string& path, std::string* error);

// Writes the plug-in's state as a preset file, under a temporary name beside the target and then renamed over
// it, so a failed write leaves an existing file as it was (a link is kept and its target written; a device or
// FIFO is written straight to; see OutputFile).
bool SavePresetFile(const iplug::IPluginBase& plugin, const std::string& path, std::string* error);

} // namespace zelvarin::preset
