// zelvarin._zelvarin: the audio core for Python. A thin adapter: a Strip owns one Engine and translates numpy
// arrays and keyword settings into the core's calls; names, value texts, automation lanes, presets and the file
// runner are the file tool's own. The pure-Python package (zelvarin/__init__.py) gives the public face.
//
// Threads: any Python thread. One Strip is used by one thread at a time: every call that touches the engine
// takes the strip's lock, and always with the GIL released (never the GIL while holding the lock), so that a
// caller waiting for the lock lets the holder take the GIL back. Processing runs without the GIL.

#include "Automate.h"
#include "Automation.h"
#include "Engine.h"
#include "FactoryPresets.h"
#include "OfflineProcessor.h"
#include "OutputFile.h"
#include "PresetFile.h"
#include "SettingValues.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <climits>
#include <mutex>
#include <optional>

namespace py = pybind11;

namespace zelvarin::python {

namespace {

using TextPairs = std::vector<std::pair<std::string, std::string>>;

std::vector<Setting> ToSettings(const TextPairs& pairs)
{
  std::vector<Setting> settings;
  for (const auto& [name, value] : pairs)
    settings.push_back({name, value});
  return settings;
}

// A preset file, or the factory preset of that name when no such file exists (a file wins, as for
// `zelvarin process --preset`).
void LoadPreset(Engine& engine, const std::string& fileOrName, EditorSize* editor)
{
  std::string error;
  bool missing = false;
  if (!preset::LoadPresetOrFactory(engine, fileOrName, &error, &missing, editor))
    throw UsageError(error + (missing ? " (no such file, nor a factory preset: see zelvarin.factory_presets)" : ""));
}

// Lanes given as (name, spec) with spec a text ("0:-20,1.5:-10" or "lane.csv"), or as (name, points).
struct LaneSpec
{
  std::string name;
  std::optional<std::string> text;
  std::vector<AutomationPointText> points;
};

struct PyAutomation
{
  Automation lanes;
  std::vector<std::string> warnings;
};

PyAutomation MakeAutomation(const std::vector<std::pair<std::string, py::object>>& lanes)
{
  PyAutomation a;
  for (const auto& [name, spec] : lanes)
  {
    if (py::isinstance<py::str>(spec))
      a.lanes.push_back(MakeAutomationLane(name, CheckPath(spec.cast<std::string>()), &a.warnings));
    else
    {
      std::vector<AutomationPointText> points;
      for (const auto& p : spec.cast<std::vector<std::pair<std::string, std::string>>>())
        points.push_back({p.first, p.second});
      a.lanes.push_back(MakeAutomationLane(name, points, &a.warnings));
    }
  }
  CheckAutomation(a.lanes);
  return a;
}

class Strip
{
  // Runs f under the strip's lock, with the GIL released while waiting for it and while holding it.
  template <typename F> decltype(auto) Locked(F&& f)
  {
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lock(mProcessing);
    return f();
  }

public:
  Strip(double sampleRate, int channels, int block)
  {
    if (block < 1 || block > kMaxBlockSize)
      throw UsageError("block size " + std::to_string(block) + " is outside 1 to 65536");
    // The file tool's checks and messages for a rate or channel count the strip cannot run; then the blocks
    // this strip runs.
    InitialiseInstance(*mEngine, sampleRate, channels);
    mBlock = block;
    mSampleRate = mEngine->SampleRate();
    mChannels = channels;
    mEngine->Prepare(sampleRate, channels, block);
  }

  std::vector<std::string> Apply(const TextPairs& pairs)
  {
    std::vector<std::string> warnings;
    const auto values = ResolveSettings(ToSettings(pairs), &warnings);
    Locked([&] {
      for (const SettingValue& v : values)
        mEngine->SetParameter(v.index, v.value);
    });
    return warnings;
  }

  double Get(const std::string& name)
  {
    const int index = ParamIndexFor(name);
    return Locked([&] { return mEngine->Parameter(index); });
  }

