#pragma once
// Host parameters of our host-SDK stand-in: taper delegates (normalised <-> real value), display delegates
// (real value <-> text, as the host shows and reads it), the parameter object and the plug-in's registry.
//
// Threads: parameters are created and registered during the plug-in's initialisation. Afterwards the
// normalised value is one atomic 64-bit word: any thread may read or update it. The text conversions
// allocate and belong to non-real-time threads.

#include "AAX.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

// ---- Taper delegates ----

template <typename T> class AAX_ITaperDelegate
{
public:
  virtual ~AAX_ITaperDelegate() = default;
  virtual AAX_ITaperDelegate* Clone() const = 0;
  virtual T GetMaximumValue() const = 0;
  virtual T GetMinimumValue() const = 0;
  virtual T ConstrainRealValue(T value) const = 0;
  virtual T NormalizedToReal(double normalizedValue) const = 0;
  virtual double RealToNormalized(T realValue) const = 0;
};

// false below the middle of the normalised range, true from it on.
class AAX_CBinaryTaperDelegate : public AAX_ITaperDelegate<bool>
{
public:
  AAX_CBinaryTaperDelegate* Clone() const override { return new AAX_CBinaryTaperDelegate(*this); }
  bool GetMaximumValue() const override { return true; }
  bool GetMinimumValue() const override { return false; }
  bool ConstrainRealValue(bool value) const override { return value; }
  bool NormalizedToReal(double normalizedValue) const override { return normalizedValue >= 0.5; }
  double RealToNormalized(bool realValue) const override { return realValue ? 1.0 : 0.0; }
};

// real = min + n (max - min), rounded to 1/RealPrecision (no rounding when RealPrecision is 0), then
// clamped to min..max. Halves round away from zero.
template <typename T, int32_t RealPrecision = 1000> class AAX_CLinearTaperDelegate : public AAX_ITaperDelegate<T>
{
public:
  AAX_CLinearTaperDelegate(T minValue, T maxValue) : mMin(minValue), mMax(maxValue) {}
  AAX_CLinearTaperDelegate* Clone() const override { return new AAX_CLinearTaperDelegate(*this); }
  T GetMaximumValue() const override { return mMax; }
  T GetMinimumValue() const override { return mMin; }
  T ConstrainRealValue(T value) const override { return Constrain(static_cast<double>(value)); }
  T NormalizedToReal(double n) const override
  {
    return Constrain(static_cast<double>(mMin) + n * (static_cast<double>(mMax) - static_cast<double>(mMin)));
  }
  double RealToNormalized(T realValue) const override
  {
    const double range = static_cast<double>(mMax) - static_cast<double>(mMin);
    if (range == 0.0)
      return 0.0;
    const double n = (static_cast<double>(ConstrainRealValue(realValue)) - static_cast<double>(mMin)) / range;
    return std::clamp(n, 0.0, 1.0);
  }

private:
  T Constrain(double v) const
  {
    if (std::isnan(v))
      v = static_cast<double>(mMin);
    if (RealPrecision > 0)
      v = std::round(v * RealPrecision) / RealPrecision;
    v = std::clamp(v, static_cast<double>(std::min(mMin, mMax)), static_cast<double>(std::max(mMin, mMax)));
    return static_cast<T>(v);
  }

  T mMin;
  T mMax;
};

// ---- Display delegates ----

template <typename T> class AAX_IDisplayDelegate
{
public:
  virtual ~AAX_IDisplayDelegate() = default;
  virtual AAX_IDisplayDelegate* Clone() const = 0;
  virtual bool ValueToString(T value, std::string* valueString) const = 0;
  // Reads a text typed in the host. Returns false (and leaves *value alone) for a text it cannot read.
  virtual bool StringToValue(const std::string& valueString, T* value) const = 0;
};

