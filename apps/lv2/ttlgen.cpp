// zelvarin_lv2_ttl: writes the bundle's manifest.ttl, zelvarin.ttl and presets.ttl. Run by the build; every
// control port comes from the parameter table (names, ranges, units, item texts, defaults), the latency from
// the Engine, and every preset from the factory preset table, so the description cannot drift from them.
//
// Usage: zelvarin_lv2_ttl OUTPUT_DIR

#include "InlineDisplay.h"
#include "ZelvarinLV2.h"

#include "Engine.h"
#include "FactoryPresets.h"
#include "ZelvarinConfig.h"
#include "ZelvarinParams.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

using namespace zelvarin;
using namespace zelvarin::lv2;

namespace {

// Builds three Turtle texts in memory and saves them as files at the very end, so a bad table
// entry ends the run before anything is written. main composes the manifest itself, hands one
// string stream to the writers of groups, plug-ins and UI, and another to the preset writer. The
// writers share no mutable state; they agree because they build names through the same helpers
// (Symbol, GroupURI, PresetURI, Number, Quoted). Each text opens with this prefix block, so a
// vocabulary term used in any writer needs its prefix declared here.
const char* kPrefixes = "@prefix atom:   <http://lv2plug.in/ns/ext/atom#> .\n"
                        "@prefix bufsz:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
                        "@prefix doap:   <http://usefulinc.com/ns/doap#> .\n"
                        "@prefix foaf:   <http://xmlns.com/foaf/0.1/> .\n"
                        "@prefix idpy:   <" ZELVARIN_INLINEDISPLAY_URI "#> .\n"
                        "@prefix lv2:    <http://lv2plug.in/ns/lv2core#> .\n"
                        "@prefix opts:   <http://lv2plug.in/ns/ext/options#> .\n"
                        "@prefix log:    <http://lv2plug.in/ns/ext/log#> .\n"
                        "@prefix patch:  <http://lv2plug.in/ns/ext/patch#> .\n"
                        "@prefix pg:     <http://lv2plug.in/ns/ext/port-groups#> .\n"
                        "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
                        "@prefix pset:   <http://lv2plug.in/ns/ext/presets#> .\n"
                        "@prefix rdf:    <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                        "@prefix rdfs:   <http://www.w3.org/2000/01/rdf-schema#> .\n"
                        "@prefix state:  <http://lv2plug.in/ns/ext/state#> .\n"
                        "@prefix ui:     <http://lv2plug.in/ns/extensions/ui#> .\n"
                        "@prefix units:  <http://lv2plug.in/ns/extensions/units#> .\n"
                        "@prefix urid:   <http://lv2plug.in/ns/ext/urid#> .\n\n";

// A Turtle number literal that reads back as the same float the host will hold.
std::string Number(double v)
{
  // The shortest fixed-point text that reads back as the float the host will hold.
  const float f = static_cast<float>(v);
  // Fixed notation of a finite float stays below 64 characters: the largest has 39 digits before
  // the point and the smallest about 45 after it. The conversion therefore cannot run out of room,
  // and its error code is not consulted.
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, f, std::chars_format::fixed);
  std::string s(text, result.ptr);
  // A whole value comes out without a point, so 20 becomes "20" and then "20.0", which Turtle
  // reads as a decimal instead of an integer. A value such as 0.5 already has its point and stays
  // as it is.
  if (s.find_first_of(".e") == std::string::npos)
    s += ".0";
  return s;
}

// Makes a Turtle string literal by adding the surrounding quotes and escaping quotes and
// backslashes inside. Line breaks pass through unescaped, and this short form of literal may not
// contain them, so the table texts must each stay on one line.
std::string Quoted(const std::string& text)
{
  std::string s = "\"";
  for (char c : text)
  {
    // The backslash goes in front of the character, which is then appended as usual: a 3-character
    // text a"b becomes a\"b between the outer quotes.
    if (c == '"' || c == '\\')
      s += '\\';
    s += c;
  }
  return s + "\"";
}

