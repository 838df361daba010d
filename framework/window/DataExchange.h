#pragma once

#include "../base/String.h"
#include "../base/WholeNumber.h"

class CWnd;

// One pass of moving data between a dialog's controls and its members.
// After the first refused entry the remaining exchanges of the pass are skipped.
class CDataExchange
{
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd), m_bFailed(FALSE), m_hWndLastControl(NULL),
          m_bLastTextLost(FALSE) {}

    // The control of an exchange, which the checks after it are about.
    HWND PrepareCtrl(int nIDC);
    // Marks the pass failed and puts the focus on hWndCtrl (an edit box
    // gets its text selected).
    void Fail(HWND hWndCtrl);

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    BOOL m_bFailed;
    HWND m_hWndLastControl;     // of the last exchange, for the checks that follow it
    BOOL m_bLastTextLost;       // its text had characters the ANSI code page cannot hold
};

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);
void DDX_Check(CDataExchange* pDX, int nIDC, BOOL& value);

// Right after a DDX_Text of a text: when the box's text holds a character
// the ANSI code page cannot hold (a Unicode window's), shows pszPrompt and
// fails the pass with the focus on the box. Nothing of it is taken.
void DDV_InCodePage(CDataExchange* pDX, LPCSTR pszPrompt);
