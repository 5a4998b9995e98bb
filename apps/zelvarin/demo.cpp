// zelvarin demo: synthesise a short mix and process it.

#include "Demo.h"
#include "Commands.h"

#include <cstdio>
#include <memory>

namespace zelvarin::cli {

void RegisterDemo(CLI::App& app)
{
  // The option writes into this string during parsing, after this function has returned. The
  // callback's copy of the shared pointer keeps it alive until then, and "demo" stays in place
  // when no DIR is given.
  auto folder = std::make_shared<std::string>("demo");
  CLI::App* cmd = app.add_subcommand(
    "demo", "Synthesise a short stereo mix (drums, bass, a sustained chord) and process it with a setting that "
            "audibly compresses and shapes it; both files go into DIR.");
  cmd->add_option("DIR", *folder, "Folder for the files (default: demo)");
  cmd->callback([folder]() {
    const DemoResult r = RunDemo(*folder);
    std::printf("Zelvarin demo: synthesised %.0f s of drums, bass and a sustained chord (48 kHz stereo).\n", r.seconds);
    std::printf("Processed with:");
    for (const auto& s : r.settings)
      std::printf(" %s=%s", s.name.c_str(), s.value.c_str());
    // The meter value is a fraction, so 0.25 prints as 25 %.
    std::printf("\nLatency %d samples (compensated); gain reduction at the end %.0f %%.\n", r.latency,
                r.meterEnd * 100.0);
    std::printf("  dry:       %s\n  processed: %s\n", r.dryPath.c_str(), r.processedPath.c_str());
  });
}

} // namespace zelvarin::cli
