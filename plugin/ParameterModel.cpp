/*
 * Holds the live parameter values as one array of relaxed atomics and turns that array into bytes
 * and back. SetParameter constrains a value by the table, stores it and passes it to the virtual
 * Applied, which does nothing here; the normalised setter converts first and takes the same route.
 * SetState instead fills the whole array before applying any of it. Relaxed ordering keeps each
 * value whole but promises nothing about the order in which another thread sees several of them.
 */
#include "ParameterModel.h"

#include <cmath>
#include <cstring>

namespace zelvarin {

namespace {

// The slot that carries the meter to an editor: never declared, so it keeps a record's blank range 0..1 and
// default 0; the stored state holds its value all the same.
double ConstrainMeterSlot(double v)
{
  // NaN makes both comparisons below false and would pass through the clamp, so it becomes 0
  // first.
  if (std::isnan(v))
    v = 0.0;
  return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

void PutLittleEndian(std::vector<uint8_t>& out, const void* value, std::size_t size)
{
  const auto* bytes = static_cast<const uint8_t*>(value);
  out.insert(out.end(), bytes, bytes + size);
}

bool UserIndex(int index) { return index >= 0 && index < kNumUserParams; }

} // namespace

bool EditorSize::Possible() const { return StorableEditorSize(width, height, scale); }

ParameterModel::ParameterModel()
{
  mParams[kMeter].store(0.0, std::memory_order_relaxed);
  // Stored directly, since a virtual call from a constructor would not reach a derived class's
  // Applied.
  for (int i = 0; i < kNumUserParams; ++i)
    mParams[i].store(ConstrainValue(kParamTable[i], kParamTable[i].defaultValue), std::memory_order_relaxed);
}

void ParameterModel::Applied(int, double) {}

double ParameterModel::Parameter(int index) const
{
  return UserIndex(index) ? mParams[index].load(std::memory_order_relaxed) : 0.0;
}

double ParameterModel::SetParameter(int index, double value)
{
  if (!UserIndex(index))
    return 0.0;
  const double v = ConstrainValue(kParamTable[index], value);
  // Stored before Applied, so an override that calls Parameter sees the new value.
  mParams[index].store(v, std::memory_order_relaxed);
  Applied(index, v);
  return v;
}

double ParameterModel::NormalisedParameter(int index) const
{
  return UserIndex(index) ? NormalisedFromValue(kParamTable[index], Parameter(index)) : 0.0;
}

double ParameterModel::SetNormalisedParameter(int index, double normalised)
{
  return UserIndex(index) ? SetParameter(index, ValueFromNormalised(kParamTable[index], normalised)) : 0.0;
}

double ParameterModel::ConstrainParameter(int index, double value) const
{
  return UserIndex(index) ? ConstrainValue(kParamTable[index], value) : 0.0;
}

double ParameterModel::ParameterFromNormalised(int index, double normalised) const
{
  return UserIndex(index) ? ValueFromNormalised(kParamTable[index], normalised) : 0.0;
}

double ParameterModel::NormalisedFromParameter(int index, double value) const
{
  return UserIndex(index) ? NormalisedFromValue(kParamTable[index], value) : 0.0;
}

int ParameterModel::ProcessingLatency() const
{
  // The switches as the chain reads them: their processing values.
  auto value = [this](int index) { return EngineValue(kParamTable[index], Parameter(index), 0.0); };
  // With the first two arguments false the result is 0 even while oversampling; with the first and
  // third true it is 16 + 64 = 80.
  return SwitchLatency(value(kEqBypass) != 0.0, value(kCompBypass) != 0.0, value(kOversampling) == 2.0);
}

std::vector<uint8_t> ParameterModel::State(const EditorSize& editor) const
{
  static_assert(sizeof(float) == 4 && sizeof(double) == 8, "the state holds 32- and 64-bit values");
  // The values are copied in the machine's byte order, which is the state's on every target we build for.
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the stored state is little-endian");
  std::vector<uint8_t> out;
  out.reserve(kStateSize);
  PutLittleEndian(out, &editor.width, 4);
  PutLittleEndian(out, &editor.height, 4);
  PutLittleEndian(out, &editor.scale, 4);
  for (int i = 0; i < kNumParams; ++i)
  {
    const double value = mParams[i].load(std::memory_order_relaxed);
    PutLittleEndian(out, &value, 8);
  }
  return out;
}

bool ParameterModel::SetState(const uint8_t* data, std::size_t size, EditorSize* editor)
{
  // A value cut off by the end counts as 0, and the ones after it keep theirs.
  std::size_t pos = 0;
  auto take = [&](void* value, std::size_t bytes) {
    if (pos + bytes > size)
    {
      // One past the end makes every later take fail as well.
      pos = size + 1;
      std::memset(value, 0, bytes);
      return false;
    }
    std::memcpy(value, data + pos, bytes);
    pos += bytes;
    return true;
  };
  EditorSize stored;
  const bool sized = take(&stored.width, 4) && take(&stored.height, 4) && take(&stored.scale, 4);
  if (sized && editor && stored.Possible())
    *editor = stored;
  bool more = sized;
  // The flag is tested before the next pass, so the value that was cut off is still stored. A
  // state of 100 bytes holds the 12 of the editor size and 11 values: indices 0 to 10 are read,
  // index 11 gets 0 brought into its range, and the rest stay.
  for (int i = 0; i < kNumParams && more; ++i)
  {
    double value = 0.0;
    more = take(&value, 8);
    if (i == kMeter)
      mParams[kMeter].store(ConstrainMeterSlot(value), std::memory_order_relaxed);
    else
      mParams[i].store(ConstrainValue(kParamTable[i], value), std::memory_order_relaxed);
  }
  // Applied runs only now, with all values in place, also for parameters the state did not reach.
  for (int i = 0; i < kNumUserParams; ++i)
    SetParameter(i, Parameter(i));
  return size >= kStateSize;
}

} // namespace zelvarin
