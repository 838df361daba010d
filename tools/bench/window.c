/* The floor for run mode: a program that shows the run window's template and
   ends it while it is still being created, as run mode does, and nothing else. */
#include <windows.h>

static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)wParam;
    (void)lParam;
    if (message == WM_INITDIALOG) {
        EndDialog(hWnd, IDOK);
        return TRUE;
    }
    return FALSE;
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow)
{
    (void)hPrevInstance;
    (void)lpCmdLine;
    (void)nCmdShow;
    return DialogBoxParamA(hInstance, MAKEINTRESOURCEA(102), NULL, DialogProc, 0) == IDOK ? 0 : 1;
}
