#pragma once

namespace pravix {

// Runs the program from the command line to the end of the event loop.
int run_application(int argc, char* argv[]);

}  // namespace pravix
