// The editor's text entry with any text, for every parameter: the value lands in the range, and a text
// that is only a number reads as that number, constrained.

#include "FuzzCommon.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

// The whole text, after blanks, is [sign] digits [. digits] [e [sign] digits] with a digit in the mantissa.
bool IsPlainNumber(const char* p)
{
  while (*p == ' ' || *p == '\t')
    ++p;
  if (*p == '+' || *p == '-')
    ++p;
  int mantissa = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    ++mantissa;
  if (*p == '.')
    for (++p; *p >= '0' && *p <= '9'; ++p)
      ++mantissa;
  if (mantissa == 0)
    return false;
  if (*p == 'e' || *p == 'E')
  {
    ++p;
    if (*p == '+' || *p == '-')
      ++p;
    if (!(*p >= '0' && *p <= '9'))
      return false;
    while (*p >= '0' && *p <= '9')
      ++p;
  }
  return *p == '\0';
}

bool IsDisplayText(const iplug::IParam& p, const char* text)
{
  for (int i = 0; i < p.NDisplayTexts(); ++i)
    if (std::strcmp(p.DisplayText(i), text) == 0)
      return true;
  return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string text(reinterpret_cast<const char*>(data), size); // stops at the first NUL as a C string
  const iplug::IPlugAAX& plug = zelvarin::fuzz::Instance();
  for (int i = 0; i < plug.NParams(); ++i)
  {
    const iplug::IParam& p = *plug.ParamRecord(i);
    const double v = p.ValueFromText(text.c_str());
    if (!(v >= p.Min() && v <= p.Max()) || (p.Stepped() && v != std::round(v)))
      std::abort();

    // strtod is the reference for a plain number (the C locale is in force here); past a double's range
    // a number reads as the end of the range on its side, and a tiny one as zero.
    if (IsPlainNumber(text.c_str()) && !IsDisplayText(p, text.c_str()))
    {
      errno = 0;
      double expected = std::strtod(text.c_str(), nullptr);
      if (errno == ERANGE && std::fabs(expected) < 1.0)
        expected = 0.0;
      expected = p.ConstrainValue(expected);
      if (!(std::fabs(v - expected) <= 1e-300))
        std::abort();
    }
  }
  return 0;
}
