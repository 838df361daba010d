#include "Texts.h"

#include "Settings.h"

const char szStatusGetting[] = "Getting registry values...";
const char szStatusSetting[] = "Setting registry values...";
const char szStatusFinished[] = "Kestrove finished updating registry.";

const char szErrorOpeningSettings[] = "Error opening registry to read values, run setup.";
const char szErrorGettingUserName[] = "Error getting DefaultUserName registry values, run setup.";
const char szErrorGettingPassword[] = "Error getting DefaultPassword registry values, run setup.";

LPCSTR SettingsReadText(const Problem& problem)
{
    if (problem.Is(PROBLEM_VALUE_UNREADABLE, szSettingsKey, szValuePassword))
        return szErrorGettingPassword;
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
const char szPromptWholeNumber[] = "Please enter a whole number.";
const char szUserNameNotInCodePage[] = "The user name must use only characters of this system's code page.";
const char szPasswordNotInCodePage[] = "The password must use only characters of this system's code page.";
const char szDomainNotInCodePage[] = "The domain must use only characters of this system's code page.";
const char szStoredPasswordUnreadable[] =
    "The stored password cannot be read on this machine (it was stored on another one, or damaged): enter the "
    "password again.";

const char szLogonRemoved[] = "Automatic logon removed.";
const char szNotSetUp[] = "Kestrove is not set up: no settings key, or no user name in it";
const char szNoPasswordGiven[] = "no password on standard input (/nopassword stores an empty one)";
const char szPasswordsDiffer[] = "the two passwords differ";
const char szPasswordNotAnsi[] = "the password holds characters the system's code page cannot hold";
const char szConsoleEchoes[] = "the console's echo cannot be switched off, so no password was read";
const char szManagedNotLocal[] =
    "/managed takes a local account only: /domain: must be empty, this computer's name or \".\"";
const char szManagedTakesNoPassword[] = "/managed makes the password itself: /nopassword and /noverify do not go with it";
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
const char szChangeLeftPending[] =
    "The change is left half done: the next \"kestrovecfg apply\", \"kestrovecfg rotate\" or start-up run finishes "
    "it or puts it back.";
const char szSettledDone[] =
    "A change of the password of %s that was cut off is finished: the account, the settings and the logon secret "
    "hold the new one.";
const char szSettledPutBack[] =
    "A change of the password of %s that was cut off was put back: the account, the settings and the logon secret "
    "keep the password they had.";
const char szNotManaged[] = "the account is not managed by Kestrove: store it with \"kestrovecfg set /managed\" first";
const char szRotated[] = "The password was changed: the account, the settings and the logon secret hold the new one.";
const char szNotRotated[] = "The password is %d days old, less than %d: not changed.";
const char szOlderThanNotDays[] = "/olderthan takes a whole number of days, 0 or more (/olderthan:30)";
const char szWaitingForStart[] =
    "Windows started less than 10 minutes ago: the password is changed once they are over, when its automatic "
    "logon is surely done.";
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
