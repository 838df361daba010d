#include "RoadStart.h"

#include "../eventlog/EventLog.h"
#include "../registry/Texts.h"

#include <stdio.h>

RoadStart::RoadStart(LPCSTR pszRoadName) : pszRoad(pszRoadName), pfnWhileWaiting(NULL), pWaitContext(NULL)
{
    szHolder[0] = 0;
}

RoadStart::~RoadStart()
{
}

BOOL SettleRoad(RoadStart& start)
{
    WriterRead& current = start.current;
    SettleManagedChange(current, start.settled);
    ReportPasswordChange(start.settled, TRUE);
    if (start.settled.bWritten)
        ReadAgain(current);
    return start.settled.nOutcome != CHANGE_PENDING && start.settled.nOutcome != CHANGE_REFUSED;
}

// The holder the lock's record names, in szHeldBy's words; NULL when none
// is known.
static LPCSTR HolderText(RoadStart& start)
{
    const LockHolder* pHolder = start.current.lock.Holder();
    if (pHolder == NULL)
        return NULL;
    const SYSTEMTIME& st = pHolder->stSince;
    _snprintf(start.szHolder, sizeof(start.szHolder) - 1, szHeldBy, pHolder->szRoad, pHolder->dwProcessId, st.wYear,
              st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);     // always fits
    return start.szHolder;
}

// A road that cannot go on gives the lock back at once: what its front end
// shows then (a box, a line) is shown with nothing held.
static BOOL Stopped(RoadStart& start)
{
    start.current.lock.Release();
    return FALSE;
}

BOOL StartRoad(RoadStart& start, DWORD dwWaitMs, UINT nFlags)
{
    start.problems.Clear();
    LONG lResult = ReadUnderLock(start.current, dwWaitMs, start.pszRoad, start.pfnWhileWaiting, start.pWaitContext);
    if (lResult != ERROR_SUCCESS) {
        start.problems.AddFailed(PROBLEM_LOCK_NOT_TAKEN, NULL, HolderText(start), lResult);
        // A person who ended the wait has been told nothing went on.
        if (lResult != ERROR_CANCELLED)
            ReportNothingDone(start.problems.First());
        return FALSE;
    }
    // Never settled, applied or changed from: it may mix two entries.
    if (nFlags != 0 && start.current.settings.bEntryPending) {
        start.problems.AddFailed(PROBLEM_ENTRY_CUT_OFF, szSettingsKey, szValuePendingEntry, ERROR_INVALID_DATA);
        ReportSettingsNotRead(start.problems.First());
        return Stopped(start);
    }
    if ((nFlags & ROAD_SETTLES) != 0 && !SettleRoad(start))
        return Stopped(start);
    if ((nFlags & (ROAD_NEEDS_SETTINGS | ROAD_APPLIES)) == 0)
        return TRUE;
    start.problems = DescribeRead(start.current.read, (nFlags & ROAD_APPLIES) != 0);
    if (start.problems.IsEmpty())
        return TRUE;
    // Not set up, or set up in a way this machine cannot use, is decided
    // here once; a key that cannot be read is a failure of its own.
    if ((nFlags & ROAD_APPLIES) != 0)
        ReportSettingsNotRead(start.problems.First());
    return Stopped(start);
}
