/* Presses OK on the message boxes of this Wine desktop, for the scripts whose
   runs show them (tools/benchmark.sh, tools/release-test.sh). It polls: Wine
   passes no window events between processes.
     messagebox once [MS]  waits for one box (at most MS ms, 60000 by default),
                           prints its caption and text on two lines, presses
                           OK and exits with 0; with 1 when none came.
     messagebox all        presses OK on every box until it is ended, so that
                           timed runs which report a failure do not wait. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

/* The next visible message box (a dialog with a static text 0xFFFF) after
   hWnd, or NULL. */
static HWND NextBox(HWND hWnd)
{
    while ((hWnd = FindWindowExA(NULL, hWnd, "#32770", NULL)) != NULL) {
        if (IsWindowVisible(hWnd) && GetDlgItem(hWnd, 0xFFFF) != NULL)
            return hWnd;
    }
    return NULL;
}

/* WM_GETTEXT: GetWindowText reads only a caption set at creation from
   another process. */
static void PrintBox(HWND hWnd)
{
    char szCaption[256] = "", szText[1024] = "";
    SendMessageTimeoutA(hWnd, WM_GETTEXT, sizeof(szCaption), (LPARAM)szCaption, SMTO_ABORTIFHUNG, 2000, NULL);
    SendMessageTimeoutA(GetDlgItem(hWnd, 0xFFFF), WM_GETTEXT, sizeof(szText), (LPARAM)szText, SMTO_ABORTIFHUNG, 2000, NULL);
    printf("%s\n%s\n", szCaption, szText);
    fflush(stdout);
}

int main(int argc, char** argv)
{
    BOOL bAll = argc == 2 && strcmp(argv[1], "all") == 0;
    if (!bAll && (argc < 2 || argc > 3 || strcmp(argv[1], "once") != 0)) {
        fprintf(stderr, "usage: messagebox once [MS] | messagebox all\n");
        return 2;
    }
    DWORD timeout = argc > 2 ? strtoul(argv[2], NULL, 10) : 60000;
    DWORD start = GetTickCount();
    for (;;) {
        HWND hWnd = NULL;
        while ((hWnd = NextBox(hWnd)) != NULL) {
            if (!bAll)
                PrintBox(hWnd);
            PostMessageA(hWnd, WM_COMMAND, IDOK, 0);
            if (!bAll)
                return 0;
        }
        if (!bAll && GetTickCount() - start >= timeout)
            return 1;
        Sleep(1);
    }
}
