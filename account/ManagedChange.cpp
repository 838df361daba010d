#include "ManagedChange.h"

#include "../framework/base/RegKey.h"
#include "../registry/LogonValues.h"

#include <lm.h>
#include <string.h>

// The change as "PendingChange" keeps it.
struct ManagedChange
{
    Settings target;            // the settings it goes to, the new password among them
    BOOL bCreate;               // the account is made by it
    BOOL bApply;                // the logon key takes the settings too
    BOOL bKeyExisted;           // the settings key was there before it
    BOOL bSecretWasSet;
    CString strSecretBefore;
};

// The record, before it is protected: a tag, the flags, then each text as
// its length and its bytes, and the delay.
static const char s_szRecordTag[] = "Kestrove change 1";
enum
{
    RECORD_CREATE = 1,
    RECORD_KEY_EXISTED = 2,
    RECORD_SECRET_WAS_SET = 4,
    RECORD_APPLY = 8,
};

static void Append(CString& rRecord, const void* pData, int cb)
{
    int nOld = rRecord.GetLength();
    LPSTR psz = rRecord.GetBuffer(nOld + cb);
    memcpy(psz + nOld, pData, cb);
    rRecord.ReleaseBuffer(nOld + cb);
}

static void AppendNumber(CString& rRecord, DWORD dw)
{
    Append(rRecord, &dw, sizeof(dw));
}

static void AppendText(CString& rRecord, const CString& str)
{
    AppendNumber(rRecord, static_cast<DWORD>(str.GetLength()));
    Append(rRecord, static_cast<LPCSTR>(str), str.GetLength());
}

// Reads a record field by field; any field that is not whole there makes
// the whole record unreadable.
class CRecordReader
{
public:
    explicit CRecordReader(const CString& str) : m_pch(str), m_cbLeft(str.GetLength()), m_bWhole(TRUE) {}

    BOOL Bytes(void* pData, int cb)
    {
        if (!m_bWhole || cb < 0 || cb > m_cbLeft)
            return m_bWhole = FALSE;
        memcpy(pData, m_pch, cb);
        m_pch += cb;
        m_cbLeft -= cb;
        return TRUE;
    }
    DWORD Number()
    {
        DWORD dw = 0;
        Bytes(&dw, sizeof(dw));
        return dw;
    }
    CString Text()
    {
        DWORD cch = Number();
        if (!m_bWhole || cch > static_cast<DWORD>(m_cbLeft) || memchr(m_pch, 0, cch) != NULL) {
            m_bWhole = FALSE;
            return CString();
        }
        CString str(m_pch, static_cast<int>(cch));
        m_pch += cch;
        m_cbLeft -= static_cast<int>(cch);
        return str;
    }
    // Every field read, and nothing after them.
    BOOL IsWhole() const { return m_bWhole && m_cbLeft == 0; }

private:
    LPCSTR m_pch;
    int m_cbLeft;
    BOOL m_bWhole;
};

static LONG StoreChange(const ManagedChange& change)
{
    CString strRecord;
    Append(strRecord, s_szRecordTag, sizeof(s_szRecordTag));
    AppendNumber(strRecord, (change.bCreate ? RECORD_CREATE : 0) | (change.bKeyExisted ? RECORD_KEY_EXISTED : 0)
                                | (change.bSecretWasSet ? RECORD_SECRET_WAS_SET : 0)
                                | (change.bApply ? RECORD_APPLY : 0));
    AppendText(strRecord, change.strSecretBefore);
    AppendText(strRecord, change.target.strUserName);
    AppendText(strRecord, change.target.strDomain);
    AppendText(strRecord, change.target.strAutoAdminLogon);
    AppendText(strRecord, change.target.strForceKestrove);
    AppendNumber(strRecord, change.target.dwDelay);
    AppendText(strRecord, change.target.strPassword);
    return StoreProtectedValue(szValuePendingChange, strRecord);
}

