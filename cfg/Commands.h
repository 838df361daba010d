#pragma once

#include <windows.h>

// The exit codes, the same for every command.
enum ExitCode
{
    EXIT_DONE = 0,
    EXIT_USAGE = 1,             // an unknown command or option, or an entry refused
    EXIT_NOT_SET_UP = 2,        // no settings key, or no user name in it
    EXIT_ACCESS_DENIED = 3,     // not elevated, or the keys' permissions forbid it
    EXIT_FAILED = 4,            // any other failure
};

extern const char szUsage[];

// argv holds the command's own arguments, after the command's name.
int RunSet(int argc, char** argv);
int RunShow();
int RunApply();
int RunRemove();
