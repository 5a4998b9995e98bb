#include "Commands.h"
namespace zelvarin::cli {
void RegisterBench(CLI::App&) {}
}