// "Highpass Filter" -> "highpass_filter"
std::string Symbol(const std::string& name)
{
  // WriteParamPort and WritePresets both derive a port's symbol here, which is what ties a preset
  // value to its port. Two parameter names that differ merely in case or punctuation would get the
  // same symbol, while LV2 needs symbols to be unique within a plug-in.
  std::string s;
  for (char c : name)
  {
    // The cast to unsigned char matters because the character functions are undefined for negative
    // values, which a plain char can hold. Anything that is not a letter or digit becomes an
    // underscore, but not at the start and not after another one: "Mid - Gain" gives "mid_gain".
    if (std::isalnum(static_cast<unsigned char>(c)))
      s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    else if (!s.empty() && s.back() != '_')
      s += '_';
  }
  // A name ending in punctuation leaves one underscore behind: "Mix (%)" is "mix_" at this point
  // and "mix" afterwards.
  while (!s.empty() && s.back() == '_')
    s.pop_back();
  return s;
}

// Maps a parameter's display label to a term of the LV2 units vocabulary. The match is exact, case
// included. Any other label returns null, which the caller takes as "write no unit" and not as an
// error.
const char* UnitFor(const std::string& label)
{
  if (label == "dB")
    return "units:db";
  if (label == "Hz")
    return "units:hz";
  if (label == "kHz")
    return "units:khz";
  if (label == "%")
    return "units:pc";
  return nullptr;
}

// The port groups a host shows the controls in, in the order of the signal.
struct PortGroup
{
  // Becomes both the tail of the group's URI and its lv2:symbol, so it has to be valid in each;
  // the name next to it is free text for display.
  const char* symbol;
  const char* name;
};
// Indexed by EGroup, so the rows must stay in the order of the enumerators. Swapping two rows here
// alone would put the ports under the wrong headings without any error.
constexpr PortGroup kGroups[] = {
  {"input_preamp", "Input and Preamp"},
  {"compressor", "Compressor"},
  {"equaliser", "Equaliser"},
  {"output_level", "Output"},
};
// The values are positions in kGroups, counted from 0. A new group needs an enumerator and a row
// at the same place.
enum EGroup
{
  kGroupInput,
  kGroupCompressor,
  kGroupEqualiser,
  kGroupOutput
};

// Gives the same text where a group is defined and where a port refers to it, for example the base
// URI followed by "#group_compressor" for kGroupCompressor. The index is not checked, so it must
// be a valid position in kGroups.
std::string GroupURI(int group) { return std::string(kBaseURI) + "#group_" + kGroups[group].symbol; }

