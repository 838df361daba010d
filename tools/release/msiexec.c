/* Stands in for msiexec in the release test's prefix for an answer that
   Wine's Windows Installer never gives: installs the package given to /i
   for real through Windows Installer (msi.dll), without a window and with
   the log given to /l*v, and then answers KESTROVE_MSIEXEC_ANSWER where it
   succeeded (1641: installed, and the installer has begun a restart). A
   failure ends with Windows Installer's own code. */
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>
#include <msi.h>

int wmain(int argc, wchar_t** argv)
{
    const wchar_t* pszPackage = NULL;
    const wchar_t* pszLog = NULL;
    for (int i = 1; i + 1 < argc; ++i) {
        if (_wcsicmp(argv[i], L"/i") == 0)
            pszPackage = argv[++i];
        else if (_wcsicmp(argv[i], L"/l*v") == 0)
            pszLog = argv[++i];
    }
    if (pszPackage == NULL) {
        fprintf(stderr, "msiexec: only /i PACKAGE stands in here\n");
        return ERROR_INVALID_COMMAND_LINE;
    }
    if (pszLog != NULL)
        MsiEnableLogW(INSTALLLOGMODE_VERBOSE | INSTALLLOGMODE_INFO | INSTALLLOGMODE_WARNING | INSTALLLOGMODE_ERROR,
                      pszLog, 0);
    MsiSetInternalUI(INSTALLUILEVEL_NONE, NULL);
    UINT uResult = MsiInstallProductW(pszPackage, L"REBOOT=ReallySuppress");
    const char* pszAnswer = getenv("KESTROVE_MSIEXEC_ANSWER");
    return uResult == ERROR_SUCCESS && pszAnswer != NULL ? atoi(pszAnswer) : (int)uResult;
}
