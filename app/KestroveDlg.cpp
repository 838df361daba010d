#include "KestroveDlg.h"

#include "../eventlog/EventLog.h"
#include "../framework/window/MessageBox.h"
#include "../framework/window/WinApp.h"
#include "../registry/LogonValues.h"
#include "../registry/Settings.h"
#include "../registry/Texts.h"

const MessageMapEntry CKestroveDlg::messageEntries[] = {
    MapMessage(WM_PAINT, &CKestroveDlg::OnPaint),
    MapMessage(WM_QUERYDRAGICON, &CKestroveDlg::OnQueryDragIcon),
    MapMessage(WM_TIMER, &CKestroveDlg::OnTimer),
};
const MessageMap CKestroveDlg::messageMap = { &CDialog::messageMap, messageEntries, ARRAYSIZE(messageEntries) };

// The timed road after the first delay: each timer shows its text, does its
// work and starts the next one.
struct TimedStep
{
    UINT_PTR nIDTimer;
    LPCSTR pszStatus;
    BOOL bApply;
    UINT_PTR nIDNext;
};

static const TimedStep s_runSteps[] = {
    { IDT_APPLY, szStatusSetting, TRUE, IDT_DONE },
    { IDT_DONE, szStatusFinished, FALSE, IDT_QUIT },
};

CKestroveDlg::CKestroveDlg()
    : CDialog(IDD), m_hIcon(AfxGetApp()->LoadIcon(IDR_MAINFRAME)), m_start(szRoadRunMode), m_nDelay(0)
{
}

BOOL CKestroveDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    SetDlgItemText(IDC_STATUS, szStatusGetting);
    if (!ReadSettings()) {
        OnCancel();
        return TRUE;
    }
    if (m_nDelay == 0) {
        ApplyLogonValues();
        OnOK();
        return TRUE;
    }
    // Nothing is held over the delay: the apply takes the lock again and
    // reads again. Its wait lets the window go on.
    m_start.current.lock.Release();
    m_start.pfnWhileWaiting = CDialog::PumpWhileWaiting;
    m_start.pWaitContext = this;
    StartStep(IDT_APPLY);
    return TRUE;
}

BOOL CKestroveDlg::ReadSettings()
{
    // At the start of Windows, long enough for any other writer to end; a
    // managed account's change that was cut off is finished or undone
    // first, or nothing is applied.
    if (StartRoad(m_start, START_WAIT_MS, ROAD_SETTLES | ROAD_APPLIES)) {
        // The delay is the first read's; a second read applies what it finds.
        if (m_nDelay == 0)
            m_nDelay = m_start.current.settings.dwDelay;
        return TRUE;
    }
    // A change that could not be settled, or another writer that held the
    // lock too long; a process that may not take the lock (not elevated)
    // could not have opened the settings key either. The lock is given back
    // before the box; a wait ended by Esc shows none.
    const CProblems& problems = m_start.problems;
    LONG lLockError = !problems.IsEmpty() && problems.First().nKind == PROBLEM_LOCK_NOT_TAKEN
        ? problems.First().lError
        : ERROR_SUCCESS;
    if (lLockError == ERROR_CANCELLED)
        return FALSE;
    BOOL bNothingRead = problems.IsEmpty() || (lLockError != ERROR_SUCCESS && lLockError != ERROR_ACCESS_DENIED);
    AfxMessageBox(bNothingRead ? szErrorSettingValues : SettingsReadText(problems.First()));
    return FALSE;
}

BOOL CKestroveDlg::ApplyLogonValues()
{
    const Settings& settings = m_start.current.settings;
    CProblems problems = DescribeApply(WriteLogonValues(settings));
    ReportApplied(settings, problems);
    // The last write: the next writer may go on.
    m_start.current.lock.Release();
    if (problems.IsEmpty())
        return TRUE;
    // Without the right to open the logon key nothing is written, unnoticed.
    if (problems.First().Is(PROBLEM_KEY_NOT_OPENED, szLogonKey))
        return FALSE;
    // A secret that could not be stored leaves automatic logon without a
    // password: as much a failure as a user name that could not be written.
    if (problems.AnyLeavesNoLogon())
        AfxMessageBox(szErrorSettingValues);
    return FALSE;
}

void CKestroveDlg::StartStep(UINT_PTR nIDTimer)
{
    if (SetTimer(nIDTimer, m_nDelay) == 0)
        RunStep(nIDTimer);
}

void CKestroveDlg::RunStep(UINT_PTR nIDTimer)
{
    if (nIDTimer == IDT_QUIT) {
        PostQuitMessage(0);
        return;
    }
    for (size_t i = 0; i < ARRAYSIZE(s_runSteps); i++) {
        const TimedStep& step = s_runSteps[i];
        if (step.nIDTimer != nIDTimer)
            continue;
        // Stopped before the work, so a message box it shows cannot let the
        // same step fire again.
        KillTimer(step.nIDTimer);
        SetDlgItemText(IDC_STATUS, step.pszStatus);
        // What is applied is what the key holds now, read under the lock.
        if (step.bApply && !ReadSettings()) {
            OnCancel();
            return;
        }
        if (step.bApply)
            ApplyLogonValues();
        StartStep(step.nIDNext);
        return;
    }
}

void CKestroveDlg::OnTimer(UINT_PTR nIDEvent)
{
    RunStep(nIDEvent);
    Default();
}

void CKestroveDlg::OnPaint()
{
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    PAINTSTRUCT ps;
    HDC hDC = BeginPaint(m_hWnd, &ps);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(hDC), 0);
    RECT rect;
    GetClientRect(m_hWnd, &rect);
    int x = (rect.right - rect.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
    int y = (rect.bottom - rect.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
    DrawIcon(hDC, x, y, m_hIcon);
    EndPaint(m_hWnd, &ps);
}

HCURSOR CKestroveDlg::OnQueryDragIcon()
{
    return static_cast<HCURSOR>(m_hIcon);
}
