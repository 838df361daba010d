/* Presses OK on every message box of this Wine desktop until it is ended, so
   that timed runs which report a failure do not wait. It polls: Wine passes
   no window events between processes. Its own hidden window keeps Wine's
   desktop process up between the timed runs, as on Windows, where it never
   goes away. */
#include <windows.h>

int main(void)
{
    CreateWindowExA(0, "Static", "dismiss", WS_POPUP, 0, 0, 1, 1, NULL, NULL, NULL, NULL);
    for (;;) {
        MSG msg;
        HWND hWnd = NULL;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        while ((hWnd = FindWindowExA(NULL, hWnd, "#32770", NULL)) != NULL) {
            if (IsWindowVisible(hWnd) && GetDlgItem(hWnd, 0xFFFF) != NULL)
                PostMessageA(hWnd, WM_COMMAND, IDOK, 0);
        }
        Sleep(1);
    }
}