// What each parameter port is for, as a host's tooltip or generic UI shows it, and its group: what only the
// LV2 description says of a parameter (everything else comes from the parameter table).
struct ParamPortInfo
{
  // The key that InfoFor searches for. Rows are found by this value and not by position, so their
  // order in the table is free.
  int paramIdx;
  EGroup group;
  const char* comment;
};
// clang-format off
constexpr ParamPortInfo kParamPortInfo[] = {
  {kInput,          kGroupInput,      "Drive into the input clipper and the preamp: more drive, more saturation. The preamp takes the drive back out, so the level stays about the same."},
  {kOutput,         kGroupOutput,     "Output level after every section."},
  {kHighpass,       kGroupEqualiser,  "Corner of the high-pass filter that removes rumble; 20 Hz leaves the lows untouched."},
  {kLowBoost,       kGroupEqualiser,  "Shelving boost of the lows at the low frequency."},
  {kLowAtten,       kGroupEqualiser,  "Cut of the lows at the same frequency; with the boost it gives the passive equaliser's firm low end."},
  {kLowFreq,        kGroupEqualiser,  "Frequency of the low boost and cut."},
  {kMidGain,        kGroupEqualiser,  "Boost or cut of the mid band."},
  {kMidFreq,        kGroupEqualiser,  "Centre frequency of the mid band."},
  {kHighGain,       kGroupEqualiser,  "Boost or cut of the high band."},
  {kHighFreq,       kGroupEqualiser,  "Frequency of the high band."},
  {kHighAtten,      kGroupEqualiser,  "Shelving cut of the highest frequencies, to soften the top."},
  {kHighAttenFreq,  kGroupEqualiser,  "Frequency above which the high attenuation cuts."},
  {kThreshold,      kGroupCompressor, "Level above which the compressor reduces the gain; at +10 dB it hardly acts."},
  {kCompMix,        kGroupCompressor, "Share of the compressed signal against the uncompressed one (parallel compression below 100 %)."},
  {kAttack,         kGroupCompressor, "How fast the compressor reacts: 0.5 ms, 10 ms or 30 ms."},
  {kRelease,        kGroupCompressor, "How fast the compressor lets go: 50 ms, 500 ms or 2 s."},
  {kRatio,          kGroupCompressor, "How strongly the level above the threshold is reduced, from 1.5:1 to 10:1 and the limiting X:1."},
  {kEqBypass,       kGroupEqualiser,  "On puts the equaliser in the signal path; off takes it out."},
  {kCompBypass,     kGroupCompressor, "On puts the compressor in the signal path; off takes it out."},
  {kPreampModel,    kGroupInput,      "Character of the preamp: Solid State (firmer) or Tube (rounder saturation)."},
  {kCompModel,      kGroupCompressor, "Character of the compressor: Solid State (wide soft knee) or Tube (narrow knee, different side chain)."},
  {kOversampling,   kGroupInput,      "Runs the preamp at twice the rate, for cleaner saturation at the cost of 64 samples of latency."},
};
// clang-format on

const ParamPortInfo& InfoFor(int paramIdx)
{
  // The first matching row wins, so a second row for the same parameter would have no effect.
  for (const ParamPortInfo& info : kParamPortInfo)
    if (info.paramIdx == paramIdx)
      return info;
  // A parameter added to the table without a row in kParamPortInfo ends up here. The exit code of
  // 1 stops the run while the texts are still in memory, so no file has been written yet.
  std::cerr << "zelvarin_lv2_ttl: no description for parameter " << paramIdx << "\n";
  std::exit(1);
}

// Writes one port as a bracketed node and leaves the separator after it to the caller. Inside, the
// maximum is written without a closing semicolon, and each optional property brings its own
// leading " ;", so any combination of them ends correctly before the bracket.
void WriteParamPort(std::ostream& out, int index, const ParamInfo& p)
{
  // Held as a std::string so that the == tests on it further down compare characters and not
  // pointers.
  const std::string label = p.label;
  // The index passed in is the port's; taking off kPortFirstParam turns it back into the
  // parameter's index, the reverse of the addition in WritePlugin.
  const ParamPortInfo& info = InfoFor(index - static_cast<int>(kPortFirstParam));
  out << "    [\n"
      << "      a lv2:InputPort , lv2:ControlPort ;\n"
      << "      lv2:index " << index << " ;\n"
      << "      lv2:symbol " << Quoted(Symbol(p.name)) << " ;\n"
      << "      lv2:name " << Quoted(p.name) << " ;\n"
      << "      rdfs:comment " << Quoted(info.comment) << " ;\n"
      << "      pg:group <" << GroupURI(info.group) << "> ;\n"
      << "      lv2:default " << Number(p.defaultValue) << " ;\n"
      << "      lv2:minimum " << Number(p.min) << " ;\n"
      << "      lv2:maximum " << Number(p.max);

  // Labels without a matching LV2 unit leave the property out altogether.
  if (const char* unit = UnitFor(label))
    out << " ;\n      units:unit " << unit;

  // An integer with item texts is an enumeration, even when its range is 0 to 1; without texts
  // that range makes it a toggle, and other ranges a plain integer. A real parameter is marked
  // logarithmic when it has a power curve, a frequency label and a maximum at least ten times its
  // minimum: 20 to 200 qualifies, 100 to 900 does not. The test for a positive minimum comes
  // before the division, and a logarithmic scale could not start at zero anyway.
  if (p.kind == EParamKind::kInteger)
  {
    // A first entry that is not null means the values have names; the list then ends at the first
    // null or after kMaxDisplayTexts entries.
    if (p.displayTexts[0])
    {
      out << " ;\n      lv2:portProperty lv2:integer , lv2:enumeration";
      // An item's value is its position, so the first text stands for 0.0 and the second for 1.0;
      // such a parameter's range has to start at 0. The first point opens the lv2:scalePoint
      // property and the following ones continue it with commas.
      for (int t = 0; t < kMaxDisplayTexts && p.displayTexts[t]; ++t)
        out << (t == 0 ? " ;\n      lv2:scalePoint " : " ,\n        ") << "[ rdfs:label " << Quoted(p.displayTexts[t])
            << " ; rdf:value " << Number(t) << " ]";
    }
    else if (p.min == 0.0 && p.max == 1.0)
      out << " ;\n      lv2:portProperty lv2:integer , lv2:toggled";
    else
      out << " ;\n      lv2:portProperty lv2:integer";
  }
  else if (p.powExponent != 0.0 && (label == "Hz" || label == "kHz") && p.min > 0.0 && p.max / p.min >= 10.0)
  {
    // Frequency knobs spanning decades: hosts' sliders follow the ear better on a logarithmic scale.
    out << " ;\n      lv2:portProperty pprops:logarithmic";
  }

  // Every parameter is automatable: no pprops:notAutomatic. Hosts take pprops:causesArtifacts and
  // pprops:expensive as "do not automate" as well (Ardour then warns of the automation data it saved itself on
  // every session load), so no port says either.
  out << "\n    ]";
}

