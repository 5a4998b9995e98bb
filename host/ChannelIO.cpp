/*
 * Parses the channel I/O string into configurations and maps channel counts to stem formats. The
 * text is cut at blanks, each piece at its first hyphen, and each side at its dots, with ParseSide
 * filling the bus lists. The largest totals are gathered along the way.
 */
#include "ChannelIO.h"

#include "aax/AAX.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace zelvarin {

namespace {

// Parses one side ("1", "2.2", "*") into its buses; returns the side's channel total.
int ParseSide(const std::string& side, std::vector<int>& buses, int& nBuses)
{
  int total = 0;
  size_t start = 0;
  // The bound includes size() so that an empty side or a trailing dot yields one empty piece,
  // which is skipped. "2.2" is read at 0 and 2, and start 4 ends the loop.
  while (start <= side.size())
  {
    size_t dot = side.find('.', start);
    if (dot == std::string::npos)
      dot = side.size();
    const std::string bus = side.substr(start, dot - start);
    if (!bus.empty())
    {
      const int nChans = bus == "*" ? kAnyChannelCount : std::atoi(bus.c_str());
      ++nBuses;
      if (nChans != 0)
      {
        buses.push_back(nChans);
        // kAnyChannelCount is negative, so "*" adds nothing: "*.2" totals 2.
        total += std::max(nChans, 0);
      }
    }
    start = dot + 1;
  }
  return total;
}

} // namespace

ChannelIO ParseChannelIOStr(const char* ioStr)
{
  ChannelIO io;
  if (!ioStr)
    return io;
  const std::string text(ioStr);
  size_t start = 0;
  while (start < text.size())
  {
    size_t blank = text.find(' ', start);
    if (blank == std::string::npos)
      blank = text.size();
    const std::string config = text.substr(start, blank - start);
    start = blank + 1;
    if (config.empty())
      continue;

    IOConfig c;
    const size_t hyphen = config.find('-');
    const std::string in = config.substr(0, hyphen);
    // Without a hyphen the whole text is the input side and the outputs have no buses.
    const std::string out = hyphen == std::string::npos ? std::string() : config.substr(hyphen + 1);
    const int nIn = ParseSide(in, c.inBuses, c.nInBuses);
    const int nOut = ParseSide(out, c.outBuses, c.nOutBuses);
    // Each maximum stands alone: "1-2 2-1" gives 2 in and 2 out, though neither configuration has
    // both.
    io.maxNInChans = std::max(io.maxNInChans, nIn);
    io.maxNOutChans = std::max(io.maxNOutChans, nOut);
    io.maxNInBuses = std::max(io.maxNInBuses, c.nInBuses);
    io.maxNOutBuses = std::max(io.maxNOutBuses, c.nOutBuses);
    io.configs.push_back(std::move(c));
  }
  return io;
}

uint32_t StemFormatForChannelCount(int nChans)
{
  switch (nChans)
  {
  case 1: return AAX_eStemFormat_Mono;
  case 2: return AAX_eStemFormat_Stereo;
  case 3: return AAX_eStemFormat_LCR;
  case 4: return AAX_eStemFormat_Quad;
  case 5: return AAX_eStemFormat_5_0;
  case 6: return AAX_eStemFormat_5_1;
  case 7: return AAX_eStemFormat_7_0_DTS;
  case 8: return AAX_eStemFormat_7_1_DTS;
  case 9: return AAX_eStemFormat_7_0_2;
  case 10: return AAX_eStemFormat_7_1_2;
  case 16: return AAX_eStemFormat_Ambi_3_ACN;
  default: return AAX_eStemFormat_None;
  }
}

} // namespace zelvarin
