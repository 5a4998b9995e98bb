#pragma once
// The real-time check's marks and counts (rtcheck.cpp, loaded with LD_PRELOAD). A host finds them with
// RealtimeCheck::Find(), which answers null when the library is not loaded.

#include <stddef.h>

#define ZELVARIN_RT_ALL (-1)
#define ZELVARIN_RT_Alloc 0
#define ZELVARIN_RT_Lock 1
#define ZELVARIN_RT_File 2

#ifdef __cplusplus
extern "C" {
#endif
// The calling thread runs real-time code from enter to leave (they nest).
void zelvarin_rt_enter(void);
void zelvarin_rt_leave(void);
// Forgets the calls counted so far.
void zelvarin_rt_reset(void);
// The calls of one kind (or ZELVARIN_RT_ALL) made inside the marks since the last reset.
unsigned long zelvarin_rt_count(int kind);
// Writes the counts by function and the first calls seen with where each came from; returns the length.
size_t zelvarin_rt_report(char* text, size_t size);
#ifdef __cplusplus
}

#include <dlfcn.h>

#include <string>

namespace zelvarin::test {

struct RealtimeCheck
{
  void (*enter)();
  void (*leave)();
  void (*reset)();
  unsigned long (*count)(int);
  size_t (*report)(char*, size_t);

  // The loaded library's functions, or null when it is not loaded.
  static const RealtimeCheck* Find()
  {
    static const RealtimeCheck check = {
      reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "zelvarin_rt_enter")),
      reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "zelvarin_rt_leave")),
      reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "zelvarin_rt_reset")),
      reinterpret_cast<unsigned long (*)(int)>(dlsym(RTLD_DEFAULT, "zelvarin_rt_count")),
      reinterpret_cast<size_t (*)(char*, size_t)>(dlsym(RTLD_DEFAULT, "zelvarin_rt_report")),
    };
    return check.enter && check.leave && check.reset && check.count && check.report ? &check : nullptr;
  }

  std::string Report() const
  {
    char text[4096];
    report(text, sizeof text);
    return text;
  }
};

// Marks the calling thread as running real-time code for its lifetime.
class RealtimeScope
{
public:
  explicit RealtimeScope(const RealtimeCheck& check) : mCheck(check) { mCheck.enter(); }
  ~RealtimeScope() { mCheck.leave(); }
  RealtimeScope(const RealtimeScope&) = delete;
  RealtimeScope& operator=(const RealtimeScope&) = delete;

private:
  const RealtimeCheck& mCheck;
};

} // namespace zelvarin::test
#endif
