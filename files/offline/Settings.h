#pragma once
// Parameter settings given by name and text, as the command line gives them. The names and value forms are
// the core's (ParamText.h); this adds the "NAME=VALUE" form and applies settings to an instance. Not
// real-time code: these allocate and report errors with exceptions.

#include "ParamText.h"
#include "UsageError.h"

#include <string>
#include <vector>

namespace zelvarin {

class Engine;

struct Setting
{
  std::string name;
  std::string value;
};

// "NAME=VALUE" split at the first '='. Throws UsageError when there is no '=' or no name.
Setting ParseSettingArg(const std::string& arg);

// The parameter index for a name (FindParameter); throws UsageError, with a "did you mean", for an unknown one.
int ParamIndexFor(const std::string& name);

// The value for a text (ParseValue); throws UsageError with what the parameter accepts when it is refused.
// Out-of-range values are returned as given; `outOfRange` tells whether the parameter will clamp them.
double ParseParamValue(int index, const std::string& text, bool& outOfRange);

// Applies the settings in order through Engine::SetParameter. Out-of-range values are clamped and reported
// through `warn`. Throws UsageError for an unknown name or a bad value, before anything is applied.
void ApplySettings(Engine& engine, const std::vector<Setting>& settings,
                   void (*warn)(const std::string& message) = nullptr);

} // namespace zelvarin
