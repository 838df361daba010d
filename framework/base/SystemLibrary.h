#pragma once

#include <windows.h>

// A DLL of the system's own folder, by its full path: never one found beside
// the program or in the current directory. NULL when it cannot be loaded.
HMODULE AfxLoadSystemLibrary(LPCWSTR pwszName, DWORD dwFlags = 0);
