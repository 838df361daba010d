#pragma once

#include <windows.h>

// The rules of a command's options: "/name" or "-name", "/name:value", the
// name in any letter case.

// Whether pszArg is the option pszName; with ppszValue it must have a value
// (after the colon), else it must have none.
BOOL IsOption(LPCSTR pszArg, LPCSTR pszName, LPCSTR* ppszValue);

// Says an option is unknown (naming it, never its value, which may be a
// password), then the usage, on standard error: EXIT_USAGE.
int UnknownOption(LPCSTR pszArg);
