#pragma once
// The framework's parameter record: one per parameter index, value in real units, with the shape that maps
// it to and from the normalised 0..1 form in which parameters cross the host and editor boundaries.
//
// Threads: declaration and display-text setup happen during construction only. Value(), Set(),
// SetNormalised() and the conversions are safe from any thread (the value is one atomic 64-bit word);
// GetDisplay() allocates and belongs to non-real-time threads.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace iplug {

constexpr int kMaxParamText = 32; // name, label, group and display texts: at most 31 characters

class IParam
{
public:
  enum EParamType
  {
    kTypeNone,
    kTypeBool,
    kTypeInt,
    kTypeEnum,
    kTypeDouble
  };

  enum EFlags : int32_t
  {
    kFlagsNone = 0,
    kFlagCannotAutomate = 1 << 0,
    kFlagStepped = 1 << 1,
  };

  // Mapping between the normalised and the real value over the record's range.
  struct Shape
  {
    virtual ~Shape() = default;
    virtual std::unique_ptr<Shape> Clone() const = 0;
    virtual double ValueFromNormalised(double n, double min, double max) const = 0;
    virtual double NormalisedFromValue(double v, double min, double max) const = 0;
  };

  // v = min + n (max - min)
  struct ShapeLinear : Shape
  {
    std::unique_ptr<Shape> Clone() const override { return std::make_unique<ShapeLinear>(*this); }
    double ValueFromNormalised(double n, double min, double max) const override;
    double NormalisedFromValue(double v, double min, double max) const override;
  };

  // v = min + (max - min) n^k
  struct ShapePowCurve : Shape
  {
    explicit ShapePowCurve(double exponent) : mExponent(exponent) {}
    std::unique_ptr<Shape> Clone() const override { return std::make_unique<ShapePowCurve>(*this); }
    double ValueFromNormalised(double n, double min, double max) const override;
    double NormalisedFromValue(double v, double min, double max) const override;
    double mExponent;
  };

  IParam();
  IParam(const IParam&) = delete;
  IParam& operator=(const IParam&) = delete;

  void DeclareReal(const char* name, double defaultVal, double min, double max, double step, const char* label = "",
                   const Shape& shape = ShapeLinear(), int32_t flags = kFlagsNone, const char* group = "");
  void DeclareInteger(const char* name, double defaultVal, double min, double max, int32_t flags = kFlagsNone);
  void AddDisplayText(double value, const char* text);

  double Value() const { return mValue.load(std::memory_order_relaxed); }
  void Set(double v) { mValue.store(ConstrainValue(v), std::memory_order_relaxed); }
  void SetNormalised(double n) { mValue.store(ValueFromNormalised(n), std::memory_order_relaxed); }
  double GetNormalised() const { return NormalisedFromValue(Value()); }

  double ConstrainValue(double v) const;
  double ValueFromNormalised(double n) const;
  double NormalisedFromValue(double v) const;

  // The display text whose value equals v exactly, or "".
  const char* DisplayTextFor(double v) const;
  // Empty when the current value, truncated, has a non-empty display text; otherwise the label.
  const char* GetLabel() const;
  const char* GetName() const { return mName; }
  const char* GetGroup() const { return mGroup; }
  const char* GetDeclaredLabel() const { return mLabel; }

  // The framework's text for a value: display text where one matches (if wanted), else the number.
  std::string GetDisplay(double value, bool withDisplayText = true) const;
  std::string GetDisplay(bool withDisplayText = true) const { return GetDisplay(Value(), withDisplayText); }
  // The editor's text entry: an exact display text gives its value, else the leading number, constrained.
  double ValueFromText(const char* text) const;

  EParamType Type() const { return mType; }
  double Min() const { return mMin; }
  double Max() const { return mMax; }
  double Step() const { return mStep; }
  double Default() const { return mDefault; }
  int DisplayPrecision() const { return mDisplayPrecision; }
  int32_t Flags() const { return mFlags; }
  bool Stepped() const { return (mFlags & kFlagStepped) != 0; }
  bool CanAutomate() const { return (mFlags & kFlagCannotAutomate) == 0; }
  const Shape& GetShape() const { return *mShape; }

  int NDisplayTexts() const { return static_cast<int>(mDisplayTexts.size()); }
  double DisplayTextValue(int i) const { return mDisplayTexts[static_cast<size_t>(i)].value; }
  const char* DisplayText(int i) const { return mDisplayTexts[static_cast<size_t>(i)].text; }

private:
  struct DisplayTextEntry
  {
    double value;
    char text[kMaxParamText];
  };

  EParamType mType = kTypeNone;
  std::atomic<double> mValue{0.0};
  double mMin = 0.0;
  double mMax = 1.0;
  double mStep = 1.0;
  double mDefault = 0.0;
  int mDisplayPrecision = 0;
  int32_t mFlags = kFlagsNone;
  char mName[kMaxParamText] = {};
  char mLabel[kMaxParamText] = {};
  char mGroup[kMaxParamText] = {};
  std::unique_ptr<Shape> mShape;
  std::vector<DisplayTextEntry> mDisplayTexts;
};

} // namespace iplug
