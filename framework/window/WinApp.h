#pragma once

#include "Wnd.h"

#define ID_HELP             0xE146      // 57670: the F1 command
#define HID_BASE_RESOURCE   0x20000     // help context of a window = this + its template number

// The application object. Exactly one exists, constructed statically; the
// entry point calls InitInstance and ends the process when it returns.
class CWinApp : public CCmdTarget
{
public:
    CWinApp();
    virtual ~CWinApp();

    // Reads the command line, the title and the help file's name; the entry
    // point calls this before InitInstance.
    void InitApplication(LPCSTR lpszFullCommandLine);

    // Returns TRUE to ask for a message loop; no application here needs one,
    // so the entry point ends the process either way.
    virtual BOOL InitInstance() { return FALSE; }
    // The process's exit code: 0 unless something could not even start.
    virtual int ExitInstance() { return m_nExitCode; }

    void OnHelp();
    virtual void WinHelp(DWORD_PTR dwData, UINT nCmd = HELP_CONTEXT);

    HICON LoadIcon(UINT nIDResource) const;

    // What the start-up code leaves of a command line after the program's
    // name: the name (quoted, it may hold blanks), then bytes 0x01-0x20.
    static LPCSTR SkipProgramName(LPCSTR lpszCommandLine);

    HINSTANCE m_hInstance;
    LPCSTR m_lpCmdLine;
    CString m_strAppName;       // the executable's name without extension
    CString m_strHelpFilePath;  // the executable's path with extension ".HLP"
    CWnd* m_pMainWnd;
    CWnd* m_pActiveWnd;         // the modal window running now, owner of message boxes
    int m_nExitCode;            // 1 when a window could not be created
    // What the data exchange says of a box that must hold a whole number;
    // the application's own words.
    LPCSTR m_pszPromptWholeNumber;
};

CWinApp* AfxGetApp();
