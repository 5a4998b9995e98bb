// zelvarin plot: pictures of what the channel strip does, measured through the real processing objects.
//   eq     the equaliser's magnitude response: impulses through a Zelvarin instance with the EQ in and with it
//          out (the compressor in but idle), the ratio of their spectra;
//   curve  the compressor's static curve for both knee models, through the `compressor` object as the
//          instance has configured it;
//   gr     a processed file's waveform with the gain-reduction meter beneath it.

#include "Chart.h"
#include "Commands.h"
#include "Engine.h"
#include "OfflineProcessor.h"
#include "OutputFile.h"
#include "Preset.h"
#include "PresetFile.h"

#include <fontconfig/fontconfig.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>

namespace zelvarin::cli {

namespace {

constexpr Rgb kBlue{0.12, 0.38, 0.72};
constexpr Rgb kOrange{0.85, 0.40, 0.05};
constexpr Rgb kGrey{0.55, 0.55, 0.55};
constexpr Rgb kRed{0.78, 0.12, 0.12};

struct PlotArgs
{
  std::string input;
  std::string output;
  std::vector<std::string> sets;
  std::string presetPath;
  std::string size = "1200x700";
  int block = 512;
  bool verbose = false;
  bool overwriteReadOnly = false;
};

// The picture never replaces the audio or the preset it is made from.
void CheckPlotFiles(const PlotArgs& args)
{
  OutputFile::AllowReplacingReadOnly(args.overwriteReadOnly);
  std::vector<FileRole> reads;
  if (!args.input.empty())
    reads.push_back({"the input", args.input});
  if (!args.presetPath.empty())
    reads.push_back({"the --preset file", args.presetPath});
  CheckFileRoles(reads, {{"the picture", args.output}});
}

// Hands back the font caches that cairo's text drawing fills through fontconfig, once every surface is gone,
// so that a leak checker sees a clean exit. Declared before the surface it outlives.
struct FontCaches
{
  FontCaches() = default;
  FontCaches(const FontCaches&) = delete;
  FontCaches& operator=(const FontCaches&) = delete;
  ~FontCaches()
  {
    cairo_debug_reset_static_data();
    FcFini();
  }
};

struct Surface
{
  int width = 0, height = 0;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  double font = 14;

