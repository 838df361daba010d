#include "KestroveDlg.h"

#include "../framework/MessageBox.h"
#include "../framework/WinApp.h"
#include "../registry/LogonValues.h"
#include "../registry/Settings.h"

const MessageMapEntry CKestroveDlg::messageEntries[] = {
    MapMessage(WM_PAINT, &CKestroveDlg::OnPaint),
    MapMessage(WM_QUERYDRAGICON, &CKestroveDlg::OnQueryDragIcon),
    MapMessage(WM_TIMER, &CKestroveDlg::OnTimer),
};
const MessageMap CKestroveDlg::messageMap = { &CDialog::messageMap, messageEntries, ARRAYSIZE(messageEntries) };

// The timed road after the first delay: each timer shows its text, does its
// work and starts the next one.
struct RunStep
{
    UINT_PTR nIDTimer;
    LPCSTR pszStatus;
    BOOL bApply;
    UINT_PTR nIDNext;
};

static const RunStep s_runSteps[] = {
    { IDT_APPLY, "Setting registry values...", TRUE, IDT_DONE },
    { IDT_DONE, "Kestrove finished updating registry.", FALSE, IDT_QUIT },
};

CKestroveDlg::CKestroveDlg()
    : CDialog(IDD), m_bRemove(FALSE), m_hIcon(AfxGetApp()->LoadIcon(IDR_MAINFRAME)), m_nDelay(0)
{
}

BOOL CKestroveDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    if (m_bRemove) {
        RemoveLogonValues();
        OnOK();
        return TRUE;
    }

    SetDlgItemText(IDC_STATUS, "Getting registry values...");
    if (!ReadSettings()) {
        OnCancel();
        return TRUE;
    }
    if (m_nDelay == 0) {
        ApplyLogonValues();
        OnOK();
        return TRUE;
    }
    SetTimer(IDT_APPLY, m_nDelay);
    return TRUE;
}

BOOL CKestroveDlg::ReadSettings()
{
    HKEY hKey = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, szSettingsKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS) {
        AfxMessageBox("Error opening registry to read values, run setup.");
        return FALSE;
    }
    CRegKey key;
    key.Attach(hKey);

    if (ReadStringValue(key, szValueUserName, m_strUserName) != ERROR_SUCCESS) {
        AfxMessageBox("Error getting DefaultUserName registry values, run setup.");
        return FALSE;
    }
    m_strPassword = ReadPassword(key);
    ReadStringValue(key, szValueDomain, m_strDomain);
    ReadStringValue(key, szValueAutoAdminLogon, m_strAutoAdminLogon);
    ReadStringValue(key, szValueForceKestrove, m_strForceKestrove);

    DWORD dwDelay = ReadDelay(key);
    if (dwDelay != 0)
        m_nDelay = dwDelay;
    return TRUE;
}

BOOL CKestroveDlg::ApplyLogonValues()
{
    LogonValues values;
    values.strUserName = m_strUserName;
    values.strPassword = m_strPassword;
    values.strDomain = m_strDomain;
    values.strAutoAdminLogon = m_strAutoAdminLogon;
    values.strForceKestrove = m_strForceKestrove;

    switch (WriteLogonValues(values)) {
    case LOGON_WRITTEN:
        return TRUE;
    case LOGON_USER_NAME_NOT_WRITTEN:
        AfxMessageBox("Error setting registry values.");
        return FALSE;
    case LOGON_KEY_NOT_OPENED:
    default:
        return FALSE;
    }
}

void CKestroveDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == IDT_QUIT) {
        PostQuitMessage(0);
    } else {
        for (size_t i = 0; i < ARRAYSIZE(s_runSteps); i++) {
            const RunStep& step = s_runSteps[i];
            if (step.nIDTimer != nIDEvent)
                continue;
            // Stopped before the work, so a message box it shows cannot
            // let the same step fire again.
            KillTimer(step.nIDTimer);
            SetDlgItemText(IDC_STATUS, step.pszStatus);
            if (step.bApply)
                ApplyLogonValues();
            SetTimer(step.nIDNext, m_nDelay);
            break;
        }
    }
    Default();
}

void CKestroveDlg::OnPaint()
{
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    PAINTSTRUCT ps;
    HDC hDC = BeginPaint(m_hWnd, &ps);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(hDC), 0);
    RECT rect;
    GetClientRect(m_hWnd, &rect);
    int x = (rect.right - rect.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
    int y = (rect.bottom - rect.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
    DrawIcon(hDC, x, y, m_hIcon);
    EndPaint(m_hWnd, &ps);
}

HCURSOR CKestroveDlg::OnQueryDragIcon()
{
    return static_cast<HCURSOR>(m_hIcon);
}
