#include "SetupDlg.h"

#include "../framework/window/DataExchange.h"
#include "../framework/window/MessageBox.h"
#include "../registry/Settings.h"
#include "../registry/Texts.h"
#include "../road/PersonsEntry.h"

CSetupDlg::CSetupDlg()
    : CDialog(IDD), m_bEnable(TRUE), m_nDelay(0), m_bStoredPasswordUnreadable(FALSE), m_bStoring(FALSE),
      m_bCancelled(FALSE)
{
    m_bUnicode = TRUE;
}

void CSetupDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, IDC_DOMAIN, m_strDomain);
    DDV_InCodePage(pDX, szDomainNotInCodePage);
    DDX_Check(pDX, IDC_ENABLE, m_bEnable);
    DDX_Text(pDX, IDC_PASSWORD, m_strPassword);
    DDV_InCodePage(pDX, szPasswordNotInCodePage);
    DDX_Text(pDX, IDC_USERNAME, m_strUserName);
    DDV_InCodePage(pDX, szUserNameNotInCodePage);
    DDX_Text(pDX, IDC_DELAY, m_nDelay);
}

BOOL CSetupDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    LoadSettings();
    UpdateData(TRUE);
    return TRUE;
}

BOOL CSetupDlg::LoadSettings()
{
    Settings settings;
    SettingsRead read = ReadSettingsKey(KEY_READ | KEY_WRITE, settings);
    if (read.lOpenResult != ERROR_SUCCESS)
        return FALSE;
    // Shown as an empty box, which must then not stand for it.
    m_bStoredPasswordUnreadable = read.nPasswordForm == PASSWORD_UNREADABLE;
    m_strLoadedPassword = settings.strPassword;
    SetDlgItemText(IDC_USERNAME, settings.strUserName);
    SetDlgItemText(IDC_PASSWORD, settings.strPassword);
    SetDlgItemText(IDC_DOMAIN, settings.strDomain);
    // Whatever is stored, the enable box opens ticked.
    SetDlgItemInt(IDC_DELAY, settings.dwDelay, TRUE);
    return TRUE;
}

void CSetupDlg::OnOK()
{
    // Enter while the store waits for the lock.
    if (m_bStoring || !UpdateData(TRUE))
        return;

    GetDlgItemText(IDC_USERNAME, m_strUserName);
    GetDlgItemText(IDC_PASSWORD, m_strPassword);
    m_nDelay = static_cast<int>(GetDlgItemInt(IDC_DELAY, NULL, TRUE));
    SettingsProblem nProblem = ValidateEntry(m_strUserName, m_strDomain, m_nDelay);
    if (nProblem != SETTINGS_ACCEPTED) {
        AfxMessageBox(SettingsProblemText(nProblem));
        if (nProblem == SETTINGS_NEGATIVE_DELAY)
            FocusOn(IDC_DELAY);
        return;
    }
    // What no apply could give the logon secret is never stored.
    if (ValidatePassword(m_strPassword) != SETTINGS_ACCEPTED) {
        AfxMessageBox(SettingsProblemText(ValidatePassword(m_strPassword)));
        FocusOn(IDC_PASSWORD);
        return;
    }
    // An empty box over a password that this machine cannot read (a key
    // made elsewhere) would store the empty password in its place.
    if (m_strPassword.IsEmpty() && m_bStoredPasswordUnreadable) {
        AfxMessageBox(szStoredPasswordUnreadable);
        FocusOn(IDC_PASSWORD);
        return;
    }

    // Not pressed again while the lock is waited for.
    HWND hOK = GetDlgItem(IDOK);
    ::EnableWindow(hOK, FALSE);
    m_bStoring = TRUE;
    BOOL bSaved = SaveSettings();
    m_bStoring = FALSE;
    ::EnableWindow(hOK, TRUE);
    if (bSaved) {
        AfxMessageBox(szSetupSucceeded);
        CDialog::OnOK();
        return;
    }
    // Cancel ended the wait, and the window with it: nothing was stored.
    if (!m_bCancelled)
        AfxMessageBox(szErrorSettingSettingsKey);
}

void CSetupDlg::FocusOn(int nIDC)
{
    HWND hBox = GetDlgItem(nIDC);
    ::SetFocus(hBox);
    ::SendMessageA(hBox, EM_SETSEL, 0, -1);
}

BOOL CSetupDlg::SaveSettings()
{
    Settings settings;
    settings.strUserName = m_strUserName;
    settings.strPassword = m_strPassword;
    settings.strDomain = m_strDomain;
    settings.SetEnabled(m_bEnable);
    settings.dwDelay = static_cast<DWORD>(m_nDelay);

    // What is stored now decides, not what the window loaded: another
    // writer may have changed it since. The window goes on while the lock
    // is waited for, and its Cancel ends the wait.
    RoadStart start(szRoadSetupWindow);
    start.pfnWhileWaiting = CDialog::PumpWhileWaiting;
    start.pWaitContext = this;
    if (!StartRoad(start, WRITER_WAIT_MS, 0)) {
        LONG lError = start.problems.IsEmpty() ? ERROR_SUCCESS : start.problems.First().lError;
        m_bCancelled = lError == ERROR_CANCELLED;
        if (lError == ERROR_TIMEOUT)
            AfxMessageBox(szSettingsBusy);
        return FALSE;
    }
    PersonsStore store;
    StorePersonsEntry(start, settings, m_strPassword != m_strLoadedPassword, store);
    // The last write: no box is shown while the lock is held.
    start.current.lock.Release();
    if (!store.bSettleFailed && store.problems.IsEmpty())
        return TRUE;
    // A key that cannot be created has only the key's message, OnOK's.
    if (store.bSettleFailed || store.problems.First().nKind != PROBLEM_KEY_NOT_CREATED)
        AfxMessageBox(szErrorSettingValues);
    return FALSE;
}
