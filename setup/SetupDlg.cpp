#include "SetupDlg.h"

#include "../framework/DataExchange.h"
#include "../framework/MessageBox.h"
#include "../registry/Settings.h"

CSetupDlg::CSetupDlg() : CDialog(IDD), m_bEnable(TRUE), m_nDelay(0)
{
}

void CSetupDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, IDC_DOMAIN, m_strDomain);
    DDX_Check(pDX, IDC_ENABLE, m_bEnable);
    DDX_Text(pDX, IDC_PASSWORD, m_strPassword);
    DDX_Text(pDX, IDC_USERNAME, m_strUserName);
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
    HKEY hKey = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, szSettingsKey, 0, KEY_READ | KEY_WRITE, &hKey) != ERROR_SUCCESS)
        return FALSE;
    CRegKey key;
    key.Attach(hKey);

    CString strText;
    ReadStringValue(key, szValueUserName, strText);
    SetDlgItemText(IDC_USERNAME, strText);
    SetDlgItemText(IDC_PASSWORD, ReadPassword(key));
    ReadStringValue(key, szValueDomain, strText);
    SetDlgItemText(IDC_DOMAIN, strText);
    // Whatever is stored, the enable box opens ticked.
    SetDlgItemInt(IDC_DELAY, ReadDelay(key), TRUE);
    return TRUE;
}

void CSetupDlg::OnOK()
{
    if (!UpdateData(TRUE))
        return;

    GetDlgItemText(IDC_USERNAME, m_strUserName);
    if (m_strUserName.IsEmpty()) {
        AfxMessageBox("You must enter a user name");
        return;
    }
    // Run mode reads at most 499 characters; a longer text could be stored
    // but never applied.
    if (m_strUserName.GetLength() >= STRING_READ_CAPACITY) {
        AfxMessageBox("The user name must be shorter than 500 characters.");
        return;
    }
    if (m_strDomain.GetLength() >= STRING_READ_CAPACITY) {
        AfxMessageBox("The domain must be shorter than 500 characters.");
        return;
    }

    GetDlgItemText(IDC_PASSWORD, m_strPassword);
    m_nDelay = static_cast<int>(GetDlgItemInt(IDC_DELAY, NULL, TRUE));

    if (SaveSettings()) {
        AfxMessageBox("Kestrove has been successfully setup.");
        CDialog::OnOK();
        return;
    }
    AfxMessageBox("Error setting registry values.\nKey = Software\\Halvenmark\\Kestrove");
}

BOOL CSetupDlg::SaveSettings()
{
    CRegKey key;
    BOOL bProtected = FALSE;
    if (CreateSettingsKey(key, &bProtected) != ERROR_SUCCESS)
        return FALSE;

    BOOL bWritten = bProtected;
    // The password must never land in a key that others can read.
    if (bProtected) {
        LPCSTR pszEnable = m_bEnable ? "1" : "0";
        LONG results[] = {
            WriteStringValue(key, szValueUserName, m_strUserName),
            WritePassword(key, m_strPassword),
            WriteStringValue(key, szValueDomain, m_strDomain),
            WriteStringValue(key, szValueAutoAdminLogon, pszEnable),
            WriteStringValue(key, szValueForceKestrove, pszEnable),
            WriteDelay(key, static_cast<DWORD>(m_nDelay)),
        };
        for (size_t i = 0; i < ARRAYSIZE(results); i++) {
            if (results[i] != ERROR_SUCCESS)
                bWritten = FALSE;
        }
    }
    if (!bWritten) {
        AfxMessageBox("Error setting registry values.");
        return FALSE;
    }
    return TRUE;
}
