#include "WinApp.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int)
{
    CWinApp* pApp = AfxGetApp();
    if (pApp == NULL)
        return 1;
    pApp->m_hInstance = hInstance;
    pApp->InitApplication(GetCommandLineA());
    pApp->InitInstance();
    return pApp->ExitInstance();
}
