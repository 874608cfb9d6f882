// The subcommands of `vornix`, the editor's and developer's tool. Each takes the arguments
// after its own name and returns the exit code.
#pragma once

#include <string>

#include "vornix/opl_timeline.h"
#include <vector>

using ToolArgs = std::vector<std::string>;

int CommandGif(const ToolArgs& args);         // gif IN.png OUT
int CommandOplRender(const ToolArgs& args);   // opl-render [--loops=N] [--imf-rate=HZ] FILE OUT.wav
int CommandPlay(const ToolArgs& args);        // play [--loops=N] [--imf-rate=HZ] FILE
int CommandPack(const ToolArgs& args);        // pack SRC_DIR OUT
int CommandModule(const ToolArgs& args);      // module compile TEXT OUT | decompile MODULE TEXT
int CommandMusicRender(const ToolArgs& args); // music-render MODULE OUT.wav --seconds=N
int CommandCheck(const ToolArgs& args);       // check DIR
int CommandPreview(const ToolArgs& args);     // preview menu|page|sheet DIR ...
int CommandExport(const ToolArgs& args);      // export [--reader=DIR] ISSUE OUTDIR
int CommandIcons(const ToolArgs& args);       // icons ISSUE OUTDIR
int CommandServiceWorker(const ToolArgs& args); // service-worker WORKER SITE

// --loops=N or --imf-rate=HZ into `options` (true when `arg` is one of them); `bad` when its
// number is refused (said on stderr for `command`).
bool ParseTimelineOption(const std::string& arg, const char* command, OplTimelineOptions& options,
                         bool& bad);
