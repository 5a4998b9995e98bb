/*
 * Creates a temporary file beside its target, appends bytes to it and finally renames it over the
 * target. The descriptor, the temporary name and the committed flag tell the destructor what is
 * left to close or delete. Commit gives up the descriptor, so all writes come before it.
 */
#include "OutputFile.h"

#include "Settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

} // namespace

OutputFile::OutputFile(std::string path) : mPath(std::move(path))
{
  if (mPath.empty() || mPath.back() == '/')
    throw UsageError("cannot write '" + mPath + "': not a file name");

  struct stat st;
  if (stat(mPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw UsageError("cannot write '" + mPath + "': it is a folder");

  // "/x/a.wav" becomes "/x/.a.wav.tmp-XXXXXX". mkstemp replaces the X's in place, hence the
  // writable, terminated copy.
  std::string pattern = Folder(mPath) + "/." + BaseName(mPath) + ".tmp-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  mFd = mkstemp(buf.data());
  if (mFd < 0)
    throw UsageError("cannot write '" + mPath + "': " + std::strerror(errno));
  mTempPath = buf.data();
  // mkstemp creates 0600; give the file the permissions a plainly created one would have.
  const mode_t mask = umask(0);
  // umask can be read only by setting it, so the old value goes straight back.
  umask(mask);
  fchmod(mFd, 0666 & ~mask);
}

OutputFile::~OutputFile()
{
  if (mFd >= 0)
    close(mFd);
  if (!mCommitted && !mTempPath.empty())
    unlink(mTempPath.c_str());
}

void OutputFile::Write(const std::string& bytes)
{
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0)
  {
    const ssize_t n = write(mFd, p, left);
    if (n < 0)
    {
      if (errno == EINTR)
        continue;
      throw UsageError("cannot write '" + mPath + "': " + std::strerror(errno));
    }
    // write may accept only part of the bytes; the loop continues with the rest.
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void OutputFile::Commit()
{
  // EINVAL means that the target does not support syncing, which is tolerated.
  if (fsync(mFd) != 0 && errno != EINVAL)
    throw UsageError("cannot write '" + mPath + "': " + std::strerror(errno));
  const int fd = mFd;
  // Cleared before close, so the destructor does not close the same descriptor again if close
  // fails.
  mFd = -1;
  if (close(fd) != 0)
    throw UsageError("cannot write '" + mPath + "': " + std::strerror(errno));
  if (rename(mTempPath.c_str(), mPath.c_str()) != 0)
    throw UsageError("cannot write '" + mPath + "': " + std::strerror(errno));
  mCommitted = true;
}

} // namespace zelvarin
