#pragma once
// A growable byte buffer for stored state: values are appended at the end and read back at a position.
// Byte order is the machine's, which on every platform we build for is little-endian, the order the
// stored state is defined in.
//
// Threads: not shared; Put allocates (never use it on the audio thread).

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the stored state is little-endian");

namespace iplug {

class IByteChunk
{
public:
  // Appends the value's bytes; returns the new size.
  template <typename T> int Put(const T* value)
  {
    static_assert(std::is_trivially_copyable_v<T>);
    return PutBytes(value, static_cast<int>(sizeof(T)));
  }

  // Copies the value at startPos into *value and returns the position after it. When startPos is negative
  // or the value does not lie wholly inside the buffer, *value is left untouched and -1 is returned.
  template <typename T> int Get(T* value, int startPos) const
  {
    static_assert(std::is_trivially_copyable_v<T>);
    return GetBytes(value, static_cast<int>(sizeof(T)), startPos);
  }

  int PutBytes(const void* data, int size)
  {
    if (size > 0 && data)
    {
      const auto* bytes = static_cast<const uint8_t*>(data);
      mBytes.insert(mBytes.end(), bytes, bytes + size);
    }
    return Size();
  }

  int GetBytes(void* data, int size, int startPos) const
  {
    if (startPos < 0 || size < 0 || size > Size() || startPos > Size() - size)
      return -1;
    if (size > 0)
      std::memcpy(data, mBytes.data() + startPos, static_cast<size_t>(size));
    return startPos + size;
  }

  int Size() const { return static_cast<int>(mBytes.size()); }
  const uint8_t* GetData() const { return mBytes.data(); }
  void Clear() { mBytes.clear(); }

private:
  std::vector<uint8_t> mBytes;
};

} // namespace iplug
