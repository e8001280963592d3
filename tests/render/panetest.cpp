// Test support for pane trees: what the sanitizers are told about the libraries below Qt.
#include "render/panetest.h"

// fontconfig keeps its configuration for the process's lifetime.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
