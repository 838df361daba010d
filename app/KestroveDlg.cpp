#include "KestroveDlg.h"

#include "../eventlog/EventLog.h"
#include "../framework/window/MessageBox.h"
#include "../framework/window/WinApp.h"
#include "../registry/LogonValues.h"
#include "../registry/Settings.h"
#include "../registry/Texts.h"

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
    { IDT_APPLY, szStatusSetting, TRUE, IDT_DONE },
    { IDT_DONE, szStatusFinished, FALSE, IDT_QUIT },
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
        LogonRemoval removal;
        RemoveLogonValues(&removal);
        ReportRemoved(removal);
        OnOK();
        return TRUE;
    }

    SetDlgItemText(IDC_STATUS, szStatusGetting);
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
    Settings settings;
    SettingsRead read = ReadSettingsKey(KEY_READ, settings);
    if (read.lOpenResult != ERROR_SUCCESS) {
        ReportNotSetUp(read);
        AfxMessageBox(szErrorOpeningSettings);
        return FALSE;
    }
    if (read.lUserNameResult != ERROR_SUCCESS) {
        ReportNotSetUp(read);
        AfxMessageBox(szErrorGettingUserName);
        return FALSE;
    }
    m_strUserName = settings.strUserName;
    m_strPassword = settings.strPassword;
    m_strDomain = settings.strDomain;
    m_strAutoAdminLogon = settings.strAutoAdminLogon;
    m_strForceKestrove = settings.strForceKestrove;
    if (settings.dwDelay != 0)
        m_nDelay = settings.dwDelay;
    return TRUE;
}

BOOL CKestroveDlg::ApplyLogonValues()
{
    Settings settings;
    settings.strUserName = m_strUserName;
    settings.strPassword = m_strPassword;
    settings.strDomain = m_strDomain;
    settings.strAutoAdminLogon = m_strAutoAdminLogon;
    settings.strForceKestrove = m_strForceKestrove;

    LogonWrite write = WriteLogonValues(settings);
    ReportApplied(settings, write);
    // Without the right to open the logon key nothing is written, unnoticed.
    if (write.lOpenResult != ERROR_SUCCESS)
        return FALSE;
    // A secret that could not be stored leaves automatic logon without a
    // password: as much a failure as a user name that could not be written.
    if (write.UserNameOrSecretFailed()) {
        AfxMessageBox(szErrorSettingValues);
        return FALSE;
    }
    return TRUE;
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