  std::vector<double> Values()
  {
    return Locked([&] {
      std::vector<double> values;
      for (int i = 0; i < kNumUserParams; ++i)
        values.push_back(mEngine->Parameter(i));
      return values;
    });
  }

  void LoadPresetByName(const std::string& fileOrName)
  {
    CheckPath(fileOrName);
    Locked([&] { LoadPreset(*mEngine, fileOrName, &mEditor); });
  }

  py::bytes State()
  {
    const auto bytes = Locked([&] { return mEngine->State(mEditor); });
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  void SetStateBytes(const std::string& bytes)
  {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    std::string error;
    if (!Locked([&] { return preset::ApplyPresetBytes(*mEngine, data, bytes.size(), &error, &mEditor); }))
      throw UsageError("not a Zelvarin state: " + error);
  }

  // A new stream on a new engine with the same parameters: the engine's own Reset keeps the filters' states,
  // as a host's reset does, and a stream must not hear the end of the one before.
  void Reset()
  {
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lock(mProcessing);
    auto fresh = std::make_unique<Engine>();
    fresh->Prepare(mEngine->SampleRate(), mEngine->Channels(), mBlock);
    const auto state = mEngine->State();
    fresh->SetState(state.data(), state.size());
    mEngine = std::move(fresh);
    mPosition = 0;
  }

  int Latency()
  {
    return Locked([&] { return mEngine->Latency(); });
  }
  int ProcessingLatency()
  {
    return Locked([&] { return mEngine->ProcessingLatency(); });
  }
  double SampleRate() const { return mSampleRate; }
  int Channels() const { return mChannels; }
  int Block() const { return mBlock; }
  int64_t Position()
  {
    return Locked([&] { return mPosition; });
  }

  py::tuple Process(const py::array& x, py::object out, const PyAutomation* automation, bool meter)
  {
    const bool isFloat = x.dtype().is(py::dtype::of<float>());
    if (!isFloat && !x.dtype().is(py::dtype::of<double>()))
      throw py::type_error("samples must be float32 or float64, not " + py::str(x.dtype()).cast<std::string>());
    return isFloat ? Run<float>(x, out, automation, meter) : Run<double>(x, out, automation, meter);
  }

  // The benchmark's reference: the same engine calls from C++ alone, in blocks of the strip's size.
  double EngineSeconds(const py::array_t<float, py::array::c_style>& x)
  {
    const int channels = mChannels;
    const int64_t frames = x.shape(x.ndim() - 1);
    std::vector<float> buffer(x.data(), x.data() + channels * frames);
    const std::vector<double> values = Values();
    py::gil_scoped_release release;
    Engine engine;
    engine.Prepare(mSampleRate, channels, mBlock);
    for (int i = 0; i < kNumUserParams; ++i)
      engine.SetParameter(i, values[static_cast<size_t>(i)]);
    engine.Reset();
    const auto start = std::chrono::steady_clock::now();
    for (int64_t done = 0; done < frames; done += mBlock)
    {
      const int n = static_cast<int>(std::min<int64_t>(mBlock, frames - done));
      float* ch[2] = {buffer.data() + done, buffer.data() + frames + done};
      engine.Process(ch, ch, n);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

private:
  // The lowest and one past the highest byte an array's elements occupy.
  static std::pair<const char*, const char*> Extent(const py::array& a)
  {
    const char* lo = static_cast<const char*>(a.data());
    const char* hi = lo;
    for (py::ssize_t d = 0; d < a.ndim(); ++d)
    {
      if (a.shape(d) == 0)
        return {lo, lo};
      const py::ssize_t span = (a.shape(d) - 1) * a.strides(d);
      (span < 0 ? lo : hi) += span;
    }
    return {lo, hi + a.itemsize()};
  }

  static bool Overlap(const py::array& a, const py::array& b)
  {
    const auto [aLo, aHi] = Extent(a);
    const auto [bLo, bHi] = Extent(b);
    return aLo < bHi && bLo < aHi;
  }

  std::string ShapeError(const py::array& a) const
  {
    std::string shape = "(";
    for (py::ssize_t d = 0; d < a.ndim(); ++d)
      shape += (d ? ", " : "") + std::to_string(a.shape(d));
    shape += a.ndim() == 1 ? ",)" : ")";
    const int channels = mChannels;
    return "samples shaped " + shape + " do not fit a strip of " + std::to_string(channels) + " channel" +
           (channels == 1 ? "" : "s") + ": give (" + std::to_string(channels) + ", frames)" +
           (channels == 1 ? " or (frames,)" : "");
  }

  bool Fits(const py::array& a) const
  {
    const int channels = mChannels;
    return (a.ndim() == 1 && channels == 1) || (a.ndim() == 2 && a.shape(0) == channels);
  }

  template <typename T> py::tuple Run(const py::array& x, py::object outArg, const PyAutomation* automation, bool meter)
  {
    if (!Fits(x))
      throw py::value_error(ShapeError(x));
    // Each channel's samples must lie in a row; any other layout is copied once.
    auto rowsContiguous = [](const py::array& a) { return a.strides(a.ndim() - 1) == py::ssize_t(sizeof(T)); };
    py::array_t<T> in = rowsContiguous(x) ? py::reinterpret_borrow<py::array_t<T>>(x)
                                          : py::array_t<T>(py::array_t<T, py::array::c_style>::ensure(x));
    py::array_t<T> out;
    if (outArg.is_none())
    {
      std::vector<py::ssize_t> shape(x.shape(), x.shape() + x.ndim());
      out = py::array_t<T>(shape);
    }
    else
    {
      if (!py::isinstance<py::array>(outArg) ||
          !py::reinterpret_borrow<py::array>(outArg).dtype().is(py::dtype::of<T>()))
        throw py::type_error("out must be an array of the input's dtype");
      out = py::reinterpret_borrow<py::array_t<T>>(outArg);
      if (out.ndim() != x.ndim() || !std::equal(x.shape(), x.shape() + x.ndim(), out.shape()))
        throw py::value_error("out must have the input's shape");
      if (!out.writeable() || !rowsContiguous(out))
        throw py::value_error("out must be writeable, each channel's samples contiguous");
      // In place (the same samples) works sample by sample; any other overlap would read what was written.
      const bool same = in.data() == out.data() && std::equal(in.strides(), in.strides() + in.ndim(), out.strides());
      if (!same && Overlap(in, out))
        in = py::array_t<T>(py::array_t<T, py::array::c_style>::ensure(in.attr("copy")()));
    }

    const int channels = mChannels;
    const int64_t frames = x.shape(x.ndim() - 1);
    const T* inputs[2] = {};
    T* outputs[2] = {};
    for (int ch = 0; ch < channels; ++ch)
    {
      inputs[ch] =
        reinterpret_cast<const T*>(reinterpret_cast<const char*>(in.data()) + (x.ndim() == 2 ? ch * in.strides(0) : 0));
      outputs[ch] =
        reinterpret_cast<T*>(reinterpret_cast<char*>(out.mutable_data()) + (x.ndim() == 2 ? ch * out.strides(0) : 0));
    }

    static const Automation kNone;
    const Automation& lanes = automation ? automation->lanes : kNone;
    std::vector<double> meterValues;
    {
      py::gil_scoped_release release;
      std::lock_guard<std::mutex> lock(mProcessing);
      double* meterData = nullptr;
      if (meter)
      {
        meterValues.resize(static_cast<size_t>(BlocksEnding(mPosition, frames, mBlock)));
        meterData = meterValues.data();
      }
      // Calls of at most INT_MAX frames, cut at a block boundary.
      const int64_t most = (INT_MAX / mBlock) * int64_t(mBlock);
      for (int64_t done = 0; done < frames;)
      {
        const int n = static_cast<int>(std::min(most, frames - done));
        const T* ins[2] = {inputs[0] + done, channels == 2 ? inputs[1] + done : nullptr};
        T* outs[2] = {outputs[0] + done, channels == 2 ? outputs[1] + done : nullptr};
        const int64_t ending = BlocksEnding(mPosition, n, mBlock);
        ProcessBlocks(*mEngine, lanes, mBlock, mPosition, ins, outs, n, meterData);
        if (meterData)
          meterData += ending;
        done += n;
      }
    }
    py::object meters = py::none();
    if (meter)
      meters = py::array_t<double>(static_cast<py::ssize_t>(meterValues.size()), meterValues.data());
    return py::make_tuple(out, meters);
  }

  std::unique_ptr<Engine> mEngine = std::make_unique<Engine>();
  EditorSize mEditor;
  int mBlock = 512;
  double mSampleRate = 0;
  int mChannels = 0;
  int64_t mPosition = 0;
  std::mutex mProcessing;
};

py::tuple ProcessAudioFile(const std::string& input, const std::string& output, const TextPairs& settings,
                           const PyAutomation* automation, const std::string& preset, int block,
                           bool latencyCompensation, const std::string& format, const std::string& report,
                           const std::string& meterLog, const std::string& dither, bool measureLoudness,
                           std::optional<double> loudness, double truePeak)
{
  for (const std::string* path : {&input, &output, &preset, &report, &meterLog})
    CheckPath(*path);
  if (loudness)
    CheckLevel(Level::kLoudnessTarget, *loudness, "loudness");
  CheckLevel(Level::kTruePeakCeiling, truePeak, "true_peak");
  ProcessOptions options;
  options.inputPath = input;
  options.outputPath = output;
  options.settings = ToSettings(settings);
  if (automation)
    options.automation = automation->lanes;
  if (!preset.empty())
    options.prepare = [preset](Engine& engine) { LoadPreset(engine, preset, nullptr); };
  options.blockSize = block;
  options.latencyCompensation = latencyCompensation;
  options.format = format;
  options.reportPath = report;
  options.meterLogPath = meterLog;
  options.dither = ParseDither(dither);
  options.measureLoudness = measureLoudness || !report.empty();
  options.loudnessTarget = loudness;
  options.truePeakCeiling = truePeak;
  // The settings are checked here, so that a bad name fails before any file is touched; then the warnings of
  // the settings and of the run, as the tool prints them.
  std::vector<std::string> warnings;
  ResolveSettings(options.settings, &warnings);
  std::string json;
  {
    py::gil_scoped_release release;
    const ProcessReport result = zelvarin::ProcessFile(options);
    for (const std::string& w : RunWarnings(result, input, output))
      warnings.push_back(w);
    json = ReportJsonValue(result).dump();
  }
  return py::make_tuple(json, warnings);
}

// A file's samples shaped (channels, frames), and its rate.
py::tuple ReadFile(const std::string& path, bool asFloat32)
{
  int channels = 0, rate = 0;
  std::vector<double> samples;
  {
    py::gil_scoped_release release;
    samples = ReadAudioFile(path, &channels, &rate);
  }
  const auto frames = static_cast<py::ssize_t>(samples.size() / static_cast<size_t>(channels));
  auto fill = [&](auto array) {
    auto view = array.template mutable_unchecked<2>();
    for (py::ssize_t f = 0; f < frames; ++f)
      for (py::ssize_t ch = 0; ch < channels; ++ch)
        view(ch, f) =
          static_cast<typename decltype(array)::value_type>(samples[static_cast<size_t>(f * channels + ch)]);
    return py::object(array);
  };
  const std::vector<py::ssize_t> shape{channels, frames};
  py::object array = asFloat32 ? fill(py::array_t<float>(shape)) : fill(py::array_t<double>(shape));
  return py::make_tuple(array, rate);
}

// Writes samples shaped (channels, frames); returns the samples clipped.
int64_t WriteFile(const std::string& path, const py::array_t<double, py::array::c_style | py::array::forcecast>& x,
                  int rate, const std::string& format, const std::string& dither)
{
  if (x.ndim() != 2)
    throw py::value_error("samples to write are shaped (channels, frames), or (frames,) for mono");
  const py::ssize_t channels = x.shape(0), frames = x.shape(1);
  std::vector<double> interleaved(static_cast<size_t>(channels * frames));
  auto view = x.unchecked<2>();
  for (py::ssize_t f = 0; f < frames; ++f)
    for (py::ssize_t ch = 0; ch < channels; ++ch)
      interleaved[static_cast<size_t>(f * channels + ch)] = view(ch, f);
  const Dither d = ParseDither(dither);
  py::gil_scoped_release release;
  return WriteAudioFile(path, interleaved.data(), frames, static_cast<int>(channels), rate, format, d).samples;
}

std::string PythonName(const char* name)
{
  std::string out;
  for (const char* c = name; *c; ++c)
    out.push_back(*c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(*c))));
  return out;
}

py::list Parameters()
{
  py::list list;
  for (int i = 0; i < kNumUserParams; ++i)
  {
    const ParamInfo& p = kParamTable[i];
    py::list texts;
    for (int t = 0; t < kMaxDisplayTexts && p.displayTexts[t]; ++t)
      texts.append(p.displayTexts[t]);
    py::dict d;
    d["index"] = i;
    d["name"] = p.name;
    d["key"] = PythonName(p.name);
    d["kind"] = p.kind == EParamKind::kInteger ? "integer" : "real";
    d["default"] = p.defaultValue;
    d["min"] = p.min;
    d["max"] = p.max;
    d["step"] = p.kind == EParamKind::kInteger ? 1.0 : p.step;
    d["unit"] = p.label;
    d["texts"] = texts;
    list.append(d);
  }
  return list;
}

py::list FactoryPresets()
{
  py::list list;
  for (const FactoryPreset& p : kFactoryPresets)
    list.append(py::make_tuple(p.name, p.description));
  return list;
}

} // namespace

} // namespace zelvarin::python

PYBIND11_MODULE(_zelvarin, m)
{
  using namespace zelvarin;
  using namespace zelvarin::python;
  m.doc() = "Zelvarin's audio core (use the zelvarin package)";
  static py::exception<UsageError> error(m, "Error", PyExc_ValueError);
  py::register_exception_translator([](std::exception_ptr p) {
    try
    {
      if (p)
        std::rethrow_exception(p);
    }
    catch (const UsageError& e)
    {
      error(e.what());
    }
  });

  py::class_<PyAutomation>(m, "_Automation")
    .def(py::init(&MakeAutomation), py::arg("lanes"))
    .def_readonly("warnings", &PyAutomation::warnings)
    .def("__len__", [](const PyAutomation& a) { return a.lanes.size(); });

  py::class_<Strip>(m, "_Strip")
    .def(py::init<double, int, int>(), py::arg("sample_rate"), py::arg("channels"), py::arg("block"))
    .def("apply", &Strip::Apply)
    .def("get", &Strip::Get)
    .def("values", &Strip::Values)
    .def("load_preset", &Strip::LoadPresetByName)
    .def_property_readonly("state", &Strip::State)
    .def("set_state", &Strip::SetStateBytes)
    .def("reset", &Strip::Reset)
    .def_property_readonly("latency", &Strip::Latency)
    .def_property_readonly("processing_latency", &Strip::ProcessingLatency)
    .def_property_readonly("sample_rate", &Strip::SampleRate)
    .def_property_readonly("channels", &Strip::Channels)
    .def_property_readonly("block", &Strip::Block)
    .def_property_readonly("position", &Strip::Position)
    .def("process", &Strip::Process, py::arg("x"), py::arg("out"), py::arg("automation"), py::arg("meter"))
    .def("_engine_seconds", &Strip::EngineSeconds);

  m.def("process_file", &ProcessAudioFile);
  m.def("read", &ReadFile);
  m.def("write", &WriteFile);
  m.def("remove_stale_temporaries", [](const std::string& folder) {
    CheckPath(folder);
    py::gil_scoped_release release;
    return RemoveStaleTemporaries(folder);
  });
  m.def("parameters", &Parameters);
  m.def("factory_presets", &FactoryPresets);
  m.attr("state_size") = kStateSize;
  m.attr("version") = ZELVARIN_VERSION;
}
