#pragma once

#include <windows.h>

// Shows lpszText in a modal box owned by the running window, captioned with
// the application's title; adds the exclamation icon when nType names none.
int AfxMessageBox(LPCSTR lpszText, UINT nType = MB_OK);