// The change pending in the settings key: "PendingChange", or an earlier
// version's "PendingPassword", which changed the settings' own account and
// kept what the secret held before as "DefaultPassword": *pbBeforeKnown is
// FALSE when that cannot be read, and then the change cannot be undone.
static LONG ReadChange(const Settings& settings, const SettingsRead& read, ManagedChange& change, BOOL* pbBeforeKnown)
{
    *pbBeforeKnown = TRUE;
    change.target = settings;
    change.target.bManaged = TRUE;
    change.bCreate = FALSE;
    change.bApply = FALSE;
    change.bKeyExisted = TRUE;
    if (!settings.bChangePending) {
        if (settings.strPendingPassword.IsEmpty())
            return ERROR_INVALID_DATA;
        change.target.strPassword = settings.strPendingPassword;
        change.bSecretWasSet = !settings.strPassword.IsEmpty();
        change.strSecretBefore = settings.strPassword;
        *pbBeforeKnown = read.nPasswordForm != PASSWORD_UNREADABLE;
        return ERROR_SUCCESS;
    }
    CRegKey key;
    LONG lResult = key.Open(HKEY_LOCAL_MACHINE, szSettingsKey, KEY_READ);
    CString strRecord;
    if (lResult == ERROR_SUCCESS)
        lResult = ReadProtectedData(key, szValuePendingChange, strRecord);
    if (lResult != ERROR_SUCCESS)
        return lResult;
    CRecordReader record(strRecord);
    char szTag[sizeof(s_szRecordTag)];
    if (!record.Bytes(szTag, sizeof(szTag)) || memcmp(szTag, s_szRecordTag, sizeof(szTag)) != 0)
        return ERROR_INVALID_DATA;
    DWORD dwFlags = record.Number();
    change.bCreate = (dwFlags & RECORD_CREATE) != 0;
    change.bKeyExisted = (dwFlags & RECORD_KEY_EXISTED) != 0;
    change.bSecretWasSet = (dwFlags & RECORD_SECRET_WAS_SET) != 0;
    change.bApply = (dwFlags & RECORD_APPLY) != 0;
    change.strSecretBefore = record.Text();
    change.target.strUserName = record.Text();
    change.target.strDomain = record.Text();
    change.target.strAutoAdminLogon = record.Text();
    change.target.strForceKestrove = record.Text();
    change.target.dwDelay = record.Number();
    change.target.strPassword = record.Text();
    return record.IsWhole() && !change.target.strUserName.IsEmpty() && !change.target.strPassword.IsEmpty()
        ? ERROR_SUCCESS
        : ERROR_INVALID_DATA;
}

static void BeginResult(ChangeResult& result, const Settings& target)
{
    result.nOutcome = CHANGE_NONE;
    result.nRefusal = MANAGED_ACCEPTED;
    result.bAccountGone = FALSE;
    result.bWritten = FALSE;
    result.account = target;
    result.account.strPassword.Empty();
    result.account.strPendingPassword.Empty();
}

// The change is done once the settings key holds its settings (and the
// logon key, when it applies them), and no longer the change.
static void Finish(ChangeResult& result, const ManagedChange& change)
{
    CProblems& problems = result.problems;
    problems = DescribeStore(WriteSettingsKey(change.target));
    if (problems.IsEmpty())
        problems.AddFailed(PROBLEM_VALUE_NOT_WRITTEN, szSettingsKey, szValueManaged,
                           StoreManagedMark(PasswordSetNow()));
    if (problems.IsEmpty() && change.bApply)
        problems = DescribeApply(WriteLogonValues(change.target));
    if (problems.IsEmpty())
        problems.AddFailed(PROBLEM_VALUE_NOT_DELETED, szSettingsKey, szValuePendingPassword,
                           DeleteSettingsValue(szValuePendingPassword));
    if (problems.IsEmpty())
        problems.AddFailed(PROBLEM_VALUE_NOT_DELETED, szSettingsKey, szValuePendingChange,
                           DeleteSettingsValue(szValuePendingChange));
    result.nOutcome = problems.IsEmpty() ? CHANGE_DONE : CHANGE_PENDING;
}

// Back to where the change began: the secret as it was (when the change
// got as far as giving it the new password), then the settings key without
// the change, or no settings key at all when there was none. Whatever
// cannot be undone stays pending.
static void Undo(ChangeResult& result, const ManagedChange& change, BOOL bSecretChanged)
{
    CProblems& problems = result.problems;
    result.nOutcome = CHANGE_PENDING;
    if (bSecretChanged) {
        LONG lResult = StoreLogonSecret(change.bSecretWasSet ? &change.strSecretBefore : NULL);
        problems.AddFailed(PROBLEM_SECRET_NOT_RESTORED, NULL, szValuePassword, lResult);
        if (lResult != ERROR_SUCCESS)
            return;
    }
    LONG lResult = ERROR_SUCCESS;
    if (!change.bKeyExisted) {
        lResult = DeleteSettingsKey();
        problems.AddFailed(PROBLEM_KEY_NOT_DELETED, szSettingsKey, NULL, lResult);
    } else {
        lResult = DeleteSettingsValue(szValuePendingPassword);
        problems.AddFailed(PROBLEM_VALUE_NOT_DELETED, szSettingsKey, szValuePendingPassword, lResult);
        if (lResult == ERROR_SUCCESS) {
            lResult = DeleteSettingsValue(szValuePendingChange);
            problems.AddFailed(PROBLEM_VALUE_NOT_DELETED, szSettingsKey, szValuePendingChange, lResult);
        }
    }
    if (lResult == ERROR_SUCCESS)
        result.nOutcome = CHANGE_PUT_BACK;
}

