#include "Dialog.h"

#include "DataExchange.h"
#include "WinApp.h"
#include "WindowsHook.h"

const MessageMapEntry CDialog::messageEntries[] = {
    MapCommand(IDOK, &CDialog::OnOK),
    MapCommand(IDCANCEL, &CDialog::OnCancel),
};
const MessageMap CDialog::messageMap = { NULL, messageEntries, ARRAYSIZE(messageEntries) };

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_bUnicode(FALSE), m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd), m_bEnded(FALSE)
{
    m_nIDHelp = nIDTemplate;
}

// F1 in the running window: its help command goes to the window, then the
// application. Seen here, as every message of a dialog's loop is, the key
// needs no help message of the system's.
static LRESULT CALLBACK HelpKeyFilter(int nCode, WPARAM wParam, LPARAM lParam)
{
    const MSG* pMsg = reinterpret_cast<const MSG*>(lParam);
    CWinApp* pApp = AfxGetApp();
    if (nCode == MSGF_DIALOGBOX && pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_F1
        && pApp != NULL && pApp->m_pActiveWnd != NULL) {
        CWnd* pWnd = pApp->m_pActiveWnd;
        if (pMsg->hwnd == pWnd->m_hWnd || IsChild(pWnd->m_hWnd, pMsg->hwnd)) {
            if (!pWnd->OnCmdMsg(ID_HELP))
                pApp->OnCmdMsg(ID_HELP);
            return TRUE;
        }
    }
    return CallNextHookEx(NULL, nCode, wParam, lParam);
}

INT_PTR CDialog::DoModal()
{
    CWinApp* pApp = AfxGetApp();
    CWnd* pOuterWnd = pApp->m_pActiveWnd;
    pApp->m_pActiveWnd = this;
    m_bEnded = FALSE;
    INT_PTR nResult;
    {
        // F1 inside the dialog's own loop.
        CWindowsHook helpHook(WH_MSGFILTER, HelpKeyFilter);
        HWND hWndParent = m_pParentWnd != NULL ? m_pParentWnd->m_hWnd : NULL;
        LPARAM lParam = reinterpret_cast<LPARAM>(this);
        if (m_bUnicode)
            nResult = DialogBoxParamW(pApp->m_hInstance, MAKEINTRESOURCEW(m_nIDTemplate), hWndParent, DialogProc, lParam);
        else
            nResult = DialogBoxParamA(pApp->m_hInstance, MAKEINTRESOURCEA(m_nIDTemplate), hWndParent, DialogProc, lParam);
    }
    if (nResult == -1) {
        // No window to show it in, and nobody may be watching: the debugger
        // hears of it, and the program ends with a code that is not 0.
        char szText[96];
        wsprintfA(szText, "cannot create dialog %u: error %lu\n", m_nIDTemplate, GetLastError());
        OutputDebugStringA(szText);
        pApp->m_nExitCode = 1;
    }
    pApp->m_pActiveWnd = pOuterWnd;
    m_hWnd = NULL;
    return nResult;
}

void CDialog::EndDialog(int nResult)
{
    m_bEnded = TRUE;
    ::EndDialog(m_hWnd, nResult);
}

BOOL CDialog::PumpWhileWaiting(void* pDialog)
{
    CDialog* pThis = static_cast<CDialog*>(pDialog);
    MSG msg;
    while (!pThis->m_bEnded && PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return FALSE;
        }
        if (!IsDialogMessageW(pThis->m_hWnd, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return !pThis->m_bEnded;
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return !dx.m_bFailed;
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        CDialog* pDlg = reinterpret_cast<CDialog*>(lParam);
        SetWindowLongPtrA(hWnd, DWLP_USER, lParam);
        pDlg->m_hWnd = hWnd;
        BOOL bResult = pDlg->OnInitDialog();
        if (!pDlg->m_bEnded)
            pDlg->CenterWindow();
        return bResult;
    }

    CDialog* pDlg = reinterpret_cast<CDialog*>(GetWindowLongPtrA(hWnd, DWLP_USER));
    if (pDlg == NULL)
        return FALSE;
    LRESULT lResult = 0;
    if (!pDlg->DispatchToMap(message, wParam, &lResult))
        return FALSE;
    if (message == WM_QUERYDRAGICON)
        return lResult;     // returned directly, not through DWLP_MSGRESULT
    SetWindowLongPtrA(hWnd, DWLP_MSGRESULT, lResult);
    return TRUE;
}