class AAX_CBinaryDisplayDelegate : public AAX_IDisplayDelegate<bool>
{
public:
  AAX_CBinaryDisplayDelegate(const char* falseString, const char* trueString) : mFalse(falseString), mTrue(trueString)
  {
  }
  AAX_CBinaryDisplayDelegate* Clone() const override { return new AAX_CBinaryDisplayDelegate(*this); }
  bool ValueToString(bool value, std::string* valueString) const override
  {
    *valueString = value ? mTrue : mFalse;
    return true;
  }
  bool StringToValue(const std::string& valueString, bool* value) const override
  {
    if (valueString == mTrue)
      *value = true;
    else if (valueString == mFalse)
      *value = false;
    else
      return false;
    return true;
  }

private:
  std::string mFalse;
  std::string mTrue;
};

namespace aax_detail {

// The whole text, blanks around it aside, must be one decimal number.
inline bool ParseNumber(const std::string& text, double* value)
{
  size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos)
    return false;
  size_t e = text.find_last_not_of(" \t") + 1;
  const char* first = text.data() + b;
  const char* last = text.data() + e;
  if (*first == '+')
    ++first;
  double v = 0.0;
  const auto r = std::from_chars(first, last, v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != last || !std::isfinite(v))
    return false;
  *value = v;
  return true;
}

} // namespace aax_detail

// The number in fixed notation with Precision decimals (locale-independent).
template <typename T, int32_t Precision = 2> class AAX_CNumberDisplayDelegate : public AAX_IDisplayDelegate<T>
{
public:
  AAX_CNumberDisplayDelegate* Clone() const override { return new AAX_CNumberDisplayDelegate(*this); }
  bool ValueToString(T value, std::string* valueString) const override
  {
    double v = static_cast<double>(value);
    if (v == 0.0)
      v = 0.0; // no "-0.00"
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, Precision);
    if (r.ec != std::errc())
      return false;
    valueString->assign(buf, r.ptr);
    return true;
  }
  bool StringToValue(const std::string& valueString, T* value) const override
  {
    double v = 0.0;
    if (!aax_detail::ParseNumber(valueString, &v))
      return false;
    if constexpr (std::is_integral_v<T>)
      *value = static_cast<T>(std::clamp(std::round(v), -2147483648.0, 2147483647.0));
    else
      *value = static_cast<T>(v);
    return true;
  }
};

// Another display with a unit text appended; a typed text that ends with the unit has it removed first.
template <typename T> class AAX_CUnitDisplayDelegateDecorator : public AAX_IDisplayDelegate<T>
{
public:
  AAX_CUnitDisplayDelegateDecorator(const AAX_IDisplayDelegate<T>& inner, const char* unitString)
    : mInner(inner.Clone()), mUnit(unitString ? unitString : "")
  {
  }
  AAX_CUnitDisplayDelegateDecorator(const AAX_CUnitDisplayDelegateDecorator& other)
    : mInner(other.mInner->Clone()), mUnit(other.mUnit)
  {
  }
  AAX_CUnitDisplayDelegateDecorator* Clone() const override { return new AAX_CUnitDisplayDelegateDecorator(*this); }
  bool ValueToString(T value, std::string* valueString) const override
  {
    if (!mInner->ValueToString(value, valueString))
      return false;
    *valueString += mUnit;
    return true;
  }
  bool StringToValue(const std::string& valueString, T* value) const override
  {
    if (!mUnit.empty() && valueString.size() >= mUnit.size() &&
        valueString.compare(valueString.size() - mUnit.size(), mUnit.size(), mUnit) == 0)
      return mInner->StringToValue(valueString.substr(0, valueString.size() - mUnit.size()), value);
    return mInner->StringToValue(valueString, value);
  }

private:
  std::unique_ptr<AAX_IDisplayDelegate<T>> mInner;
  std::string mUnit;
};

