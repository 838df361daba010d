#include "RoadStart.h"

#include "../eventlog/EventLog.h"

BOOL SettleRoad(RoadStart& start)
{
    WriterRead& current = start.current;
    SettleManagedChange(current, start.settled);
    ReportPasswordChange(start.settled, TRUE);
    if (start.settled.bWritten)
        ReadAgain(current);
    return start.settled.nOutcome != CHANGE_PENDING && start.settled.nOutcome != CHANGE_REFUSED;
}

BOOL StartRoad(RoadStart& start, DWORD dwWaitMs, UINT nFlags)
{
    LONG lResult = ReadUnderLock(start.current, dwWaitMs);
    if (lResult != ERROR_SUCCESS) {
        start.problems.AddFailed(PROBLEM_LOCK_NOT_TAKEN, NULL, NULL, lResult);
        ReportNothingDone(start.problems.First());
        return FALSE;
    }
    if ((nFlags & ROAD_SETTLES) != 0 && !SettleRoad(start))
        return FALSE;
    if ((nFlags & (ROAD_NEEDS_SETTINGS | ROAD_APPLIES)) == 0)
        return TRUE;
    start.problems = DescribeRead(start.current.read, (nFlags & ROAD_APPLIES) != 0);
    if (start.problems.IsEmpty())
        return TRUE;
    // Not set up, or set up in a way this machine cannot use, is decided
    // here once; a key that cannot be read is a failure of its own.
    if ((nFlags & ROAD_APPLIES) != 0)
        ReportSettingsNotRead(start.problems.First());
    return FALSE;
}
