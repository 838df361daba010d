#include "DataExchange.h"

#include "MessageBox.h"
#include "WinApp.h"
#include "Wnd.h"

HWND CDataExchange::PrepareCtrl(int nIDC)
{
    m_hWndLastControl = m_pDlgWnd->GetDlgItem(nIDC);
    m_bLastTextLost = FALSE;
    return m_hWndLastControl;
}

void CDataExchange::Fail(HWND hWndCtrl)
{
    m_bFailed = TRUE;
    if (hWndCtrl == NULL)
        return;
    SetFocus(hWndCtrl);
    char szClass[16];
    if (GetClassNameA(hWndCtrl, szClass, ARRAYSIZE(szClass)) && lstrcmpiA(szClass, "Edit") == 0)
        SendMessageA(hWndCtrl, EM_SETSEL, 0, -1);
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value)
{
    if (pDX->m_bFailed)
        return;
    HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        pDX->m_bLastTextLost = !AfxGetWindowText(hWndCtrl, value);
    else
        SetWindowTextA(hWndCtrl, value);
}

void DDV_InCodePage(CDataExchange* pDX, LPCSTR pszPrompt)
{
    if (pDX->m_bFailed || !pDX->m_bSaveAndValidate || !pDX->m_bLastTextLost)
        return;
    AfxMessageBox(pszPrompt);
    pDX->Fail(pDX->m_hWndLastControl);
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value)
{
    if (pDX->m_bFailed)
        return;
    HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        char szText[64];    // at most 63 characters are looked at
        GetWindowTextA(hWndCtrl, szText, ARRAYSIZE(szText));
        // Digits beyond an int are no number it can hold either.
        if (ParseWholeNumber(szText, &value) != WHOLE_NUMBER) {
            CWinApp* pApp = AfxGetApp();
            AfxMessageBox(pApp != NULL && pApp->m_pszPromptWholeNumber != NULL ? pApp->m_pszPromptWholeNumber : "");
            pDX->Fail(hWndCtrl);
        }
    } else {
        char szText[16];
        wsprintfA(szText, "%d", value);
        SetWindowTextA(hWndCtrl, szText);
    }
}

void DDX_Check(CDataExchange* pDX, int nIDC, BOOL& value)
{
    if (pDX->m_bFailed)
        return;
    HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        value = static_cast<BOOL>(SendMessageA(hWndCtrl, BM_GETCHECK, 0, 0));
    else
        SendMessageA(hWndCtrl, BM_SETCHECK, value ? BST_CHECKED : BST_UNCHECKED, 0);
}
