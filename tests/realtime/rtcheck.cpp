// The real-time check: a library loaded with LD_PRELOAD ahead of every other one, which counts the calls that
// real-time code must not make, on a thread while that thread is marked as running real-time code:
// allocating and freeing memory (the C allocator and every operator new and delete), locking and waiting
// (mutexes, read-write and spin locks, condition variables, semaphores, futex waits, sleeps, one-time
// initialisation), and files (opening, reading, writing, closing, stdio).
//
// A host marks its process calls with zelvarin_rt_enter and zelvarin_rt_leave and reads the counts with
// zelvarin_rt_count; zelvarin_rt_report names the first calls seen and the library and offset each came
// from. A host finds these with dlsym, so it can tell when the library is not loaded. Calls on a thread
// outside its marks go straight through.
//
// The allocator's functions go to glibc's own entry points (__libc_malloc and the rest), the others to the
// next definition found with dlsym, looked up when the library loads, so nothing here allocates or locks
// on the way.

#include "RealtimeCheck.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <new>

extern "C" {
// Declared by hand because glibc exports these entry points without a public header for them.
// Calling them directly needs no lookup, which matters because dlsym may itself allocate: a malloc
// that had to look up its next definition could end up calling itself.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);
void* __libc_valloc(size_t);
void* __libc_pvalloc(size_t);
}

