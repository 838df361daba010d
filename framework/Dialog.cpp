#include "Dialog.h"

#include "DataExchange.h"
#include "WinApp.h"

const MessageMapEntry CDialog::messageEntries[] = {
    MapCommand(IDOK, &CDialog::OnOK),
    MapCommand(IDCANCEL, &CDialog::OnCancel),
    MapMessage(WM_HELP, &CDialog::OnHelpInfo),
};
const MessageMap CDialog::messageMap = { NULL, messageEntries, ARRAYSIZE(messageEntries) };

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd), m_bEnded(FALSE)
{
    m_nIDHelp = nIDTemplate;
}

INT_PTR CDialog::DoModal()
{
    CWinApp* pApp = AfxGetApp();
    CWnd* pOuterWnd = pApp->m_pActiveWnd;
    pApp->m_pActiveWnd = this;
    m_bEnded = FALSE;
    INT_PTR nResult = DialogBoxParamA(pApp->m_hInstance, MAKEINTRESOURCEA(m_nIDTemplate),
                                      m_pParentWnd != NULL ? m_pParentWnd->m_hWnd : NULL,
                                      DialogProc, reinterpret_cast<LPARAM>(this));
    pApp->m_pActiveWnd = pOuterWnd;
    m_hWnd = NULL;
    return nResult;
}

void CDialog::EndDialog(int nResult)
{
    m_bEnded = TRUE;
    ::EndDialog(m_hWnd, nResult);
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

void CDialog::OnHelpInfo()
{
    if (!OnCmdMsg(ID_HELP) && AfxGetApp() != NULL)
        AfxGetApp()->OnCmdMsg(ID_HELP);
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
