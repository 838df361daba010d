#pragma once

#include "../account/ManagedChange.h"

// How every road that writes begins, written once for run mode, the setup
// window and each command of kestrovecfg: the writer lock taken, the
// settings key read under it, a change of a managed account that was cut
// off settled, and the read described, each failure with its event. The
// front ends only show the outcome: a box, a line, an exit code.

enum
{
    ROAD_SETTLES = 1,           // a change cut off is finished or undone first
    ROAD_NEEDS_SETTINGS = 2,    // the settings must be there: a key that can be read, a user name in it
    ROAD_APPLIES = 4,           // ... and a password this machine can read; what stops it has its event
};

struct RoadStart
{
    RoadStart() {}

    WriterRead current;         // its lock is held until the road's last write
    ChangeResult settled;       // CHANGE_NONE when nothing was pending, or nothing settled
    CProblems problems;         // the lock's, or the read's: why the road cannot go on

private:
    RoadStart(const RoadStart&);
    RoadStart& operator=(const RoadStart&);
};

// The start of a road with nFlags, the lock waited for up to dwWaitMs: TRUE
// when it can go on; else problems say why, or settled does (a change that
// could not be settled, or an account refused). A road's own wait comes
// before it, never after.
BOOL StartRoad(RoadStart& start, DWORD dwWaitMs, UINT nFlags);
// The settle step alone, for a road that decides from the read whether it
// settles; the same answer.
BOOL SettleRoad(RoadStart& start);
