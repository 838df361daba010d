#include "Texts.h"

#include "Names.h"
#include "Settings.h"

#include <lm.h>

// Windows LAPS manages the account's password (winerror.h of newer SDKs).
#ifndef ERROR_POLICY_CONTROLLED_ACCOUNT
#define ERROR_POLICY_CONTROLLED_ACCOUNT 8654L
#endif

const char szStatusGetting[] = "Getting registry values...";
const char szStatusSetting[] = "Setting registry values...";
const char szStatusFinished[] = "Kestrove finished updating registry.";

const char szErrorOpeningSettings[] = "Error opening registry to read values, run setup.";
const char szErrorGettingUserName[] = "Error getting DefaultUserName registry values, run setup.";
const char szErrorGettingPassword[] = "Error getting DefaultPassword registry values, run setup.";
const char szEntryCutOff[] = "The settings were cut off while being stored: store them again, run setup.";

LPCSTR SettingsReadText(const Problem& problem)
{
    if (problem.Is(PROBLEM_VALUE_UNREADABLE, szSettingsKey, szValuePassword))
        return szErrorGettingPassword;
    if (problem.nKind == PROBLEM_ENTRY_CUT_OFF)
        return szEntryCutOff;
    if (problem.nKind == PROBLEM_VALUE_UNREADABLE)
        return szErrorGettingUserName;
    return szErrorOpeningSettings;
}

const char szErrorSettingValues[] = "Error setting registry values.";
const char szErrorSettingSettingsKey[] = "Error setting registry values.\nKey = " SETTINGS_KEY_PATH;

const char szSetupSucceeded[] = "Kestrove has been successfully setup.";

const char szNoUserName[] = "You must enter a user name";
const char szUserNameTooLong[] = "The user name must be shorter than 500 characters.";
const char szDomainTooLong[] = "The domain must be shorter than 500 characters.";
const char szNegativeDelay[] = "The delay must be 0 or more milliseconds.";
const char szPasswordTooLong[] = "The password must be at most 32767 characters, as many as the logon secret holds.";
const char szPromptWholeNumber[] = "Please enter a whole number.";
const char szUserNameNotInCodePage[] = "The user name must use only characters of this system's code page.";
const char szPasswordNotInCodePage[] = "The password must use only characters of this system's code page.";
const char szDomainNotInCodePage[] = "The domain must use only characters of this system's code page.";
const char szSettingsBusy[] =
    "Kestrove's lock on the settings was held all the time this window waited, so nothing was stored: try again "
    "later.";
const char szStoredPasswordUnreadable[] =
    "The stored password cannot be read on this machine (it was stored on another one, or damaged): enter the "
    "password again.";

const char szLogonRemoved[] = "Automatic logon removed.";
const char szKestroveTakenOff[] = "Kestrove is off this machine; the automatic logon is kept as it was.";
const char szNotSetUp[] = "Kestrove is not set up: no settings key, or no user name in it";
const char szNoPasswordGiven[] = "no password on standard input (/nopassword stores an empty one)";
const char szPasswordsDiffer[] = "the two passwords differ";
const char szPasswordNotAnsi[] = "the password holds characters the system's code page cannot hold";
const char szPasswordNotWhole[] =
    "the password on standard input is no whole text in the encoding its mark and /encoding: name: cut short, a mark "
    "that /encoding: does not name, U+0000, half a surrogate pair or bytes of no character";
const char szPasswordEncodingUnknown[] =
    "cannot tell how this text is encoded: mark it, send UTF-8, or say how it is encoded with /encoding:";
const char szPasswordLineBreak[] = "the password on standard input is more than one line: a password holds no CR or LF";
const char szPasswordControl[] =
    "the password on standard input holds a control character other than tab, which the setup window cannot enter";
const char szPasswordReadingsDiffer[] =
    "this text reads as more than one password: send it with a mark, or say how it is encoded with /encoding:utf-8 (or "
    "ansi, oem, utf-16le); it reads so in %s";
const char szEncodingNotKnown[] =
    "/encoding: takes one of utf-8, utf-16le, utf-16be, ansi, oem or a code page's number, once";
const char szConsoleEchoes[] = "the console's echo cannot be switched off, so no password was read";
const char szManagedComment[] =
    "Kiosk account managed by Kestrove, which makes and changes its password: no person knows it.";
const char szManagedNotLocal[] =
    "/managed takes a local account only: /domain: must be empty, this computer's name or \".\"";
