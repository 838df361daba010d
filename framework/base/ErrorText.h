#pragma once

#include "String.h"

// The system's words for a Win32 error code, without the line end, or
// "error N." when it has none. Ended within cchText, which must be at least 1.
void SystemErrorTextW(LONG lError, LPWSTR pwszText, int cchText);
// The same in the ANSI code page.
CString SystemErrorText(LONG lError);
