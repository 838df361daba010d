#include "MessageBox.h"

#include "WinApp.h"

int AfxMessageBox(LPCSTR lpszText, UINT nType)
{
    if ((nType & MB_ICONMASK) == 0)
        nType |= MB_ICONEXCLAMATION;
    CWinApp* pApp = AfxGetApp();
    HWND hWndOwner = NULL;
    LPCSTR lpszCaption = NULL;
    if (pApp != NULL) {
        if (pApp->m_pActiveWnd != NULL)
            hWndOwner = pApp->m_pActiveWnd->m_hWnd;
        lpszCaption = pApp->m_strAppName;
    }
    return ::MessageBoxA(hWndOwner, lpszText, lpszCaption, nType);
}
