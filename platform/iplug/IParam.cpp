#include "IParam.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace iplug {

namespace {

void CopyText(char (&dst)[kMaxParamText], const char* src)
{
  std::strncpy(dst, src ? src : "", kMaxParamText - 1);
  dst[kMaxParamText - 1] = '\0';
}

// The power of ten of a number's first significant digit, read from its text ([sign] digits [. digits]
// [e [sign] digits]): "1e-400" gives -400, "0.02" gives -2, "123e5" gives 7. A text without a non-zero
// digit gives 0.
long DecimalExponent(const char* p, const char* end)
{
  if (p < end && (*p == '+' || *p == '-'))
    ++p;
  long position = 0; // power of ten of the digit at p
  long first = 0;
  bool found = false;
  const char* q = p;
  while (q < end && *q >= '0' && *q <= '9')
    ++q;
  position = static_cast<long>(q - p) - 1;
  for (; p < end && *p != 'e' && *p != 'E'; ++p)
  {
    if (*p == '.')
      continue;
    if (!found && *p != '0')
    {
      first = position;
      found = true;
    }
    --position;
  }
  long exponent = 0;
  if (p < end)
  {
    ++p;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '+' || *p == '-'))
      ++p;
    for (; p < end && exponent < 100000; ++p)
      exponent = exponent * 10 + (*p - '0');
    if (negative)
      exponent = -exponent;
  }
  return found ? first + exponent : 0;
}

} // namespace

double IParam::ShapeLinear::ValueFromNormalised(double n, double min, double max) const
{
  return min + n * (max - min);
}

double IParam::ShapeLinear::NormalisedFromValue(double v, double min, double max) const
{
  return (v - min) / (max - min);
}

double IParam::ShapePowCurve::ValueFromNormalised(double n, double min, double max) const
{
  return min + (max - min) * std::pow(n, mExponent);
}

double IParam::ShapePowCurve::NormalisedFromValue(double v, double min, double max) const
{
  return std::pow((v - min) / (max - min), 1.0 / mExponent);
}

IParam::IParam() : mShape(std::make_unique<ShapeLinear>()) {}

void IParam::DeclareReal(const char* name, double defaultVal, double min, double max, double step, const char* label,
                         const Shape& shape, int32_t flags, const char* group)
{
  if (mType == kTypeNone)
    mType = kTypeDouble;

  CopyText(mName, name);
  CopyText(mLabel, label);
  CopyText(mGroup, group);

  mMin = min;
  mMax = std::max(max, min + step);
  mStep = step;
  mDefault = defaultVal;
  mFlags = flags;

  mValue.store(ConstrainValue(defaultVal), std::memory_order_relaxed);

  // Decimals of the textual display follow the step: 1 and 0 give none, 0.1 one, 0.01 two, at most six.
  mDisplayPrecision = 0;
  for (double s = step; mDisplayPrecision <= 5 && s != std::floor(s); s *= 10.0)
    ++mDisplayPrecision;

  mShape = shape.Clone();
}

void IParam::DeclareInteger(const char* name, double defaultVal, double min, double max, int32_t flags)
{
  if (mType == kTypeNone)
    mType = kTypeInt;

  DeclareReal(name, defaultVal, min, max, 1.0, "", ShapeLinear(), flags | kFlagStepped, "");
}

void IParam::AddDisplayText(double value, const char* text)
{
  DisplayTextEntry entry{value, {}};
  CopyText(entry.text, text);
  mDisplayTexts.push_back(entry);
}

double IParam::ConstrainValue(double v) const
{
  // A NaN would slip through every comparison below and reach the processing; it stands for "no usable
  // value", so the parameter falls back to its default.
  if (std::isnan(v))
    v = mDefault;

  if (Stepped())
    v = std::round(v / mStep) * mStep; // std::round rounds halves away from zero

  if (v < mMin)
    v = mMin;
  if (v > mMax)
    v = mMax;
  return v;
}

double IParam::ValueFromNormalised(double n) const
{
  return ConstrainValue(mShape->ValueFromNormalised(n, mMin, mMax));
}

double IParam::NormalisedFromValue(double v) const
{
  const double n = mShape->NormalisedFromValue(ConstrainValue(v), mMin, mMax);
  return std::clamp(n, 0.0, 1.0);
}

const char* IParam::DisplayTextFor(double v) const
{
  for (const auto& entry : mDisplayTexts)
    if (entry.value == v)
      return entry.text;
  return "";
}

const char* IParam::GetLabel() const
{
  const double truncated = static_cast<double>(static_cast<int64_t>(Value()));
  return DisplayTextFor(truncated)[0] != '\0' ? "" : mLabel;
}

std::string IParam::GetDisplay(double value, bool withDisplayText) const
{
  if (withDisplayText)
  {
    const char* text = DisplayTextFor(value);
    if (text[0] != '\0')
      return text;
  }

  if (value == 0.0)
    value = 0.0; // no "-0"

  // to_chars formats as printf's "%d" and "%.*f" do in the C locale, whatever locale the host has set.
  char buf[64];
  std::to_chars_result r;
  if (mDisplayPrecision == 0)
    r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(std::round(value)));
  else
    r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, mDisplayPrecision);
  if (r.ec != std::errc())
    return std::string();
  // A value that rounds to zero shows as zero: a "-0.0" typed back would not be the value shown.
  std::string text(buf, r.ptr);
  if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos)
    text.erase(0, 1);
  return text;
}

double IParam::ValueFromText(const char* text) const
{
  for (const auto& entry : mDisplayTexts)
    if (std::strcmp(entry.text, text) == 0)
      return entry.value;

  // The longest leading part of the form [sign] digits [. digits] [e [sign] digits], after blanks.
  const char* p = text;
  while (*p == ' ' || *p == '\t')
    ++p;

  const char* start = p;
  const char* end = p;
  auto digits = [](const char*& q) {
    const char* from = q;
    while (*q >= '0' && *q <= '9')
      ++q;
    return q != from;
  };

  const char* q = p;
  if (*q == '+' || *q == '-')
    ++q;
  bool mantissa = digits(q);
  if (*q == '.')
  {
    ++q;
    mantissa = digits(q) || mantissa;
  }
  if (mantissa)
  {
    end = q;
    if (*q == 'e' || *q == 'E')
    {
      const char* e = q + 1;
      if (*e == '+' || *e == '-')
        ++e;
      if (digits(e))
        end = e;
    }
  }

  double value = 0.0;
  if (end != start)
  {
    if (*start == '+')
      ++start;
    const auto r = std::from_chars(start, end, value);
    // A number too large for a double counts as the end of the range on its side; one too small to be
    // told from zero ("1e-400") is zero.
    if (r.ec == std::errc::result_out_of_range)
      value = DecimalExponent(start, end) < 0 ? 0.0 : (*start == '-' ? mMin : mMax);
    else if (r.ec != std::errc())
      value = 0.0;
  }
  return ConstrainValue(value);
}

} // namespace iplug
