#pragma once
// Files the tool writes, and the check that no file a run reads or writes is written twice or over an input.
//
// A regular file (new, or existing, or reached through a link: the link's target is written and the link
// kept) is written under a short temporary name made with mkstemps in the target's folder and renamed over the
// target when complete. Dropped without Commit() (an error, an exception) it leaves nothing behind.
// Before anything is written it checks that the target can be replaced as the kernel will judge the rename for
// the user running the tool: a write-protected file is refused unless replacing those is allowed, and so is a
// file of another user in a sticky folder (/tmp). An existing target gets a hard link beside it under another
// temporary name, kept until the commit has renamed every file of the run, so that a failed rename can put the
// replaced files back.
// An output that exists and is not a regular file (a character device, a FIFO, a terminal, "/dev/stdout") is
// written straight to and never replaced; "-" is standard output. Such an output is "streaming": it cannot
// seek, and what was written before a failure cannot be taken back.
// Main or worker thread of the tool; allocates.

#include <sys/types.h>

#include <string>
#include <vector>

namespace zelvarin {

class OutputFile
{
public:
  // Throws UsageError when the path cannot take the file: a folder, a block device, a link to nothing, a folder
  // that does not exist or cannot be written.
  explicit OutputFile(std::string path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& Path() const { return mPath; }
  int Descriptor() const { return mFd; }
  // Written straight to a device, FIFO or standard output: no seeking, no temporary name.
  bool Streaming() const { return mStreaming; }

  // Throws UsageError on a failed write (a full disk, for example).
  void Write(const std::string& bytes);
  void Write(const void* data, size_t size);
  // For bytes written to Descriptor() by others (libsndfile's callbacks): counts them as Write does. Every few
  // MiB written, the kernel is asked to start writing the file's pages to the disk, so that the disk works
  // while the rest is made and Finish's wait for the whole file (fsync) is short. The thread that writes.
  void Wrote(size_t bytes);
  // Flushes and closes; the file keeps its temporary name until Commit. Throws UsageError on failure.
  void Finish();
  // Finish, then the rename to the final name. Throws UsageError on failure.
  void Commit();

  // Commits several outputs together: every one is finished first, and only when all are complete are they
  // renamed; when a rename fails, the files already renamed are put back as they were (the replaced ones from
  // their hard links, new ones removed), so that a failure of any leaves none of them.
  static void CommitAll(const std::vector<OutputFile*>& files);

  // Whether write-protected files (mode 0444 for their owner) may be replaced, as --overwrite-read-only asks.
  // Main thread, before any output is opened.
  static void AllowReplacingReadOnly(bool allow);

  // Removes every temporary file not yet committed, of every OutputFile in the process, and keeps a commit in
  // progress from starting. For the end of the tool on a stop signal (any thread, not a signal handler).
  static void AbandonAll();

private:
  std::string mPath;   // as given
  std::string mTarget; // the name renamed over: the path, or the regular file a link leads to
  std::string mTempPath;
  std::string mBackupPath; // a hard link of the file replaced, until the commit is complete
  int mFd = -1;
  size_t mUnflushed = 0; // bytes written since the disk was last asked to take them (regular files)
  // Hold the locks that mark the temporary files as this process's until the commit (see
  // RemoveStaleTemporaries): a second descriptor of the temporary file, and one of the backup link.
  int mTempLock = -1;
  int mBackupLock = -1;
  bool mStreaming = false;
  bool mFinished = false;
  bool mCommitted = false;
};

// Removes the temporary files (".zv-XXXXXX.tmp") that runs which ended without cleaning up (killed by SIGKILL,
// a machine that went down) left in `folder`, and never one a live run is writing: every OutputFile holds a
// lock (flock) on its temporary files from their creation until its commit or its end, and the kernel drops
// the lock of a process that dies, so a temporary whose lock can be taken has no writer left. On NFS the lock
// is the server's (Linux maps flock to its byte-range locks). Returns how many files were removed; a folder
// that cannot be read removes none. Any thread.
int RemoveStaleTemporaries(const std::string& folder);

// Ends the program cleanly on every signal whose default is to end it and that can be caught (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, ..., the real-time signals; not the faults a thread raises on itself,
// nor those ignored when the program started): they are blocked in every thread and taken by one thread of its
// own, which calls `onStop` (to stop the work and tell the user; it may write to stderr), removes every temporary
// file (AbandonAll) and ends the program by the same signal, so that a calling shell sees how it ended. A write to a closed
// pipe then fails with EPIPE, reported as any failed write. Main thread, before any other thread starts (they
// inherit the blocked signals); allocates. A later call only replaces `onStop`.
void EndCleanlyOnSignals(void (*onStop)(int signal));

// Once a stop signal has been taken, never returns (the signal ends the program); else returns at once. Every exit
// of the program waits here (the first EndCleanlyOnSignals registers it with atexit), so that a run ends by the
// signal and not by the failure the stop caused in the work; call it before reporting a failure, which a stop
// makes no news of. Any thread.
void AwaitStopSignalEnd();

// Who a path names, for telling whether two paths are one file: the device and inode of an existing file (for
// "-": standard input or output), else the real path of its folder followed by its name.
struct FileIdentity
{
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  bool deviceNode = false; // a character device: reading it and writing it touch no stored data
  std::string name;        // canonical
  bool operator==(const FileIdentity& other) const;
};

// `output`: for "-", standard output rather than standard input.
FileIdentity IdentifyFile(const std::string& path, bool output);

struct FileRole
{
  FileRole(std::string what_, std::string path_, std::string of_ = {})
    : what(std::move(what_)), path(std::move(path_)), of(std::move(of_))
  {
  }
  std::string what; // "the input", "the --report file", ...
  std::string path;
  std::string of; // in a batch: the input a written file belongs to
};

// Throws UsageError (naming both) when an output is one of the files read, or two outputs are one file; an
// empty output name, a file that cannot be replaced (see OutputFile) and a folder that takes no new file are
// refused too. Nothing has been written when it is called.
void CheckFileRoles(const std::vector<FileRole>& reads, const std::vector<FileRole>& writes);

} // namespace zelvarin
