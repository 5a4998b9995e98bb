// The zelvarin tool for people who process files: batches, progress, info, plots, completion and manual page.
// Everything runs through the built executable, as a user runs it.

#include "OfflineProcessor.h"
#include "Zelvarin.h"

#include "AudioFiles.h"
#include <cairo.h>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace zelvarin;
using namespace zelvarin::test;

namespace {

// ---------------------------------------------------------------------------------------------------------------
// A small JSON reader, strict enough to tell a well-formed document from a broken one.

struct Json
{
  // The default kind is kNull, so a value that was never read, a JSON null and a lookup that found
  // nothing all look the same. A test that must tell them apart has to check for something the
  // value holds, such as non-empty text.
  enum Kind
  {
    kNull,
    kBool,
    kNumber,
    kString,
    kArray,
    kObject
  } kind = kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  // Fields stay in the order of the document and a repeated key is kept twice; the lookup by name
  // then gives the first of the two.
  std::vector<std::pair<std::string, Json>> fields;

  // A missing key gives a shared empty value instead of an error, so lookups can be chained by
  // name through absent objects. An absent field therefore reads as false, 0 or empty text. The
  // search is linear and matches the whole key.
  const Json& operator[](const std::string& key) const
  {
    static const Json none;
    for (const auto& f : fields)
      if (f.first == key)
        return f.second;
    return none;
  }
  // An index past the end throws std::out_of_range, unlike a missing key. The tests therefore
  // assert the number of items before they walk through an array.
  const Json& operator[](size_t i) const { return items.at(i); }
};

// Recursive descent over one cursor, p, which moves only forward. Errors are not thrown: `ok` goes
// false once and nothing sets it back, so a method may carry on after a fault and the verdict is
// taken at the end, in Read. The reader holds pointers into the string it was given, which must
// outlive it, and it is good for one document.
class JsonReader
{
public:
  explicit JsonReader(const std::string& s) : p(s.c_str()), end(s.c_str() + s.size()) {}

  // The text must be one value with nothing but white space after it: `{} x` parses its object but
  // leaves p short of the end and is refused. `out` is assigned in either case, so after a false
  // it may hold a half-read tree.
  bool Read(Json& out)
  {
    out = Value();
    Space();
    return ok && p == end;
  }

private:
  void Space()
  {
    while (p < end && (*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r'))
      ++p;
  }
  // White space before the character is consumed even when the character does not match. That does
  // no harm in the grammar, as blanks may stand before every token this is asked for.
  bool Take(char c)
  {
    Space();
    if (p < end && *p == c)
    {
      ++p;
      return true;
    }
    return false;
  }
  bool Word(const char* w)
  {
    // The length is compared first so that std::equal cannot run past the end on a cut-off word
    // such as `tru`. On a mismatch p stays where it is and the assignment in the return both marks
    // the document broken and gives false.
    const size_t n = std::char_traits<char>::length(w);
    if (static_cast<size_t>(end - p) >= n && std::equal(w, w + n, p))
    {
      p += n;
      return true;
    }
    return ok = false;
  }
  std::string String()
  {
    std::string s;
    // Take also passes blanks before the quote, which lets the object branch ask for a key right
    // after a comma. Anything but a quote here, as in `{"a":1,}` where a brace follows the comma,
    // breaks the document.
    if (!Take('"'))
    {
      ok = false;
      return s;
    }
    while (p < end && *p != '"')
    {
      if (*p == '\\')
      {
        ++p;
        if (p >= end)
          break;
        const char c = *p;
        if (c == 'u')
        {
          // Here p stands on the `u`, so five characters must remain: the `u` and its four hex
          // digits.
          if (end - p < 5)
          {
            ok = false;
            return s;
          }
          s.push_back(static_cast<char>(std::strtol(std::string(p + 1, p + 5).c_str(), nullptr, 16)));
          p += 4;
        }
        else
          s.push_back(c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c);
      }
      else if (static_cast<unsigned char>(*p) < 0x20)
        ok = false;
      else
        s.push_back(*p);
      ++p;
    }
    // The loop ends either at the closing quote, which is skipped here, or at the end of the text,
    // which means the string was never closed. A backslash as the very last character leaves the
    // loop by its break and lands in the same error.
    if (p >= end)
      ok = false;
    else
      ++p;
    return s;
  }
  // The first character after white space decides the kind, and each branch leaves p just behind
  // what it read. Objects and arrays call back into this method for their members, so the depth of
  // the document is the depth of the recursion.
  Json Value()
  {
    Json v;
    Space();
    if (p >= end)
    {
      ok = false;
      return v;
    }
    if (*p == '{')
    {
      ++p;
      v.kind = Json::kObject;
      // The empty object is settled before the loop, because the loop's body demands a member each
      // time it runs. For the same reason a trailing comma is refused: the comma starts another
      // round, which finds no key.
      if (Take('}'))
        return v;
      do
      {
        Space();
        std::string key = String();
        if (!Take(':'))
          ok = false;
        // The condition tests `ok` first, so a broken member ends the loop at once rather than
        // reading on from a place that no longer means anything.
        v.fields.emplace_back(key, Value());
      } while (ok && Take(','));
      if (!Take('}'))
        ok = false;
    }
    else if (*p == '[')
    {
      ++p;
      v.kind = Json::kArray;
      // As with objects, the empty array has to be handled ahead of the loop. In `[1,]` the second
      // round hands the closing bracket to Value, which takes it for a number, reads none and
      // marks the document broken.
      if (Take(']'))
        return v;
      do
        v.items.push_back(Value());
      while (ok && Take(','));
      if (!Take(']'))
        ok = false;
    }
    else if (*p == '"')
    {
      v.kind = Json::kString;
      v.text = String();
    }
    else if (*p == 't' || *p == 'f')
    {
      v.kind = Json::kBool;
      // The letter is looked at before Word moves p, and the whole word is checked after it, so
      // `tru` or `fact` does not pass as a boolean.
      v.boolean = *p == 't';
      Word(v.boolean ? "true" : "false");
    }
    else if (*p == 'n')
      Word("null");
    else
    {
      char* stop = nullptr;
      v.kind = Json::kNumber;
      // strtod needs a terminated text; it has one because p points into the c_str() of a
      // std::string. When it converts nothing, `stop` equals p: that is how any stray character
      // that starts no other kind of value is caught.
      v.number = std::strtod(p, &stop);
      if (stop == p)
        ok = false;
      p = stop;
    }
    return v;
  }

  const char* p;
  const char* end;
  bool ok = true;
};

// The verdict comes back through `ok` and the tree as the result, so a caller should look at `ok`
// before it trusts a field. The reader is a temporary that ends within its line, while `text` is
// still alive.
Json ParseJson(const std::string& text, bool& ok)
{
  Json j;
  ok = JsonReader(text).Read(j);
  return j;
}

// ---------------------------------------------------------------------------------------------------------------
// Pictures

struct Png
{
  // A file that cannot be loaded leaves the sizes at 0 and the pixels empty. The tests assert
  // width and height straight after construction, and that is what keeps Rgb from indexing an
  // empty vector.
  int width = 0, height = 0, stride = 0;
  std::vector<uint32_t> pixels;

  explicit Png(const std::string& path)
  {
    // Cairo gives back a surface object even when loading fails, with the error in its status. So
    // the status is what gets tested, and the destroy below is right for both outcomes.
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS)
    {
      cairo_surface_flush(s);
      width = cairo_image_surface_get_width(s);
      height = cairo_image_surface_get_height(s);
      stride = cairo_image_surface_get_stride(s);
      // Rows in the surface may be padded, so the source address steps by stride bytes a row,
      // while the copy is packed to exactly width pixels a row. Each pixel is read as a native
      // 32-bit word and its top byte is masked off, leaving red, green and blue in 0xRRGGBB order
      // whatever the machine's byte order.
      const unsigned char* data = cairo_image_surface_get_data(s);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          pixels.push_back(*reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF);
    }
    cairo_surface_destroy(s);
  }
  // The index uses width, not stride, because the copy has no padding. Nothing is checked here: x
  // must lie in 0 to width - 1 and y in 0 to height - 1. CurveRow clamps its rows to the picture,
  // but its column is the caller's duty.
  void Rgb(int x, int y, int& r, int& g, int& b) const
  {
    // For example 0x3060C0 splits into r = 0x30, g = 0x60 and b = 0xC0.
    const uint32_t p = pixels[static_cast<size_t>(y * width + x)];
    r = (p >> 16) & 255;
    g = (p >> 8) & 255;
    b = p & 255;
  }
};

// Where the tool says the data lands: "plot x0 y0 x1 y1 x MIN MAX lin|log y MIN MAX lin|log".
struct Mapping
{
  // x0, y0, x1 and y1 are pixels, with y0 the top edge and y1 the bottom one, as rows count
  // downwards. The min and max pairs are the values at those edges; PX and PY translate from
  // values to pixels.
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0, xmin = 0, xmax = 1, ymin = 0, ymax = 1;
  bool xlog = false;
  bool ok = false;

