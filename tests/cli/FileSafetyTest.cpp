// Files are never lost or damaged: every case runs the built tool in a fresh folder (as the CI user, root, so that
// nothing is kept from it by permissions; `$AS_USER` runs a command as the unprivileged user nobody, for what
// the kernel refuses a user), then checks its exit status, that every file which must not change is
// byte for byte what it was, what must be on disk afterwards, and that no temporary file is left. Device nodes
// are made with mknod inside the folder, never the system's own.

#include "AudioFiles.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace zelvarin::test;

namespace {

// What a name is on disk: its kind, and the bytes of a regular file or the text of a link.
std::string Describe(const std::string& path)
{
  // lstat looks at the name itself, so a link is described as a link even when its target is gone,
  // and a link replaced by a copy of its target shows up as a change.
  struct stat st;
  if (lstat(path.c_str(), &st) != 0)
    return "missing";
  if (S_ISLNK(st.st_mode))
  {
    char buf[4096];
    // readlink adds no terminating zero, so the text is taken by its length; a failure returns -1,
    // which is clamped to 0 and leaves the target empty.
    const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    return "link to " + std::string(buf, static_cast<size_t>(std::max<ssize_t>(n, 0)));
  }
  // The device numbers belong to the description, so a node swapped for a different character
  // device counts as changed too.
  if (S_ISCHR(st.st_mode))
    return "character device " + std::to_string(major(st.st_rdev)) + "," + std::to_string(minor(st.st_rdev));
  if (S_ISBLK(st.st_mode))
    return "block device";
  // A FIFO is told by its kind alone: opening it for reading here would block until a writer came.
  if (S_ISFIFO(st.st_mode))
    return "fifo";
  if (S_ISDIR(st.st_mode))
    return "folder";
  return "file " + ReadText(path);
}

// One run and what must hold around it; the tables fill the fields in this order. The status is
// that of the whole command line, so a command ending in "test $? = 143" expects 0 although the
// tool itself ended with 143.
struct Case
{
  const char* what;
  // Joined with && to the command that saves p.zvp, so it has to end with status 0 or the case
  // stops there.
  std::string setup;   // shell commands run in the folder first
  std::string command; // run in the folder; Z is the tool
  int status;
  // Described once setup is done. A name that is absent then reads "missing" and has to be missing
  // afterwards as well.
  std::vector<std::string> unchanged; // names whose kind and bytes must be as before
  std::string after;                  // a shell test that must succeed afterwards
};

struct FileSafetyTest : TempFolderTest
{
  void SetUp() override
  {
    TempFolderTest::SetUp();
    // A skip in SetUp also keeps the test body from running, so no case starts without root.
    if (geteuid() != 0)
      GTEST_SKIP() << "runs as root (as CI does): it makes device nodes";
    // The cases run as another user need a way to the folder: a private TMPDIR (mode 700) has none.
    mOthersReach =
      std::system(("setpriv --reuid=nobody --regid=nogroup --clear-groups test -x " + Quote(dir)).c_str()) == 0;
  }

  // While this is false, Run prints a notice and passes over the cases whose text contains AS_USER
  // instead of failing them.
  bool mOthersReach = false;

