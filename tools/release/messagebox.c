/* Waits for a message box, as one shown by Windows Installer, prints its
   caption and text on two lines and presses OK on it. Exits with 1 when
   none comes within the time given in ms (default 60000). It polls: Wine
   passes no window events between processes. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int main(int argc, char** argv)
{
    DWORD timeout = argc > 1 ? strtoul(argv[1], NULL, 10) : 60000;
    DWORD start = GetTickCount();
    do {
        HWND hWnd = NULL;
        while ((hWnd = FindWindowExA(NULL, hWnd, "#32770", NULL)) != NULL) {
            HWND hText = GetDlgItem(hWnd, 0xFFFF);
            if (!IsWindowVisible(hWnd) || hText == NULL)
                continue;
            /* WM_GETTEXT: GetWindowText reads only a caption set at creation
               from another process. */
            char szCaption[256] = "", szText[1024] = "";
            SendMessageTimeoutA(hWnd, WM_GETTEXT, sizeof(szCaption), (LPARAM)szCaption, SMTO_ABORTIFHUNG, 2000, NULL);
            SendMessageTimeoutA(hText, WM_GETTEXT, sizeof(szText), (LPARAM)szText, SMTO_ABORTIFHUNG, 2000, NULL);
            printf("%s\n%s\n", szCaption, szText);
            fflush(stdout);
            PostMessageA(hWnd, WM_COMMAND, IDOK, 0);
            return 0;
        }
        Sleep(20);
    } while (GetTickCount() - start < timeout);
    return 1;
}