// Texts for exact values (a list parameter); a typed text must equal one of them.
template <typename T> class AAX_CStringDisplayDelegate : public AAX_IDisplayDelegate<T>
{
public:
  explicit AAX_CStringDisplayDelegate(std::vector<std::pair<T, std::string>> texts) : mTexts(std::move(texts)) {}
  AAX_CStringDisplayDelegate* Clone() const override { return new AAX_CStringDisplayDelegate(*this); }
  bool ValueToString(T value, std::string* valueString) const override
  {
    for (const auto& t : mTexts)
      if (t.first == value)
      {
        *valueString = t.second;
        return true;
      }
    return false;
  }
  bool StringToValue(const std::string& valueString, T* value) const override
  {
    for (const auto& t : mTexts)
      if (t.second == valueString)
      {
        *value = t.first;
        return true;
      }
    return false;
  }

private:
  std::vector<std::pair<T, std::string>> mTexts;
};

// ---- Host side of a parameter change requested by the plug-in ----

// Implemented by the host: a plug-in's wish to set, touch or release a parameter. The host answers with
// an update through the effect-parameters interface when it takes the value.
class AAX_IAutomationDelegate
{
public:
  virtual ~AAX_IAutomationDelegate() = default;
  virtual AAX_Result PostSetValueRequest(AAX_CParamID identifier, double normalizedValue) = 0;
  virtual AAX_Result PostTouchRequest(AAX_CParamID identifier) = 0;
  virtual AAX_Result PostReleaseRequest(AAX_CParamID identifier) = 0;
};

// ---- Parameter objects ----

class AAX_IParameter
{
public:
  virtual ~AAX_IParameter() = default;

  virtual const std::string& Identifier() const = 0;
  virtual const std::string& Name() const = 0;
  virtual bool Automatable() const = 0;
  virtual AAX_EParameterType GetType() const = 0;
  virtual int32_t GetNumberOfSteps() const = 0;

  virtual double GetNormalizedValue() const = 0;
  virtual double GetNormalizedDefaultValue() const = 0;
  // The plug-in asks for a value: through the host when it has one, else stored at once.
  virtual void SetNormalizedValue(double normalizedValue) = 0;
  // The host's update: stores the value (any thread; one atomic store).
  virtual void UpdateNormalizedValue(double normalizedValue) = 0;
  virtual void Touch() = 0;
  virtual void Release() = 0;
  virtual void SetAutomationDelegate(AAX_IAutomationDelegate* delegate) = 0;

  virtual bool GetValueString(std::string* valueString) const = 0;
  virtual bool GetStringFromNormalizedValue(double normalizedValue, std::string* valueString) const = 0;
  virtual bool GetNormalizedValueFromString(const std::string& valueString, double* normalizedValue) const = 0;

  virtual bool GetValueAsBool(bool* value) const = 0;
  virtual bool GetValueAsInt32(int32_t* value) const = 0;
  virtual bool GetValueAsDouble(double* value) const = 0;

  // Marks the parameter for the per-parameter packet delivery to the render side.
  void SetDirty() { mDirty.store(true, std::memory_order_release); }
  bool TakeDirty() { return mDirty.exchange(false, std::memory_order_acq_rel); }

private:
  std::atomic<bool> mDirty{false};
};

