#pragma once
// Refused input or a failed operation, with a one-line message for the user: the error the command-line side
// reports and exits on.

#include <stdexcept>

namespace zelvarin {

struct UsageError : std::runtime_error
{
  using std::runtime_error::runtime_error;
};

} // namespace zelvarin
