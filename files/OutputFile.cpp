#include "OutputFile.h"

#include "UsageError.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace zelvarin {

namespace {

std::string Folder(const std::string& path)
{
  const auto slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path)
{
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RealPath(const std::string& path)
{
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// The temporary files not yet committed, process-wide, so that a stop signal can remove them all. Commits hold
// the lock while they rename.
std::mutex gTempMutex;
std::set<std::string> gTemps;
bool gAbandoned = false;
// Set by the signal thread before it does anything else: from then on, only the signal ends the program.
std::atomic<bool> gStopTaken{false};

sigset_t gStopSignals; // the signals the signal thread takes, once it runs
std::atomic<bool> gCatching{false};
// Whether the signal thread has taken a stop signal it has not yet told of: asked with a queued signal, which it
// takes in turn with the stop signals.
constexpr int kAskSignal = SIGURG;
constexpr int kAskValue = 0x7a76;
pthread_t gSignalThread;
std::mutex gAskMutex;
std::condition_variable gAnswered;
unsigned long gAsked = 0;
unsigned long gAnswers = 0;

// Whether a stop signal has been taken, or sent to the program and not yet taken: the signal thread may not have
// run since. Only signals sent to the whole program count (the kernel's shared pending set): a SIGPIPE that a
// failed write raises on its own thread is never taken, and that write reports the failure.
bool StopSignalArrived()
{
  if (gStopTaken.load())
    return true;
  if (!gCatching.load())
    return false;
  FILE* status = std::fopen("/proc/self/status", "re");
  if (!status)
    return false;
  unsigned long long shared = 0;
  char line[256];
  while (std::fgets(line, sizeof line, status))
    if (std::strncmp(line, "ShdPnd:", 7) == 0)
      shared = std::strtoull(line + 7, nullptr, 16);
  std::fclose(status);
  for (int sig = 1; sig <= SIGRTMAX && sig <= 64; ++sig)
    if (((shared >> (sig - 1)) & 1) && sigismember(&gStopSignals, sig) == 1)
      return true;
  return false;
}
bool gReplaceReadOnly = false;

[[noreturn]] void Fail(const std::string& path, const std::string& why)
{
  throw UsageError("cannot write '" + path + "': " + why);
}

// Whether the user running the tool may replace `target` (an existing regular file) by a rename in its folder, as
// the kernel decides it: write permission on the file (which root always has), and in a sticky folder ownership
// of the file or the folder (or root's privilege).
void CheckReplaceable(const std::string& path, const std::string& target, const struct stat& st)
{
  if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
  {
    if (errno != EACCES)
      Fail(path, std::strerror(errno));
    if (!gReplaceReadOnly)
      Fail(path, "it is write-protected; give --overwrite-read-only to replace it");
  }
  struct stat folder;
  const uid_t user = geteuid();
  if (stat(Folder(target).c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) && user != 0 && user != st.st_uid &&
      user != folder.st_uid)
    Fail(path, "it belongs to another user in a sticky folder, where only its owner may replace it");
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `fd` is still the file at `name`: a cleaner of another process may have removed the name between its
// creation and the lock.
bool StillNamed(int fd, const std::string& name)
{
  struct stat opened, named;
  return fstat(fd, &opened) == 0 && lstat(name.c_str(), &named) == 0 && SameFile(opened, named);
}

// A shared lock, taken in a few tries: an exclusive one is held only for a moment by a cleaner (or, for a
// backup link, which is the replaced file itself, by whatever else locks that file; then no cleaner can take
// it either).
void LockShared(int fd)
{
  for (int attempt = 0; attempt < 100 && flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK; ++attempt)
    usleep(10000);
}

// A hard link of `target` under a new temporary name beside it, and the locked descriptor that marks it as ours.
std::string LinkBeside(const std::string& path, const std::string& target, int* lockFd)
{
  for (int attempt = 0; attempt < 100; ++attempt)
  {
    std::string name = Folder(target) + "/.zv-XXXXXX.tmp";
    const int fd = mkstemps(name.data(), 4);
    if (fd < 0)
      Fail(path, std::strerror(errno));
    close(fd);
    unlink(name.c_str());
    if (link(target.c_str(), name.c_str()) != 0)
    {
      if (errno != EEXIST)
        Fail(path, std::string("cannot keep the file it replaces until the run is complete: ") + std::strerror(errno));
      continue;
    }
    const int lock = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (lock >= 0)
    {
      LockShared(lock);
      if (StillNamed(lock, name))
      {
        *lockFd = lock;
        return name;
      }
      close(lock);
    }
  }
  Fail(path, "no free temporary name");
}

bool IsTemporaryName(const char* name)
{
  const size_t n = std::strlen(name);
  return n == 14 && std::strncmp(name, ".zv-", 4) == 0 && std::strcmp(name + 10, ".tmp") == 0;
}

} // namespace

void OutputFile::AllowReplacingReadOnly(bool allow) { gReplaceReadOnly = allow; }

OutputFile::OutputFile(std::string path) : mPath(std::move(path))
{
  if (mPath == "-")
  {
    mFd = STDOUT_FILENO;
    mStreaming = true;
    return;
  }
  if (mPath.empty() || mPath.back() == '/')
    Fail(mPath, "not a file name");

  struct stat st;
  if (stat(mPath.c_str(), &st) == 0)
  {
    if (S_ISDIR(st.st_mode))
      Fail(mPath, "it is a folder");
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))
    {
      // Written straight to (opening a FIFO waits for its reader); never created, truncated or replaced.
      mFd = open(mPath.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (mFd < 0)
        Fail(mPath, std::strerror(errno));
      mStreaming = true;
      return;
    }
    if (!S_ISREG(st.st_mode))
      Fail(mPath, S_ISBLK(st.st_mode) ? "it is a block device" : "it is not a file");
    // A link is kept: its target is what gets replaced.
    mTarget = RealPath(mPath);
    if (mTarget.empty())
      Fail(mPath, std::strerror(errno));
    CheckReplaceable(mPath, mTarget, st);
  }
  else
  {
    if (errno != ENOENT)
      Fail(mPath, std::strerror(errno));
    struct stat lst;
    if (lstat(mPath.c_str(), &lst) == 0)
      Fail(mPath, "it is a link to a file that does not exist");
    mTarget = mPath;
  }

  // A short name, so that any valid target name leaves room for it; O_EXCL (mkstemps) never follows a link.
  std::string pattern = Folder(mTarget) + "/.zv-XXXXXX.tmp";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  {
    std::lock_guard<std::mutex> lock(gTempMutex);
    // Locked from the start; a name a cleaner removed before the lock was taken is made again.
    for (int attempt = 0;; ++attempt)
    {
      std::vector<char> name = buf;
      mFd = mkostemps(name.data(), 4, O_CLOEXEC);
      if (mFd < 0)
        Fail(mPath, std::strerror(errno));
      flock(mFd, LOCK_EX);
      if (StillNamed(mFd, name.data()) || attempt == 100)
      {
        mTempPath = name.data();
        break;
      }
      close(mFd);
    }
    // Kept open until the commit has renamed the file, so that the lock outlives Finish's close.
    mTempLock = fcntl(mFd, F_DUPFD_CLOEXEC, 0);
    gTemps.insert(mTempPath);
    if (stat(mTarget.c_str(), &st) == 0)
    {
      mBackupPath = LinkBeside(mPath, mTarget, &mBackupLock);
      gTemps.insert(mBackupPath);
    }
  }
  // mkstemp creates 0600: give the file the permissions of the one it replaces, or of a plainly created one.
  if (stat(mTarget.c_str(), &st) == 0)
  {
    if (fchown(mFd, st.st_uid, st.st_gid) != 0)
      (void)0; // only root may give a file away; others keep their own ownership
    fchmod(mFd, st.st_mode & 07777);
  }
  else
  {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(mFd, 0666 & ~mask);
  }
}

OutputFile::~OutputFile()
{
  if (mFd >= 0 && mFd != STDOUT_FILENO)
    close(mFd);
  std::lock_guard<std::mutex> lock(gTempMutex);
  for (const std::string* temp : {&mTempPath, &mBackupPath})
    if (!temp->empty() && gTemps.erase(*temp))
      unlink(temp->c_str());
  for (int fd : {mTempLock, mBackupLock})
    if (fd >= 0)
      close(fd);
}

int RemoveStaleTemporaries(const std::string& folder)
{
  DIR* dir = opendir(folder.c_str());
  if (!dir)
    return 0;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir))
    if (IsTemporaryName(entry->d_name))
      names.push_back(entry->d_name);
  closedir(dir);
  int removed = 0;
  for (const std::string& name : names)
  {
    const std::string path = (folder == "/" ? "" : folder) + "/" + name;
    // This process's own temporaries are known by name (a lock of our own on them may not be ours alone on
    // NFS); the lock on the registry keeps one from being made while we look.
    std::lock_guard<std::mutex> registry(gTempMutex);
    bool ours = false;
    for (const std::string& temp : gTemps)
      ours = ours || (IdentifyFile(temp, true) == IdentifyFile(path, true));
    if (ours)
      continue;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
      continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(fd, path) &&
        unlink(path.c_str()) == 0)
      ++removed;
    close(fd);
  }
  return removed;
}