// Asks an engine for its latency with the equaliser, the compressor and the oversampling all
// switched on. For the two parameters named Bypass, 1.0 means that the section is in the signal
// path, as their port descriptions say. The result becomes the maximum of the latency port. That
// port's text speaks of 16 and 64 samples, 80 together, but those figures are typed by hand and do
// not follow the engine.
int MaxLatency()
{
  Engine engine;
  for (int i : {static_cast<int>(kEqBypass), static_cast<int>(kCompBypass), static_cast<int>(kOversampling)})
    engine.SetParameter(i, 1.0);
  return engine.ProcessingLatency();
}

// Describes one plug-in variant as a single Turtle statement, from its URI to the full stop after
// the last port. The channel count must be 1 or 2: anything but 1 is treated as stereo, and the
// name table has just two channels. Ports may be written in any order because each carries its own
// lv2:index.
void WritePlugin(std::ostream& out, int channels, int maxLatency)
{
  const char* uri = channels == 1 ? kMonoURI : kStereoURI;
  out << "<" << uri << ">\n"
      << "  a lv2:Plugin , lv2:CompressorPlugin , lv2:EQPlugin ;\n"
      << "  doap:name " << Quoted(std::string(kPluginName) + (channels == 1 ? " Mono" : " Stereo")) << " ;\n"
      << "  lv2:project <" << kBaseURI << "> ;\n"
      << "  rdfs:comment \"Channel strip: input clipper, Solid State or Tube preamp, stereo-linked compressor, "
         "passive-style equaliser, output gain.\" ;\n"
      << "  lv2:minorVersion " << ZELVARIN_VERSION_MINOR << " ;\n"
      << "  lv2:microVersion " << ZELVARIN_VERSION_MICRO << " ;\n"
      << "  lv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options , log:log , idpy:queue_draw ;\n"
      << "  opts:supportedOption bufsz:maxBlockLength ;\n"
      << "  lv2:extensionData state:interface , idpy:interface ;\n"
      // Readable only: hosts list a plug-in's writable properties as controls (Ardour in its generic UI and as
      // automation lanes), and the editor size is no control. The UI sets it all the same, and the state keeps it.
      << "  patch:readable <" << kEditorWidthURI << "> , <" << kEditorHeightURI << "> , <" << kEditorScaleURI << "> ;\n"
      << "  ui:ui <" << kUIURI << "> ;\n"
      << "  lv2:port\n";

  // The comma can follow each parameter port, the last one included, because the fixed ports come
  // next. From there on the pattern turns round, and the audio ports and the dB port write their
  // comma in front.
  for (int i = 0; i < kNumUserParams; ++i)
  {
    WriteParamPort(out, static_cast<int>(kPortFirstParam) + i, kParamTable[i]);
    out << " ,\n";
  }

  // The notify port declares no patch:Message support: its patch:Set messages are for our UI, and hosts that
  // read such messages take them for changes of writable properties (Ardour warns of each one for a property
  // that is not writable). Hosts pass its events to the UI all the same.
  out << "    [\n"
      << "      a lv2:InputPort , lv2:ControlPort ;\n"
      << "      lv2:index " << kPortEnabled << " ;\n"
      << "      lv2:symbol \"enabled\" ;\n"
      << "      lv2:name \"Enabled\" ;\n"
      << "      rdfs:comment \"The host's bypass: off passes the input, delayed by the reported latency so that "
         "aligned tracks stay aligned, and the gain reduction reads 0.\" ;\n"
      << "      lv2:designation lv2:enabled ;\n"
      << "      lv2:default 1 ;\n"
      << "      lv2:minimum 0 ;\n"
      << "      lv2:maximum 1 ;\n"
      << "      lv2:portProperty lv2:integer , lv2:toggled\n"
      << "    ] , [\n"
      << "      a lv2:OutputPort , lv2:ControlPort ;\n"
      << "      lv2:index " << kPortLatency << " ;\n"
      << "      lv2:symbol \"latency\" ;\n"
      << "      lv2:name \"Latency\" ;\n"
      << "      rdfs:comment \"The delay the equaliser (16 samples) and the oversampling (64) add, for the host to "
         "compensate.\" ;\n"
      << "      lv2:designation lv2:latency ;\n"
      << "      lv2:minimum 0 ;\n"
      << "      lv2:maximum " << maxLatency << " ;\n"
      << "      units:unit units:frame ;\n"
      << "      lv2:portProperty lv2:reportsLatency , lv2:integer , pprops:notOnGUI\n"
      << "    ] , [\n"
      << "      a lv2:OutputPort , lv2:ControlPort ;\n"
      << "      lv2:index " << kPortGainReduction << " ;\n"
      << "      lv2:symbol \"gain_reduction\" ;\n"
      << "      lv2:name \"Gain Reduction\" ;\n"
      << "      rdfs:comment \"The compressor's gain reduction as the meter shows it: the share of the level "
         "taken away (0 none, 1 all), with the meter's ballistics.\" ;\n"
      << "      pg:group <" << GroupURI(kGroupCompressor) << "> ;\n"
      << "      lv2:minimum 0.0 ;\n"
      << "      lv2:maximum 1.0 ;\n"
      << "      units:unit units:coef\n"
      << "    ] , [\n"
      << "      a lv2:InputPort , atom:AtomPort ;\n"
      << "      atom:bufferType atom:Sequence ;\n"
      << "      atom:supports patch:Message ;\n"
      << "      lv2:designation lv2:control ;\n"
      << "      lv2:index " << kPortControl << " ;\n"
      << "      lv2:symbol \"control\" ;\n"
      << "      lv2:name \"Control\" ;\n"
      << "      rdfs:comment \"Editor size messages from the UI (patch:Set and patch:Get of the editor size).\" ;\n"
      << "      lv2:portProperty lv2:connectionOptional\n"
      << "    ] , [\n"
      << "      a lv2:OutputPort , atom:AtomPort ;\n"
      << "      atom:bufferType atom:Sequence ;\n"
      << "      lv2:designation lv2:control ;\n"
      << "      lv2:index " << kPortNotify << " ;\n"
      << "      lv2:symbol \"notify\" ;\n"
      << "      lv2:name \"Notify\" ;\n"
      << "      rdfs:comment \"Editor size messages to the UI (patch:Set of the editor size).\" ;\n"
      << "      lv2:portProperty lv2:connectionOptional\n"
      << "    ]";

  // Indexed by direction (0 input, 1 output), then by channel for stereo, then 0 for the symbol
  // and 1 for the display name. Presets and hosts' sessions can refer to ports by symbol, so treat
  // the symbols as fixed and the names as changeable.
  static const char* const kMonoNames[2][2] = {{"in", "Input"}, {"out", "Output"}};
  static const char* const kStereoNames[2][2][2] = {{{"in_l", "Input L"}, {"in_r", "Input R"}},
                                                    {{"out_l", "Output L"}, {"out_r", "Output R"}}};
  for (int dir = 0; dir < 2; ++dir)
    for (int ch = 0; ch < channels; ++ch)
    {
      // The output index takes the channel count as well, since the number of inputs differs
      // between the two variants. Both come from the shared port functions, so the layout is not
      // repeated here.
      const uint32_t index = dir == 0 ? AudioInPort(ch) : AudioOutPort(channels, ch);
      const char* symbol = channels == 1 ? kMonoNames[dir][0] : kStereoNames[dir][ch][0];
      const char* name = channels == 1 ? kMonoNames[dir][1] : kStereoNames[dir][ch][1];
      out << " , [\n"
          << "      a lv2:AudioPort , " << (dir == 0 ? "lv2:InputPort" : "lv2:OutputPort") << " ;\n"
          << "      lv2:index " << index << " ;\n"
          << "      lv2:symbol " << Quoted(symbol) << " ;\n"
          << "      lv2:name " << Quoted(name) << "\n"
          << "    ]";
    }
  // This port's index depends on the channel count too, so it is computed instead of being a
  // constant like that of the linear gain_reduction port. The two carry the same reading: a share
  // of 0.5 taken away leaves half the level, and 20 * log10(0.5) is about -6 dB. The floor appears
  // in the text and as the minimum from one constant, and the full stop after the bracket closes
  // the plug-in's statement.
  out << " , [\n"
      << "      a lv2:OutputPort , lv2:ControlPort ;\n"
      << "      lv2:index " << GainReductionDbPort(channels) << " ;\n"
      << "      lv2:symbol \"gain_reduction_db\" ;\n"
      << "      lv2:name \"Gain Reduction dB\" ;\n"
      << "      rdfs:comment \"The same gain reduction as a gain in dB: 0 none, -6 halves the level, down to "
      << Number(kGainReductionFloorDb) << ".\" ;\n"
      << "      pg:group <" << GroupURI(kGroupCompressor) << "> ;\n"
      << "      lv2:minimum " << Number(kGainReductionFloorDb) << " ;\n"
      << "      lv2:maximum 0.0 ;\n"
      << "      units:unit units:db\n"
      << "    ] .\n\n";
}