void ChangeManagedPassword(const WriterRead& current, const ManagedAccount& account, const Settings& target,
                           BOOL bApply, ChangeResult& result)
{
    BeginResult(result, target);
    result.nOutcome = CHANGE_PUT_BACK;
    CProblems& problems = result.problems;
    const CString& strNew = target.strPassword;
    // Only from what was read, and the account asked, in this holding of
    // the lock: never from anything read before it was taken.
    if (!current.IsCurrent() || account.nTake != current.nTake) {
        problems.AddFailed(PROBLEM_LOCK_NOT_TAKEN, NULL, NULL, ERROR_NOT_OWNER);
        return;
    }
    if (account.nRefusal != MANAGED_ACCEPTED) {
        result.nOutcome = CHANGE_REFUSED;
        result.nRefusal = account.nRefusal;
        return;
    }
    BOOL bCreate = account.lResult == NERR_UserNotFound;
    // Put back, a new account is deleted again: none is left to keep a password.
    result.bAccountGone = bCreate;
    if (!bCreate && account.lResult != NERR_Success) {
        problems.AddFailed(PROBLEM_ACCOUNT_NOT_FOUND, NULL, target.strUserName, account.lResult);
        return;
    }
    result.bWritten = TRUE;
    ManagedChange change;
    change.target = target;
    change.target.bManaged = TRUE;
    change.bCreate = bCreate;
    change.bApply = bApply;

    // What a change that fails gives the secret back.
    LONG lResult = ReadLogonSecret(change.strSecretBefore, &change.bSecretWasSet);
    if (lResult != ERROR_SUCCESS) {
        problems.AddFailed(PROBLEM_SECRET_NOT_READ, NULL, szValuePassword, lResult);
        return;
    }
    BOOL bCreated = FALSE;
    problems = DescribeStore(CreateSettingsKey(&bCreated));
    change.bKeyExisted = !bCreated;
    if (problems.IsEmpty())
        problems.AddFailed(PROBLEM_VALUE_NOT_WRITTEN, szSettingsKey, szValuePendingChange, StoreChange(change));
    if (!problems.IsEmpty()) {
        if (bCreated)
            problems.AddFailed(PROBLEM_KEY_NOT_DELETED, szSettingsKey, NULL, DeleteSettingsKey());
        return;
    }

    // What is done first is what can always be taken back: a new account is
    // deleted again, a secret is given what it held. So a new account comes
    // before the secret, a reset after it: once an account of someone's is
    // reset, the change can only go on.
    const Settings& named = result.account;
    if (bCreate) {
        CreateManagedAccount(named, strNew, problems);
        if (!problems.IsEmpty()) {
            // An account that could not be taken back has the new password.
            if (problems[problems.GetCount() - 1].nKind == PROBLEM_ACCOUNT_NOT_DELETED)
                result.nOutcome = CHANGE_PENDING;
            else
                Undo(result, change, FALSE);
            return;
        }
    }
    lResult = StoreLogonSecret(&strNew);
    if (lResult != ERROR_SUCCESS) {
        problems.AddFailed(PROBLEM_SECRET_NOT_STORED, NULL, szValuePassword, lResult);
        if (bCreate) {
            lResult = DeleteNewAccount(named);
            problems.AddFailed(PROBLEM_ACCOUNT_NOT_DELETED, NULL, named.strUserName, lResult);
            if (lResult != NERR_Success) {
                result.nOutcome = CHANGE_PENDING;
                return;
            }
        }
        Undo(result, change, FALSE);
        return;
    }
    if (!bCreate) {
        lResult = ResetManagedPassword(named, strNew);
        if (lResult != NERR_Success) {
            problems.AddFailed(PROBLEM_ACCOUNT_NOT_CHANGED, NULL, named.strUserName, lResult);
            Undo(result, change, TRUE);
            return;
        }
    }
    Finish(result, change);
}

// A note that cannot be read tells neither way. Where Windows takes the
// password the settings hold, the account, the settings and the next
// apply agree without it, and it goes; else it stays, for set /managed to
// start afresh.
static void DropUnreadable(const WriterRead& current, ChangeResult& result, LONG lUnreadable)
{
    const Settings& settings = current.settings;
    CProblems& problems = result.problems;
    result.nOutcome = CHANGE_PENDING;
    BOOL bReadable = current.read.nPasswordForm == PASSWORD_PROTECTED
        || current.read.nPasswordForm == PASSWORD_PLAIN_TEXT;
    BOOL bAsked = FALSE;
    if (!bReadable || settings.strPassword.IsEmpty() || TryLogon(settings, &bAsked) != ERROR_SUCCESS) {
        problems.AddFailed(PROBLEM_CHANGE_UNREADABLE, szSettingsKey, szValuePendingChange, lUnreadable);
        return;
    }
    result.bWritten = TRUE;
    problems.AddFailed(PROBLEM_VALUE_NOT_DELETED, szSettingsKey, szValuePendingPassword,
                       DeleteSettingsValue(szValuePendingPassword));
    if (problems.IsEmpty())
        problems.AddFailed(PROBLEM_VALUE_NOT_DELETED, szSettingsKey, szValuePendingChange,
                           DeleteSettingsValue(szValuePendingChange));
    if (problems.IsEmpty())
        result.nOutcome = CHANGE_DROPPED;
}