const char szManagedPrincipalName[] =
    "/managed takes a local account only: /user: is a user principal name (name@domain), the name of an account of "
    "a domain, of Entra ID or of Microsoft, never of this computer";
const char szManagedTakesNoPassword[] =
    "/managed makes the password itself: /nopassword, /noverify and /encoding do not go with it";
const char szManagedAdministrator[] =
    "%s is a member of Administrators: Kestrove manages only a least-privileged kiosk account, so nothing was changed";
const char szManagedBuiltIn[] =
    "%s is this computer's built-in Administrator or Guest, which Kestrove never manages, so nothing was changed";
const char szManagedRunningAccount[] =
    "%s is the account that runs this command, which Kestrove never manages, so nothing was changed";
const char szManagedNotLocalAccount[] =
    "%s is not an account of this computer: Kestrove manages only a local account, so nothing was changed";
const char szChangePutBack[] =
    "Nothing was changed: the account, the settings and the logon secret keep the password they had.";
const char szChangePutBackNoAccount[] =
    "Nothing was changed: no account of that name is left, and the settings and the logon secret are as they were.";
const char szChangeLeftPending[] =
    "The change is left half done: the next \"kestrovecfg apply\", \"kestrovecfg rotate\" or start-up run finishes "
    "it or puts it back.";
const char szSettledDone[] =
    "A change of the password of %s that was cut off is finished: the account, the settings and the logon secret "
    "hold the new one.";
const char szSettledPutBack[] =
    "A change of the password of %s that was cut off was put back: the account, the settings and the logon secret "
    "keep the password they had.";
const char szSettledPutBackNoAccount[] =
    "A change of the password of %s that was cut off was put back: there is no such account, and the settings and "
    "the logon secret are as they were before it.";
const char szSettledDropped[] =
    "The note of a change of a managed password that was cut off could not be read and was dropped: Windows takes "
    "the password the settings hold for %s.";
const char szNotManaged[] = "the account is not managed by Kestrove: store it with \"kestrovecfg set /managed\" first";
const char szRotated[] = "The password was changed: the account, the settings and the logon secret hold the new one.";
const char szNotRotated[] = "The password is %d days old, less than %d: not changed.";
const char szOlderThanNotDays[] = "/olderthan takes a whole number of days, 0 or more (/olderthan:30)";
const char szWaitingForStart[] =
    "Windows started less than 10 minutes ago: waiting until they are over, when its automatic logon is surely "
    "done, before anything is read or changed.";
const char szManagementEnded[] =
    "Kestrove no longer manages the account %s: its password is the one given, a person's.";
const char szAccountStays[] =
    "The account %s stays; Kestrove no longer manages it (\"kestrovecfg remove /deleteaccount\" deletes an account "
    "that Kestrove made).";
const char szAccountDeleted[] = "The account %s, which Kestrove made, is deleted.";
const char szAccountAlreadyGone[] = "The account %s, which Kestrove managed, was already gone.";
const char szNotDeleted[] = "%s was not made by Kestrove, so it is not deleted, and nothing was removed";
const char szNoManagedAccount[] = "there is no account that Kestrove manages, so none is deleted, and nothing was removed";
const char szOptionNotInCodePage[] = "%s holds characters the system's code page cannot hold";
const char szArgumentNotInCodePage[] =
    "an argument holds characters the system's code page cannot hold (not shown: it may be a password)";

LPCSTR SettingsProblemText(SettingsProblem nProblem)
{
    switch (nProblem) {
    case SETTINGS_NO_USER_NAME: return szNoUserName;
    case SETTINGS_USER_NAME_TOO_LONG: return szUserNameTooLong;
    case SETTINGS_DOMAIN_TOO_LONG: return szDomainTooLong;
    case SETTINGS_NEGATIVE_DELAY: return szNegativeDelay;
    case SETTINGS_PASSWORD_TOO_LONG: return szPasswordTooLong;
    case SETTINGS_ACCEPTED:
    default: return "";
    }
}

// ---- kestrovecfg ----