template <typename T> class AAX_CParameter : public AAX_IParameter
{
public:
  AAX_CParameter(const char* identifier, const char* name, T defaultValue, const AAX_ITaperDelegate<T>& taper,
                 const AAX_IDisplayDelegate<T>& display, bool automatable)
    : mIdentifier(identifier), mName(name), mAutomatable(automatable), mTaper(taper.Clone()), mDisplay(display.Clone())
  {
    mDefault = mTaper->RealToNormalized(defaultValue);
    mValue.store(mDefault, std::memory_order_relaxed);
  }

  const std::string& Identifier() const override { return mIdentifier; }
  const std::string& Name() const override { return mName; }
  bool Automatable() const override { return mAutomatable; }
  AAX_EParameterType GetType() const override { return mType; }
  int32_t GetNumberOfSteps() const override { return mNumSteps; }
  void SetType(AAX_EParameterType type) { mType = type; }
  void SetNumberOfSteps(int32_t steps) { mNumSteps = steps; }

  double GetNormalizedValue() const override { return mValue.load(std::memory_order_relaxed); }
  double GetNormalizedDefaultValue() const override { return mDefault; }
  void SetNormalizedValue(double normalizedValue) override
  {
    if (mAutomationDelegate)
      mAutomationDelegate->PostSetValueRequest(mIdentifier.c_str(), normalizedValue);
    else
      UpdateNormalizedValue(normalizedValue);
  }
  void UpdateNormalizedValue(double normalizedValue) override
  {
    mValue.store(normalizedValue, std::memory_order_relaxed);
  }
  void Touch() override
  {
    if (mAutomationDelegate)
      mAutomationDelegate->PostTouchRequest(mIdentifier.c_str());
  }
  void Release() override
  {
    if (mAutomationDelegate)
      mAutomationDelegate->PostReleaseRequest(mIdentifier.c_str());
  }
  void SetAutomationDelegate(AAX_IAutomationDelegate* delegate) override { mAutomationDelegate = delegate; }

  T GetValue() const { return mTaper->NormalizedToReal(GetNormalizedValue()); }

  bool GetValueString(std::string* valueString) const override
  {
    return mDisplay->ValueToString(GetValue(), valueString);
  }
  bool GetStringFromNormalizedValue(double normalizedValue, std::string* valueString) const override
  {
    return mDisplay->ValueToString(mTaper->NormalizedToReal(normalizedValue), valueString);
  }
  bool GetNormalizedValueFromString(const std::string& valueString, double* normalizedValue) const override
  {
    T value{};
    if (!mDisplay->StringToValue(valueString, &value))
      return false;
    *normalizedValue = mTaper->RealToNormalized(value);
    return true;
  }

  bool GetValueAsBool(bool* value) const override { return Get(value); }
  bool GetValueAsInt32(int32_t* value) const override { return Get(value); }
  bool GetValueAsDouble(double* value) const override { return Get(value); }

private:
  template <typename U> bool Get(U* out) const
  {
    if constexpr (std::is_same_v<T, U>)
    {
      *out = GetValue();
      return true;
    }
    else
    {
      (void)out;
      return false;
    }
  }

  std::string mIdentifier;
  std::string mName;
  bool mAutomatable;
  AAX_EParameterType mType = AAX_eParameterType_Continuous;
  int32_t mNumSteps = 128;
  std::unique_ptr<AAX_ITaperDelegate<T>> mTaper;
  std::unique_ptr<AAX_IDisplayDelegate<T>> mDisplay;
  double mDefault = 0.0;
  std::atomic<double> mValue{0.0};
  AAX_IAutomationDelegate* mAutomationDelegate = nullptr;
};

// The plug-in's registry of host parameters, in registration order, looked up by identifier. Filled during
// initialisation; read-only afterwards, so lookups from any thread need no lock.
class AAX_CParameterManager
{
public:
  // Takes ownership. Nothing, or an identifier that is already present, is ignored.
  void AddParameter(AAX_IParameter* parameter)
  {
    std::unique_ptr<AAX_IParameter> owned(parameter);
    if (!owned || mIndex.count(owned->Identifier()) != 0)
      return;
    mIndex.emplace(owned->Identifier(), mParameters.size());
    mParameters.push_back(std::move(owned));
  }
  void RemoveAllParameters()
  {
    mIndex.clear();
    mParameters.clear();
  }
  int32_t NumParameters() const { return static_cast<int32_t>(mParameters.size()); }
  AAX_IParameter* GetParameter(int32_t index) const
  {
    return (index >= 0 && index < NumParameters()) ? mParameters[static_cast<size_t>(index)].get() : nullptr;
  }
  AAX_IParameter* GetParameterByID(const char* identifier) const
  {
    if (!identifier)
      return nullptr;
    const auto it = mIndex.find(identifier);
    return it == mIndex.end() ? nullptr : mParameters[it->second].get();
  }

private:
  std::vector<std::unique_ptr<AAX_IParameter>> mParameters;
  std::unordered_map<std::string, size_t> mIndex;
};