// Called once for both plug-ins, because the group and property URIs do not depend on the channel
// count. The ports' pg:group entries and the plug-ins' patch:readable entries point at the
// subjects defined here.
void WriteGroupsAndProperties(std::ostream& out)
{
  for (int g = 0; g < static_cast<int>(std::size(kGroups)); ++g)
    out << "<" << GroupURI(g) << ">\n"
        << "  a pg:Group ;\n"
        << "  lv2:symbol " << Quoted(kGroups[g].symbol) << " ;\n"
        << "  rdfs:label " << Quoted(kGroups[g].name) << " .\n\n";
  // The editor-size properties: 0 (with a scale of 0) until an editor has been shown.
  struct Property
  {
    const char* uri;
    const char* label;
    const char* comment;
    // A Turtle term written as it stands, without quotes, unlike the label and the comment.
    const char* range;
    double maximum;
  };
  // The URIs are the same constants that WritePlugin lists as readable. The size limits are twice
  // kEditorWidth and kEditorHeight, in line with the largest scale of 2.0.
  const Property properties[] = {
    {kEditorWidthURI, "Editor width", "The editor's width in editor units.", "atom:Int", kEditorWidth * 2},
    {kEditorHeightURI, "Editor height", "The editor's height in editor units.", "atom:Int", kEditorHeight * 2},
    {kEditorScaleURI, "Editor scale", "The editor's draw scale.", "atom:Float", 2.0},
  };
  for (const Property& p : properties)
    out << "<" << p.uri << ">\n"
        << "  a lv2:Parameter ;\n"
        << "  rdfs:label " << Quoted(p.label) << " ;\n"
        << "  rdfs:comment " << Quoted(std::string(p.comment) + " The plug-in keeps it in its state.") << " ;\n"
        << "  rdfs:range " << p.range << " ;\n"
        << "  lv2:minimum 0 ;\n"
        << "  lv2:maximum " << Number(p.maximum) << " .\n\n";
}

