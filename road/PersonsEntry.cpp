#include "PersonsEntry.h"

#include "../eventlog/EventLog.h"

// Names are the same in any letter case.
static BOOL SameAccount(const Settings& a, const Settings& b)
{
    return lstrcmpiA(a.strUserName, b.strUserName) == 0 && lstrcmpiA(a.strDomain, b.strDomain) == 0;
}

static BOOL KeepsManagement(const RoadStart& start, const Settings& entry, BOOL bPasswordGiven)
{
    const Settings& stored = start.current.settings;
    // A key that holds a person's entry cut off names no account for sure.
    return start.current.read.lOpenResult == ERROR_SUCCESS && stored.bManaged && !stored.bEntryPending
        && !bPasswordGiven && SameAccount(stored, entry);
}

void StorePersonsEntry(RoadStart& start, Settings& entry, BOOL bPasswordGiven, PersonsStore& store)
{
    const Settings& stored = start.current.settings;
    BOOL bKeeps = KeepsManagement(start, entry, bPasswordGiven);
    if (bKeeps && (stored.bChangePending || stored.bPasswordPending)) {
        if (!SettleRoad(start)) {
            store.bSettleFailed = TRUE;
            return;
        }
        bKeeps = KeepsManagement(start, entry, bPasswordGiven);
    }
    // What the key keeps of a managed account, a change of it noted included.
    BOOL bRead = start.current.read.lOpenResult == ERROR_SUCCESS;
    BOOL bKeptOfManagement = bRead && (stored.bManaged || stored.bChangePending || stored.bPasswordPending);
    store.bManagementEnded = !bKeeps && bRead && stored.bManaged;
    store.strWasManaged = stored.strUserName;
    // The password the account has now, whatever the window showed; never
    // the empty one for a password that cannot be read.
    if (bKeeps && start.current.read.nPasswordForm == PASSWORD_UNREADABLE) {
        store.problems.AddFailed(PROBLEM_VALUE_UNREADABLE, szSettingsKey, szValuePassword,
                                 start.current.read.lPasswordResult);
        return;
    }
    if (bKeeps)
        entry.strPassword = stored.strPassword;
    // Marked under way before its first write, the mark deleted after its
    // last: an entry cut off in between is never applied.
    store.problems = DescribeStore(WriteSettingsKey(entry, TRUE));
    if (store.problems.IsEmpty() && !bKeeps && bKeptOfManagement)
        store.problems.AddFailed(PROBLEM_VALUE_NOT_DELETED, szSettingsKey, szValueManaged, EndManagement());
    if (store.problems.IsEmpty())
        store.problems.AddFailed(PROBLEM_VALUE_NOT_DELETED, szSettingsKey, szValuePendingEntry,
                                 DeleteSettingsValue(szValuePendingEntry));
    if (store.problems.IsEmpty())
        ReportSettingsStored(entry);
}
