/* Waits until a shown dialog of this Wine desktop holds item ID showing TEXT
   ("*" for any text), then writes into OUTFILE where it is, in desktop
   pixels: "x y width height" of the dialog, or "x y" of the centre of its
   item ITEM. A file, not standard output: Wine's services, if this program
   starts them, would keep a pipe open.
   Usage: watch.exe OUTFILE TIMEOUT_MS ID TEXT [ITEM]   Exit code 1 on timeout. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int s_nID;
static const char* s_pszText;
static HWND s_hFound;

static BOOL CALLBACK Match(HWND hWnd, LPARAM lParam)
{
    char szClass[16] = "", szText[512] = "";
    HWND hItem;
    DWORD_PTR result = 0;
    (void)lParam;
    GetClassNameA(hWnd, szClass, sizeof(szClass));
    /* A dialog is hidden while it fills itself; only a shown one counts. */
    if (strcmp(szClass, "#32770") != 0 || !IsWindowVisible(hWnd) || (hItem = GetDlgItem(hWnd, s_nID)) == NULL)
        return TRUE;
    /* Another process's texts come only through WM_GETTEXT. */
    if (!SendMessageTimeoutA(hItem, WM_GETTEXT, sizeof(szText), (LPARAM)szText, SMTO_ABORTIFHUNG, 1000, &result))
        return TRUE;
    if (strcmp(s_pszText, "*") == 0 || strcmp(s_pszText, szText) == 0) {
        s_hFound = hWnd;
        return FALSE;
    }
    return TRUE;
}

int main(int argc, char** argv)
{
    DWORD dwTimeout, dwStart;
    RECT rect;
    FILE* pOut;

    if (argc < 5)
        return 2;
    dwTimeout = (DWORD)strtoul(argv[2], NULL, 10);
    s_nID = (int)strtol(argv[3], NULL, 0);
    s_pszText = argv[4];
    dwStart = GetTickCount();
    for (;;) {
        s_hFound = NULL;
        EnumWindows(Match, 0);
        if (s_hFound != NULL)
            break;
        if (GetTickCount() - dwStart > dwTimeout)
            return 1;
        Sleep(50);
    }
    pOut = fopen(argv[1], "wb");
    if (pOut == NULL)
        return 2;
    if (argc > 5) {
        GetWindowRect(GetDlgItem(s_hFound, (int)strtol(argv[5], NULL, 0)), &rect);
        fprintf(pOut, "%ld %ld\n", (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    } else {
        GetWindowRect(s_hFound, &rect);
        fprintf(pOut, "%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    }
    fclose(pOut);
    return 0;
}
