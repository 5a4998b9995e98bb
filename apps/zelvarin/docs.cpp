/*
 * Adds no command: the registration hook leaves the application unchanged.
 */
#include "Commands.h"
namespace zelvarin::cli {
void RegisterDocs(CLI::App&) {}
}