const char szUsage[] =
    "kestrovecfg: Kestrove's automatic logon settings from the command line.\r\n"
    "\r\n"
    "  kestrovecfg set /user:NAME [/domain:NAME] [/delay:MS] [/enable | /disable] [/nopassword] [/noverify]\r\n"
    "                  [/encoding:NAME]\r\n"
    "      Stores the settings as \"kestrove setup\" does, a person's password, which\r\n"
    "      ends Kestrove's management of the account. The password is read\r\n"
    "      from standard input (one line), or asked for twice at a console\r\n"
    "      without echo; /nopassword stores an empty one. There is no password\r\n"
    "      option, so that no password shows in a process list or a history.\r\n"
    "      Windows is asked first whether the account can log on with it;\r\n"
    "      /noverify stores it unchecked (an account that is made later).\r\n"
    "      /encoding: says how piped text is encoded: utf-8, utf-16le,\r\n"
    "      utf-16be, ansi, oem or a code page's number.\r\n"
    "  kestrovecfg set /user:NAME /managed [/delay:MS] [/enable | /disable]\r\n"
    "      A local kiosk account whose password Kestrove makes itself (no\r\n"
    "      person knows it): made if missing, its password set and applied.\r\n"
    "  kestrovecfg rotate [/olderthan:DAYS]\r\n"
    "      A new password for the managed account, in step with the settings\r\n"
    "      and the logon secret; with /olderthan only when the last is that old.\r\n"
    "  kestrovecfg show\r\n"
    "      Prints what is stored and what the logon key holds now, one\r\n"
    "      \"Name: value\" a line; never a password.\r\n"
    "  kestrovecfg apply\r\n"
    "      Writes the stored settings into the logon key and the logon secret,\r\n"
    "      as \"kestrove\" does, without a window, once Windows has taken the\r\n"
    "      stored account and password.\r\n"
    "  kestrovecfg remove [/deleteaccount] [/keeplogon]\r\n"
    "      Takes automatic logon away, as \"kestrove remove\" does; the account\r\n"
    "      stays, unless /deleteaccount and Kestrove made it. /keeplogon keeps\r\n"
    "      the logon as it is and takes only Kestrove's settings and tasks.\r\n"
    "  kestrovecfg check [/json]\r\n"
    "      Tells whether this machine will log on by itself at its next start,\r\n"
    "      and if not, why: one \"ok\", \"warn\" or \"fail\" line a finding;\r\n"
    "      then whether it did at its last start, as Windows recorded it;\r\n"
    "      /json: one line, a JSON object, for programs. Changes nothing.\r\n"
    "  kestrovecfg /?\r\n"
    "      This text.\r\n"
    "\r\n"
    "Run it elevated. Exit codes:\r\n"
    "  0  done\r\n"
    "  1  usage: an unknown command or option, or an entry refused\r\n"
    "  2  not set up: no settings key, no user name in it, or a password\r\n"
    "     this machine cannot read (set it up again here)\r\n"
    "  3  access denied: run elevated\r\n"
    "  4  any other failure\r\n"
    "  5  the account or password was refused, or check found a failure\r\n";

