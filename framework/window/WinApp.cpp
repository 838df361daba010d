#include "WinApp.h"

#include <string.h>

static CWinApp* s_pApp = NULL;

CWinApp* AfxGetApp()
{
    return s_pApp;
}

CWinApp::CWinApp()
    : m_hInstance(GetModuleHandleA(NULL)), m_lpCmdLine(""), m_pMainWnd(NULL), m_pActiveWnd(NULL), m_nExitCode(0),
      m_pszPromptWholeNumber(NULL)
{
    s_pApp = this;
}

CWinApp::~CWinApp()
{
    if (s_pApp == this)
        s_pApp = NULL;
}

LPCSTR CWinApp::SkipProgramName(LPCSTR lpszCommandLine)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(lpszCommandLine);
    if (*p == '"') {
        while (*++p != 0 && *p != '"')
            ;
        if (*p == '"')
            p++;
    } else {
        while (*p > ' ')
            p++;
    }
    while (*p != 0 && *p <= ' ')
        p++;
    return reinterpret_cast<LPCSTR>(p);
}

void CWinApp::InitApplication(LPCSTR lpszFullCommandLine)
{
    m_lpCmdLine = SkipProgramName(lpszFullCommandLine);

    char szPath[MAX_PATH + 5];
    DWORD cch = GetModuleFileNameA(m_hInstance, szPath, MAX_PATH);
    if (cch == 0 || cch >= MAX_PATH)
        return;
    szPath[cch] = 0;
    LPSTR pszName = szPath;
    for (LPSTR p = szPath; *p != 0; p = CharNextA(p)) {
        if (*p == '\\' || *p == '/' || *p == ':')
            pszName = p + 1;
    }
    LPSTR pszExt = strrchr(pszName, '.');
    if (pszExt == NULL)
        pszExt = szPath + cch;
    m_strAppName = CString(pszName, static_cast<int>(pszExt - pszName));
    lstrcpyA(pszExt, ".HLP");
    m_strHelpFilePath = szPath;
}

void CWinApp::OnHelp()
{
    if (m_pActiveWnd != NULL)
        WinHelp(HID_BASE_RESOURCE + m_pActiveWnd->m_nIDHelp);
}

void CWinApp::WinHelp(DWORD_PTR dwData, UINT nCmd)
{
    ::WinHelpA(m_pActiveWnd != NULL ? m_pActiveWnd->m_hWnd : NULL, m_strHelpFilePath, nCmd, dwData);
}

HICON CWinApp::LoadIcon(UINT nIDResource) const
{
    return ::LoadIconA(m_hInstance, MAKEINTRESOURCEA(nIDResource));
}
