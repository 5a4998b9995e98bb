/*
 * Draws a one-line progress bar on standard error while a batch of files is worked through, and
 * keeps other output lines from mixing with it. Begin takes each file's length and rate and starts
 * a thread that redraws from per-file counters, which SetFramesDone and FileDone update without
 * the lock. Terminal output goes out under mMutex, and mDrawn records whether a bar is there to
 * erase. End joins the thread and wipes the bar; Begin and the destructor both go through it.
 */
#include "Console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zelvarin::cli {

namespace {

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

int TerminalWidth()
{
  winsize ws{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 20)
    return ws.ws_col;
  return 80;
}

std::string Frames(int64_t n)
{
  // 9999 stays as it is, 12345 becomes "12k" and 12345678 becomes "12.3M".
  char buf[32];
  if (n >= 10000000)
    std::snprintf(buf, sizeof buf, "%.1fM", static_cast<double>(n) / 1e6);
  else if (n >= 10000)
    std::snprintf(buf, sizeof buf, "%.0fk", static_cast<double>(n) / 1e3);
  else
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(n));
  return buf;
}

std::string Clock(double seconds)
{
  // Draw passes -1 while there is no estimate yet; 3725 s gives "1:02:05".
  if (!std::isfinite(seconds) || seconds < 0)
    return "--:--";
  const long s = std::lround(seconds);
  char buf[32];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

} // namespace

Console::Console(bool bar) : mBar(bar) {}

Console::~Console() { End(); }

bool Console::StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

std::string Console::BarText(size_t filesDone, size_t files, int64_t framesDone, int64_t frames, double realtimeFactor,
                             double secondsLeft, int width)
{
  const std::string speed = realtimeFactor > 0
                              ? std::to_string(static_cast<long>(std::lround(realtimeFactor))) + "x real time"
                              : "--x real time";
  char tail[160];
  std::snprintf(tail, sizeof tail, " %zu/%zu files  %s/%s frames  %s  %s left", filesDone, files,
                Frames(framesDone).c_str(), Frames(frames).c_str(), speed.c_str(), Clock(secondsLeft).c_str());
  // The 3 covers both brackets and one free column: at width 80 a 50-character tail leaves 27
  // cells, 79 characters in all. A narrow terminal keeps 10 cells and loses the end of the text
  // instead.
  const int barWidth = std::max(10, width - 3 - static_cast<int>(std::char_traits<char>::length(tail)));
  const double fraction = frames > 0
                            ? std::clamp(static_cast<double>(framesDone) / static_cast<double>(frames), 0.0, 1.0)
                            : (files ? static_cast<double>(filesDone) / static_cast<double>(files) : 0.0);
  const int filled = static_cast<int>(fraction * barWidth);
  std::string text = "[";
  text.append(static_cast<size_t>(filled), '#');
  text.append(static_cast<size_t>(barWidth - filled), '.');
  text += "]";
  text += tail;
  if (static_cast<int>(text.size()) > width - 1)
    text.resize(static_cast<size_t>(std::max(0, width - 1)));
  return text;
}

void Console::Begin(const std::vector<int64_t>& frames, const std::vector<double>& rates)
{
  // The old thread has to be joined first: it reads the arrays replaced here, and assigning over a
  // joinable std::thread terminates the program.
  End();
  std::lock_guard<std::mutex> lock(mMutex);
  mFrames = frames;
  mRates = rates;
  mDone = std::make_unique<std::atomic<int64_t>[]>(frames.size());
  for (size_t i = 0; i < frames.size(); ++i)
    mDone[i].store(0);
  mFilesDone = 0;
  mStart = Now();
  mStop = false;
  if (mBar)
    mThread = std::thread([this] { Loop(); });
}

void Console::SetFramesDone(size_t i, int64_t frames)
{
  if (mDone && i < mFrames.size())
    mDone[i].store(frames, std::memory_order_relaxed);
}

void Console::FileDone(size_t i)
{
  if (mDone && i < mFrames.size() && mFrames[i] > 0)
    mDone[i].store(mFrames[i], std::memory_order_relaxed);
  mFilesDone.fetch_add(1);
  mWake.notify_all();
}

void Console::End()
{
  {
    // Set under the lock so that Loop cannot miss it between its test and its wait. The lock is
    // released before the join, because Loop needs it to get out of wait_for.
    std::lock_guard<std::mutex> lock(mMutex);
    mStop = true;
  }
  mWake.notify_all();
  if (mThread.joinable())
    mThread.join();
  std::lock_guard<std::mutex> lock(mMutex);
  if (mDrawn)
  {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    mDrawn = false;
  }
}

void Console::Line(FILE* stream, const std::string& text)
{
  std::lock_guard<std::mutex> lock(mMutex);
  // The bar ends without a newline, so it is erased before the text goes out and redrawn after it.
  if (mDrawn)
  {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    mDrawn = false;
  }
  std::fputs((text + "\n").c_str(), stream);
  std::fflush(stream);
  if (mBar && !mStop && mThread.joinable())
    Draw();
}

void Console::Draw()
{
  int64_t frames = 0, done = 0;
  double seconds = 0, secondsDone = 0;
  for (size_t i = 0; i < mFrames.size(); ++i)
  {
    const int64_t d = std::min(mDone[i].load(std::memory_order_relaxed), mFrames[i]);
    frames += mFrames[i];
    done += d;
    if (mRates[i] > 0)
    {
      seconds += static_cast<double>(mFrames[i]) / mRates[i];
      secondsDone += static_cast<double>(d) / mRates[i];
    }
  }
  const double elapsed = Now() - mStart;
  // No speed is given for the first 0.2 s. After that, 600 of 1800 s of audio done in 10 s gives a
  // factor of 60 and 20 s left.
  const double factor = elapsed > 0.2 ? secondsDone / elapsed : 0.0;
  const double left = factor > 0 ? (seconds - secondsDone) / factor : -1.0;
  const std::string text = BarText(mFilesDone.load(), mFrames.size(), done, frames, factor, left, TerminalWidth());
  std::fputs(("\r" + text + "\033[K").c_str(), stderr);
  std::fflush(stderr);
  mDrawn = true;
}

void Console::Loop()
{
  std::unique_lock<std::mutex> lock(mMutex);
  while (!mStop)
  {
    Draw();
    // Waiting releases mMutex, which lets Line and End in; a wake-up from FileDone just redraws
    // early.
    mWake.wait_for(lock, std::chrono::milliseconds(200));
  }
}

} // namespace zelvarin::cli