namespace {

// Every function counted, with its kind.
#define ZELVARIN_RT_FUNCTIONS(X)      \
  X(malloc, Alloc)                    \
  X(calloc, Alloc)                    \
  X(realloc, Alloc)                   \
  X(reallocarray, Alloc)              \
  X(free, Alloc)                      \
  X(aligned_alloc, Alloc)             \
  X(posix_memalign, Alloc)            \
  X(memalign, Alloc)                  \
  X(valloc, Alloc)                    \
  X(pvalloc, Alloc)                   \
  X(operator_new, Alloc)              \
  X(operator_delete, Alloc)           \
  X(pthread_mutex_lock, Lock)         \
  X(pthread_mutex_trylock, Lock)      \
  X(pthread_mutex_timedlock, Lock)    \
  X(pthread_mutex_clocklock, Lock)    \
  X(pthread_rwlock_rdlock, Lock)      \
  X(pthread_rwlock_wrlock, Lock)      \
  X(pthread_rwlock_tryrdlock, Lock)   \
  X(pthread_rwlock_trywrlock, Lock)   \
  X(pthread_rwlock_timedrdlock, Lock) \
  X(pthread_rwlock_timedwrlock, Lock) \
  X(pthread_spin_lock, Lock)          \
  X(pthread_spin_trylock, Lock)       \
  X(pthread_cond_wait, Lock)          \
  X(pthread_cond_timedwait, Lock)     \
  X(pthread_join, Lock)               \
  X(pthread_once, Lock)               \
  X(sem_wait, Lock)                   \
  X(sem_timedwait, Lock)              \
  X(sem_trywait, Lock)                \
  X(futex_wait, Lock)                 \
  X(nanosleep, Lock)                  \
  X(clock_nanosleep, Lock)            \
  X(usleep, Lock)                     \
  X(sleep, Lock)                      \
  X(__cxa_guard_acquire, Lock)        \
  X(open, File)                       \
  X(open64, File)                     \
  X(openat, File)                     \
  X(openat64, File)                   \
  X(creat, File)                      \
  X(creat64, File)                    \
  X(read, File)                       \
  X(pread, File)                      \
  X(pread64, File)                    \
  X(readv, File)                      \
  X(write, File)                      \
  X(pwrite, File)                     \
  X(pwrite64, File)                   \
  X(writev, File)                     \
  X(close, File)                      \
  X(fsync, File)                      \
  X(fopen, File)                      \
  X(fopen64, File)                    \
  X(freopen, File)                    \
  X(fdopen, File)                     \
  X(fclose, File)                     \
  X(fread, File)                      \
  X(fwrite, File)                     \
  X(fputs, File)                      \
  X(fputc, File)                      \
  X(putc, File)                       \
  X(puts, File)                       \
  X(putchar, File)                    \
  X(printf, File)                     \
  X(fprintf, File)                    \
  X(vprintf, File)                    \
  X(vfprintf, File)                   \
  X(dprintf, File)                    \
  X(fflush, File)

// Each entry of the list becomes a constant numbered by its place, so malloc is 0, calloc 1 and
// free 4. kFunctions comes last and is therefore the number of entries; it sizes gCounts and ends
// the loops over it. A wrapper that counts a name missing from the list does not compile.
enum Function
{
#define ZELVARIN_RT_ENUM(name, kind) k_##name,
  ZELVARIN_RT_FUNCTIONS(ZELVARIN_RT_ENUM)
#undef ZELVARIN_RT_ENUM
  kFunctions
};

// Made from the same list as the enum, so the constant is the index: kNames[k_free] is kNames[4],
// "free". The order of the list may change freely, as long as the tables are still expanded from
// it.
constexpr const char* kNames[] = {
#define ZELVARIN_RT_NAME(name, kind) #name,
  ZELVARIN_RT_FUNCTIONS(ZELVARIN_RT_NAME)
#undef ZELVARIN_RT_NAME
};

// Indexed like kNames. The kind is pasted onto ZELVARIN_RT_, so a new kind in the list needs a
// constant spelled to match, as Alloc needs ZELVARIN_RT_Alloc.
constexpr int kKinds[] = {
#define ZELVARIN_RT_KIND(name, kind) ZELVARIN_RT_##kind,
  ZELVARIN_RT_FUNCTIONS(ZELVARIN_RT_KIND)
#undef ZELVARIN_RT_KIND
};

// Static TLS: reading it never allocates, unlike a dynamically loaded library's thread-local storage.
thread_local int tDepth __attribute__((tls_model("initial-exec"))) = 0;

// Shared by the whole process, while tDepth belongs to one thread: calls from several marked
// threads add up here. Static storage starts at zero without any code running, so a call made
// while libraries are still loading finds it ready.
std::atomic<unsigned long> gCounts[kFunctions];

// The first calls seen, for the report.
struct Seen
{
  // Index into kNames, one of the k_ constants.
  int function;
  // Return address of the counted call, kept raw; turning it into a library and offset is left to
  // the report, so that recording stays cheap.
  void* caller;
};
// A fixed number of entries, so that recording a call needs no memory of its own.
constexpr unsigned kKept = 32;
Seen gSeen[kKept];
// Number of calls counted since the last reset, not of entries kept: it goes on rising past kKept,
// and whoever reads gSeen has to clamp it. After 40 calls it holds 40, while gSeen holds the first
// 32.
std::atomic<unsigned> gSeenCount{0};

// Records one call if this thread is marked. The caller's address comes in as an argument because
// it has to be taken in the exported function itself; taken further down it could point into this
// library.
inline void Count(Function f, void* caller)
{
  // The usual case for a preloaded library: an unmarked thread pays for one thread-local read and
  // a branch, and touches no shared data.
  if (__builtin_expect(tDepth == 0, 1))
    return;
  // Relaxed order is enough, since the number is a plain tally and no other data is published
  // through it.
  gCounts[f].fetch_add(1, std::memory_order_relaxed);
  // fetch_add hands each call its own index, so two marked threads counting at the same moment
  // fill different slots without a lock. The first call gets 0; the 33rd gets 32, fails the test
  // below and is counted without being kept.
  const unsigned i = gSeenCount.fetch_add(1, std::memory_order_relaxed);
  if (i < kKept)
    gSeen[i] = {f, caller};
}

// A macro rather than a function, because __builtin_return_address(0) gives the return address of
// the function it is expanded in. Expanded in a wrapper, that is the place in the host or library
// that called the wrapper.
#define ZELVARIN_RT_COUNT(name) Count(k_##name, __builtin_return_address(0))

// The next definitions of the functions that are not the allocator's. Plain pointers, set when the library
// loads (and, for a call that comes before that, at that call), so no call here takes a lock.
template <typename F> F Next(F& slot, const char* name)
{
  // Two threads may both find the slot empty and both look the name up. They store the same
  // address, so the race does no harm, and the atomic load and store keep the pointer from being
  // read half written.
  F f = __atomic_load_n(&slot, __ATOMIC_RELAXED);
  if (!f)
  {
    // RTLD_NEXT searches the libraries after the one this code is in, so the lookup skips the
    // wrapper of the same name here. If there is no later definition the slot stays null, and the
    // search is made again at the next call.
    f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    __atomic_store_n(&slot, f, __ATOMIC_RELAXED);
  }
  return f;
}

// The pointer's type is taken from the header's own declaration of the function, so it follows the
// prototype. For read this gives gNext_read.
#define ZELVARIN_RT_NEXT_SLOT(name) decltype(&::name) gNext_##name = nullptr;
// Gives the function pointer, so a use is followed directly by its arguments. The name serves both
// as the slot's suffix and as the string for dlsym, which keeps the two in step.
#define ZELVARIN_RT_NEXT(name) Next(gNext_##name, #name)

// The functions that are counted and then passed on to their next definition as they are:
// X(result, name, (parameters), (arguments)).
#define ZELVARIN_RT_PASSED_ON(X)                                                                            \
  X(int, pthread_mutex_lock, (pthread_mutex_t * m), (m))                                                    \
  X(int, pthread_mutex_trylock, (pthread_mutex_t * m), (m))                                                 \
  X(int, pthread_mutex_timedlock, (pthread_mutex_t * m, const timespec* t), (m, t))                         \
  X(int, pthread_mutex_clocklock, (pthread_mutex_t * m, clockid_t c, const timespec* t), (m, c, t))         \
  X(int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))                                                \
  X(int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))                                                \
  X(int, pthread_rwlock_tryrdlock, (pthread_rwlock_t * l), (l))                                             \
  X(int, pthread_rwlock_trywrlock, (pthread_rwlock_t * l), (l))                                             \
  X(int, pthread_rwlock_timedrdlock, (pthread_rwlock_t * l, const timespec* t), (l, t))                     \
  X(int, pthread_rwlock_timedwrlock, (pthread_rwlock_t * l, const timespec* t), (l, t))                     \
  X(int, pthread_spin_lock, (pthread_spinlock_t * l), (l))                                                  \
  X(int, pthread_spin_trylock, (pthread_spinlock_t * l), (l))                                               \
  X(int, pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t * m), (c, m))                              \
  X(int, pthread_cond_timedwait, (pthread_cond_t * c, pthread_mutex_t * m, const timespec* t), (c, m, t))   \
  X(int, pthread_join, (pthread_t t, void** result), (t, result))                                           \
  X(int, pthread_once, (pthread_once_t * once, void (*f)()), (once, f))                                     \
  X(int, sem_wait, (sem_t * s), (s))                                                                        \
  X(int, sem_timedwait, (sem_t * s, const timespec* t), (s, t))                                             \
  X(int, sem_trywait, (sem_t * s), (s))                                                                     \
  X(int, nanosleep, (const timespec* t, timespec* rest), (t, rest))                                         \
  X(int, clock_nanosleep, (clockid_t c, int flags, const timespec* t, timespec* rest), (c, flags, t, rest)) \
  X(int, usleep, (useconds_t us), (us))                                                                     \
  X(unsigned, sleep, (unsigned s), (s))                                                                     \
  X(int, creat, (const char* path, mode_t mode), (path, mode))                                              \
  X(int, creat64, (const char* path, mode_t mode), (path, mode))                                            \
  X(ssize_t, read, (int fd, void* buffer, size_t n), (fd, buffer, n))                                       \
  X(ssize_t, pread, (int fd, void* buffer, size_t n, off_t at), (fd, buffer, n, at))                        \
  X(ssize_t, pread64, (int fd, void* buffer, size_t n, off64_t at), (fd, buffer, n, at))                    \
  X(ssize_t, readv, (int fd, const iovec* v, int n), (fd, v, n))                                            \
  X(ssize_t, write, (int fd, const void* buffer, size_t n), (fd, buffer, n))                                \
  X(ssize_t, pwrite, (int fd, const void* buffer, size_t n, off_t at), (fd, buffer, n, at))                 \
  X(ssize_t, pwrite64, (int fd, const void* buffer, size_t n, off64_t at), (fd, buffer, n, at))             \
  X(ssize_t, writev, (int fd, const iovec* v, int n), (fd, v, n))                                           \
  X(int, close, (int fd), (fd))                                                                             \
  X(int, fsync, (int fd), (fd))                                                                             \
  X(FILE*, fopen, (const char* path, const char* mode), (path, mode))                                       \
  X(FILE*, fopen64, (const char* path, const char* mode), (path, mode))                                     \
  X(FILE*, freopen, (const char* path, const char* mode, FILE* f), (path, mode, f))                         \
  X(FILE*, fdopen, (int fd, const char* mode), (fd, mode))                                                  \
  X(int, fclose, (FILE * f), (f))                                                                           \
  X(size_t, fread, (void* buffer, size_t size, size_t n, FILE* f), (buffer, size, n, f))                    \
  X(size_t, fwrite, (const void* buffer, size_t size, size_t n, FILE* f), (buffer, size, n, f))             \
  X(int, fputs, (const char* s, FILE* f), (s, f))                                                           \
  X(int, fputc, (int c, FILE* f), (c, f))                                                                   \
  X(int, putc, (int c, FILE* f), (c, f))                                                                    \
  X(int, puts, (const char* s), (s))                                                                        \
  X(int, putchar, (int c), (c))                                                                             \
  X(int, vprintf, (const char* format, va_list list), (format, list))                                       \
  X(int, vfprintf, (FILE * f, const char* format, va_list list), (f, format, list))                         \
  X(int, fflush, (FILE * f), (f))