  // Runs a script for setup or for a check, with its error output discarded. It defines Z but not
  // AS_USER, which Run sets for the command itself.
  int Shell(const std::string& script)
  {
    // The script is spliced in after &&, so a bare & in it would send the cd and the setting of Z
    // into the background with its first part. Scripts passed here have to do without one.
    const std::string full = "cd " + Quote(dir) + " && Z=" + Quote(ZELVARIN_CLI) + " && " + script;
    const int raw = std::system(("sh -c " + Quote(full) + " 2>/dev/null").c_str());
    // A shell ended by a signal has no exit status; -1 stands for that and equals no status a case
    // expects.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  // The order matters: empty the folder, write the inputs, run setup, record the descriptions, run
  // the command, compare. A failed ASSERT leaves this function but not the caller's loop, so the
  // remaining cases still run.
  void Run(const Case& c)
  {
    SCOPED_TRACE(c.what);
    if (!mOthersReach && (c.setup + c.command + c.after).find("AS_USER") != std::string::npos)
    {
      std::printf("not run, user nobody cannot reach the temporary folder: %s\n", c.what);
      return;
    }
    // The second pattern takes hidden names but not "." and "..", so temporary files of an earlier
    // case cannot be blamed on this one. The folder's path in front keeps a name such as -d.wav
    // from being read as an option.
    ASSERT_EQ(std::system(("rm -rf " + Quote(dir) + "/* " + Quote(dir) + "/.[!.]*").c_str()), 0);
    // The inputs differ on purpose: in.wav has 48000 Hz and b.wav 44100 Hz, so a check for "48000
    // Hz" in a file that began as a copy of b.wav proves that it was rewritten.
    WriteAudio(dir + "/in.wav", TestSignal(2, 48000, 4000, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    WriteAudio(dir + "/b.wav", TestSignal(1, 44100, 3000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 7));
    WriteAudio(dir + "/empty.wav", TestSignal(2, 48000, 0, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    WriteAudio(dir + "/x24.wav", TestSignal(2, 48000, 4000, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24));
    // An empty setup becomes "true", since a script ending in && would be a syntax error.
    ASSERT_EQ(Shell("$Z preset save p.zvp --set Ratio=4:1 && " + (c.setup.empty() ? std::string("true") : c.setup)), 0);
    std::map<std::string, std::string> before;
    for (const auto& name : c.unchanged)
      before[name] = Describe(dir + "/" + name);

    // Kept beside the folder, not in it, so that the command sees and lists just the case's own
    // files.
    const std::string errPath = dir + ".err";
    // The command gets a shell of its own, with Z and AS_USER exported to it, because many
    // commands contain & or ;. Spliced in directly, "cat fifo > got.wav & $Z ..." would run its
    // second half outside the folder and without Z. The redirection outside also gathers the
    // messages of background parts.
    const int raw =
      std::system(("cd " + Quote(dir) + " && Z=" + Quote(ZELVARIN_CLI) +
                   " && AS_USER='setpriv --reuid=nobody --regid=nogroup --clear-groups' && export Z AS_USER" +
                   " && sh -c " + Quote(c.command) + " 2>" + Quote(errPath))
                    .c_str());
    const std::string err = ReadText(errPath);
    unlink(errPath.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, c.status) << c.command << "\n" << err;
    // A refusal has to be explained in exactly one line, counted by its newline. Steps that
    // prepare a refused run therefore hide their own messages, or the count would be off.
    if (c.status == 2)
    {
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }

    for (const auto& name : c.unchanged)
    {
      // Compared with == inside EXPECT_TRUE so that a failure prints 40 characters at most and not
      // two whole audio files.
      EXPECT_TRUE(Describe(dir + "/" + name) == before[name])
        << name << " changed: now " << Describe(dir + "/" + name).substr(0, 40);
    }
    if (!c.after.empty())
    {
      EXPECT_EQ(Shell(c.after), 0) << "after: " << c.after << "\n" << err;
    }
    // grep succeeds when a hidden name begins with .zv-, so a status other than 0 is the good
    // result.
    EXPECT_NE(Shell("ls -A | grep -q '^\\.zv-'"), 0) << "a temporary file is left";
  }
};

TEST_F(FileSafetyTest, NoRunReplacesAFileItWasNotAskedToWrite)
{
  const std::string in = "in.wav";
  const std::string all[] = {"in.wav", "b.wav", "p.zvp"};
  const std::vector<std::string> inputs(std::begin(all), std::end(all));
  // The name comes to 250 + 4 = 254 bytes, one below the 255 that Linux file systems commonly
  // allow, so a temporary name made by adding to it would not fit.
  const std::string longName = std::string(250, 'n') + ".wav";
  // The FIFO case starts its reader first, because opening a FIFO for writing blocks without one,
  // and waits for it so that got.wav is complete before the check. In the case of a folder as OUT,
  // grep passes on just the message lines containing "-o out/", so the one-line rule proves that
  // the hint was given; s carries the tool's status past grep. x.aiff is tested for being empty,
  // not absent, since the shell creates it before the tool starts.
  const Case cases[] = {
    {"--report naming the input", "", "$Z process in.wav out.wav --report in.wav", 2, inputs, "test ! -e out.wav"},
    {"--meter-log naming the input", "", "$Z process in.wav out.wav --meter-log in.wav", 2, inputs,
     "test ! -e out.wav"},
    {"a batch's --report naming an input", "mkdir out", "$Z process in.wav b.wav -o out --report b.wav", 2, inputs,
     "test -z \"$(ls out)\""},
    {"the output is the preset read", "", "$Z process in.wav p.zvp --preset p.zvp --format wav", 2, inputs, ""},
    {"the output is a hard link of the input", "ln in.wav hard.wav", "$Z process in.wav hard.wav", 2, inputs, ""},
    {"the output is a link to the input",
     "ln -s in.wav soft.wav",
     "$Z process in.wav soft.wav",
     2,
     {"in.wav", "soft.wav"},
     ""},
    {"an empty --suffix", "", "$Z process in.wav b.wav --suffix ''", 2, inputs, ""},
    {"an empty -o", "", "$Z process in.wav b.wav -o ''", 2, inputs, ""},
    {"--report naming the output", "", "$Z process in.wav out.wav --report out.wav", 2, inputs, "test ! -e out.wav"},
    {"--meter-log naming the output", "", "$Z process in.wav out.wav --meter-log out.wav", 2, inputs,
     "test ! -e out.wav"},
    {"--report into a folder", "mkdir r", "$Z process in.wav out.wav --report r", 2, inputs, "test ! -e out.wav"},
    {"--report where nothing can be written", "", "$Z process in.wav out.wav --report no/such/r.json", 2, inputs,
     "test ! -e out.wav"},
    {"a character device output is written to, not replaced",
     "mknod null c 1 3",
     "$Z process in.wav null",
     0,
     {"in.wav", "null"},
     ""},
    {"a block device output is refused", "mknod disk b 7 200", "$Z process in.wav disk", 2, {"in.wav", "disk"}, ""},
    {"a FIFO output is written to and kept",
     "mkfifo fifo",
     "cat fifo > got.wav & $Z process in.wav fifo && wait",
     0,
     {"in.wav", "fifo"},
     "test \"$($Z info got.wav | grep -c 'processable:  yes')\" = 1"},
    {"a link output keeps the link and writes its target",
     "cp b.wav target.wav && ln -s target.wav link.wav",
     "$Z process in.wav link.wav",
     0,
     {"in.wav", "link.wav"},
     "test -L link.wav && test \"$($Z info target.wav | grep -c '48000 Hz')\" = 1"},
    {"a dangling link output is refused",
     "ln -s nowhere.wav dangling.wav",
     "$Z process in.wav dangling.wav",
     2,
     {"in.wav", "dangling.wav"},
     "test ! -e nowhere.wav"},
    {"a replaced output keeps its permissions",
     "cp b.wav out.wav && chmod 640 out.wav",
     "$Z process in.wav out.wav",
     0,
     {"in.wav"},
     "test \"$(stat -c %a out.wav)\" = 640"},
    {"a name of 250 bytes", "", "$Z process in.wav " + longName, 0, {"in.wav"}, "test -s " + longName},
    {"a folder as OUT suggests -o", "mkdir out", "$Z process in.wav out/ 2>e; s=$?; grep -- '-o out/' e >&2; exit $s",
     2, inputs, "test -z \"$(ls out)\""},
    {"standard input to standard output", "", "cat in.wav | $Z process - - > piped.wav", 0, inputs,
     "test \"$($Z info piped.wav | grep -c 'processable:  yes')\" = 1"},
    {"-v prints beside audio on standard output, not into it", "", "$Z process in.wav - -v > piped.wav", 0, inputs,
     "test \"$($Z info piped.wav | grep -c 'processable:  yes')\" = 1"},
    {"a format that cannot stream is refused", "", "$Z process in.wav - --format aiff > x.aiff", 2, inputs,
     "test ! -s x.aiff"},
    {"preset save through a planted link at the old fixed temporary name",
     "ln -s b.wav warm.zvp.tmp",
     "$Z preset save warm.zvp --set Input=8",
     0,
     {"b.wav", "warm.zvp.tmp"},
     "test \"$(stat -c %s warm.zvp)\" = 196"},
    {"preset save over a link writes its target",
     "cp p.zvp keep.zvp && ln -s keep.zvp linked.zvp",
     "$Z preset save linked.zvp --set Input=8",
     0,
     {"linked.zvp", "b.wav"},
     "test -L linked.zvp && ! cmp -s keep.zvp p.zvp"},
    {"a picture over the preset it shows", "", "$Z render-ui p.zvp --preset p.zvp", 2, inputs, ""},
    {"a plot over the audio it shows", "", "$Z plot gr in.wav in.wav", 2, inputs, ""},
    {"preset save into a character device", "mknod null c 1 3", "$Z preset save null", 0, {"null"}, ""},
  };
  // Run empties the folder first, so the cases do not depend on each other or on their order.
  for (const auto& c : cases)
    Run(c);
}

// The output's last bytes (an encoder's final frames, the header written at the close) meet a full disk: a file
// size limit just below the complete file's size stands in for it.
std::string FullAtTheEnd(const std::string& output)
{
  // whole. is made to learn the complete size, and old. is an earlier output that the failing run
  // must leave alone; keep. is the copy to compare it with. Another Output setting is used for
  // old., so that a replacement would not pass unnoticed as equal bytes.
  const std::string whole = "whole." + output, old = "old." + output;
  // With a complete file of 5000 bytes the limit is 4999, so the failure comes with the last
  // write. Exceeding the limit also raises SIGXFSZ, whose default action ends the process; the
  // shell would then report 153, so expecting 2 demands an ordinary error exit.
  return "$Z process in.wav " + whole + " 2>/dev/null && $Z process in.wav " + old +
         " --set Output=-12 2>/dev/null && cp " + old + " keep." + output + " && prlimit --fsize=$(( $(stat -c %s " +
         whole + ") - 1 )) $Z process in.wav " + old;
}

// Lets a run open its outputs on standard input's header, waits until its temporary files are there, does
// `meanwhile`, then sends the rest of the input.
std::string WhileOutputsAreOpen(const std::string& run, int temporaries, const std::string& meanwhile)
{
  // Opening descriptor 3 blocks until the run has opened the FIFO for reading. The run starts
  // before that and so does not hold the writing end, and closing 3 really ends its input. The
  // first 44 bytes and those from byte 45 on make up in.wav exactly. The loop has no time limit,
  // so temporaries must not exceed the number of .zv- names that will be present. The wait comes
  // last, so the status is the run's own and a caller can append a test of it.
  return "mkfifo f; " + run +
         " < f & pid=$!; exec 3>f; head -c 44 in.wav >&3; while [ $(ls -A | grep -c '^\\.zv-') -lt " +
         std::to_string(temporaries) + " ]; do sleep 0.02; done; " + meanwhile +
         "; tail -c +45 in.wav >&3 2>/dev/null; exec 3>&-; wait $pid";
}

TEST_F(FileSafetyTest, NoRunReportsSuccessOverADamagedOrHalfCommittedResult)
{
  // Some numbers: 8044 bytes are the 44 of the header and 8000 of samples, which at 4 bytes a
  // frame is 2000 of the 4000 frames. The four bytes put at offset 40 replace the data size; read
  // low byte first, octal 220 on top gives 0x90000000, or 2.25 GiB. In the broken pipe case "true"
  // ends long before the tool writes, and the pipeline's status is that of "true", so the tool's
  // own status is saved in a file.
  const Case cases[] = {
    {"MP3 whose last frames meet a full disk", "", FullAtTheEnd("mp3"), 2, {"in.wav"}, "cmp old.mp3 keep.mp3"},
    {"Opus whose last frames meet a full disk", "", FullAtTheEnd("opus"), 2, {"in.wav"}, "cmp old.opus keep.opus"},
    {"Vorbis whose last frames meet a full disk", "", FullAtTheEnd("ogg"), 2, {"in.wav"}, "cmp old.ogg keep.ogg"},
    {"an empty input to FLAC is refused before anything is written",
     "",
     "$Z process empty.wav e.flac",
     2,
     {"empty.wav"},
     "test ! -e e.flac"},
    {"an empty stream to MP3 leaves nothing",
     "",
     "$Z process - e.mp3 < empty.wav",
     2,
     {"empty.wav"},
     "test ! -e e.mp3"},
    {"an empty input to WAV gives an empty file",
     "",
     "$Z process empty.wav e.wav",
     0,
     {"empty.wav"},
     "$Z info e.wav | grep -q 'frames: *0 '"},
    {"a later rename fails: the replaced output is put back",
     "cp b.wav out.wav",
     WhileOutputsAreOpen("$Z process - out.wav --report r.json", 3, "mkdir r.json && touch r.json/k"),
     2,
     {"b.wav", "out.wav"},
     "test -e r.json/k"},
    {"a write-protected output of the user is refused",
     "chmod 755 . && mkdir -m 777 w && cp b.wav w/out.wav && chown nobody w/out.wav && chmod 444 w/out.wav",
     "$AS_USER $Z process in.wav w/out.wav",
     2,
     {"w/out.wav"},
     ""},
    {"--overwrite-read-only replaces it, keeping its mode",
     "chmod 755 . && mkdir -m 777 w && cp b.wav w/out.wav && chown nobody w/out.wav && chmod 444 w/out.wav",
     "$AS_USER $Z process in.wav w/out.wav --overwrite-read-only",
     0,
     {"in.wav"},
     "test \"$(stat -c %a w/out.wav)\" = 444 && $Z info w/out.wav | grep -q '48000 Hz'"},
    {"a report over another user's file in a sticky folder is refused before anything is written",
     "chmod 755 . && mkdir -m 777 w && mkdir -m 1777 s && cp p.zvp s/r.json && chmod 666 s/r.json",
     "$AS_USER $Z process in.wav w/out.wav --report s/r.json",
     2,
     {"s/r.json"},
     "test ! -e w/out.wav"},
    {"a stream cut short is processed with a warning",
     "",
     "head -c 8044 in.wav | $Z process - out.wav 2>e && grep -q 'missing' e",
     0,
     {"in.wav"},
     "test -s out.wav"},
    {"a header promising 2 GiB or more is not taken for a streamed one",
     "cp in.wav cut.wav && printf '\\000\\000\\000\\220' | dd of=cut.wav bs=1 seek=40 conv=notrunc 2>/dev/null",
     "$Z process cut.wav out.wav 2>e && grep -q 'missing' e",
     0,
     {"cut.wav"},
     "test -s out.wav"},
    {"text output into a full device", "", "$Z info --json > /dev/full", 2, {}, ""},
    {"a broken pipe while a report is open",
     "",
     "{ sleep 0.3; $Z process in.wav - --report r.json; echo $? > status; } | true",
     0,
     {"in.wav"},
     "test \"$(cat status)\" = 2 && test ! -e r.json"},
    {"extensible WAV through pipes",
     "",
     "cat x24.wav | $Z process - - | $Z process - - > x.wav",
     0,
     {"x24.wav"},
     "$Z info x.wav | grep -q 'processable:  yes'"},
    {"files named like settings, and a name after --",
     "mkdir k=v",
     "$Z process in.wav a=b.wav && $Z process in.wav k=v/c.wav && $Z process in.wav -- -d.wav",
     0,
     {"in.wav"},
     "test -s a=b.wav && test -s k=v/c.wav && test -s ./-d.wav"},
    {"an empty option value is refused",
     "",
     "$Z process in.wav out.wav --report ''",
     2,
     {"in.wav"},
     "test ! -e out.wav"},
  };
  for (const auto& c : cases)
    Run(c);
}

// The pause of 0.3 seconds lets the tool reach the blocking open or read before the signal comes.
// wait reports a process ended by a signal as 128 plus its number: 143 for TERM (15), 131 for QUIT
// (3), 141 for PIPE (13) and 137 for KILL (9).
TEST_F(FileSafetyTest, AStopSignalWhileWaitingForAFifoEndsPromptlyLeavingNothing)
{
  // A shell without job control starts background commands with SIGQUIT ignored, hence env
  // --default-signal=QUIT. Opening fifo with 3<> provides a writer without blocking, so that run
  // waits in a read and not in the open. In the SIGKILL case the count of 2 is one temporary file
  // of the live run and one of the run to be killed; after the next run one must be left, and the
  // live run is then given the rest of its input and has to finish normally.
  const Case cases[] = {
    {"input FIFO without a writer",
     "mkfifo fifo",
     "$Z process fifo out.wav & pid=$!; sleep 0.3; kill -TERM $pid; wait $pid; test $? = 143",
     0,
     {"fifo"},
     "test ! -e out.wav"},
    {"output FIFO without a reader",
     "mkfifo fifo",
     "$Z process in.wav fifo --report r.json & pid=$!; sleep 0.3; kill -TERM $pid; wait $pid; test $? = 143",
     0,
     {"fifo", "in.wav"},
     "test ! -e r.json"},
    {"SIGQUIT while the outputs are open",
     "",
     WhileOutputsAreOpen("env --default-signal=QUIT $Z process - out.wav --meter-log m.csv", 2, "kill -QUIT $pid") +
       "; test $? = 131",
     0,
     {"in.wav"},
     "test ! -e out.wav && test ! -e m.csv"},
    {"SIGPIPE while a report is open",
     "",
     WhileOutputsAreOpen("$Z process - out.wav --report r.json", 2, "kill -PIPE $pid") + "; test $? = 141",
     0,
     {"in.wav"},
     "test ! -e out.wav && test ! -e r.json"},
    {"standard input with a writer but no data",
     "mkfifo fifo",
     "exec 3<>fifo; $Z process - out.wav < fifo & pid=$!; sleep 0.3; kill -TERM $pid; wait $pid; test $? = 143",
     0,
     {"in.wav"},
     "test ! -e out.wav"},
    // SIGKILL cannot be caught: the next run into the folder removes what the killed one left, and keeps the
    // temporary file of a run that is still writing there.
    {"SIGKILL leaves a temporary file that the next run removes, and none of a live run",
     "",
     "mkfifo g; { $Z process - live.wav < g & live=$!; exec 4>g; head -c 44 in.wav >&4;"
     " while [ $(ls -A | grep -c '^\\.zv-') -lt 1 ]; do sleep 0.02; done; } && " +
       WhileOutputsAreOpen("$Z process - dead.wav", 2, "kill -KILL $pid") +
       "; test $? = 137 && $Z process in.wav out.wav; left=$(ls -A | grep -c '^\\.zv-');"
       " tail -c +45 in.wav >&4; exec 4>&-; wait $live && test $left = 1",
     0,
     {"in.wav"},
     "test ! -e dead.wav && test -s live.wav && test -s out.wav"},
  };
  for (const auto& c : cases)
    Run(c);
}

} // namespace
