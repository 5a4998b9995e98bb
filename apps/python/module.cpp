// zelvarin._zelvarin: the audio core for Python. A thin adapter: a Strip owns one Engine and translates numpy
// arrays and keyword settings into the core's calls; names, value texts, automation lanes, presets and the file
// runner are the file tool's own. The pure-Python package (zelvarin/__init__.py) gives the public face.
//
// Threads: any Python thread. Processing releases the GIL; one Strip processes in one thread at a time (a
// second caller waits for the first).

#include "Automate.h"
#include "Automation.h"
#include "Engine.h"
#include "FactoryPresets.h"
#include "OfflineProcessor.h"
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
      a.lanes.push_back(MakeAutomationLane(name, spec.cast<std::string>(), &a.warnings));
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
public:
  Strip(double sampleRate, int channels, int block)
  {
    if (block < 1 || block > kMaxBlockSize)
      throw UsageError("block size " + std::to_string(block) + " is outside 1 to 65536");
    // The file tool's checks and messages for a rate or channel count the strip cannot run; then the blocks
    // this strip runs.
    InitialiseInstance(*mEngine, sampleRate, channels);
    mBlock = block;
    mEngine->Prepare(sampleRate, channels, block);
  }

  std::vector<std::string> Apply(const TextPairs& pairs)
  {
    std::vector<std::string> warnings;
    const auto values = ResolveSettings(ToSettings(pairs), &warnings);
    std::lock_guard<std::mutex> lock(mProcessing);
    for (const SettingValue& v : values)
      mEngine->SetParameter(v.index, v.value);
    return warnings;
  }

  double Get(const std::string& name) const { return mEngine->Parameter(ParamIndexFor(name)); }

  std::vector<double> Values() const
  {
    std::vector<double> values;
    for (int i = 0; i < kNumUserParams; ++i)
      values.push_back(mEngine->Parameter(i));
    return values;
  }

  void LoadPresetByName(const std::string& fileOrName)
  {
    std::lock_guard<std::mutex> lock(mProcessing);
    LoadPreset(*mEngine, fileOrName, &mEditor);
  }

  py::bytes State() const
  {
    const auto bytes = mEngine->State(mEditor);
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  void SetStateBytes(const std::string& bytes)
  {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    std::lock_guard<std::mutex> lock(mProcessing);
    std::string error;
    if (!preset::ApplyPresetBytes(*mEngine, data, bytes.size(), &error, &mEditor))
      throw UsageError("not a Zelvarin state: " + error);
  }

  // A new stream on a new engine with the same parameters: the engine's own Reset keeps the filters' states,
  // as a host's reset does, and a stream must not hear the end of the one before.
  void Reset()
  {
    std::lock_guard<std::mutex> lock(mProcessing);
    auto fresh = std::make_unique<Engine>();
    fresh->Prepare(mEngine->SampleRate(), mEngine->Channels(), mBlock);
    const auto state = mEngine->State();
    fresh->SetState(state.data(), state.size());
    mEngine = std::move(fresh);
    mPosition = 0;
  }

  int Latency() const { return mEngine->Latency(); }
  int ProcessingLatency() const { return mEngine->ProcessingLatency(); }
  double SampleRate() const { return mEngine->SampleRate(); }
  int Channels() const { return mEngine->Channels(); }
  int Block() const { return mBlock; }
  int64_t Position() const { return mPosition; }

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
    const int channels = mEngine->Channels();
    const int64_t frames = x.shape(x.ndim() - 1);
    std::vector<float> buffer(x.data(), x.data() + channels * frames);
    py::gil_scoped_release release;
    Engine engine;
    engine.Prepare(mEngine->SampleRate(), channels, mBlock);
    for (int i = 0; i < kNumUserParams; ++i)
      engine.SetParameter(i, mEngine->Parameter(i));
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
  std::string ShapeError(const py::array& a) const
  {
    std::string shape = "(";
    for (py::ssize_t d = 0; d < a.ndim(); ++d)
      shape += (d ? ", " : "") + std::to_string(a.shape(d));
    shape += a.ndim() == 1 ? ",)" : ")";
    const int channels = mEngine->Channels();
    return "samples shaped " + shape + " do not fit a strip of " + std::to_string(channels) + " channel" +
           (channels == 1 ? "" : "s") + ": give (" + std::to_string(channels) + ", frames)" +
           (channels == 1 ? " or (frames,)" : "");
  }

  bool Fits(const py::array& a) const
  {
    const int channels = mEngine->Channels();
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
    }

    const int channels = mEngine->Channels();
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

    std::lock_guard<std::mutex> lock(mProcessing);
    py::object meters = py::none();
    double* meterData = nullptr;
    if (meter)
    {
      py::array_t<double> m(static_cast<py::ssize_t>(BlocksEnding(mPosition, frames, mBlock)));
      meterData = m.mutable_data();
      meters = m;
    }
    static const Automation kNone;
    const Automation& lanes = automation ? automation->lanes : kNone;
    {
      py::gil_scoped_release release;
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
    return py::make_tuple(out, meters);
  }

  std::unique_ptr<Engine> mEngine = std::make_unique<Engine>();
  EditorSize mEditor;
  int mBlock = 512;
  int64_t mPosition = 0;
  std::mutex mProcessing;
};

std::string ProcessAudioFile(const std::string& input, const std::string& output, const TextPairs& settings,
                             const PyAutomation* automation, const std::string& preset, int block,
                             bool latencyCompensation, const std::string& format, const std::string& report,
                             const std::string& meterLog, const std::string& dither, bool measureLoudness,
                             std::optional<double> loudness, double truePeak)
{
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
  // The settings are checked here, with the GIL held, so that a bad name fails before any file is touched.
  ResolveSettings(options.settings);
  py::gil_scoped_release release;
  return ReportJsonValue(zelvarin::ProcessFile(options)).dump();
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
  m.def("parameters", &Parameters);
  m.def("factory_presets", &FactoryPresets);
  m.attr("state_size") = kStateSize;
}
