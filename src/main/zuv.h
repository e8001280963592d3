// main/zuv.h - the runtime's entry: from the command line to the exit status.
#pragma once

#include <cstdint>

// The whole life of the runtime, called by Main_Run with the arguments as
// Qt left them; ends the process itself for the usage text (1), a placed
// "-join" (0), an application's error status (1) and every fatal error.
int Run_Entry(int argc, char** argv);
// Chooses, reads and loads the bytecode (the data directory's, else the
// install directory's with a warning); publishes its version and tier
// checksums and answers its checksum. No readable bytecode is fatal.
uint32_t Run_OpenByteCode();
// Installs the system values and functions that the command line, the system
// services, the imaging, remote files and security own (the entry does it first).
void Run_InstallSystemValues();
// The last step of a run: the transient pool returned, "Closing ...".
void Run_Close();
