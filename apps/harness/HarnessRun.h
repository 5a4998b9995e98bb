#pragma once
// `zelvarin-aax-harness run`: the harness as a scriptable host (see kUsage).

#include <string>

namespace zelvarin::harness {

// The program's usage text, printed by --help.
extern const char* const kUsage;

// Runs `run` with the arguments after the word "run". Returns the exit status: 0, or 2 after one line on
// standard error when the arguments, the input, the module or an output is refused.
int Run(int argc, char** argv, const std::string& defaultModule);

} // namespace zelvarin::harness
