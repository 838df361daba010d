#pragma once

#include "RoadStart.h"

// What a person stores, in the setup window or with kestrovecfg set, by one
// rule: whatever the person stores is what the next start applies. A change
// of a managed account that was pending is dropped and Kestrove no longer
// manages the account, unless the person kept that very account as it was,
// its password not typed over (only the setup window shows it): then it
// stays managed and keeps its newest password, a change of it that was cut
// off settled first.
struct PersonsStore
{
    PersonsStore() : bSettleFailed(FALSE), bManagementEnded(FALSE) {}

    CProblems problems;         // of the store itself; empty when stored
    BOOL bSettleFailed;         // the kept account's change could not be settled: nothing stored (start.settled says why)
    BOOL bManagementEnded;      // Kestrove managed the account the key held, and no longer does
    CString strWasManaged;      // that account's user name

private:
    PersonsStore(const PersonsStore&);
    PersonsStore& operator=(const PersonsStore&);
};

// Stores entry under start's lock (StartRoad with no flags); with
// bPasswordGiven the person typed or piped its password. The entry is
// marked under way ("PendingEntry") from before its first write to after
// its last, so that one cut off is never applied; a store that failed
// leaves the mark. The settings event is reported when stored.
void StorePersonsEntry(RoadStart& start, Settings& entry, BOOL bPasswordGiven, PersonsStore& store);