// Every parameter port's value in every preset, for both plug-ins: loading a preset sets the whole strip.
void WritePresets(std::ostream& out)
{
  // Each preset is written twice, once per plug-in, because its URI and its lv2:appliesTo both
  // depend on the plug-in. The manifest runs the same pair of loops with the same PresetURI call,
  // so its entries lead to these.
  for (const char* uri : {kMonoURI, kStereoURI})
    for (const FactoryPreset& preset : kFactoryPresets)
    {
      out << "<" << PresetURI(uri, preset.symbol) << ">\n"
          << "  a pset:Preset ;\n"
          << "  lv2:appliesTo <" << uri << "> ;\n"
          << "  rdfs:label " << Quoted(preset.name) << " ;\n"
          << "  rdfs:comment " << Quoted(preset.description) << " ;\n"
          << "  lv2:port";
      for (int i = 0; i < kNumUserParams; ++i)
      {
        const ParamInfo& p = kParamTable[i];
        const double value = FactoryPresetValueFor(preset, i);
        // Both limits are allowed values, and an integer parameter needs a whole number: 2.0
        // passes and 2.5 does not. A NaN fails the comparisons and is rejected as well.
        const bool inRange =
          value >= p.min && value <= p.max && (p.kind != EParamKind::kInteger || value == std::round(value));
        // Control ports carry floats, so the value must survive the trip from double to float and
        // back. 0.5 does; the double 0.1 does not, as the nearest float is about 0.1000000015. The
        // same 0.1 already rounded to float and widened again passes.
        if (!inRange || static_cast<double>(static_cast<float>(value)) != value)
        {
          std::cerr << "zelvarin_lv2_ttl: preset \"" << preset.name << "\" gives " << p.name
                    << " a value a host cannot hold exactly: " << value << "\n";
          // Stops the whole run at the first bad value, still before any file is opened for
          // writing.
          std::exit(1);
        }
        // The opening bracket of the first port follows lv2:port directly, and later ones get a
        // comma first.
        out << (i == 0 ? " [\n" : " , [\n") << "    lv2:symbol " << Quoted(Symbol(p.name)) << " ;\n"
            << "    pset:value " << Number(value) << "\n"
            << "  ]";
      }
      out << " .\n\n";
    }
}