  static Mapping From(const std::string& line)
  {
    Mapping m;
    char xs[8] = {}, ys[8] = {};
    // All ten conversions must succeed for `ok`. Scanning stops after the last one, so the tool's
    // whole output can be passed as long as the mapping comes first in it. The width of 7 leaves
    // room for the closing zero in the 8-byte buffers.
    m.ok = std::sscanf(line.c_str(), "plot %lf %lf %lf %lf x %lf %lf %7s y %lf %lf %7s", &m.x0, &m.y0, &m.x1, &m.y1,
                       &m.xmin, &m.xmax, xs, &m.ymin, &m.ymax, ys) == 10;
    m.xlog = std::string(xs) == "log";
    return m;
  }
  double PX(double x) const
  {
    // On a logarithmic axis equal ratios take equal widths. With 10 to 22000 Hz, 100 Hz lies at
    // log10(10) / log10(2200) = 1 / 3.342, about 0.30 of the way across. x and xmin must be above
    // zero there.
    const double t = xlog ? std::log10(x / xmin) / std::log10(xmax / xmin) : (x - xmin) / (xmax - xmin);
    return x0 + t * (x1 - x0);
  }
  // The fraction is turned round because larger values are drawn higher: ymax lands on y0 and ymin
  // on y1. This axis is always taken as linear; the scale word for y is read only so that the
  // line's form is checked.
  double PY(double y) const { return y0 + (1.0 - (y - ymin) / (ymax - ymin)) * (y1 - y0); }
};

// The mean row of the pixels that `is` accepts in column x, within `window` rows of `around`; -1 when none.
template <typename Pred> double CurveRow(const Png& png, int x, double around, double window, Pred is)
{
  double sum = 0;
  int n = 0;
  // The window is cut to the picture, so a curve expected near an edge is still searched without
  // reading outside the pixels. Both ends are truncated to whole rows: 100.6 with a window of 3
  // looks at rows 97 to 103.
  for (int y = std::max(0, static_cast<int>(around - window));
       y <= std::min(png.height - 1, static_cast<int>(around + window)); ++y)
  {
    int r, g, b;
    png.Rgb(x, y, r, g, b);
    if (is(r, g, b))
    {
      sum += y;
      ++n;
    }
  }
  // The mean gives the centre of a line that is several pixels thick: rows 120, 121 and 122 give
  // 121. No real row is negative, so callers take any result of 0 or more as found.
  return n ? sum / n : -1.0;
}

// These accept ranges of colour rather than one exact value, so shades at a line's soft edges can
// count too. Greys never pass as blue, since blue must exceed red by more than 60. Orange and Red
// overlap, for example at (200, 75, 50), so they cannot tell two lines apart within one picture;
// the tests use them on different plots.
bool Blue(int r, int g, int b) { return b > 140 && r < 110 && g < 150 && b - r > 60; }
bool Orange(int r, int g, int b) { return r > 170 && g > 60 && g < 150 && b < 80; }
bool Red(int r, int g, int b) { return r > 150 && g < 90 && b < 90; }

// ---------------------------------------------------------------------------------------------------------------

struct CliResult
{
  // The exit code, or -1 when the command did not end by an ordinary exit.
  int status;
  std::string out;
  std::string err;
};

// Each call goes through a shell, with its redirected output in dot files inside the test's own
// folder. Those files are deleted after reading and also skipped by List, so that a test can count
// what the tool itself left behind.
struct CliTest : TempFolderTest
{
  // Runs the tool with its output and errors going to files (not a terminal). `prefix` runs before it in the
  // same shell (a ulimit, for example).
  CliResult Cli(const std::string& args, const std::string& prefix = "")
  {
    const std::string outPath = Path(".stdout"), errPath = Path(".stderr");
    // `args` goes into the command as shell text, which is why the tests quote every path and
    // every value with a blank. The prefix shares one shell with the tool, so a limit set there
    // holds for the tool as well. The whole is then quoted once more to travel as the single
    // argument of `sh -c`.
    const std::string command = (prefix.empty() ? "" : prefix + "; ") + std::string(ZELVARIN_CLI) + " " + args + " >" +
                                Quote(outPath) + " 2>" + Quote(errPath);
    const int raw = std::system(("sh -c " + Quote(command)).c_str());
    // Members in a braced list are initialised from left to right, and both files are read here
    // before they are removed below.
    CliResult r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(outPath), ReadText(errPath)};
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return r;
  }

