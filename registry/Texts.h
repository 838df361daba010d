#pragma once

#include "Problems.h"
#include "Settings.h"

// Every text the programs show in their windows and message boxes, every
// sentence kestrovecfg prints but check's findings (cfg/Findings.cpp, their
// home), and the words the events put into their texts: each is written
// only here. The events' own texts are the message table, res/messages.mc.

// The run window's three status texts, in order.
extern const char szStatusGetting[];        // "Getting registry values..."
extern const char szStatusSetting[];        // "Setting registry values..."
extern const char szStatusFinished[];       // "Kestrove finished updating registry."

// Reading the settings for an apply.
extern const char szErrorOpeningSettings[];     // no settings key, or it cannot be read
extern const char szErrorGettingUserName[];     // no user name in it
extern const char szErrorGettingPassword[];     // a password this machine cannot read (another's, damaged)
extern const char szEntryCutOff[];              // a person's entry that was cut off while it was stored
// What the run window and kestrovecfg say when the settings cannot be read
// for an apply: one of the four above.
LPCSTR SettingsReadText(const Problem& problem);

// A value that could not be written (an apply, or setup's store).
extern const char szErrorSettingValues[];
// Setup's store failed; names the settings key on a second line.
extern const char szErrorSettingSettingsKey[];

extern const char szSetupSucceeded[];       // "Kestrove has been successfully setup."

// Entries refused by setup and kestrovecfg set (see ValidateEntry).
extern const char szNoUserName[];           // "You must enter a user name"
extern const char szUserNameTooLong[];
extern const char szDomainTooLong[];
extern const char szNegativeDelay[];
extern const char szPasswordTooLong[];      // MAX_PASSWORD_CHARS
// What both say about an entry ValidateEntry refuses.
LPCSTR SettingsProblemText(SettingsProblem nProblem);
// Boxes holding what the system's code page cannot hold (setup's window is
// a Unicode one).
extern const char szUserNameNotInCodePage[];
extern const char szPasswordNotInCodePage[];
extern const char szDomainNotInCodePage[];
// OK while another writer held the lock all the time the window waited.
extern const char szSettingsBusy[];
// OK with an empty password box over a stored password that this machine
// cannot read.
extern const char szStoredPasswordUnreadable[];
// A delay that is no whole number: the setup window's data exchange shows
// it, and kestrovecfg set prints it.
extern const char szPromptWholeNumber[];    // "Please enter a whole number."

// kestrovecfg.
extern const char szLogonRemoved[];         // "Automatic logon removed."
extern const char szKestroveTakenOff[];     // remove /keeplogon done
extern const char szNotSetUp[];             // show's words for a machine that is not set up
extern const char szNoPasswordGiven[];
extern const char szPasswordsDiffer[];
extern const char szPasswordNotAnsi[];
extern const char szPasswordNotWhole[];
extern const char szPasswordEncodingUnknown[];
extern const char szPasswordLineBreak[];
extern const char szPasswordControl[];
extern const char szPasswordReadingsDiffer[];  // %s: the readings' encodings
extern const char szEncodingNotKnown[];
extern const char szConsoleEchoes[];
// A managed account (set /managed, rotate, remove /deleteaccount); those
// with %s take the user name.
// The comment on an account that Kestrove created, by which it knows it
// again: never changed, or the accounts it made are no longer its own.
extern const char szManagedComment[];
extern const char szManagedNotLocal[];
extern const char szManagedPrincipalName[];     // the same for a user principal name
extern const char szManagedTakesNoPassword[];
extern const char szManagedAdministrator[];
extern const char szManagedBuiltIn[];
extern const char szManagedRunningAccount[];
extern const char szManagedNotLocalAccount[];
// How a change of its password ended when it failed, and a change cut off
// that was settled (these two take the user name).
extern const char szChangePutBack[];
extern const char szChangePutBackNoAccount[];
extern const char szChangeLeftPending[];
extern const char szSettledDone[];
extern const char szSettledPutBack[];
extern const char szSettledPutBackNoAccount[];
extern const char szSettledDropped[];
extern const char szNotManaged[];
extern const char szRotated[];
extern const char szNotRotated[];               // takes the password's age in days and the days asked for
extern const char szOlderThanNotDays[];
extern const char szWaitingForStart[];
extern const char szManagementEnded[];
extern const char szAccountStays[];
extern const char szAccountDeleted[];
extern const char szAccountAlreadyGone[];
extern const char szNotDeleted[];
extern const char szNoManagedAccount[];
extern const char szOptionNotInCodePage[];      // takes the option's name
extern const char szArgumentNotInCodePage[];

// kestrovecfg's usage.
extern const char szUsage[];
// kestrovecfg's words for a problem; its %s takes the value's name, or the
// key's path. Empty for a problem it has no words for.
LPCSTR ProblemWords(const Problem& problem);
// Plain words for Windows' refusal of a managed account's new password
// (its policy, Windows LAPS) and for a writer lock that could not be had,
// for kestrovecfg and the events alike; NULL where the system's own words
// stand.
LPCSTR PlainErrorWords(const Problem& problem);
// A writer lock held all the time a road waited, by the holder its record
// names: the holder's road, its process id and since when (year, month,
// day, hour, minute, second, local time). A lock problem's value name.
extern const char szHeldBy[];
// The roads, as a lock's holder names itself: the program and what it does.
extern const char szRoadRunMode[];
extern const char szRoadRemoveMode[];
extern const char szRoadSetupWindow[];
extern const char szRoadSet[];
extern const char szRoadSetManaged[];
extern const char szRoadApply[];
extern const char szRoadRotate[];
extern const char szRoadRemove[];
extern const char szUnknownOption[];        // takes the option's name
extern const char szArgumentNoOption[];
extern const char szLogonRefused[];         // takes the account, what was not done and Windows' words
extern const char szNothingStored[];
extern const char szNothingWritten[];
extern const char szWillNotLogOn[];
extern const char szCannotOpenLogonKey[];
extern const char szCannotOpenPolicyKey[];  // takes the key's path
extern const char szNothingRemoved[];       // after a problem
extern const char szOutOfMemory[];
extern const char szPasswordPrompt[];
extern const char szPasswordAgainPrompt[];
extern const char szDayNotKnown[];          // for a day of a FILETIME of 0
// What show says of each thing it shows.
extern const char szShowStored[];
extern const char szShowNotSetUp[];
extern const char szShowUnreadable[];
extern const char szShowManaged[];
extern const char szShowProtected[];
extern const char szShowPlainText[];
extern const char szShowEmpty[];
extern const char szShowNone[];
extern const char szShowOfType[];           // takes the value's type
extern const char szShowValueUnreadable[];
extern const char szShowPresentInPlainText[];
extern const char szShowChangeBeingWritten[];
extern const char szShowChangeCutOff[];
extern const char szShowChangeNoteUnreadable[];
extern const char szShowEntryCutOff[];
extern const char szShowYes[];
extern const char szShowNo[];
extern const char* const g_showSecretStates[3];     // by LogonSecretState

// The events' words for a problem, put into their texts; its %s takes the
// value's name, or the key's path. Empty for a problem it has no words for.
LPCSTR EventProblemWords(const Problem& problem);