// One UI serves both plug-ins, so its notification list names each of them in turn. For each it
// asks for two ports: the gain reduction as a plain float and the notify port as atom events.
void WriteUI(std::ostream& out)
{
  out << "<" << kUIURI << ">\n"
      << "  a ui:X11UI ;\n"
      << "  ui:binary <" << kUIBinaryName << "> ;\n"
      << "  lv2:requiredFeature ui:idleInterface , ui:parent ;\n"
      << "  lv2:optionalFeature ui:resize , ui:touch , urid:map , opts:options ;\n"
      << "  lv2:extensionData ui:idleInterface ;\n"
      << "  opts:supportedOption ui:scaleFactor ;\n"
      << "  ui:portNotification";
  bool first = true;
  for (const char* plugin : {kMonoURI, kStereoURI})
  {
    // The two symbols are typed here and again in WritePlugin, so renaming a port means changing
    // both places, or the UI subscribes to a port that does not exist.
    out << (first ? " [\n" : " , [\n") << "    ui:plugin <" << plugin << "> ;\n"
        << "    lv2:symbol \"gain_reduction\" ;\n"
        << "    ui:protocol ui:floatProtocol\n"
        << "  ] , [\n"
        << "    ui:plugin <" << plugin << "> ;\n"
        << "    lv2:symbol \"notify\" ;\n"
        << "    ui:protocol atom:eventTransfer\n"
        << "  ]";
    first = false;
  }
  out << " .\n";
}

