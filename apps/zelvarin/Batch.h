#pragma once
// Many files through the channel strip at once: each file on its own plug-in instance, a few worker threads
// taking the next file as they finish one. One file's failure is recorded and the others go on.
// Main thread of the tool; allocates.

#include "Console.h"
#include "OfflineProcessor.h"

#include <string>
#include <vector>

namespace zelvarin::cli {

struct BatchResult
{
  std::string input;
  std::string output;
  bool ok = false;
  std::string error;    // the one-line message when !ok
  ProcessReport report; // when ok
  bool loudnessAsked = false;
};

// Where a batch writes each input: into `outDir` under the input's name, or beside the input with `suffix`
// before the extension. A --format with another container gives the container's extension.
std::string BatchOutputPath(const std::string& input, const std::string& outDir, const std::string& suffix,
                            const std::string& format);

// Processes every file (each a complete set of options) with up to `jobs` threads, each file on a fresh
// instance. Progress goes to `console` (Begin/End are the caller's); a failed file prints its message there
// as it fails. Never throws for a file's failure; the results come back in the order of `files`. Once the
// options' stop flag is raised, the files in progress stop and no further file is started (none of them is
// reported as failed on the console: the caller tells of the interruption).
std::vector<BatchResult> RunBatch(const std::vector<ProcessOptions>& files, int jobs, Console& console);

// Frames and rate of an audio file from its header (0, 0 when it cannot be read).
void PeekAudio(const std::string& path, int64_t& frames, double& rate);

} // namespace zelvarin::cli
