#pragma once

#include <windows.h>

// kestrovecfg's whole command line (argv[0] the program), as the Unicode
// command line holds it: which command it asks for, or the usage. Returns
// the command's exit code.
int RunKestroveCfg(int argc, LPWSTR* argv);
