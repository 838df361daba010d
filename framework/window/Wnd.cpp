#include "Wnd.h"

#include "../base/Unicode.h"

UINT_PTR (WINAPI* g_pfnSetTimer)(HWND, UINT_PTR, UINT, TIMERPROC) = ::SetTimer;

void CWnd::SetDlgItemText(int nID, LPCSTR lpszString)
{
    ::SetDlgItemTextA(m_hWnd, nID, lpszString);
}

BOOL AfxGetWindowText(HWND hWnd, CString& rString)
{
    rString.Empty();
    if (hWnd == NULL)
        return TRUE;
    if (!::IsWindowUnicode(hWnd)) {
        int nLength = ::GetWindowTextLengthA(hWnd);
        LPSTR pszBuffer = rString.GetBuffer(nLength);
        ::GetWindowTextA(hWnd, pszBuffer, nLength + 1);
        rString.ReleaseBuffer();
        return TRUE;
    }
    // The text as typed or pasted: an ANSI read would have put a default
    // character in for what the code page cannot hold, without a word.
    int cch = ::GetWindowTextLengthW(hWnd);
    CWipedBuffer<WCHAR> text(static_cast<size_t>(cch) + 1);
    cch = ::GetWindowTextW(hWnd, text.Get(), cch + 1);
    return AnsiFromWide(text.Get(), cch, rString);
}

int CWnd::GetDlgItemText(int nID, CString& rString) const
{
    AfxGetWindowText(::GetDlgItem(m_hWnd, nID), rString);
    return rString.GetLength();
}

void CWnd::SetDlgItemInt(int nID, UINT nValue, BOOL bSigned)
{
    ::SetDlgItemInt(m_hWnd, nID, nValue, bSigned);
}

UINT CWnd::GetDlgItemInt(int nID, BOOL* lpTrans, BOOL bSigned) const
{
    return ::GetDlgItemInt(m_hWnd, nID, lpTrans, bSigned);
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse)
{
    return g_pfnSetTimer(m_hWnd, nIDEvent, nElapse, NULL);
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent)
{
    return ::KillTimer(m_hWnd, nIDEvent);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
}

void CWnd::CenterWindow()
{
    RECT rcArea, rcWindow;
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &rcArea, 0) || !GetWindowRect(m_hWnd, &rcWindow))
        return;
    int cx = rcWindow.right - rcWindow.left;
    int cy = rcWindow.bottom - rcWindow.top;
    int x = rcArea.left + (rcArea.right - rcArea.left - cx) / 2;
    int y = rcArea.top + (rcArea.bottom - rcArea.top - cy) / 2;
    SetWindowPos(m_hWnd, NULL, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CWnd::DispatchToMap(UINT message, WPARAM wParam, LRESULT* pResult)
{
    UINT nID = 0;
    if (message == WM_COMMAND) {
        // Only menu, accelerator and button-click commands are routed.
        if (HIWORD(wParam) > 1)
            return FALSE;
        nID = LOWORD(wParam);
    }
    // A handler may run a nested message loop (a message box), so the
    // flag is kept per call.
    BOOL bOuterDefault = m_bCallDefault;
    m_bCallDefault = FALSE;
    BOOL bHandled = OnWndMsg(message, nID, wParam, pResult);
    BOOL bDefault = m_bCallDefault;
    m_bCallDefault = bOuterDefault;
    return bHandled && !bDefault;
}