void OutputFile::Write(const std::string& bytes) { Write(bytes.data(), bytes.size()); }

void OutputFile::Wrote(size_t bytes)
{
  // A file only becomes durable at Finish: left to the kernel, its pages would wait in memory until then (or
  // for half a minute), and a batch of jobs would all wait on the disk at their ends. Asking early spreads the
  // writing over the run; it starts the writing only (what it cannot start it leaves to Finish), so its
  // failures are of no consequence here.
  constexpr size_t kFlushBytes = size_t{4} << 20;
  if (mStreaming || mFd < 0)
    return;
  mUnflushed += bytes;
  if (mUnflushed < kFlushBytes)
    return;
  mUnflushed = 0;
  sync_file_range(mFd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void OutputFile::Write(const void* data, size_t size)
{
  const char* p = static_cast<const char*>(data);
  while (size > 0)
  {
    const ssize_t n = write(mFd, p, size);
    if (n < 0)
    {
      if (errno == EINTR)
        continue;
      Fail(mPath, std::strerror(errno));
    }
    p += n;
    size -= static_cast<size_t>(n);
    Wrote(static_cast<size_t>(n));
  }
}

void OutputFile::Finish()
{
  if (mFinished)
    return;
  mFinished = true;
  if (mStreaming)
  {
    if (mFd != STDOUT_FILENO)
    {
      const int fd = mFd;
      mFd = -1;
      if (close(fd) != 0)
        Fail(mPath, std::strerror(errno));
    }
    return;
  }
  if (fsync(mFd) != 0 && errno != EINVAL)
    Fail(mPath, std::strerror(errno));
  const int fd = mFd;
  mFd = -1;
  if (close(fd) != 0)
    Fail(mPath, std::strerror(errno));
}

void OutputFile::Commit() { CommitAll({this}); }

void OutputFile::CommitAll(const std::vector<OutputFile*>& files)
{
  for (OutputFile* f : files)
    f->Finish();
  std::lock_guard<std::mutex> lock(gTempMutex);
  // A stop signal sent before this point ends the run even if its thread has not yet taken it.
  if (gAbandoned || StopSignalArrived())
    throw UsageError("interrupted");
  std::vector<OutputFile*> renamed;
  for (OutputFile* f : files)
  {
    if (f->mStreaming || f->mCommitted)
      continue;
    if (rename(f->mTempPath.c_str(), f->mTarget.c_str()) != 0)
    {
      const int error = errno;
      // Back as before the commit: each replaced file from its link, each new one removed.
      for (auto g = renamed.rbegin(); g != renamed.rend(); ++g)
      {
        OutputFile& done = **g;
        if (done.mBackupPath.empty())
          unlink(done.mTarget.c_str());
        else if (rename(done.mBackupPath.c_str(), done.mTarget.c_str()) == 0)
          gTemps.erase(done.mBackupPath);
      }
      Fail(f->mPath, std::string(std::strerror(error)) + "; no file of the run was kept");
    }
    gTemps.erase(f->mTempPath);
    renamed.push_back(f);
  }
  for (OutputFile* f : renamed)
  {
    f->mCommitted = true;
    if (!f->mBackupPath.empty() && gTemps.erase(f->mBackupPath))
      unlink(f->mBackupPath.c_str());
    for (int* fd : {&f->mTempLock, &f->mBackupLock})
      if (*fd >= 0)
      {
        close(*fd);
        *fd = -1;
      }
  }
}

void OutputFile::AbandonAll()
{
  std::lock_guard<std::mutex> lock(gTempMutex);
  gAbandoned = true;
  for (const auto& temp : gTemps)
    unlink(temp.c_str());
  gTemps.clear();
}

namespace {

std::atomic<void (*)(int)> gOnStop{nullptr};

void HoldExitWhileStopping() { AwaitStopSignalEnd(); }

} // namespace

void AwaitStopSignalEnd()
{
  if (!gCatching.load())
    return;
  if (!StopSignalArrived())
  {
    // The signal thread may have taken a signal without having said so yet. It answers a question only after
    // what it took before: a stop it is handling never answers, and holds us.
    std::unique_lock<std::mutex> lock(gAskMutex);
    const unsigned long asked = ++gAsked;
    union sigval question;
    question.sival_int = kAskValue;
    if (pthread_sigqueue(gSignalThread, kAskSignal, question) == 0)
      gAnswered.wait(lock, [asked] { return gAnswers >= asked || !gCatching.load(); });
    lock.unlock();
    if (!StopSignalArrived())
      return;
  }
  // The signal thread removes the temporaries and then raises the signal, which ends every thread; an exit of
  // ours first would end the program with the status of a failure the stop itself caused.
  for (;;)
    pause();
}

void EndCleanlyOnSignals(void (*onStop)(int signal))
{
  gOnStop.store(onStop);
  static bool started = false;
  if (started)
    return;
  started = true;
  std::atexit(HoldExitWhileStopping);
  std::vector<int> signals{SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGPIPE, SIGALRM, SIGUSR1,
                           SIGUSR2, SIGPOLL, SIGPROF, SIGVTALRM, SIGXCPU, SIGPWR,  SIGSTKFLT};
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
    signals.push_back(sig);
  sigset_t set;
  sigemptyset(&set);
  for (int sig : signals)
  {
    struct sigaction previous;
    if (sigaction(sig, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
      continue; // ignored by whoever started us (nohup, a background job): keep it so
    sigaddset(&set, sig);
  }
  gStopSignals = set;
  sigaddset(&set, kAskSignal); // ignored by default: blocking it changes nothing else
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread signalThread([set]() {
    int sig = 0;
    for (;;)
    {
      siginfo_t info;
      sig = sigwaitinfo(&set, &info);
      if (sig < 0 && errno == EINTR)
        continue;
      if (sig < 0)
      {
        std::lock_guard<std::mutex> lock(gAskMutex);
        gCatching.store(false);
        gAnswered.notify_all();
        return;
      }
      if (sig != kAskSignal)
        break;
      if (info.si_code == SI_QUEUE && info.si_value.sival_int == kAskValue && info.si_pid == getpid())
      {
        std::lock_guard<std::mutex> lock(gAskMutex);
        gAnswers = gAsked;
        gAnswered.notify_all();
      }
    }
    gStopTaken.store(true);
    if (void (*tell)(int) = gOnStop.load())
      tell(sig);
    OutputFile::AbandonAll();
    std::signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    std::_Exit(128 + sig);
  });
  gSignalThread = signalThread.native_handle();
  gCatching.store(true);
  signalThread.detach();
}

// ---------------------------------------------------------------------------------------------------------------

bool FileIdentity::operator==(const FileIdentity& other) const
{
  if (exists && other.exists)
    return device == other.device && inode == other.inode;
  return exists == other.exists && name == other.name;
}

FileIdentity IdentifyFile(const std::string& path, bool output)
{
  FileIdentity id;
  struct stat st;
  if (path == "-")
  {
    id.name = output ? "<standard output>" : "<standard input>";
    if (fstat(output ? STDOUT_FILENO : STDIN_FILENO, &st) == 0)
    {
      id.exists = true;
      id.device = st.st_dev;
      id.inode = st.st_ino;
      id.deviceNode = S_ISCHR(st.st_mode);
    }
    return id;
  }
  if (stat(path.c_str(), &st) == 0)
  {
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.deviceNode = S_ISCHR(st.st_mode);
    id.name = RealPath(path);
    return id;
  }
  const std::string folder = RealPath(Folder(path));
  id.name = folder.empty() ? path : folder + "/" + BaseName(path);
  return id;
}

namespace {

std::string Named(const FileRole& role)
{
  std::string text = role.what + " '" + role.path + "'";
  if (!role.of.empty())
    text += " for '" + role.of + "'";
  return text;
}

} // namespace

void CheckFileRoles(const std::vector<FileRole>& reads, const std::vector<FileRole>& writes)
{
  for (const auto& w : writes)
  {
    if (w.path.empty())
      throw UsageError(w.what + " has an empty name");
    // A file that could not be replaced, or a folder that takes no new file, is refused before any work; the
    // output checks again when it opens.
    struct stat st;
    if (w.path == "-" || w.path.back() == '/')
      continue;
    const bool found = stat(w.path.c_str(), &st) == 0;
    if (found && S_ISREG(st.st_mode))
    {
      const std::string target = RealPath(w.path);
      if (!target.empty())
        CheckReplaceable(w.path, target, st);
    }
    else if (!found && errno == ENOENT && faccessat(AT_FDCWD, Folder(w.path).c_str(), W_OK | X_OK, AT_EACCESS) != 0 &&
             errno == EACCES)
      Fail(w.path, "its folder cannot be written");
  }
  std::vector<FileIdentity> readIds, writeIds;
  for (const auto& r : reads)
    readIds.push_back(IdentifyFile(r.path, false));
  for (const auto& w : writes)
    writeIds.push_back(IdentifyFile(w.path, true));
  for (size_t i = 0; i < writes.size(); ++i)
  {
    for (size_t j = 0; j < reads.size(); ++j)
      if (writeIds[i] == readIds[j] && !writeIds[i].deviceNode)
        throw UsageError(Named(writes[i]) + " would overwrite " + Named(reads[j]) + "; choose another name");
    for (size_t j = 0; j < i; ++j)
      if (writeIds[i] == writeIds[j])
        throw UsageError(Named(writes[j]) + " and " + Named(writes[i]) +
                         " would both be written to one file; choose another name for one of them");
  }
}

} // namespace zelvarin