// The functions with wrappers of their own below (variadic ones, and the guard in its own namespace).
#define ZELVARIN_RT_WRAPPED_APART(X) X(syscall) X(open) X(open64) X(openat) X(openat64) X(vdprintf)

// Adapts the four-part entries to the slot macro, which needs the name alone.
#define ZELVARIN_RT_PASSED_ON_SLOT(result, name, parameters, arguments) ZELVARIN_RT_NEXT_SLOT(name)
// The list of passed-on functions is expanded three times: here for the slots, in the constructor
// for the lookups, and further down for the wrappers. A function added to it gets all three, but
// also needs an entry in ZELVARIN_RT_FUNCTIONS, since its wrapper counts k_ followed by its name.
ZELVARIN_RT_PASSED_ON(ZELVARIN_RT_PASSED_ON_SLOT)
#undef ZELVARIN_RT_PASSED_ON_SLOT
ZELVARIN_RT_WRAPPED_APART(ZELVARIN_RT_NEXT_SLOT)
decltype(&__cxxabiv1::__cxa_guard_acquire) gNext___cxa_guard_acquire = nullptr;

// Looks every next definition up once the library is loaded, before the program's own code runs.
__attribute__((constructor)) void LookUpNextDefinitions()
{
// The pointer is thrown away; the call is made for its side effect of filling the slot.
#define ZELVARIN_RT_LOOK_UP(name) (void)ZELVARIN_RT_NEXT(name);
#define ZELVARIN_RT_PASSED_ON_LOOK_UP(result, name, parameters, arguments) ZELVARIN_RT_LOOK_UP(name)
  // Goes through Next, so a slot already filled by an earlier call, perhaps from another library's
  // constructor, is kept and not looked up again.
  ZELVARIN_RT_PASSED_ON(ZELVARIN_RT_PASSED_ON_LOOK_UP)
  ZELVARIN_RT_WRAPPED_APART(ZELVARIN_RT_LOOK_UP)
  ZELVARIN_RT_LOOK_UP(__cxa_guard_acquire)
#undef ZELVARIN_RT_PASSED_ON_LOOK_UP
#undef ZELVARIN_RT_LOOK_UP
}

