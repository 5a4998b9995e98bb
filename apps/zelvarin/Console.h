#pragma once
// What a processing run shows on the terminal: a progress bar on stderr while files run (only when stderr is a
// terminal and the user did not ask for quiet), and message lines that never tear the bar. User-interface side
// of the tool: everything here may allocate and lock; it never runs on a processing path's inner loop.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zelvarin::cli {

class Console
{
public:
  // Any thread. `bar`: draw the progress bar (on stderr) while a run is in progress.
  explicit Console(bool bar);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // True when stderr is a terminal (the bar is only drawn there).
  static bool StderrIsTerminal();

  // Main thread. Starts a run of files with the given frame counts and sample rates (0 frames when not known).
  void Begin(const std::vector<int64_t>& frames, const std::vector<double>& rates);
  // Any thread, no lock: frames written so far for file i.
  void SetFramesDone(size_t i, int64_t frames);
  // Any thread: file i has ended (successfully or not).
  void FileDone(size_t i);
  // Main thread. Stops the bar and clears its line.
  void End();

  // Any thread. Prints one line (a newline is added) on the stream, clearing and redrawing the bar around it.
  void Line(FILE* stream, const std::string& text);

  // The bar's text for a state of the run, `width` columns wide; exposed for its own sake and for tests.
  static std::string BarText(size_t filesDone, size_t files, int64_t framesDone, int64_t frames, double realtimeFactor,
                             double secondsLeft, int width);

private:
  void Draw(); // with mMutex held
  void Loop();

  const bool mBar;
  std::mutex mMutex;
  std::condition_variable mWake;
  bool mStop = false;
  bool mDrawn = false;
  std::thread mThread;

  std::vector<int64_t> mFrames;
  std::vector<double> mRates;
  std::unique_ptr<std::atomic<int64_t>[]> mDone;
  std::atomic<size_t> mFilesDone{0};
  double mStart = 0;
};

} // namespace zelvarin::cli