  std::vector<std::string> List(const std::string& folder)
  {
    std::vector<std::string> names;
    const std::string listing = Path(".listing");
    // `ls -A` shows hidden names too, so a leftover temporary file that starts with a dot is
    // noticed. It also sorts, which lets the tests compare against a fixed list. The shell creates
    // the listing file before ls runs, hence the filter when the folder listed is the test's own.
    std::system(("ls -A " + Quote(folder) + " > " + Quote(listing)).c_str());
    std::ifstream in(listing);
    for (std::string name; std::getline(in, name);)
      if (name != ".listing" && name != ".stdout" && name != ".stderr")
        names.push_back(name);
    unlink(listing.c_str());
    return names;
  }
};

// ---------------------------------------------------------------------------------------------------------------
// Batches

TEST_F(CliTest, BatchResultsAreIdenticalToProcessingEachFileAlone)
{
  struct Input
  {
    const char* name;
    int channels;
    int rate;
    int frames;
    int format;
  };
  // The inputs differ in container, sample type, channels, rate and length, so a batch that
  // carried anything over from one file to the next would show. Against blocks of 300, drums.wav
  // ends on a full block (30000 = 100 x 300) while bass.aiff ends on a short one (777 = 300 + 300
  // + 177).
  const Input inputs[] = {
    {"drums.wav", 2, 48000, 30000, SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
    {"voice.wav", 1, 44100, 25000, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
    {"room.flac", 2, 96000, 40000, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
    {"bass.aiff", 1, 48000, 777, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
  };
  std::string files;
  for (size_t i = 0; i < std::size(inputs); ++i)
  {
    const Input& in = inputs[i];
    WriteAudio(Path(in.name), TestSignal(in.channels, in.rate, in.frames, in.format, 1000u + static_cast<uint32_t>(i)));
    files += " " + Quote(Path(in.name));
  }
  const std::string settings = " --set Threshold=-8 --set Ratio=6:1 --set 'Mid Gain=3' --set Oversampling=1";
  ASSERT_EQ(mkdir(Path("out").c_str(), 0755), 0);

  // Four files on three jobs here and on two below, with the same block size and settings as the
  // single runs. Only the scheduling and the naming of the outputs vary, so any difference in the
  // samples must come from those.
  const CliResult batch = Cli("process" + files + " -o " + Quote(Path("out")) + " --jobs 3 --block 300" + settings);
  ASSERT_EQ(batch.status, 0) << batch.err;
  EXPECT_EQ(batch.err, ""); // not a terminal: no progress bar
  const CliResult suffixed = Cli("process" + files + " --suffix _z -j 2 --block 300" + settings);
  ASSERT_EQ(suffixed.status, 0) << suffixed.err;

  for (const Input& in : inputs)
  {
    const std::string name = in.name;
    // The name is split at its last dot because the suffix goes before the extension: `drums.wav`
    // with `_z` is expected as `drums_z.wav`, next to its input.
    const std::string stem = name.substr(0, name.rfind('.')), ext = name.substr(name.rfind('.'));
    const CliResult alone =
      Cli("process " + Quote(Path(name)) + " " + Quote(Path("alone-" + name)) + " --block 300" + settings);
    ASSERT_EQ(alone.status, 0) << alone.err;
    const Audio expected = ReadAudio(Path("alone-" + name));
    ASSERT_EQ(expected.Frames(), in.frames);
    for (const std::string& got : {Path("out/" + name), Path(stem + "_z" + ext)})
    {
      const Audio a = ReadAudio(got);
      EXPECT_EQ(a.format, expected.format) << got;
      EXPECT_EQ(a.rate, expected.rate) << got;
      // There is no tolerance here: the samples must be equal one by one.
      EXPECT_TRUE(a.samples == expected.samples) << got << " differs from the file processed alone";
    }
  }

  // Another container gives the outputs its extension.
  ASSERT_EQ(mkdir(Path("flac").c_str(), 0755), 0);
  const CliResult flac = Cli("process " + Quote(Path("drums.wav")) + " " + Quote(Path("voice.wav")) + " -o " +
                             Quote(Path("flac")) + " --format flac");
  ASSERT_EQ(flac.status, 0) << flac.err;
  EXPECT_EQ(List(Path("flac")), (std::vector<std::string>{"drums.flac", "voice.flac"}));
  // The format word carries the sample type as well as the container; the mask keeps only the
  // container for the comparison.
  EXPECT_EQ(ReadAudio(Path("flac/voice.flac")).format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
}

TEST_F(CliTest, AFailingFileIsReportedWhileTheOthersComplete)
{
  WriteAudio(Path("one.wav"), TestSignal(2, 48000, 8000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1));
  WriteAudio(Path("two.wav"), TestSignal(1, 48000, 9000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2));
  WriteAudio(Path("three.wav"), TestSignal(3, 48000, 100, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  std::ofstream(Path("junk.wav")) << "not audio at all";
  ASSERT_EQ(mkdir(Path("out").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Path("logs").c_str(), 0755), 0);

  // The failing files sit between the two good ones, so the run shows that a failure does not stop
  // the files after it. They fail for different reasons: unreadable content, a missing path and
  // three channels.
  const CliResult r =
    Cli("process " + Quote(Path("one.wav")) + " " + Quote(Path("junk.wav")) + " " +
        Quote(Path("no/such/folder/x.wav")) + " " + Quote(Path("three.wav")) + " " + Quote(Path("two.wav")) + " -o " +
        Quote(Path("out")) + " --report " + Quote(Path("report.json")) + " --meter-log " + Quote(Path("logs")));
  EXPECT_EQ(r.status, 2);
  for (const char* mention : {"junk.wav", "no/such/folder/x.wav", "channels", "3 of 5 files failed"})
    EXPECT_NE(r.err.find(mention), std::string::npos) << mention << "\n" << r.err;
  // One line for each of the three failed files and one for the summary.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 4) << r.err;

  // The good files are complete and nothing else (no partial output, no temporary file) is left.
  EXPECT_EQ(List(Path("out")), (std::vector<std::string>{"one.wav", "two.wav"}));
  EXPECT_EQ(ReadAudio(Path("out/one.wav")).Frames(), 8000);
  EXPECT_EQ(ReadAudio(Path("out/two.wav")).Frames(), 9000);
  // A log is named after the whole input name, extension included, and a failed file leaves none.
  EXPECT_EQ(List(Path("logs")), (std::vector<std::string>{"one.wav.meter.csv", "two.wav.meter.csv"}));

  bool ok = false;
  const Json report = ParseJson(ReadText(Path("report.json")), ok);
  ASSERT_TRUE(ok) << ReadText(Path("report.json"));
  ASSERT_EQ(report["files"].items.size(), 5u);
  // This follows the order of the arguments, which the report has to keep whatever order the files
  // finish in.
  const bool expectOk[] = {true, false, false, false, true};
  for (size_t i = 0; i < 5; ++i)
  {
    EXPECT_EQ(report["files"][i]["ok"].boolean, expectOk[i]) << i;
    if (expectOk[i])
      EXPECT_EQ(report["files"][i]["report"]["latency"].number, 16) << i;
    else
      EXPECT_FALSE(report["files"][i]["error"].text.empty()) << i;
  }
  EXPECT_EQ(report["failed"].number, 3);
}

TEST_F(CliTest, BatchesRefuseWhatCannotWorkBeforeProcessingAnything)
{
  WriteAudio(Path("a.wav"), TestSignal(1, 48000, 500, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  ASSERT_EQ(mkdir(Path("x").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Path("y").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Path("out").c_str(), 0755), 0);
  WriteAudio(Path("x/same.wav"), TestSignal(1, 48000, 500, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  WriteAudio(Path("y/same.wav"), TestSignal(1, 48000, 500, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  const std::string a = Quote(Path("a.wav"));

  struct Case
  {
    std::string args;
    const char* mentions;
  };
  // Each case breaks one rule and names a word its message must hold: a missing output folder,
  // outputs that would land on their inputs, two inputs with one output name, -o together with
  // --suffix, several files without -o, an unknown parameter, and a meter log that is not a
  // folder. In the fifth case b.wav and c.wav do not exist, yet the message has to be about the
  // missing -o.
  const Case cases[] = {
    {"process " + a + " -o " + Quote(Path("missing")), "does not exist"},
    {"process " + a + " -o " + Quote(dir), "overwrite"},
    {"process " + Quote(Path("x/same.wav")) + " " + Quote(Path("y/same.wav")) + " -o " + Quote(Path("out")), "both"},
    {"process " + a + " -o " + Quote(Path("out")) + " --suffix _z", "either"},
    {"process " + a + " " + Quote(Path("b.wav")) + " " + Quote(Path("c.wav")), "-o OUTDIR"},
    {"process " + a + " -o " + Quote(Path("out")) + " --set Loudness=1", "Loudness"},
    {"process " + a + " -o " + Quote(Path("out")) + " --meter-log " + Quote(Path("log.csv")), "folder"},
  };
  for (const auto& c : cases)
  {
    const CliResult r = Cli(c.args);
    EXPECT_EQ(r.status, 2) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << c.args << "\n" << r.err;
    // The single line shows that the command was refused as a whole, not once for each file.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_TRUE(List(Path("out")).empty());
  EXPECT_EQ(List(dir).size(), 4u); // a.wav, x, y, out: nothing written beside the inputs
}

TEST_F(CliTest, AFullDiskFailsTheFileWithAClearMessageAndNoPartialOutput)
{
  // A file size limit of 64 KiB stands in for a full disk: writes past it fail with EFBIG.
  WriteAudio(Path("small.wav"), TestSignal(2, 48000, 1000, SF_FORMAT_WAV | SF_FORMAT_DOUBLE));
  // At eight bytes a sample small.wav holds 16000 bytes of audio and stays below the limit.
  // big.wav holds 320000, and even at two bytes a sample its 80000 would go past it, so the
  // outcome does not hang on the output's sample type.
  WriteAudio(Path("big.wav"), TestSignal(2, 48000, 20000, SF_FORMAT_WAV | SF_FORMAT_DOUBLE));
  ASSERT_EQ(mkdir(Path("out").c_str(), 0755), 0);

  const CliResult batch = Cli(
    "process " + Quote(Path("big.wav")) + " " + Quote(Path("small.wav")) + " -o " + Quote(Path("out")), "ulimit -f 64");
  EXPECT_EQ(batch.status, 2);
  EXPECT_NE(batch.err.find("big.wav"), std::string::npos) << batch.err;
  EXPECT_NE(batch.err.find("too large"), std::string::npos) << batch.err;
  EXPECT_EQ(List(Path("out")), std::vector<std::string>{"small.wav"});
  EXPECT_EQ(ReadAudio(Path("out/small.wav")).Frames(), 1000);

  // The same limit on a single file written into the same folder: the message must name the
  // output, and the folder must still hold only what the batch left there.
  const CliResult single = Cli("process " + Quote(Path("big.wav")) + " " + Quote(Path("out/one.wav")), "ulimit -f 64");
  EXPECT_EQ(single.status, 2);
  EXPECT_NE(single.err.find("out/one.wav"), std::string::npos) << single.err;
  EXPECT_EQ(std::count(single.err.begin(), single.err.end(), '\n'), 1) << single.err;
  EXPECT_EQ(List(Path("out")), std::vector<std::string>{"small.wav"});
}

TEST_F(CliTest, ASignalWhileFilesRunLeavesNoPartialOutputAndEndsByThatSignal)
{
  // A minute of stereo at one frame per block with oversampling: seconds of work, so the signal arrives while
  // the first file is still being written. (SIGTERM: a shell's background job ignores SIGINT.)
  WriteAudio(Path("long.wav"), TestSignal(2, 48000, 48000 * 60, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  WriteAudio(Path("short.wav"), TestSignal(2, 48000, 1000, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  struct Case
  {
    std::string files;
    std::string mentions;
  };
  // With one job the short file has to wait behind the long one, so the count of finished files at
  // the signal is 0 of 2 for certain.
  const Case cases[] = {
    {Quote(Path("long.wav")) + " " + Quote(Path("out/one.wav")), "interrupted; no partial output"},
    {Quote(Path("long.wav")) + " " + Quote(Path("short.wav")) + " -o " + Quote(Path("out")) + " --jobs 1",
     "interrupted after 0 of 2 files"},
  };
  ASSERT_EQ(mkdir(Path("out").c_str(), 0755), 0);
  for (const auto& c : cases)
  {
    // The tool runs in the background while the loop looks in the output folder every 10 ms, up to
    // 3000 times, for a name with `tmp` in it. Only then is the signal sent, so it arrives once
    // writing has begun and not during start-up. `wait` hands on the tool's status, and the braces
    // send the shell's own notice about the killed job to /dev/null.
    const std::string script = std::string(ZELVARIN_CLI) + " process " + c.files +
                               " --block 1 --set Oversampling=1 2>" + Quote(Path(".stderr")) +
                               " & pid=$!; "
                               "for i in $(seq 3000); do ls -A " +
                               Quote(Path("out")) +
                               " | grep -q tmp && break; sleep 0.01; done; "
                               "kill -TERM $pid; { wait $pid; } 2>/dev/null; echo $? >" +
                               Quote(Path(".status"));
    std::system(("sh -c " + Quote(script)).c_str());
    EXPECT_EQ(ReadText(Path(".status")), "143\n") << c.files; // 128 + SIGTERM
    const std::string err = ReadText(Path(".stderr"));
    EXPECT_NE(err.find(c.mentions), std::string::npos) << err;
    EXPECT_EQ(err.find("error"), std::string::npos) << err;
    // List sees hidden names as well, so this also demands that the temporary file the script
    // waited for is gone.
    EXPECT_TRUE(List(Path("out")).empty());
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Progress and verbosity

// Every cue point is carried (not only the first 1024), and what libsndfile cannot read (a LIST chunk with a
// tag past its size limit, which costs all of the chunk's tags) is named in a warning rather than dropped unseen.
TEST_F(CliTest, MetadataThatCannotBeCarriedIsWarnedOf)
{
  SF_INFO info{};
  info.channels = 1;
  info.samplerate = 48000;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(Path("marked.wav").c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  constexpr uint32_t kCues = 1500;
  // This is the layout libsndfile expects for cues, a 32-bit count followed by the points, built
  // by hand because its ready-made SF_CUES struct has room for only 100. Copying with memcpy
  // avoids any question of alignment in the byte buffer.
  std::vector<uint8_t> cues(sizeof(uint32_t) + kCues * sizeof(SF_CUE_POINT));
  std::memcpy(cues.data(), &kCues, sizeof kCues);
  for (uint32_t i = 0; i < kCues; ++i)
  {
    SF_CUE_POINT point{};
    point.indx = static_cast<int32_t>(i + 1);
    point.position = i;
    point.sample_offset = i;
    std::memcpy(cues.data() + sizeof(uint32_t) + i * sizeof point, &point, sizeof point);
  }
  ASSERT_EQ(sf_command(file, SFC_SET_CUE, cues.data(), static_cast<int>(cues.size())), SF_TRUE);
  // The 8000 characters and their closing zero make 8001 bytes, and RIFF pads to an even length:
  // that is the 8002 in the warning expected below.
  const std::string comment(8000, 'c');
  sf_set_string(file, SF_STR_COMMENT, comment.c_str());
  std::vector<short> silence(4800);
  sf_write_short(file, silence.data(), static_cast<sf_count_t>(silence.size()));
  sf_close(file);

  const CliResult r = Cli("process " + Quote(Path("marked.wav")) + " " + Quote(Path("out.wav")));
  // Lost metadata is a warning only, so the exit status must still be 0.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("the ICMT tag (8002 bytes, too big to read)"), std::string::npos) << r.err;
  SF_INFO outInfo{};
  SNDFILE* out = sf_open(Path("out.wav").c_str(), SFM_READ, &outInfo);
  ASSERT_NE(out, nullptr);
  uint32_t count = 0;
  sf_command(out, SFC_GET_CUE_COUNT, &count, sizeof count);
  sf_close(out);
  EXPECT_EQ(count, kCues);
}

TEST_F(CliTest, VerboseShowsTheSettingsInForceAndTheLatency)
{
  WriteAudio(Path("in.wav"), TestSignal(2, 48000, 2000, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  const CliResult r = Cli("process " + Quote(Path("in.wav")) + " " + Quote(Path("out.wav")) +
                          " --set Ratio=X:1 --set Threshold=-3.5 --set Oversampling=1 --set 'Mid Frequency=2.5' -v");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Every parameter with its display text and unit, as the module's parameter records show them.
  auto engine = MakeInstance();
  ApplySettings(*engine, {{"Ratio", "X:1"}, {"Threshold", "-3.5"}, {"Oversampling", "1"}, {"Mid Frequency", "2.5"}});
  // The engine supplies the values, and this object supplies only the parameter records that turn
  // them into text. The expected lines are thus built from the module itself and not copied from
  // the tool.
  Zelvarin plugin{iplug::InstanceInfo{}};
  for (int i = 0; i < kNumUserParams; ++i)
  {
    iplug::IParam& p = *plugin.ParamRecord(i);
    p.Set(engine->Parameter(i));
    std::string shown = p.GetDisplay(true);
    if (p.GetLabel()[0])
      shown += std::string(" ") + p.GetLabel();
    std::string key = std::string("  ") + p.GetName();
    // The name is padded to a column of 24, counting its two leading blanks, and one more blank is
    // added in the search. The padding keeps `High Atten` from matching the line of `High Atten
    // Frequency`.
    key.resize(24, ' ');
    const auto at = r.out.find(key + " ");
    ASSERT_NE(at, std::string::npos) << p.GetName() << "\n" << r.out;
    const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    // Only the end of the line is compared, so the value and unit must close it while the space
    // before them is left open.
    EXPECT_EQ(line.substr(line.size() - shown.size()), shown) << line;
  }
  // The 80 samples belong to oversampling being on; at the default settings the batch test above
  // expects a latency of 16.
  for (const char* text : {"X:1", "-3.5 dB", "2.50 kHz", "Oversampling On", "Latency: 80 samples"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
}

TEST_F(CliTest, AProgressBarShowsOnATerminalOnly)
{
  WriteAudio(Path("a.wav"), TestSignal(2, 48000, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  WriteAudio(Path("b.wav"), TestSignal(2, 48000, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  ASSERT_EQ(mkdir(Path("out").c_str(), 0755), 0);
  const std::string process = std::string(ZELVARIN_CLI) + " process " + Quote(Path("a.wav")) + " " +
                              Quote(Path("b.wav")) + " -o " + Quote(Path("out"));
  // script(1) gives the tool a terminal and records what it shows.
  auto onTerminal = [&](const std::string& command) {
    const std::string log = Path(".typescript");
    // `-e` makes script return the exit status of the command it ran, so a failure of the tool is
    // seen in `raw` and not hidden by script's own success.
    const int raw = std::system(("script -q -e -c " + Quote(command) + " " + Quote(log) + " > /dev/null").c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << command;
    const std::string shown = ReadText(log);
    unlink(log.c_str());
    return shown;
  };
  const std::string bar = onTerminal(process);
  for (const char* text : {"[", "/2 files", "frames", "real time", "left"})
    EXPECT_NE(bar.find(text), std::string::npos) << text << "\n" << bar;
  // The same command again, over the outputs of the first run: it must succeed with those files
  // already there, and print no bar although it has a terminal.
  const std::string quiet = onTerminal(process + " --quiet");
  EXPECT_EQ(quiet.find("files"), std::string::npos) << quiet;

  // The other half of the rule: with its errors going to a file, the tool must write nothing
  // there.
  const CliResult piped = Cli("process " + Quote(Path("a.wav")) + " " + Quote(Path("out/c.wav")));
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
}

// ---------------------------------------------------------------------------------------------------------------
// info

TEST_F(CliTest, InfoListsTheParameterTableAsTextAndJson)
{
  const CliResult json = Cli("info --json");
  ASSERT_EQ(json.status, 0) << json.err;
  bool ok = false;
  const Json doc = ParseJson(json.out, ok);
  ASSERT_TRUE(ok) << json.out;
  const Json& params = doc["parameters"];
  ASSERT_EQ(params.items.size(), 22u);
  for (int i = 0; i < kNumUserParams; ++i)
  {
    // The entries are matched by position, so the JSON has to list the parameters in the order of
    // the table. The numbers are compared exactly, which means the printed text must read back to
    // the same double.
    const ParamInfo& entry = kParamTable[i];
    const Json& p = params[static_cast<size_t>(i)];
    EXPECT_EQ(p["name"].text, entry.name);
    EXPECT_EQ(p["min"].number, entry.min) << entry.name;
    EXPECT_EQ(p["max"].number, entry.max) << entry.name;
    EXPECT_EQ(p["default"].number, entry.defaultValue) << entry.name;
    EXPECT_EQ(p["unit"].text, entry.label) << entry.name;
    EXPECT_EQ(p["kind"].text, entry.kind == EParamKind::kInteger ? "integer" : "real") << entry.name;
    EXPECT_EQ(p["shape"].text, entry.powExponent > 0 ? "power 2" : "linear") << entry.name;
    size_t texts = 0;
    // The list of texts ends at its first null entry, or at kMaxDisplayTexts when every slot is
    // used; the bound is tested first so that a full list is not read past its end.
    while (texts < kMaxDisplayTexts && entry.displayTexts[texts])
      ++texts;
    ASSERT_EQ(p["display_texts"].items.size(), texts) << entry.name;
    for (size_t t = 0; t < texts; ++t)
    {
      EXPECT_EQ(p["display_texts"][t]["text"].text, entry.displayTexts[t]);
      // A text's position is its value: the first stands for 0, the second for 1, and so on.
      EXPECT_EQ(p["display_texts"][t]["value"].number, static_cast<double>(t));
    }
  }

  const CliResult table = Cli("info");
  ASSERT_EQ(table.status, 0);
  for (int i = 0; i < kNumUserParams; ++i)
    EXPECT_NE(table.out.find(kParamTable[i].name), std::string::npos) << kParamTable[i].name;
  for (const char* text : {"\"X:1\"", "\"Oversampling On\"", "kHz", "power 2", " 0.075 "})
    EXPECT_NE(table.out.find(text), std::string::npos) << text;
}

TEST_F(CliTest, InfoTellsWhetherAFileCanBeProcessed)
{
  WriteAudio(Path("ok.flac"), TestSignal(2, 44100, 4410, SF_FORMAT_FLAC | SF_FORMAT_PCM_24));
  WriteAudio(Path("three.wav"), TestSignal(3, 48000, 100, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  WriteAudio(Path("slow.wav"), TestSignal(1, 8000, 100, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  std::ofstream(Path("junk.wav")) << "junk";

  struct Case
  {
    const char* file;
    int status;
    bool processable;
    const char* mentions;
  };
  // The status separates three outcomes: 0 for a file that can be processed, 1 for one that was
  // read but is not supported, 2 for one that could not be read. The JSON must be well formed in
  // all of them, even for the missing file.
  const Case cases[] = {
    {"ok.flac", 0, true, "FLAC"},       {"three.wav", 1, false, "channels"},      {"slow.wav", 1, false, "8000"},
    {"junk.wav", 2, false, "junk.wav"}, {"missing.wav", 2, false, "missing.wav"},
  };
  for (const auto& c : cases)
  {
    const CliResult json = Cli("info --json " + Quote(Path(c.file)));
    EXPECT_EQ(json.status, c.status) << c.file << "\n" << json.err;
    bool ok = false;
    const Json doc = ParseJson(json.out, ok);
    ASSERT_TRUE(ok) << json.out;
    EXPECT_EQ(doc["processable"].boolean, c.processable) << c.file;
    EXPECT_NE(json.out.find(c.mentions), std::string::npos) << json.out;
    const CliResult text = Cli("info " + Quote(Path(c.file)));
    EXPECT_EQ(text.status, c.status);
    EXPECT_NE(text.out.find(c.processable ? "processable:  yes" : "no"), std::string::npos) << text.out;
  }
  const CliResult json = Cli("info --json " + Quote(Path("ok.flac")));
  bool ok = false;
  const Json doc = ParseJson(json.out, ok);
  EXPECT_EQ(doc["sample_rate"].number, 44100);
  EXPECT_EQ(doc["channels"].number, 2);
  EXPECT_EQ(doc["frames"].number, 4410);
  EXPECT_NE(doc["sample_format"].text.find("24"), std::string::npos) << doc["sample_format"].text;
}

// ---------------------------------------------------------------------------------------------------------------
// Plots

// The EQ's gain at f, measured independently of the tool: a steady sine through the plug-in with the EQ in and
// with it out (compressor idle), the ratio of the output amplitudes once the filters have settled, each less the
// plug-in's output for silence.
double ToneGainDb(const std::vector<Setting>& settings, double f)
{
  const double rate = 48000.0, amplitude = 1e-3;
  const int settle = 48000, measure = 24000; // 0.5 s: a whole number of periods at the test frequencies
  // Despite the name these are plain sums of squares, neither averaged nor rooted. Both runs add
  // up the same number of samples, so the count cancels in the ratio, and squares call for 10
  // log10 rather than 20: doubling the amplitude makes the sum four times as large and gives 6.02
  // dB.
  double rms[2] = {0, 0};
  for (int eq = 0; eq < 2; ++eq)
  {
    std::vector<double> out[2];
    for (int tone = 0; tone < 2; ++tone)
    {
      // The fixed settings are appended behind the caller's, in a copy, so each of the four runs
      // starts from the same list.
      std::vector<Setting> all = settings;
      all.push_back({"Compressor Bypass", "1"});
      all.push_back({"Threshold", "10"});
      all.push_back({"EQ Bypass", eq ? "1" : "0"});
      // A fresh instance for each run, so no filter state from one run reaches the next.
      auto plugin = MakeInstance();
      ApplySettings(*plugin, all);
      InitialiseInstance(*plugin, rate, 1);
      // The tone goes into the left channel only, the right one gets silence, and only the left
      // output is measured.
      std::vector<double> l(settle + measure), zero(l.size(), 0.0), ol(l.size()), orr(l.size());
      for (size_t n = 0; n < l.size(); ++n)
        l[n] = tone ? amplitude * std::sin(2 * M_PI * f * static_cast<double>(n) / rate) : 0.0;
      for (size_t at = 0; at < l.size(); at += 512)
      {
        const double* ins[2] = {l.data() + at, zero.data() + at};
        double* outs[2] = {ol.data() + at, orr.data() + at};
        // The 72000 frames are no multiple of 512: 140 full blocks leave 320 for the last call.
        plugin->Process(ins, outs, static_cast<int>(std::min<size_t>(512, l.size() - at)));
      }
      out[tone] = ol;
    }
    for (int n = settle; n < settle + measure; ++n)
    {
      // Taking away the output for silence cancels whatever the plug-in adds by itself in the same
      // way in both runs. At an input of 0.001 even a small contribution of that kind would shift
      // the result.
      const double d = out[1][static_cast<size_t>(n)] - out[0][static_cast<size_t>(n)];
      rms[eq] += d * d;
    }
  }
  // The run with `EQ Bypass` at 1 is divided by the run with it at 0. Swapping the two would turn
  // a boost into a cut.
  return 10.0 * std::log10(rms[1] / rms[0]);
}

TEST_F(CliTest, EqPlotDrawsTheMeasuredResponse)
{
  const std::vector<Setting> settings = {
    {"Low Boost", "6"}, {"Mid Gain", "-8"}, {"Mid Frequency", "1"}, {"High Gain", "8"}};
  std::string sets;
  for (const auto& s : settings)
    sets += " --set " + Quote(s.name + "=" + s.value);
  const CliResult r = Cli("plot eq " + Quote(Path("eq.png")) + " --size 1000x600 -v" + sets);
  ASSERT_EQ(r.status, 0) << r.err;
  const Png png(Path("eq.png"));
  ASSERT_EQ(png.width, 1000);
  ASSERT_EQ(png.height, 600);
  const Mapping m = Mapping::From(r.out);
  ASSERT_TRUE(m.ok && m.xlog && m.xmin == 10 && m.xmax == 22000) << r.out;

  for (double f : {100.0, 300.0, 1000.0, 2000.0})
  {
    const double db = ToneGainDb(settings, f);
    // The curve is searched up to 25 rows from where the measurement puts it, but may miss by only
    // 2. The wide search lets a wrong curve be found and reported with its distance instead of as
    // missing.
    const double row = CurveRow(png, static_cast<int>(std::lround(m.PX(f))), m.PY(db), 25, Blue);
    ASSERT_GE(row, 0) << f << " Hz: no curve near " << db << " dB";
    EXPECT_NEAR(row, m.PY(db), 2.0) << f << " Hz, " << db << " dB";
  }
  // The flat reference runs along 0 dB, where the curve is not (at 1 kHz it is cut by about 8 dB).
  double flat = -1;
  // Sixteen columns around 1 kHz are tried until one shows the line, so a gap in it at a single
  // column does not fail the test. Equal red, green and blue mean grey, and the bound of 200
  // leaves out lighter greys and white.
  for (int x = static_cast<int>(m.PX(1000.0)) - 8; flat < 0 && x < static_cast<int>(m.PX(1000.0)) + 8; ++x)
    flat = CurveRow(png, x, m.PY(0.0), 3, [](int red, int g, int b) { return red == g && g == b && red < 200; });
  EXPECT_NEAR(flat, m.PY(0.0), 1.5);
}

TEST_F(CliTest, CurvePlotDrawsTheCompressorsStaticCurve)
{
  // Threshold -5 dB on the control is -20 dB at the detector (-20..10 maps to -50..10); 4:1 removes 3/4 of the
  // overshoot; the "Solid State" knee is 10 dB wide around the threshold (-25..-15).
  const CliResult r =
    Cli("plot curve " + Quote(Path("curve.png")) + " --size 900x700 -v --set Threshold=-5 --set Ratio=4:1");
  ASSERT_EQ(r.status, 0) << r.err;
  const Png png(Path("curve.png"));
  ASSERT_EQ(png.width, 900);
  ASSERT_EQ(png.height, 700);
  const Mapping m = Mapping::From(r.out);
  ASSERT_TRUE(m.ok && !m.xlog) << r.out;

  // Inside the knee the reduction grows with the square of the distance from its lower end. At -20
  // dB in it is 0.75 x 5 x 5 / 20 = 0.94 dB, giving -20.94 dB. At -15 it reaches 3.75 dB, the same
  // as the straight line's 5 x 0.75, so the two pieces meet without a step. Further up, 0 dB in
  // gives -15 dB out.
  auto solidState = [](double in) {
    const double t = -20.0, slope = 0.75, low = -25.0, high = -15.0, width = 10.0;
    if (in > low && in < high)
      return in - slope * (in - low) * (in - low) / (2 * width);
    return in + std::min(0.0, (t - in) * slope);
  };
  auto curve = [](int red, int g, int b) { return Blue(red, g, b) || Orange(red, g, b); };
  for (double in : {-40.0, -20.0, -15.0, -10.0, 0.0})
  {
    const double out = solidState(in);
    // In the knee the two models part: there the "Solid State" curve must be blue.
    const bool knee = in > -25 && in < -15;
    const int x = static_cast<int>(std::lround(m.PX(in)));
    // Of the inputs tried, only -20 dB lies in the knee, and the search there is narrow so that
    // the other model's curve nearby does not pull the mean away. Elsewhere either colour counts,
    // since one curve may be drawn over the other.
    const double row = knee ? CurveRow(png, x, m.PY(out), 4, Blue) : CurveRow(png, x, m.PY(out), 20, curve);
    ASSERT_GE(row, 0) << in << " dB in: no curve near " << out << " dB";
    EXPECT_NEAR(row, m.PY(out), 2.0) << in << " dB in";
  }
  // At the defaults (the threshold at its top, 10 dB at the detector; 4:1) the picture reaches 20 dB past the
  // threshold, where 4:1 leaves 10 + 20 / 4 = 15 dB: a bend, not a straight line.
  const CliResult defaults = Cli("plot curve " + Quote(Path("default.png")) + " -v");
  ASSERT_EQ(defaults.status, 0) << defaults.err;
  EXPECT_NE(defaults.out.find("+30.0 dB in:  +15.000 dB (Solid State)"), std::string::npos) << defaults.out;
}

TEST_F(CliTest, GainReductionPlotShowsTheWaveformAndTheMeter)
{
  WriteAudio(Path("in.wav"), TestSignal(2, 48000, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  const CliResult r = Cli("plot gr " + Quote(Path("in.wav")) + " " + Quote(Path("gr.png")) +
                          " --size 800x500 -v --set Threshold=-15 --set Ratio=10:1");
  ASSERT_EQ(r.status, 0) << r.err;
  const Png png(Path("gr.png"));
  ASSERT_EQ(png.width, 800);
  ASSERT_EQ(png.height, 500);
  const auto second = r.out.find('\n');
  const Mapping wave = Mapping::From(r.out);
  // The tool prints one mapping line for each panel, the waveform's first. The first call stops by
  // itself after its own line; this one has to be given the text behind the line break.
  const Mapping gr = Mapping::From(r.out.substr(second + 1));
  ASSERT_TRUE(wave.ok && gr.ok) << r.out;
  EXPECT_EQ(wave.x0, gr.x0); // the two panels share the time axis
  EXPECT_LT(wave.y1, gr.y0); // the meter beneath the waveform
  EXPECT_EQ(gr.ymax, 0.0);
  // The processed waveform fills the top panel around the centre line; the meter's line crosses the bottom one.
  int waveColumns = 0, meterColumns = 0;
  for (int x = static_cast<int>(wave.x0) + 2; x < static_cast<int>(wave.x1) - 2; x += 10)
  {
    // Each comparison adds 1 or 0. The waveform is looked for within 3 rows of its centre line,
    // while the meter's line may be anywhere in its panel except the outermost row or so, which
    // keeps the panel's edges out of the search.
    waveColumns += CurveRow(png, x, wave.PY(0.0), 3, Blue) >= 0;
    meterColumns += CurveRow(png, x, (gr.y0 + gr.y1) / 2, (gr.y1 - gr.y0) / 2 - 1, Red) >= 0;
  }
  // This estimates how many columns the loop visited: 2 pixels are left out at each side and every
  // tenth column is taken. A panel 700 pixels wide gives 69, so more than 62 columns must show the
  // waveform and more than 55 the meter.
  const int columns = static_cast<int>((wave.x1 - wave.x0 - 4) / 10);
  EXPECT_GT(waveColumns, columns * 9 / 10);
  EXPECT_GT(meterColumns, columns * 8 / 10);

  const CliResult missing = Cli("plot gr " + Quote(Path("missing.wav")) + " " + Quote(Path("x.png")));
  EXPECT_EQ(missing.status, 2);
  EXPECT_FALSE(Exists(Path("x.png")));
}

TEST_F(CliTest, PlotsRefuseBadSizesAndUnwritableFiles)
{
  // A size that is too small, a size that is no number, and a folder that does not exist. All
  // three must end with one line of error and leave the test folder empty.
  for (const std::string& args :
       {"plot eq " + Quote(Path("a.png")) + " --size 10x10", "plot curve " + Quote(Path("a.png")) + " --size wide",
        "plot curve " + Quote(Path("no/dir/a.png"))})
  {
    const CliResult r = Cli(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_TRUE(List(dir).empty());
}

// ---------------------------------------------------------------------------------------------------------------
// Completion and manual page

TEST_F(CliTest, BashCompletionOffersCommandsOptionsNamesAndDisplayTexts)
{
  const CliResult r = Cli("completion bash");
  ASSERT_EQ(r.status, 0);
  std::ofstream(Path("zelvarin.bash")) << r.out;
  // `bash -n` only parses the script, so a syntax error is reported here by itself before the
  // script is run below.
  ASSERT_EQ(std::system(("bash -n " + Quote(Path("zelvarin.bash"))).c_str()), 0);

  // Completes as bash would: COMP_WORDS broken at blanks, '=' and ':'.
  auto complete = [&](const std::string& line, const std::vector<std::string>& words) {
    // The script plays the part of the shell: it loads the completion, fills in the COMP_
    // variables with the cursor at the end of the line and the last word as the current one, calls
    // the function and prints what it offers, one entry a line.
    std::string script = "source " + Quote(Path("zelvarin.bash")) + "\nCOMP_LINE=" + Quote(line) +
                         "\nCOMP_POINT=${#COMP_LINE}\nCOMP_WORDS=(";
    for (const auto& w : words)
      script += " " + Quote(w);
    script += ")\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n_zelvarin\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
    std::ofstream(Path("run.sh")) << script;
    std::system(("bash " + Quote(Path("run.sh")) + " > " + Quote(Path("reply.txt"))).c_str());
    return ReadText(Path("reply.txt"));
  };
  struct Case
  {
    std::string line;
    std::vector<std::string> words;
    std::vector<std::string> offers;
  };
  // The word lists show how bash splits a line: `ratio=` arrives as `ratio`, `=` and an empty
  // word, and `preamp-model=T` as three words too. What is offered after the equals sign is then
  // the value alone, without the name.
  const Case cases[] = {
    {"zelvarin ", {"zelvarin", ""}, {"process", "info", "plot", "completion", "man"}},
    {"zelvarin plot ", {"zelvarin", "plot", ""}, {"eq", "curve", "gr"}},
    {"zelvarin process --s", {"zelvarin", "process", "--s"}, {"--suffix", "--set"}},
    {"zelvarin process a.wav --set high-atten",
     {"zelvarin", "process", "a.wav", "--set", "high-atten"},
     {"high-atten=", "high-atten-frequency="}},
    {"zelvarin process a.wav --set ratio=",
     {"zelvarin", "process", "a.wav", "--set", "ratio", "=", ""},
     {"1.5:1", "X:1"}},
    {"zelvarin plot eq x.png --set preamp-model=T",
     {"zelvarin", "plot", "eq", "x.png", "--set", "preamp-model", "=", "T"},
     {"Tube"}},
  };
  for (const auto& c : cases)
  {
    const std::string reply = complete(c.line, c.words);
    // The line breaks around the offer make it match a whole entry, and the one put before the
    // reply lets the first entry match as well.
    for (const auto& o : c.offers)
      EXPECT_NE(("\n" + reply).find("\n" + o + "\n"), std::string::npos) << c.line << " -> " << reply;
  }
}

TEST_F(CliTest, CompletionsNeverDoubleTheEqualsSignAndCoverZshAndFish)
{
  const CliResult bash = Cli("completion bash");
  ASSERT_EQ(bash.status, 0);
  std::ofstream(Path("zelvarin.bash")) << bash.out;
  // Bash gives a lone "=" as the current word after NAME=, but readline replaces only what follows the "=": an
  // offer that starts with "=" would be inserted after it, doubling it.
  const std::string script = "source " + Quote(Path("zelvarin.bash")) +
                             "\nCOMP_LINE='zelvarin process a.wav --set threshold='\nCOMP_POINT=${#COMP_LINE}\n"
                             "COMP_WORDS=(zelvarin process a.wav --set threshold =)\nCOMP_CWORD=5\n_zelvarin\n"
                             "printf '[%s]\\n' \"${COMPREPLY[@]}\"\n";
  // The reply is printed in brackets, so an offer that begins with an equals sign would show up as
  // `[=`.
  std::ofstream(Path("run.sh")) << script;
  std::system(("bash " + Quote(Path("run.sh")) + " > " + Quote(Path("reply.txt"))).c_str());
  EXPECT_EQ(ReadText(Path("reply.txt")).find("[="), std::string::npos) << ReadText(Path("reply.txt"));

  const CliResult zsh = Cli("completion zsh");
  ASSERT_EQ(zsh.status, 0);
  // Searching backwards from position 0 can only match at the very start, so this tests the first
  // line. That is where zsh looks for the `#compdef` tag.
  EXPECT_EQ(zsh.out.rfind("#compdef zelvarin\n", 0), 0u);
  EXPECT_NE(zsh.out.find("complete -o default -F _zelvarin zelvarin"), std::string::npos);
  const CliResult fish = Cli("completion fish");
  ASSERT_EQ(fish.status, 0);
  // In the last entry the four backslashes are two in the text searched for, ahead of the blank in
  // `Solid State`.
  for (const char* line : {"-a 'process'", "__fish_seen_subcommand_from process' -l suffix -r", "-l quiet -s q -d",
                           "threshold=", "ratio=X:1", "preamp-model=Solid\\\\ State"})
    EXPECT_NE(fish.out.find(line), std::string::npos) << line;
}

TEST_F(CliTest, ManualPageDescribesEveryCommand)
{
  const CliResult r = Cli("man");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind(".TH ZELVARIN 1", 0), 0u);
  for (const char* text :
       {".SH SYNOPSIS", ".SH COMMANDS", ".SH PARAMETERS", ".SH EXIT STATUS", "zelvarin process", "zelvarin info",
        "zelvarin plot eq", "zelvarin plot curve", "zelvarin plot gr", "zelvarin completion", "\\-\\-suffix",
        "\\-\\-jobs", "\\-\\-no\\-latency\\-compensation", "High Atten Frequency", "X:1"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
  // Every option that --help prints for process is in the page.
  const CliResult help = Cli("process --help");
  // The options are taken from the help text itself, so one added there without a place in the
  // manual fails the test. The search resumes two characters on, just behind the dashes.
  for (size_t at = help.out.find("--"); at != std::string::npos; at = help.out.find("--", at + 2))
  {
    const size_t end = help.out.find_first_of(" ,\n=", at);
    std::string option = help.out.substr(at, end - at);
    // This skips a bare `--` and longer runs of dashes, neither of which has a letter as its third
    // character.
    if (option.size() < 3 || !std::isalpha(static_cast<unsigned char>(option[2])))
      continue;
    // The manual writes each hyphen of an option with a backslash before it, so `--jobs` has to be
    // searched for as `\-\-jobs`.
    std::string roff;
    for (char c : option)
      roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(r.out.find(roff), std::string::npos) << option;
  }
}

} // namespace

namespace {

// ---------------------------------------------------------------------------------------------------------------
// The command line people expect

TEST_F(CliTest, TheCommandLineWorksAsPeopleExpectIt)
{
  WriteAudio(Path("in.wav"), TestSignal(2, 48000, 2000, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  // This rate is above the highest supported one and serves the case below that expects the limit
  // to be named.
  WriteAudio(Path("fast.wav"), TestSignal(1, 500000, 100, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  ASSERT_EQ(mkdir(Path("out").c_str(), 0755), 0);
  const std::string in = Quote(Path("in.wav")), out = Quote(Path("o.wav"));
  struct Case
  {
    std::string args;
    int status;
    std::string says;
  };
  // `Ratio=4` means the item that reads 4:1, while `Ratio=#4` means item number 4 counted from 0,
  // which is 6:1. Units are converted to the parameter's own, so 800 Hz and 0.8 kHz give the same
  // line, and a unit of the wrong sort is an error. A number outside the range, such as 24.1 for
  // Input, gets a message but the run still ends with 0. Options may stand before or after the
  // files.
  const Case cases[] = {
    {"--version", 0, "zelvarin 2."},
    {"version", 0, "zelvarin 2."},
    {"help", 0, "process"},
    {"help process", 0, "Usage: zelvarin process [OPTIONS]"},
    {"help preset save", 0, "Usage: zelvarin preset save [OPTIONS] FILE"},
    {"preset save " + Quote(Path("glue.zvp")) + " --preset 'Gentle Glue' --set Output=-1", 0, ""},
    {"procss " + in, 2, "did you mean 'process'?"},
    {"help plto", 2, "did you mean 'plot'?"},
    {"process --set Threshold=-8 " + in + " " + out + " --set Ratio=4:1 -v", 0, "Threshold              -8.0 dB"},
    {"process " + in + " " + out + " --set Treshold=-8", 2, "did you mean 'Threshold'?"},
    {"process " + in + " " + out + " --set Threshold=-8 Ratio=4:1", 2, "its own --set"},
    {"process " + in + " " + out + " --set 'Mid Frequency=800 Hz' -v", 0, "Mid Frequency          0.80 kHz"},
    {"process " + in + " " + out + " --set 'Mid Frequency=0.8 kHz' -v", 0, "Mid Frequency          0.80 kHz"},
    {"process " + in + " " + out + " --set 'Highpass Filter=0.3 kHz' -v", 0, "Highpass Filter        300 Hz"},
    {"process " + in + " " + out + " --set 'Attack=30 ms' -v", 0, "Attack                 30ms"},
    {"process " + in + " " + out + " --set 'Release=2 s' -v", 0, "Release                2sec"},
    {"process " + in + " " + out + " --set 'Output=-6 dB' -v", 0, "Output                 -6.0 dB"},
    {"process " + in + " " + out + " --set 'Threshold=30 ms'", 2, "\"Threshold\""},
    {"process " + in + " " + out + " --set Ratio=2.5", 2, "no item is 2.5"},
    {"process " + in + " " + out + " --set Ratio=7", 2, "\"6:1\", \"10:1\", \"X:1\""},
    {"process " + in + " " + out + " --set Ratio=4 -v", 0, "Ratio                  4:1"},
    {"process " + in + " " + out + " --set Ratio=#4 -v", 0, "Ratio                  6:1"},
    {"process " + in + " " + out + " --set Oversampling=on -v", 0, "Oversampling           Oversampling On"},
    {"process " + in + " " + out + " --set 'EQ Bypass=0.5'", 2, "no item is 0.5"},
    {"process " + in + " " + out + " --set Input=24.1", 0, "\"Input\" 24.1 is outside"},
    {"process " + Quote(Path("fast.wav")) + " " + out, 2,
     "sample rate 500000 Hz is above the highest supported, 384000 Hz"},
    {"process " + in + " " + Quote(Path("out")) + "/", 2, "-o " + Path("out") + "/"},
  };
  for (const auto& c : cases)
  {
    const CliResult r = Cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    // The text may come on either stream, since help and settings are ordinary output while
    // complaints go to the error stream.
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << c.args << "\n" << r.out << r.err;
    if (c.status == 2)
    {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }

  // Numbers read back exactly from the shortest text: 0.1 is "0.1" in the report, not 0.10000000000000001.
  ASSERT_EQ(Cli("process " + in + " " + out + " --report " + Quote(Path("r.json"))).status, 0);
  const std::string report = ReadText(Path("r.json"));
  // Seven zeros in a row stand for the long tail of a number printed with too many digits, as in
  // the example above.
  EXPECT_EQ(report.find("0000000"), std::string::npos) << report;
  const CliResult table = Cli("info --json");
  EXPECT_NE(table.out.find("\"step\": 0.1"), std::string::npos) << table.out.substr(0, 400);
  EXPECT_NE(table.out.find("\"min\": 0.075"), std::string::npos);

  // The parameter table closes the help of the commands that take settings, and only theirs.
  for (const char* command : {"process", "render-ui", "preset save", "plot eq"})
    EXPECT_NE(Cli("help " + std::string(command)).out.find("Parameters (NAME=VALUE"), std::string::npos) << command;
  // `plot` by itself belongs here although `plot eq` is in the list above: the table goes with the
  // subcommand that takes the settings, not with the group.
  for (const char* command : {"bench", "plot", "info", "demo"})
    EXPECT_EQ(Cli("help " + std::string(command)).out.find("Parameters (NAME=VALUE"), std::string::npos) << command;
}

} // namespace