// Tells the futex operations that wait for or take a lock from those that wake, so that releasing
// a lock is not counted as waiting for one.
bool IsFutexWait(long op)
{
  // The operation shares its word with flag bits for a private futex and for the clock, which the
  // mask removes. FUTEX_WAIT_PRIVATE is 128, the private flag on top of FUTEX_WAIT's 0, and comes
  // out as 0.
  switch (op & FUTEX_CMD_MASK)
  {
  case FUTEX_WAIT:
  case FUTEX_WAIT_BITSET:
  case FUTEX_LOCK_PI:
  // Does not sleep, but is an attempt to take a lock, and is counted just as the pthread trylock
  // functions are.
  case FUTEX_TRYLOCK_PI:
  case FUTEX_WAIT_REQUEUE_PI: return true;
  // Wakes and plain requeues end up here and go through uncounted.
  default: return false;
  }
}

// open's mode argument is there only when the flags create a file.
bool TakesMode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

} // namespace

// The marks and the counts.
extern "C" {

// Marks nest: after two enters and one leave the depth is 1 and the thread is still counted. The
// depth is the calling thread's own, so the matching leave has to come from the same thread.
__attribute__((visibility("default"))) void zelvarin_rt_enter(void) { ++tDepth; }
// Every leave needs an enter before it. Count tests for exactly zero, so one leave too many makes
// the depth -1 and the thread is counted from then on.
__attribute__((visibility("default"))) void zelvarin_rt_leave(void) { --tDepth; }

// Clears the numbers of every thread at once but leaves the marks alone, so a thread that is
// inside its marks goes on counting from zero.
__attribute__((visibility("default"))) void zelvarin_rt_reset(void)
{
  for (auto& c : gCounts)
    c.store(0, std::memory_order_relaxed);
  // The old entries of gSeen are not wiped. They are out of reach because the report reads no
  // further than this count, and new calls overwrite them from slot 0.
  gSeenCount.store(0, std::memory_order_relaxed);
}

// Sums the counts of one kind, or of every kind for ZELVARIN_RT_ALL. After three mallocs and one
// read on marked threads, the Alloc kind gives 3 and ZELVARIN_RT_ALL gives 4. A kind no function
// has gives 0.
__attribute__((visibility("default"))) unsigned long zelvarin_rt_count(int kind)
{
  unsigned long n = 0;
  // The counters are read one after another, not as a snapshot, so a call counted by another
  // thread meanwhile may or may not be in the sum.
  for (int f = 0; f < kFunctions; ++f)
    if (kind == ZELVARIN_RT_ALL || kKinds[f] == kind)
      n += gCounts[f].load(std::memory_order_relaxed);
  return n;
}

// Writes the non-zero counts on one line, as in "malloc: 2; read: 1; ", then a line for each kept
// call, and returns the length without the terminating zero. Text that does not fit is cut off.
// Call it outside the marks, as formatting and dladdr may allocate or lock and would add to the
// numbers, and when no marked thread is running, as the entries of gSeen are plain data.
__attribute__((visibility("default"))) size_t zelvarin_rt_report(char* text, size_t size)
{
  // With no room even for the terminating zero, text is not touched, so it may be null here.
  if (size == 0)
    return 0;
  size_t used = 0;
  text[0] = '\0';
  // Appends one formatted piece at used. It keeps used at size - 1 or below, which leaves the
  // terminating zero its place.
  auto add = [&](const char* format, auto... args) {
    // Only the terminating zero still fits, so later pieces are dropped.
    if (used + 1 >= size)
      return;
    const int n = std::snprintf(text + used, size - used, format, args...);
    // snprintf returns the length it wanted, not what it wrote, hence the clamp. With size 16 and
    // used 10, a piece of 9 characters has room for 5 and the terminator; 10 + 9 is 19, and used
    // becomes 15. A negative result, an error, leaves used as it was.
    if (n > 0)
      used = std::min(size - 1, used + static_cast<size_t>(n));
  };
  for (int f = 0; f < kFunctions; ++f)
    if (const unsigned long n = gCounts[f].load(std::memory_order_relaxed))
      add("%s: %lu; ", kNames[f], n);
  // The count may be beyond the end of gSeen, as it includes the calls that were not kept.
  const unsigned seen = std::min(gSeenCount.load(std::memory_order_relaxed), kKept);
  for (unsigned i = 0; i < seen; ++i)
  {
    Dl_info info = {};
    // What is printed if the address belongs to no loaded library, as with code generated at run
    // time: a question mark and the whole address as offset.
    const char* library = "?";
    uintptr_t offset = reinterpret_cast<uintptr_t>(gSeen[i].caller);
    if (dladdr(gSeen[i].caller, &info) && info.dli_fname)
    {
      library = info.dli_fname;
      // Taking off the load address makes the number comparable between runs, since libraries are
      // loaded at changing places. A caller at 0x7f0000001234 in a library loaded at
      // 0x7f0000000000 is shown as 0x1234.
      offset -= reinterpret_cast<uintptr_t>(info.dli_fbase);
    }
    // The offset is that of the instruction after the call, as it comes from a return address, so
    // a source line looked up from it can be the one following the call.
    add("\n  %s called from %s+0x%lx", kNames[gSeen[i].function], library, static_cast<unsigned long>(offset));
  }
  return used;
}

// The C allocator.
__attribute__((visibility("default"))) void* malloc(size_t size)
{
  // Counted before the allocation is tried, here and in the functions below, so a request that
  // fails is counted too.
  ZELVARIN_RT_COUNT(malloc);
  return __libc_malloc(size);
}
__attribute__((visibility("default"))) void* calloc(size_t n, size_t size)
{
  ZELVARIN_RT_COUNT(calloc);
  // The overflow check on n times size is left to glibc's calloc, unlike in reallocarray, where
  // the product is formed here.
  return __libc_calloc(n, size);
}
__attribute__((visibility("default"))) void* realloc(void* p, size_t size)
{
  ZELVARIN_RT_COUNT(realloc);
  return __libc_realloc(p, size);
}
__attribute__((visibility("default"))) void* reallocarray(void* p, size_t n, size_t size)
{
  ZELVARIN_RT_COUNT(reallocarray);
  size_t bytes = 0;
  // The product has to be checked before it is used, or a wrapped one would give a block far too
  // small. With a 64-bit size_t, 2^33 elements of 2^31 bytes make 2^64, which does not fit: the
  // call fails and the block at p stays valid and unchanged.
  if (__builtin_mul_overflow(n, size, &bytes))
  {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_realloc(p, bytes);
}
__attribute__((visibility("default"))) void free(void* p)
{
  // Freeing null does nothing and is allowed in real-time code, so it is not counted. Delete
  // follows the same rule.
  if (p)
    ZELVARIN_RT_COUNT(free);
  __libc_free(p);
}
__attribute__((visibility("default"))) void* aligned_alloc(size_t alignment, size_t size)
{
  ZELVARIN_RT_COUNT(aligned_alloc);
  // Shares memalign's entry point; it differs from memalign in the name it is counted under.
  return __libc_memalign(alignment, size);
}
__attribute__((visibility("default"))) int posix_memalign(void** p, size_t alignment, size_t size)
{
  ZELVARIN_RT_COUNT(posix_memalign);
  // The checks POSIX asks for, made here because memalign reports no EINVAL through a return
  // value. A power of two has no bit in common with the number below it: 16 & 15 is 0 and passes,
  // 24 & 23 is 16 and is refused. Zero fails the first test.
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
    return EINVAL;
  // Held in a local first, so that the caller's pointer is left alone when the allocation fails.
  // The error is the function's result, not a null pointer.
  void* q = __libc_memalign(alignment, size);
  if (!q)
    return ENOMEM;
  *p = q;
  return 0;
}
__attribute__((visibility("default"))) void* memalign(size_t alignment, size_t size)
{
  ZELVARIN_RT_COUNT(memalign);
  return __libc_memalign(alignment, size);
}
__attribute__((visibility("default"))) void* valloc(size_t size)
{
  ZELVARIN_RT_COUNT(valloc);
  return __libc_valloc(size);
}
__attribute__((visibility("default"))) void* pvalloc(size_t size)
{
  ZELVARIN_RT_COUNT(pvalloc);
  // Differs from valloc in rounding the size up to whole pages as well as aligning the block to
  // one.
  return __libc_pvalloc(size);
}

// Locks, waits and files passed on as they are.
#define ZELVARIN_RT_PASSED_ON_WRAPPER(result, name, parameters, arguments) \
  __attribute__((visibility("default"))) result name parameters            \
  {                                                                        \
    ZELVARIN_RT_COUNT(name);                                               \
    return ZELVARIN_RT_NEXT(name) arguments;                               \
  }
// For read, the body counts k_read and then returns Next(gNext_read, "read")(fd, buffer, n). The
// count comes first, so a call that blocks shows up as soon as it is made, and a trylock is
// counted whether or not it gets the lock.
ZELVARIN_RT_PASSED_ON(ZELVARIN_RT_PASSED_ON_WRAPPER)
#undef ZELVARIN_RT_PASSED_ON_WRAPPER

// A futex wait made straight through syscall(), as std::atomic's wait and C++ guards do.
__attribute__((visibility("default"))) long syscall(long number, ...)
{
  va_list list;
  va_start(list, number);
  // Linux system calls take at most six arguments. The wrapper cannot tell how many belong to a
  // given number, so it hands on six and the kernel uses those it needs.
  long a[6];
  for (long& v : a)
    v = va_arg(list, long);
  va_end(list);
  // The futex call's first argument is the address and its second the operation, hence a[1]. It is
  // counted as futex_wait, a name in the list that stands for this case and has no wrapper. Other
  // system calls made this way are passed on uncounted.
  if (number == SYS_futex && IsFutexWait(a[1]))
    ZELVARIN_RT_COUNT(futex_wait);
  return ZELVARIN_RT_NEXT(syscall)(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

// open and its kin: the mode argument is read only when the flags create a file.
#define ZELVARIN_RT_OPEN_WRAPPER(name, parameters, arguments) \
  __attribute__((visibility("default"))) int name parameters  \
  {                                                           \
    ZELVARIN_RT_COUNT(name);                                  \
    mode_t mode = 0;                                          \
    if (TakesMode(flags))                                     \
    {                                                         \
      va_list list;                                           \
      va_start(list, flags);                                  \
      mode = static_cast<mode_t>(va_arg(list, int));          \
      va_end(list);                                           \
    }                                                         \
    return ZELVARIN_RT_NEXT(name) arguments;                  \
  }
// The macro's body uses flags and mode by name, so the parameters and arguments given here must
// spell them so. Mode is passed on as 0 when the caller gave none. TakesMode compares the whole of
// O_TMPFILE because that value includes O_DIRECTORY's bit: opening with O_DIRECTORY alone must not
// read a mode.
ZELVARIN_RT_OPEN_WRAPPER(open, (const char* path, int flags, ...), (path, flags, mode))
ZELVARIN_RT_OPEN_WRAPPER(open64, (const char* path, int flags, ...), (path, flags, mode))
ZELVARIN_RT_OPEN_WRAPPER(openat, (int dir, const char* path, int flags, ...), (dir, path, flags, mode))
ZELVARIN_RT_OPEN_WRAPPER(openat64, (int dir, const char* path, int flags, ...), (dir, path, flags, mode))
#undef ZELVARIN_RT_OPEN_WRAPPER

// printf and its kin: counted as themselves, passed on to their va_list forms.
#define ZELVARIN_RT_FORMAT_WRAPPER(name, vname, parameters, arguments) \
  __attribute__((visibility("default"))) int name parameters           \
  {                                                                    \
    ZELVARIN_RT_COUNT(name);                                           \
    va_list list;                                                      \
    va_start(list, format);                                            \
    const int n = ZELVARIN_RT_NEXT(vname) arguments;                   \
    va_end(list);                                                      \
    return n;                                                          \
  }
ZELVARIN_RT_FORMAT_WRAPPER(printf, vprintf, (const char* format, ...), (format, list))
ZELVARIN_RT_FORMAT_WRAPPER(fprintf, vfprintf, (FILE * f, const char* format, ...), (f, format, list))
ZELVARIN_RT_FORMAT_WRAPPER(dprintf, vdprintf, (int fd, const char* format, ...), (fd, format, list))
#undef ZELVARIN_RT_FORMAT_WRAPPER

} // extern "C"

// A function-local static met for the first time: its guard may wait for another thread.
namespace __cxxabiv1 {
// Compiled code calls this only while the static's guard is not yet marked as done, so later
// passes through the same function are not counted. A result of 1 tells the caller to run the
// initialiser, 0 that it has been run already; it has to be handed back unchanged.
extern "C" __attribute__((visibility("default"))) int __cxa_guard_acquire(__guard* guard)
{
  ZELVARIN_RT_COUNT(__cxa_guard_acquire);
  return ZELVARIN_RT_NEXT(__cxa_guard_acquire)(guard);
}
} // namespace __cxxabiv1

// The C++ allocator: every operator new and delete, plain, array, nothrow, aligned and sized.
namespace {
// Goes to __libc_malloc rather than to malloc above, so a new is counted once, as operator_new,
// and not a second time as malloc.
void* New(size_t size, void* caller)
{
  Count(k_operator_new, caller);
  // new of zero bytes must still give a pointer that is not null, which malloc(0) does not
  // promise, so at least one byte is asked for.
  if (void* p = __libc_malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}
// As New, for types aligned more strictly than malloc guarantees. The block comes from the same
// heap, so Delete can free it without being told the alignment.
void* NewAligned(size_t size, std::align_val_t alignment, void* caller)
{
  Count(k_operator_new, caller);
  if (void* p = __libc_memalign(static_cast<size_t>(alignment), size ? size : 1))
    return p;
  throw std::bad_alloc();
}
// Reports failure by returning null where New throws, as callers of the nothrow forms expect.
void* NewNothrow(size_t size, void* caller) noexcept
{
  Count(k_operator_new, caller);
  return __libc_malloc(size ? size : 1);
}
void* NewAlignedNothrow(size_t size, std::align_val_t alignment, void* caller) noexcept
{
  Count(k_operator_new, caller);
  return __libc_memalign(static_cast<size_t>(alignment), size ? size : 1);
}
// Serves every form of delete, since all the blocks handed out by the functions above can go back
// through __libc_free.
void Delete(void* p, void* caller) noexcept
{
  if (p)
    Count(k_operator_delete, caller);
  __libc_free(p);
}
} // namespace

// Has to be expanded in each operator itself, so that the report names the code that used new or
// delete and not the operator.
#define ZELVARIN_RT_CALLER __builtin_return_address(0)
// Single and array forms share one path and one count, here and for delete, so the report does not
// tell them apart.
void* operator new(size_t n) { return New(n, ZELVARIN_RT_CALLER); }
void* operator new[](size_t n) { return New(n, ZELVARIN_RT_CALLER); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return NewNothrow(n, ZELVARIN_RT_CALLER); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return NewNothrow(n, ZELVARIN_RT_CALLER); }
void* operator new(size_t n, std::align_val_t a) { return NewAligned(n, a, ZELVARIN_RT_CALLER); }
void* operator new[](size_t n, std::align_val_t a) { return NewAligned(n, a, ZELVARIN_RT_CALLER); }
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
  return NewAlignedNothrow(n, a, ZELVARIN_RT_CALLER);
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
  return NewAlignedNothrow(n, a, ZELVARIN_RT_CALLER);
}
void operator delete(void* p) noexcept { Delete(p, ZELVARIN_RT_CALLER); }
void operator delete[](void* p) noexcept { Delete(p, ZELVARIN_RT_CALLER); }
// The size is dropped: glibc's free finds the size of a block by itself.
void operator delete(void* p, size_t) noexcept { Delete(p, ZELVARIN_RT_CALLER); }
void operator delete[](void* p, size_t) noexcept { Delete(p, ZELVARIN_RT_CALLER); }
// Called by the language when a constructor throws after a nothrow new, to give the memory back.
void operator delete(void* p, const std::nothrow_t&) noexcept { Delete(p, ZELVARIN_RT_CALLER); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Delete(p, ZELVARIN_RT_CALLER); }
// The alignment is dropped as the size is, because a block from __libc_memalign is freed like any
// other.
void operator delete(void* p, std::align_val_t) noexcept { Delete(p, ZELVARIN_RT_CALLER); }
void operator delete[](void* p, std::align_val_t) noexcept { Delete(p, ZELVARIN_RT_CALLER); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { Delete(p, ZELVARIN_RT_CALLER); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { Delete(p, ZELVARIN_RT_CALLER); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Delete(p, ZELVARIN_RT_CALLER); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Delete(p, ZELVARIN_RT_CALLER); }
