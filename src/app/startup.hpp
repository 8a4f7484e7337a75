#pragma once

namespace pravix {

// Runs the program from the command line to the end of the event loop and
// returns the process's exit status (1 when start-up fails).
int run_application(int argc, char* argv[]);

}  // namespace pravix
