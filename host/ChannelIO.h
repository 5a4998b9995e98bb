#pragma once
// The channel I/O string of the configuration record and the host's stem formats.
//
// Form: configurations separated by single blanks; a configuration is "inputs-outputs"; each side lists its
// buses separated by "."; a bus is a decimal channel count or "*" (any count, kAnyChannelCount). A bus of
// 0 channels is counted but not recorded. Example: "1-1 2-2" is mono in/out and stereo in/out.

#include <cstdint>
#include <vector>

namespace zelvarin {

constexpr int kAnyChannelCount = -64;

struct IOConfig
{
  std::vector<int> inBuses;  // channel count per recorded input bus
  std::vector<int> outBuses; // channel count per recorded output bus
  int nInBuses = 0;          // buses counted on the input side (0-channel buses included)
  int nOutBuses = 0;
};

struct ChannelIO
{
  std::vector<IOConfig> configs;
  int maxNInChans = 0; // largest total of input channels over the configurations
  int maxNOutChans = 0;
  int maxNInBuses = 0; // largest number of input buses
  int maxNOutBuses = 0;
};

// Any thread; allocates. A null string gives no configurations; text that is not a count reads as 0.
ChannelIO ParseChannelIOStr(const char* ioStr);

// The stem format of a bus with this many channels: mono, stereo, the surround layouts of 3 to 10 and 16
// channels, otherwise none.
uint32_t StemFormatForChannelCount(int nChans);

} // namespace zelvarin
