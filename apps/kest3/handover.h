// Handing a run over to the visual runner.
//
// The runner links no Qt. When the module it is about to run imports a
// visual class, it hands the whole run (the module, its debug information
// and source, every option) to the visual runner kest3_visual, which lies at
// a fixed place relative to the runner's own executable (as the build tree
// and an installation lay them out; nothing is searched). The visual runner
// replaces the runner's process (the same process, standard streams and
// exit code: nothing of the script has run yet) and runs the module with the
// visual classes.
#pragma once

#include <string>
#include <string_view>

#include "apps/kest3/host.h"

namespace kest {

// The request's bytes, and back (false for bytes that are not one).
std::string EncodeRunRequest(const TRunRequest& R);
bool DecodeRunRequest(std::string_view Data, TRunRequest& R);

// The run the runner is about to start (null: none), for the handover.
void SetPendingRun(const TRunRequest* R);
// Replaces the process with the visual runner running the pending run.
// Returns only when it cannot, after a message on standard error.
void HandOverToVisualRunner();

// The visual runner's side: reads the request from the descriptor named by
// FdText, runs it and answers the exit code.
int RunHandedOver(const char* FdText);

}  // namespace kest