// Each problem in kestrovecfg's words; its %s is the value's name, or the
// key's path. The first row that fits is taken.
// The tables of words are packed: ten bytes a row saved where the pointers'
// alignment would pad the kind, and kestrovecfg's size is a goal.
#pragma pack(push, 2)
static const struct
{
    ProblemKind nKind;
    LPCSTR pszKey;      // NULL: the logon secret
    LPCSTR pszText;
} s_problemTexts[] = {
    { PROBLEM_KEY_NOT_OPENED, szLogonKey, "cannot open the logon key" },
    { PROBLEM_KEY_NOT_OPENED, szSettingsKey, "cannot open the settings key" },
    { PROBLEM_KEY_NOT_OPENED, szSettingsParentKey, "cannot open HKLM\\%s to delete the settings key" },
    { PROBLEM_KEY_NOT_CREATED, szSettingsKey, "cannot create or open the settings key HKLM\\%s" },
    { PROBLEM_KEY_NOT_RESTRICTED, szSettingsKey,
      "cannot restrict the settings key to SYSTEM and Administrators, so nothing was written" },
    { PROBLEM_KEY_NOT_DELETED, szSettingsKey, "cannot delete the settings key" },
    { PROBLEM_VALUE_NOT_WRITTEN, szLogonKey, "cannot write %s into the logon key" },
    { PROBLEM_VALUE_NOT_WRITTEN, szSettingsKey, "cannot write %s into the settings key" },
    { PROBLEM_VALUE_NOT_DELETED, szLogonKey, "cannot delete %s from the logon key" },
    { PROBLEM_VALUE_NOT_DELETED, szSettingsKey, "cannot delete %s from the settings key" },
    { PROBLEM_PLAIN_TEXT_NOT_DELETED, szLogonKey, "cannot delete the plain-text %s from the logon key" },
    { PROBLEM_SECRET_NOT_STORED, NULL, "cannot store the password as the logon secret %s" },
    { PROBLEM_SECRET_NOT_CLEARED, NULL, "cannot clear the logon secret %s" },
    { PROBLEM_ACCOUNT_NOT_CONVERTED, szSettingsKey,
      "cannot ask Windows about the account: the user name, domain or password has no Unicode form" },
    { PROBLEM_PASSWORD_NOT_MADE, NULL, "cannot make a new password with the system's random generator" },
    { PROBLEM_SECRET_NOT_READ, NULL, "cannot read the logon secret %s, which a change that fails must put back" },
    { PROBLEM_ACCOUNT_NOT_FOUND, NULL, "cannot look up the account %s" },
    { PROBLEM_ACCOUNT_NOT_CREATED, NULL, "cannot create the account %s" },
    { PROBLEM_ACCOUNT_NOT_ADDED, NULL, "cannot add the account %s to the local Users group" },
    { PROBLEM_ACCOUNT_NOT_CHANGED, NULL, "cannot set the password of the account %s" },
    { PROBLEM_ACCOUNT_NOT_DELETED, NULL, "cannot delete the account %s" },
    { PROBLEM_SECRET_NOT_RESTORED, NULL, "cannot give the logon secret %s back the password it held" },
    { PROBLEM_CHANGE_NOT_SETTLED, NULL,
      "Windows refuses the logon of %s for another reason than a wrong password, so whether the change that was "
      "cut off got as far as the account cannot be told (mend that, then run \"kestrovecfg apply\")" },
    { PROBLEM_CHANGE_UNREADABLE, szSettingsKey,
      "cannot read the change under way (%s in the settings key), made on another machine or damaged, and Windows "
      "does not take the stored password: run \"kestrovecfg set /user:NAME /managed\" with the managed account's "
      "name, which gives it a new password and starts afresh, or store a person's settings with \"kestrovecfg set\"" },
    { PROBLEM_CHANGE_NOT_UNDONE, NULL,
      "Windows refuses the new password of %s, and the password it had before (DefaultPassword in the settings key) "
      "cannot be read here, so the change that was cut off cannot be put back: run \"kestrovecfg set /user:NAME "
      "/managed\" with its name, which gives it a new password and starts afresh" },
    { PROBLEM_LOCK_NOT_TAKEN, NULL, "cannot take Kestrove's lock on the settings, so nothing was changed" },
    { PROBLEM_TASK_NOT_DELETED, NULL, "cannot delete the task \"%s\" of Task Scheduler" },
};

LPCSTR ProblemWords(const Problem& problem)
{
    for (size_t i = 0; i < ARRAYSIZE(s_problemTexts); i++) {
        if (problem.Is(s_problemTexts[i].nKind, s_problemTexts[i].pszKey))
            return s_problemTexts[i].pszText;
    }
    return "";
}

// Windows' refusals of a managed account's new password, and why the
// writer lock could not be had, in plain words.
static const struct
{
    ProblemKind nKind;
    LONG lError;
    LPCSTR pszText;
} s_plainWords[] = {
    { PROBLEM_ACCOUNT_NOT_CHANGED, NERR_PasswordTooShort,
      "this computer's password policy refuses the new password (its length, complexity or history)" },
    { PROBLEM_ACCOUNT_NOT_CHANGED, NERR_PasswordHistConflict,
      "this computer's password policy refuses a password the account had before" },
    { PROBLEM_ACCOUNT_NOT_CHANGED, NERR_PasswordTooRecent,
      "this computer's password policy does not let the password change again so soon (its minimum age)" },
    { PROBLEM_ACCOUNT_NOT_CHANGED, NERR_PasswordTooLong,
      "this computer's password policy refuses a password this long" },
    { PROBLEM_ACCOUNT_NOT_CHANGED, NERR_PasswordNotComplexEnough,
      "this computer's password policy refuses the new password as not complex enough" },
    { PROBLEM_ACCOUNT_NOT_CHANGED, ERROR_PASSWORD_RESTRICTION,
      "this computer's password policy refuses the new password (its length, complexity or history)" },
    { PROBLEM_ACCOUNT_NOT_CHANGED, ERROR_POLICY_CONTROLLED_ACCOUNT,
      "Windows LAPS controls this account's password, and Kestrove does not take it from LAPS: take the account "
      "out of the LAPS policy, or let Kestrove manage another account" },
    { PROBLEM_LOCK_NOT_TAKEN, ERROR_TIMEOUT, "it was held all the time this one waited: run this again later" },
    { PROBLEM_LOCK_NOT_TAKEN, ERROR_ACCESS_DENIED,
      "only an elevated administrator or SYSTEM may take it: run this elevated" },
    { PROBLEM_LOCK_NOT_TAKEN, ERROR_INVALID_OWNER,
      "Program Files\\Kestrove\\writer.lock, or a folder above it, is another account's than SYSTEM's, "
      "Administrators' or TrustedInstaller's" },
};

