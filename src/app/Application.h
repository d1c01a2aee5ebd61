#pragma once

namespace dz {

// Start-up: reads the command line, refuses to start without a server address, creates
// the main window and the upload module and runs the message loop. Returns the exit code.
int runApplication(int argc, char **argv);

} // namespace dz