// Replaces the file at that path and reports failure through the return value, not an exception.
// The folder must already exist, as opening a stream does not create one.
bool WriteFile(const std::string& path, const std::string& text)
{
  // Binary mode keeps the line ends as "\n" on platforms whose text mode would change them.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  // Closing flushes what is still buffered, so a full disk may not show until now. Testing the
  // stream after this catches a failed open, write or flush in one place.
  file.close();
  if (!file)
  {
    std::cerr << "zelvarin_lv2_ttl: cannot write " << path << "\n";
    return false;
  }
  return true;
}

} // namespace

// Returns 0 when all three files are written, 1 when a write fails and 2 for a wrong number of
// arguments, so the build can tell them apart. Bad table data also ends in 1, through std::exit.
int main(int argc, char** argv)
{
  if (argc != 2)
  {
    std::cerr << "usage: zelvarin_lv2_ttl OUTPUT_DIR\n";
    return 2;
  }
  const std::string dir = argv[1];

  std::ostringstream manifest;
  manifest << kPrefixes;
  // Both variants name the same binary. The manifest holds little more than types, binaries and
  // labels, and rdfs:seeAlso leads a host to the fuller files when it needs them.
  for (const char* uri : {kMonoURI, kStereoURI})
    manifest << "<" << uri << ">\n"
             << "  a lv2:Plugin ;\n"
             << "  lv2:binary <" << kBinaryName << "> ;\n"
             << "  rdfs:seeAlso <zelvarin.ttl> .\n\n";
  manifest << "<" << kUIURI << ">\n"
           << "  a ui:X11UI ;\n"
           << "  ui:binary <" << kUIBinaryName << "> ;\n"
           << "  rdfs:seeAlso <zelvarin.ttl> .\n";
  // The label is repeated from the preset's full description, so that a host can list presets by
  // name without reading presets.ttl.
  for (const char* uri : {kMonoURI, kStereoURI})
    for (const FactoryPreset& preset : kFactoryPresets)
      manifest << "\n<" << PresetURI(uri, preset.symbol) << ">\n"
               << "  a pset:Preset ;\n"
               << "  lv2:appliesTo <" << uri << "> ;\n"
               << "  rdfs:label " << Quoted(preset.name) << " ;\n"
               << "  rdfs:seeAlso <presets.ttl> .\n";

  std::ostringstream description;
  description << kPrefixes;
  description << "<" << kBaseURI << ">\n"
              << "  a doap:Project ;\n"
              << "  doap:name " << Quoted(kPluginName) << " ;\n"
              << "  doap:maintainer [ foaf:name " << Quoted(kMfrName) << " ] .\n\n";
  // Ardour's inline display, typed for the hosts and validators that do not know its vocabulary.
  description << "idpy:interface a lv2:ExtensionData .\nidpy:queue_draw a lv2:Feature .\n\n";
  // Computed once and passed to both variants, so they announce the same maximum.
  const int maxLatency = MaxLatency();
  WriteGroupsAndProperties(description);
  WritePlugin(description, 1, maxLatency);
  WritePlugin(description, 2, maxLatency);
  WriteUI(description);

  std::ostringstream presets;
  presets << kPrefixes;
  WritePresets(presets);

  // The && stops at the first file that cannot be written. Files written before it stay in place,
  // so after a failure the folder can hold a mix of new and old ones.
  return WriteFile(dir + "/manifest.ttl", manifest.str()) && WriteFile(dir + "/zelvarin.ttl", description.str()) &&
             WriteFile(dir + "/presets.ttl", presets.str())
           ? 0
           : 1;
}
