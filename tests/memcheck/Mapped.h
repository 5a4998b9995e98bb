#pragma once
// Whether a binary is still mapped into this process: its file among the mappings of /proc/self/maps.

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

namespace zelvarin::test {

inline bool IsMapped(const char* path)
{
  char real[PATH_MAX];
  if (!realpath(path, real))
    return false;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  const std::string name = real;
  while (std::getline(maps, line))
    if (line.size() >= name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0)
      return true;
  return false;
}

} // namespace zelvarin::test