  explicit Surface(const std::string& size)
  {
    int w = 0, h = 0;
    char tail = 0;
    if (std::sscanf(size.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w < 320 || h < 240 || w > 8000 || h > 8000)
      throw UsageError("bad size '" + size + "': give WIDTHxHEIGHT in pixels, 320x240 to 8000x8000");
    width = w;
    height = h;
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.97, 0.97, 0.96);
    cairo_paint(cr);
    font = std::clamp(std::min(w / 70.0, h / 42.0), 9.0, 40.0);
  }
  ~Surface()
  {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
};

std::vector<Setting> ParseSets(const std::vector<std::string>& sets)
{
  std::vector<Setting> settings;
  for (const auto& s : sets)
    settings.push_back(ParseSettingArg(s));
  return settings;
}

std::string ValueText(const Engine& engine, int index) { return FormatValue(index, engine.Parameter(index)); }

// The settings that differ from the defaults, among `indices`, as "Name value unit, ...".
std::string ChangedSettings(const Engine& engine, std::initializer_list<int> indices)
{
  std::string text;
  for (int i : indices)
  {
    if (engine.Parameter(i) != kParamTable[i].defaultValue)
      text += (text.empty() ? "" : ", ") + std::string(kParamTable[i].name) + " " + ValueText(engine, i);
  }
  return text;
}

// ---------------------------------------------------------------------------------------------------------------
// EQ response

constexpr double kPlotRate = 48000.0;
constexpr int64_t kImpulseFrames = int64_t{1} << 19; // 11 s at 48 kHz: the 1 Hz high-pass's tail has died away
constexpr double kImpulse = 1e-4;                    // small enough for the preamp to act as a linear gain

// Output of the whole chain at the settings, with the EQ in or out and the compressor in but idle (threshold at
// its top, so its gain is exactly 1 at these levels), for an impulse of height `height` (0: silence).
std::vector<double> ChainOutput(const std::vector<Setting>& settings, const std::function<void(Engine&)>& preset,
                                bool eqIn, double height)
{
  std::vector<Setting> all = settings;
  all.push_back({"Compressor Bypass", "1"});
  all.push_back({"Threshold", "10"});
  all.push_back({"EQ Bypass", eqIn ? "1" : "0"});
  auto plugin = PrepareInstance(all, preset, false);
  InitialiseInstance(*plugin, kPlotRate, 1);
  std::vector<double> y;
  y.reserve(static_cast<size_t>(kImpulseFrames));
  int64_t fed = 0;
  RunStream(
    *plugin, 1, 4096, false,
    [&](double* buffer, int64_t maxFrames) {
      const int64_t n = std::min(maxFrames, kImpulseFrames - fed);
      for (int64_t i = 0; i < n; ++i)
        buffer[i] = fed + i == 0 ? height : 0.0;
      fed += n;
      return n;
    },
    [&](const double* buffer, int64_t frames) { y.insert(y.end(), buffer, buffer + frames); });
  return y;
}

// The chain's impulse response: its output for a small impulse less its output for silence, which carries the
// preamp's constant offset. The responses with the EQ in and out share every stage but the EQ section, so the
// ratio of their spectra is the EQ's response.
std::vector<double> ImpulseResponse(const std::vector<Setting>& settings, const std::function<void(Engine&)>& preset,
                                    bool eqIn)
{
  std::vector<double> h = ChainOutput(settings, preset, eqIn, kImpulse);
  const std::vector<double> idle = ChainOutput(settings, preset, eqIn, 0.0);
  for (size_t n = 0; n < h.size(); ++n)
    h[n] = (h[n] - idle[n]) / kImpulse;
  return h;
}

std::complex<double> Spectrum(const std::vector<double>& h, double f, double fs)
{
  const std::complex<double> step = std::polar(1.0, -2.0 * M_PI * f / fs);
  std::complex<double> phasor = 1.0, sum = 0.0;
  for (size_t n = 0; n < h.size(); ++n)
  {
    sum += h[n] * phasor;
    phasor *= step;
    if ((n & 4095) == 4095)
      phasor = std::polar(1.0, -2.0 * M_PI * f / fs * static_cast<double>(n + 1));
  }
  return sum;
}

void PlotEq(const PlotArgs& args)
{
  FontCaches fonts;
  const std::vector<Setting> settings = ParseSets(args.sets);
  auto shown = PrepareInstance(settings, PresetLoader(args.presetPath), true);
  Surface s(args.size);

  const auto preset = PresetLoader(args.presetPath);
  const std::vector<double> withEq = ImpulseResponse(settings, preset, true);
  const std::vector<double> withoutEq = ImpulseResponse(settings, preset, false);

  Series eq;
  const int points = 360;
  double lowest = 0, highest = 0;
  for (int i = 0; i < points; ++i)
  {
    const double f = 10.0 * std::pow(22000.0 / 10.0, static_cast<double>(i) / (points - 1));
    const double db =
      20.0 * std::log10(std::abs(Spectrum(withEq, f, kPlotRate)) / std::abs(Spectrum(withoutEq, f, kPlotRate)));
    eq.x.push_back(f);
    eq.y.push_back(db);
    lowest = std::min(lowest, db);
    highest = std::max(highest, db);
  }
  eq.color = kBlue;
  eq.width = std::max(2.0, s.font / 6);
  eq.label = "EQ at these settings";

  Series flat;
  flat.x = {10.0, 22000.0};
  flat.y = {0.0, 0.0};
  flat.color = kGrey;
  flat.width = std::max(1.5, s.font / 9);
  flat.dashed = true;
  flat.label = "flat (0 dB)";

  Axis x{10.0, 22000.0, true, "Frequency (Hz)", "Hz"};
  Axis y{-24.0, 24.0, false, "Magnitude (dB)", "dB"};
  y.min = std::max(-60.0, std::min(y.min, 6.0 * std::floor(lowest / 6.0 - 0.25)));
  y.max = std::min(60.0, std::max(y.max, 6.0 * std::ceil(highest / 6.0 + 0.25)));

  std::string subtitle = ChangedSettings(*shown, {kHighpass, kLowBoost, kLowAtten, kLowFreq, kMidGain, kMidFreq,
                                                  kHighGain, kHighFreq, kHighAtten, kHighAttenFreq});
  subtitle = (subtitle.empty() ? "EQ controls at their defaults" : subtitle) + "  |  measured at 48 kHz";
  DrawTitle(s.cr, s.width, s.font, "Zelvarin equaliser: magnitude response", subtitle);
  Chart chart(s.cr, {0, s.font * 4.4, static_cast<double>(s.width), s.height - s.font * 4.4}, x, y, s.font);
  chart.DrawFrame();
  chart.DrawSeries(flat);
  chart.DrawSeries(eq);
  chart.DrawLegend({&eq, &flat}, lowest > -12 && highest > 6);
  WritePng(s.surface, args.output);
  if (args.verbose)
  {
    std::printf("%s\n", chart.Describe().c_str());
    for (size_t i = 0; i < eq.x.size(); i += 36)
      std::printf("%10.1f Hz %+8.3f dB\n", eq.x[i], eq.y[i]);
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Compressor static curve

void PlotCurve(const PlotArgs& args)
{
  FontCaches fonts;
  const std::vector<Setting> settings = ParseSets(args.sets);
  auto plugin = PrepareInstance(settings, PresetLoader(args.presetPath), true);
  dsp::compressor configured;
  plugin->ConfigureCompressor(configured);

  Surface s(args.size);
  // The threshold control's -20..10 dB reaches the detector as -50..10 dB; show the knee, 30 dB below it and 20
  // above it (the input drive takes the detector past full scale), so that the default, 10 dB, shows a bend too.
  const double low = std::min(-40.0, 10.0 * std::floor((configured.thresholdDb - 30.0) / 10.0));
  const double high = std::max(10.0, 10.0 * std::ceil((configured.thresholdDb + 20.0) / 10.0));
  Axis x{low, high, false, "Detector level in (dBFS)", "dB"};
  Axis y{low, high, false, "Level after gain (dBFS)", "dB"};

  const int model = static_cast<int>(plugin->Parameter(kCompModel));
  struct Knee
  {
    double factor;
    const char* name;
    Rgb color;
  };
  const Knee knees[] = {{kSolidStateKneeFactor, "Solid State", kBlue}, {kTubeKneeFactor, "Tube", kOrange}};
  std::vector<Series> curves;
  for (int k = 0; k < 2; ++k)
  {
    dsp::compressor c = configured;
    c.setKnee(knees[k].factor);
    // Instant attack and release: the envelope follows a steady level at once, leaving the static curve.
    c.setup(1e-3, 1e-3, 0.0, kPlotRate);
    Series curve;
    for (int i = 0; i <= 1000; ++i)
    {
      const double level = x.min + (x.max - x.min) * i / 1000.0;
      const double amplitude = std::pow(10.0, level / 20.0);
      double gain = 0;
      for (int n = 0; n < 4; ++n)
        gain = c.computeGainDb(amplitude);
      curve.x.push_back(level);
      curve.y.push_back(level + gain);
    }
    char label[96];
    std::snprintf(label, sizeof label, "\"%s\" (knee %g dB)%s", knees[k].name, std::max(0.0, c.kneeWidth),
                  k == model ? ", in force" : "");
    curve.label = label;
    curve.color = knees[k].color;
    curve.width = std::max(2.0, s.font / (k == model ? 5.0 : 7.0));
    curve.dashed = k == 1;
    curves.push_back(curve);
  }
  Series unity;
  unity.x = {x.min, x.max};
  unity.y = {y.min, y.max};
  unity.color = kGrey;
  unity.width = std::max(1.5, s.font / 9);
  unity.dashed = true;
  unity.label = "1:1 (no compression)";

  char subtitle[200];
  std::snprintf(subtitle, sizeof subtitle, "Threshold %s (%g dB at the detector), Ratio %s (%g:1)",
                ValueText(*plugin, kThreshold).c_str(), configured.thresholdDb, ValueText(*plugin, kRatio).c_str(),
                configured.ratio);
  DrawTitle(s.cr, s.width, s.font, "Zelvarin compressor: static curve", subtitle);
  Chart chart(s.cr, {0, s.font * 4.4, static_cast<double>(s.width), s.height - s.font * 4.4}, x, y, s.font);
  chart.DrawFrame();
  chart.DrawSeries(unity);
  chart.MarkX(configured.thresholdDb, kRed, "threshold");
  for (const auto& c : curves)
    chart.DrawSeries(c);
  chart.DrawLegend({&curves[0], &curves[1], &unity}, true);
  WritePng(s.surface, args.output);
  if (args.verbose)
  {
    std::printf("%s\n", chart.Describe().c_str());
    for (int i = 0; i <= 1000; i += 100)
      std::printf("%+7.1f dB in: %+8.3f dB (Solid State) %+8.3f dB (Tube)\n", curves[0].x[i], curves[0].y[i],
                  curves[1].y[i]);
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Waveform and gain reduction

// What a run of the file leaves for the picture: per pixel column the range of the input's and the output's
// samples (all channels), and the meter in dB at the end of each block that lies within the input.
struct RunTrace
{
  std::vector<double> inLo, inHi, outLo, outHi;
  std::vector<double> meterTime, meterDb;
};

RunTrace TraceRun(Engine& plugin, SNDFILE* file, const SF_INFO& info, const PlotArgs& args, size_t columns)
{
  RunTrace trace;
  trace.inLo.assign(columns, 0);
  trace.inHi.assign(columns, 0);
  trace.outLo.assign(columns, 0);
  trace.outHi.assign(columns, 0);
  const double rate = info.samplerate;
  const double seconds = static_cast<double>(info.frames) / rate;
  const int channels = info.channels;
  int64_t readFrames = 0, written = 0;
  auto column = [&](int64_t frame) {
    return std::min(columns - 1, static_cast<size_t>(static_cast<double>(frame) / static_cast<double>(info.frames) *
                                                     static_cast<double>(columns)));
  };
  // Widens each column's range by the samples (all channels) of the frames that fall into it.
  auto spread = [&](std::vector<double>& lo, std::vector<double>& hi, const double* buffer, int64_t first,
                    int64_t frames) {
    for (int64_t i = 0; i < frames; ++i)
      for (int ch = 0; ch < channels; ++ch)
      {
        const size_t c = column(first + i);
        const double v = buffer[i * channels + ch];
        lo[c] = std::min(lo[c], v);
        hi[c] = std::max(hi[c], v);
      }
  };
  RunStream(
    plugin, channels, args.block, true,
    [&](double* buffer, int64_t maxFrames) {
      const sf_count_t n = sf_readf_double(file, buffer, maxFrames);
      if (n < 0 || (n < maxFrames && sf_error(file) != SF_ERR_NO_ERROR))
        throw UsageError("cannot read '" + args.input + "': " + sf_strerror(file));
      spread(trace.inLo, trace.inHi, buffer, readFrames, n);
      readFrames += n;
      return static_cast<int64_t>(n);
    },
    [&](const double* buffer, int64_t frames) {
      spread(trace.outLo, trace.outHi, buffer, written, frames);
      written += frames;
    },
    [&](const BlockInfo& block) {
      const double end = static_cast<double>(block.firstFrame + block.frames) / rate;
      if (end <= seconds + 1e-9)
      {
        trace.meterTime.push_back(end);
        trace.meterDb.push_back(20.0 * std::log10(std::max(1e-6, 1.0 - block.meter)));
      }
    });
  return trace;
}

// The gain-reduction axis: down to the deepest reduction in 6 dB steps, at least 6 dB.
Axis GainReductionAxis(const RunTrace& trace)
{
  // The meter starts from full scale at creation, so its first blocks show a reduction it never applied.
  double deepest = -6.0;
  for (size_t i = 0; i < trace.meterDb.size(); ++i)
    if (trace.meterTime[i] > 0.3)
      deepest = std::min(deepest, trace.meterDb[i]);
  return Axis{std::max(-60.0, 6.0 * std::floor(deepest / 6.0 - 0.25)), 0.0, false, "Gain reduction (dB)", "dB"};
}

// The waveform chart (input behind output) above the meter chart, their plot areas lined up. Returns where the
// data landed, as --verbose prints it.
std::string DrawWaveformAndMeter(Surface& s, const RunTrace& trace, const Axis& t, double seconds, double top,
                                 double split)
{
  const size_t columns = trace.inLo.size();
  std::vector<double> times(columns);
  for (size_t c = 0; c < columns; ++c)
    times[c] = (static_cast<double>(c) + 0.5) / static_cast<double>(columns) * seconds;
  double peak = 1.0;
  for (size_t c = 0; c < columns; ++c)
    peak = std::max({peak, -trace.outLo[c], trace.outHi[c], -trace.inLo[c], trace.inHi[c]});

  Chart waveChart(s.cr, {0, top, static_cast<double>(s.width), split - top}, t,
                  Axis{-peak, peak, false, "Amplitude", ""}, s.font);
  Chart grChart(s.cr, {0, split, static_cast<double>(s.width), s.height - split}, t, GainReductionAxis(trace), s.font);
  const double left = std::max(waveChart.PlotArea().x, grChart.PlotArea().x);
  waveChart.SetPlotLeft(left);
  grChart.SetPlotLeft(left);
  waveChart.DrawFrame();
  waveChart.FillBetween(times, trace.inLo, trace.inHi, kGrey, 0.35);
  waveChart.FillBetween(times, trace.outLo, trace.outHi, kBlue, 0.85);
  Series inKey, outKey;
  inKey.color = kGrey;
  inKey.width = s.font * 0.6;
  inKey.label = "input";
  outKey.color = kBlue;
  outKey.width = s.font * 0.6;
  outKey.label = "processed";
  waveChart.DrawLegend({&outKey, &inKey});

  grChart.DrawFrame();
  Series meter;
  meter.x = trace.meterTime;
  meter.y = trace.meterDb;
  meter.color = kRed;
  meter.width = std::max(1.5, s.font / 7);
  meter.label = "gain-reduction meter";
  grChart.DrawSeries(meter);
  grChart.DrawLegend({&meter});
  return waveChart.Describe() + "\n" + grChart.Describe();
}

void PlotGainReduction(const PlotArgs& args)
{
  FontCaches fonts;
  if (args.block < 1 || args.block > kMaxBlockSize)
    throw UsageError("block size " + std::to_string(args.block) + " is outside 1 to 65536");
  const std::vector<Setting> settings = ParseSets(args.sets);
  auto plugin = PrepareInstance(settings, PresetLoader(args.presetPath), true);

  SF_INFO info{};
  SNDFILE* file = sf_open(args.input.c_str(), SFM_READ, &info);
  if (!file)
    throw UsageError("cannot read '" + args.input + "': " + sf_strerror(nullptr));
  std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> closer(file, sf_close);
  InitialiseInstance(*plugin, info.samplerate, info.channels);
  if (info.frames <= 0)
    throw UsageError("'" + args.input + "' holds no audio");

  Surface s(args.size);
  const double seconds = static_cast<double>(info.frames) / info.samplerate;
  const double top = s.font * 4.4;
  const double split = top + (s.height - top) * 0.6;
  const Axis t{0.0, seconds, false, "Time (s)", "s"};
  // A first layout of the waveform chart tells how many pixel columns the run is traced into.
  const Chart wave(s.cr, {0, top, static_cast<double>(s.width), split - top}, t,
                   Axis{-1.0, 1.0, false, "Amplitude", ""}, s.font);
  const size_t columns = static_cast<size_t>(std::max(1.0, wave.PlotArea().w));
  const RunTrace trace = TraceRun(*plugin, file, info, args, columns);

  std::string subtitle =
    args.input + "  |  " +
    ChangedSettings(*plugin, {kInput, kThreshold, kRatio, kAttack, kRelease, kCompMix, kCompModel, kCompBypass});
  DrawTitle(s.cr, s.width, s.font, "Zelvarin: processed waveform and gain reduction", subtitle);
  const std::string placement = DrawWaveformAndMeter(s, trace, t, seconds, top, split);
  WritePng(s.surface, args.output);
  if (args.verbose)
    std::printf("%s\n", placement.c_str());
}

CLI::App* Command(CLI::App* plot, const char* name, const char* about, const std::shared_ptr<PlotArgs>& args,
                  bool input)
{
  CLI::App* cmd = plot->add_subcommand(name, about);
  cmd->footer(ParamNamesHelp());
  if (input)
    cmd->add_option("IN", args->input, "Audio file to process (mono or stereo)")->required();
  cmd->add_option("OUT", args->output, "PNG file to write")->required();
  cmd->add_option("--preset", args->presetPath, "Preset file loaded before the --set options, as for 'process'");
  cmd->add_option("--set", args->sets, "NAME=VALUE: set a parameter, as for 'process'")
    ->expected(1)
    ->allow_extra_args(false)
    ->take_all();
  cmd->add_option("--size", args->size, "Picture size WIDTHxHEIGHT in pixels (default 1200x700)");
  cmd->add_flag("--overwrite-read-only", args->overwriteReadOnly, "Replace OUT even when it is write-protected");
  cmd->add_flag("-v,--verbose", args->verbose,
                "Print where the data lands in the picture (plot area in pixels and the axes' ranges) and a few "
                "of the values drawn");
  return cmd;
}

} // namespace

void RegisterPlot(CLI::App& app)
{
  CLI::App* plot = app.add_subcommand("plot", "Draw a picture (PNG) of the EQ response, the compressor's static "
                                              "curve, or a processed file's gain reduction.");
  plot->require_subcommand(1);

  auto eq = std::make_shared<PlotArgs>();
  Command(plot, "eq",
          "Magnitude response of the equaliser from 10 Hz to 22 kHz at the given settings, measured through the "
          "plug-in with the EQ in against the EQ out, with the flat response for reference.",
          eq, false)
    ->callback([eq]() {
      CheckPlotFiles(*eq);
      PlotEq(*eq);
    });

  auto curve = std::make_shared<PlotArgs>();
  Command(plot, "curve",
          "The compressor's static curve (output level against input level) for both knee models, \"Solid "
          "State\" and \"Tube\", at the given threshold and ratio.",
          curve, false)
    ->callback([curve]() {
      CheckPlotFiles(*curve);
      PlotCurve(*curve);
    });

  auto gr = std::make_shared<PlotArgs>();
  CLI::App* grCmd = Command(plot, "gr",
                            "Waveform of a file processed at the given settings (the input behind it), with the "
                            "gain-reduction meter over time beneath it.",
                            gr, true);
  grCmd->add_option("--block", gr->block, "Frames per processing block (one meter value each), default 512");
  grCmd->callback([gr]() {
    CheckPlotFiles(*gr);
    PlotGainReduction(*gr);
  });
}

} // namespace zelvarin::cli