const char szHeldBy[] = "%s (process %lu, since %04u-%02u-%02u %02u:%02u:%02u) held it all the time this one "
                        "waited: run this again later";

const char szRoadRunMode[] = "kestrove run mode";
const char szRoadRemoveMode[] = "kestrove remove";
const char szRoadSetupWindow[] = "kestrove setup";
const char szRoadSet[] = "kestrovecfg set";
const char szRoadSetManaged[] = "kestrovecfg set /managed";
const char szRoadApply[] = "kestrovecfg apply";
const char szRoadRotate[] = "kestrovecfg rotate";
const char szRoadRemove[] = "kestrovecfg remove";

LPCSTR PlainErrorWords(const Problem& problem)
{
    // A new account is refused by the same policy as a new password.
    ProblemKind nKind = problem.nKind == PROBLEM_ACCOUNT_NOT_CREATED ? PROBLEM_ACCOUNT_NOT_CHANGED : problem.nKind;
    // The holder, where the lock's record names it, in szHeldBy's words.
    if (nKind == PROBLEM_LOCK_NOT_TAKEN && problem.pszName != NULL)
        return problem.pszName;
    for (size_t i = 0; i < ARRAYSIZE(s_plainWords); i++) {
        if (s_plainWords[i].nKind == nKind && s_plainWords[i].lError == problem.lError)
            return s_plainWords[i].pszText;
    }
    return NULL;
}

const char szUnknownOption[] = "unknown option %s";
const char szArgumentNoOption[] = "an argument that is no option (not shown: it may be a password)";
const char szLogonRefused[] = "Windows refuses the logon of %s, so %s: %s";
const char szNothingStored[] = "nothing was stored";
const char szNothingWritten[] = "nothing was written";
const char szWillNotLogOn[] = "it will not log on by itself";
const char szCannotOpenLogonKey[] = "cannot open the logon key";
const char szCannotOpenPolicyKey[] = "cannot open the policy key HKLM\\%s";
const char szNothingRemoved[] = ", so nothing was removed";
const char szOutOfMemory[] = "out of memory";
const char szPasswordPrompt[] = "Password: ";
const char szPasswordAgainPrompt[] = "Password again: ";
const char szDayNotKnown[] = "a day not known";

const char szShowStored[] = "stored";
const char szShowNotSetUp[] = "not set up";
const char szShowUnreadable[] = "cannot be read";
const char szShowManaged[] = "managed";
const char szShowProtected[] = "protected";
const char szShowPlainText[] = "plain text";
const char szShowEmpty[] = "empty";
const char szShowNone[] = "(none)";
const char szShowOfType[] = "(of type %lu)";
const char szShowValueUnreadable[] = "(cannot be read)";
const char szShowPresentInPlainText[] = "present, in plain text";
const char szShowChangeBeingWritten[] =
    "being written right now by another Kestrove program, so what this shows may be half of it: run show again once "
    "it has ended";
const char szShowChangeCutOff[] =
    "a change of the managed password was cut off: the next apply, rotate or start-up run finishes it or puts it back";
const char szShowEntryCutOff[] = "cut off while being stored: never applied until stored again";
const char szShowChangeNoteUnreadable[] =
    "a change of the managed password was cut off, and its note cannot be read: see \"kestrovecfg check\"";
const char szShowYes[] = "yes";
const char szShowNo[] = "no";
const char* const g_showSecretStates[3] = { "set", "not set", "cannot be read" };

// ---- the events ----

