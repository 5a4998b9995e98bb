#pragma once
// A file that appears under its name only when complete: written under a temporary name in the same folder
// and renamed by Commit(). Dropped without Commit() (an error, an exception), it leaves nothing behind.

#include <string>

namespace zelvarin {

class OutputFile
{
public:
  // Throws UsageError when the folder cannot take the file.
  explicit OutputFile(std::string path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  int Descriptor() const { return mFd; }
  // Throws UsageError on a failed write (a full disk, for example).
  void Write(const std::string& bytes);
  // Flushes, closes and renames to the final name. Throws UsageError on failure.
  void Commit();

private:
  std::string mPath;
  std::string mTempPath;
  int mFd = -1;
  bool mCommitted = false;
};

} // namespace zelvarin
