#include "KestroveApp.h"

#include "KestroveDlg.h"
#include "../eventlog/EventLog.h"
#include "../registry/LogonValues.h"
#include "../registry/Texts.h"
#include "../road/RoadStart.h"
#include "../setup/SetupDlg.h"

#include <string.h>

const MessageMapEntry CKestroveApp::messageEntries[] = {
    MapCommand(ID_HELP, &CWinApp::OnHelp),
};
const MessageMap CKestroveApp::messageMap = { NULL, messageEntries, ARRAYSIZE(messageEntries) };

CKestroveApp::CKestroveApp()
{
    m_pszPromptWholeNumber = szPromptWholeNumber;
}

BOOL CKestroveApp::InitInstance()
{
    // Exactly one word, in any letter case: "setup " or "-setup" is run mode.
    if (_stricmp(m_lpCmdLine, "setup") == 0) {
        CSetupDlg dlg;
        dlg.DoModal();
        return FALSE;
    }
    // Unattended and silent: no window is needed at all.
    if (_stricmp(m_lpCmdLine, "remove") == 0) {
        RoadStart start(szRoadRemoveMode);
        if (StartRoad(start, WRITER_WAIT_MS, 0)) {
            LogonRemoval removal;
            RemoveLogonValues(&removal);
            ReportRemoved(DescribeRemoval(removal));
        }
        return FALSE;
    }

    CKestroveDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = NULL;
    return FALSE;
}
