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
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd), m_bFailed(FALSE) {}

    HWND PrepareCtrl(int nIDC);
    // Marks the pass failed and puts the focus on hWndCtrl (an edit box
    // gets its text selected).
    void Fail(HWND hWndCtrl);

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    BOOL m_bFailed;
};

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);
void DDX_Check(CDataExchange* pDX, int nIDC, BOOL& value);
