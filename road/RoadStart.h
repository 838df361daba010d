#pragma once

#include "../account/ManagedChange.h"

// How every road that writes begins, written once for run mode, the setup
// window and each command of kestrovecfg: the writer lock taken, the
// settings key read under it, a change of a managed account that was cut
// off settled, and the read described, each failure with its event. The
// front ends only show the outcome: a box, a line, an exit code, and each
// of them after the lock is given back.

enum
{
    ROAD_SETTLES = 1,           // a change cut off is finished or undone first
    ROAD_NEEDS_SETTINGS = 2,    // the settings must be there: a key that can be read, a user name in it
    ROAD_APPLIES = 4,           // ... and a password this machine can read; what stops it has its event
    ROAD_CHANGES_ACCOUNT = 8,   // it changes a managed account from what the settings hold
};
// A road with any of them goes from what the settings key holds, and so
// never from a person's entry that was cut off (event 1016); one with none
// (a person's store, a removal) replaces or removes it.

struct RoadStart
{
    // pszRoad names the road in the lock's record of its holder.
    explicit RoadStart(LPCSTR pszRoad);
    ~RoadStart();       // written once, not at each road

    LPCSTR pszRoad;
    // Called between tries while the lock is waited for: FALSE ends the
    // wait (ERROR_CANCELLED, no event).
    PFN_WHILE_WAITING pfnWhileWaiting;
    void* pWaitContext;
    WriterRead current;         // its lock is held until the road's last write made from this read
    ChangeResult settled;       // CHANGE_NONE when nothing was pending, or nothing settled
    CProblems problems;         // the lock's, or the read's: why the road cannot go on
    char szHolder[200];         // the lock's holder, which a problem of the lock may name (szHeldBy)

private:
    RoadStart(const RoadStart&);
    RoadStart& operator=(const RoadStart&);
};

// The start of a road with nFlags, the lock waited for up to dwWaitMs: TRUE
// when it can go on, the lock held; else, the lock given back, problems say
// why, or settled does (a change that could not be settled, or an account
// refused). A road's own wait comes
// before it, never after; a road that waits after it gives the lock back
// first and starts again. Each call starts afresh: the problems an earlier
// one of the same start found are dropped.
BOOL StartRoad(RoadStart& start, DWORD dwWaitMs, UINT nFlags);
// The settle step alone, for a road that decides from the read whether it
// settles; the same answer.
BOOL SettleRoad(RoadStart& start);