// Each problem in the events' words; its %s is the value's name, or the
// key's path. The first row that fits is taken.
static const struct
{
    ProblemKind nKind;
    LPCSTR pszKey;      // NULL: the logon secret
    LPCSTR pszName;     // NULL: any
    LPCSTR pszText;
} s_eventProblemTexts[] = {
    { PROBLEM_KEY_MISSING, szSettingsKey, NULL, "there is no settings key HKLM\\%s" },
    { PROBLEM_KEY_NOT_OPENED, szLogonKey, NULL, "the logon key HKLM\\%s cannot be opened" },
    { PROBLEM_KEY_NOT_OPENED, szSettingsKey, NULL, "the settings key HKLM\\%s cannot be opened" },
    { PROBLEM_KEY_NOT_OPENED, szSettingsParentKey, NULL, "HKLM\\%s cannot be opened to delete the settings key" },
    { PROBLEM_KEY_NOT_DELETED, szSettingsKey, NULL, "the settings key HKLM\\%s cannot be deleted" },
    { PROBLEM_VALUE_UNREADABLE, szSettingsKey, szValueUserName, "the settings key holds no readable user name (%s)" },
    { PROBLEM_VALUE_UNREADABLE, szSettingsKey, szValuePassword,
      "the password in the settings key (%s) cannot be read on this machine" },
    { PROBLEM_VALUE_NOT_WRITTEN, szLogonKey, NULL, "the value %s cannot be written into the logon key" },
    { PROBLEM_VALUE_NOT_DELETED, szLogonKey, NULL, "the value %s cannot be deleted from the logon key" },
    { PROBLEM_VALUE_NOT_DELETED, szSettingsKey, NULL, "the value %s cannot be deleted from the settings key" },
    { PROBLEM_PLAIN_TEXT_NOT_DELETED, szLogonKey, NULL,
      "the plain-text value %s cannot be deleted from the logon key" },
    { PROBLEM_SECRET_NOT_STORED, NULL, NULL, "the password cannot be stored as the logon secret %s" },
    { PROBLEM_SECRET_NOT_CLEARED, NULL, NULL, "the logon secret %s cannot be cleared" },
    { PROBLEM_ACCOUNT_NOT_CONVERTED, szSettingsKey, NULL,
      "Windows cannot be asked about the account: the user name, domain or password has no Unicode form" },
    { PROBLEM_VALUE_NOT_WRITTEN, szSettingsKey, NULL, "the value %s cannot be written into the settings key" },
    { PROBLEM_PASSWORD_NOT_MADE, NULL, NULL, "the system's random generator cannot make a new password" },
    { PROBLEM_SECRET_NOT_READ, NULL, NULL,
      "the logon secret %s cannot be read, and a change that failed could not be put back" },
    { PROBLEM_ACCOUNT_NOT_FOUND, NULL, NULL, "the account %s cannot be looked up" },
    { PROBLEM_ACCOUNT_NOT_CREATED, NULL, NULL, "the account %s cannot be created" },
    { PROBLEM_ACCOUNT_NOT_ADDED, NULL, NULL, "the account %s cannot be added to the local Users group" },
    { PROBLEM_ACCOUNT_NOT_CHANGED, NULL, NULL, "the password of the account %s cannot be set" },
    { PROBLEM_ACCOUNT_NOT_DELETED, NULL, NULL, "the account %s cannot be deleted" },
    { PROBLEM_SECRET_NOT_RESTORED, NULL, NULL,
      "the logon secret %s cannot be given back the password it held, so the settings key keeps both until the "
      "next apply" },
    { PROBLEM_CHANGE_NOT_SETTLED, NULL, NULL,
      "Windows cannot tell whether the account %s has the new password, as it refuses its logon for another "
      "reason" },
    { PROBLEM_CHANGE_UNREADABLE, szSettingsKey, NULL,
      "the change under way (%s in the settings key) cannot be read on this machine, and Windows does not take the "
      "stored password: \"kestrovecfg set /managed\" with the account's name starts afresh" },
    { PROBLEM_CHANGE_NOT_UNDONE, NULL, NULL,
      "Windows refuses the new password of %s, and the password it had before cannot be read on this machine, so "
      "the change cannot be put back: \"kestrovecfg set /managed\" with its name starts afresh" },
    { PROBLEM_LOCK_NOT_TAKEN, NULL, NULL, "Kestrove's lock on the settings cannot be taken" },
    { PROBLEM_ENTRY_CUT_OFF, szSettingsKey, NULL, "the settings were cut off while being stored (%s)" },
    { PROBLEM_TASK_NOT_DELETED, NULL, NULL, "the task \"%s\" cannot be deleted" },
};
#pragma pack(pop)

LPCSTR EventProblemWords(const Problem& problem)
{
    for (size_t i = 0; i < ARRAYSIZE(s_eventProblemTexts); i++) {
        if (problem.Is(s_eventProblemTexts[i].nKind, s_eventProblemTexts[i].pszKey, s_eventProblemTexts[i].pszName))
            return s_eventProblemTexts[i].pszText;
    }
    return "";
}
