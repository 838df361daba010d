#pragma once

#include "CmdTarget.h"
#include "../base/String.h"

// Where CWnd::SetTimer gets its timers: the system's, unless something else
// is put in its place (a timer refused cannot be brought about otherwise).
extern UINT_PTR (WINAPI* g_pfnSetTimer)(HWND, UINT_PTR, UINT, TIMERPROC);

// A window's text in the ANSI code page. A Unicode window's is read as typed
// and converted exactly: FALSE, and rString empty, when the code page cannot
// hold one of its characters.
BOOL AfxGetWindowText(HWND hWnd, CString& rString);

class CWnd : public CCmdTarget
{
public:
    CWnd() : m_hWnd(NULL), m_nIDHelp(0), m_bCallDefault(FALSE) {}

    void SetDlgItemText(int nID, LPCSTR lpszString);
    // The item's length, by AfxGetWindowText; 0 and empty when its text is
    // not all in the code page.
    int GetDlgItemText(int nID, CString& rString) const;
    void SetDlgItemInt(int nID, UINT nValue, BOOL bSigned = TRUE);
    UINT GetDlgItemInt(int nID, BOOL* lpTrans = NULL, BOOL bSigned = TRUE) const;
    HWND GetDlgItem(int nID) const { return ::GetDlgItem(m_hWnd, nID); }

    // 0 when the system has no timer to give.
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse);
    BOOL KillTimer(UINT_PTR nIDEvent);
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    void CenterWindow();

    HWND m_hWnd;
    UINT m_nIDHelp;     // the template number; F1 asks for its help topic

protected:
    // Leaves the message being handled to the system's own handling.
    void Default() { m_bCallDefault = TRUE; }

    // FALSE when no handler took the message or the handler called Default.
    BOOL DispatchToMap(UINT message, WPARAM wParam, LRESULT* pResult);

private:
    BOOL m_bCallDefault;
};