void SettleManagedChange(const WriterRead& current, ChangeResult& result)
{
    const Settings& settings = current.settings;
    const SettingsRead& read = current.read;
    BeginResult(result, settings);
    BOOL bPending = settings.bChangePending || settings.bPasswordPending;
    BOOL bEmptyKey = read.lOpenResult == ERROR_SUCCESS && read.bKeyEmpty;
    if (!bPending && !bEmptyKey)
        return;
    CProblems& problems = result.problems;
    if (!current.IsCurrent()) {
        result.nOutcome = CHANGE_PENDING;
        problems.AddFailed(PROBLEM_LOCK_NOT_TAKEN, NULL, NULL, ERROR_NOT_OWNER);
        return;
    }
    // A settings key that holds nothing was made by a change cut off before
    // it could write a word: as it was, the key is not there.
    if (bEmptyKey) {
        result.bWritten = DeleteSettingsKey() == ERROR_SUCCESS;
        return;
    }
    ManagedChange change;
    BOOL bBeforeKnown = TRUE;
    LONG lResult = ReadChange(settings, read, change, &bBeforeKnown);
    if (lResult != ERROR_SUCCESS) {
        DropUnreadable(current, result, lResult);
        return;
    }
    BeginResult(result, change.target);
    const Settings& account = result.account;

    // Only an account Kestrove may manage, asked again now.
    ManagedAccount lookup = LookUpManagedAccount(current, account);
    if (lookup.nRefusal != MANAGED_ACCEPTED) {
        result.nOutcome = CHANGE_REFUSED;
        result.nRefusal = lookup.nRefusal;
        return;
    }
    if (lookup.lResult != NERR_Success && lookup.lResult != NERR_UserNotFound) {
        result.nOutcome = CHANGE_PENDING;
        problems.AddFailed(PROBLEM_ACCOUNT_NOT_FOUND, NULL, account.strUserName, lookup.lResult);
        return;
    }
    // The account decides: it has the new password once it was made or
    // reset, and Windows refuses that one as wrong before. Any other
    // refusal (disabled, locked out, expired) tells neither.
    BOOL bForward = FALSE;
    if (lookup.lResult == NERR_Success) {
        BOOL bAsked = FALSE;
        lResult = TryLogon(change.target, &bAsked);
        bForward = lResult == ERROR_SUCCESS;
        if (!bForward && (!bAsked || lResult != ERROR_LOGON_FAILURE)) {
            result.nOutcome = CHANGE_PENDING;
            problems.AddFailed(PROBLEM_CHANGE_NOT_SETTLED, NULL, account.strUserName, lResult);
            return;
        }
    }
    // Putting back needs what the secret held before: never taken as none
    // when it cannot be read.
    if (!bForward && !bBeforeKnown) {
        result.nOutcome = CHANGE_PENDING;
        problems.AddFailed(PROBLEM_CHANGE_NOT_UNDONE, NULL, account.strUserName,
                           read.lPasswordResult != ERROR_SUCCESS ? read.lPasswordResult : ERROR_INVALID_DATA);
        return;
    }
    result.bWritten = TRUE;
    if (bForward) {
        // A new account cut off before it joined Users joins it now.
        if (change.bCreate)
            problems.AddFailed(PROBLEM_ACCOUNT_NOT_ADDED, NULL, account.strUserName, AddToUsers(account));
        if (problems.IsEmpty())
            problems.AddFailed(PROBLEM_SECRET_NOT_STORED, NULL, szValuePassword,
                               StoreLogonSecret(&change.target.strPassword));
        if (problems.IsEmpty())
            Finish(result, change);
        else
            result.nOutcome = CHANGE_PENDING;
    } else {
        result.bAccountGone = lookup.lResult == NERR_UserNotFound;
        Undo(result, change, TRUE);
    }
}

LONG ReadPendingChange(const Settings& settings, const SettingsRead& read)
{
    ManagedChange change;
    BOOL bBeforeKnown = TRUE;
    return ReadChange(settings, read, change, &bBeforeKnown);
}
