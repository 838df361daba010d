#pragma once

#include "../framework/window/Dialog.h"
#include "../res/resource.h"

// The setup window: shows what is stored, and stores what the administrator
// enters for run mode to apply.
class CSetupDlg : public CDialog
{
public:
    enum { IDD = IDD_SETUP };

    CSetupDlg();

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual BOOL OnInitDialog();
    virtual void OnOK();

private:
    BOOL LoadSettings();
    BOOL SaveSettings();
    // The focus on an edit box, its text selected.
    void FocusOn(int nIDC);

    CString m_strDomain;
    BOOL m_bEnable;
    CString m_strPassword;
    CString m_strUserName;
    int m_nDelay;
    BOOL m_bStoredPasswordUnreadable;   // as loaded
    // As loaded: a password typed over it is a person's.
    CString m_strLoadedPassword;
    BOOL m_bStoring;        // OK's store waits for the lock
    BOOL m_bCancelled;      // ... and Cancel ended that wait
};
