#pragma once

#include "Problems.h"

// The texts the programs show in their windows and message boxes, and the
// sentences kestrovecfg prints that are not in a table of its own (its usage,
// the findings of check and its words for each problem are, in cfg/). Each
// is written only here; the events' texts are the message table,
// res/messages.mc.

// The run window's three status texts, in order.
extern const char szStatusGetting[];        // "Getting registry values..."
extern const char szStatusSetting[];        // "Setting registry values..."
extern const char szStatusFinished[];       // "Kestrove finished updating registry."

// Reading the settings for an apply.
extern const char szErrorOpeningSettings[];     // no settings key, or it cannot be read
extern const char szErrorGettingUserName[];     // no user name in it
extern const char szErrorGettingPassword[];     // a password this machine cannot read (another's, damaged)
// What the run window and kestrovecfg say when the settings cannot be read
// for an apply: one of the three above.
LPCSTR SettingsReadText(const Problem& problem);

// A value that could not be written (an apply, or setup's store).
extern const char szErrorSettingValues[];
// Setup's store failed; names the settings key on a second line.
extern const char szErrorSettingSettingsKey[];

extern const char szSetupSucceeded[];       // "Kestrove has been successfully setup."

// Entries refused by setup and kestrovecfg set (see CheckSettings).
extern const char szNoUserName[];           // "You must enter a user name"
extern const char szUserNameTooLong[];
extern const char szDomainTooLong[];
extern const char szNegativeDelay[];
// Boxes holding what the system's code page cannot hold (setup's window is
// a Unicode one).
extern const char szUserNameNotInCodePage[];
extern const char szPasswordNotInCodePage[];
extern const char szDomainNotInCodePage[];
// OK with an empty password box over a stored password that this machine
// cannot read.
extern const char szStoredPasswordUnreadable[];
// A delay that is no whole number: the setup window's data exchange shows
// it, and kestrovecfg set prints it.
extern const char szPromptWholeNumber[];    // "Please enter a whole number."

// kestrovecfg.
extern const char szLogonRemoved[];         // "Automatic logon removed."
extern const char szNotSetUp[];             // show's words for a machine that is not set up
extern const char szNoPasswordGiven[];
extern const char szPasswordsDiffer[];
extern const char szPasswordNotAnsi[];
extern const char szConsoleEchoes[];
// A managed account (set /managed, rotate, remove /deleteaccount); those
// with %s take the user name.
extern const char szManagedNotLocal[];
extern const char szManagedTakesNoPassword[];
extern const char szManagedAdministrator[];
extern const char szManagedBuiltIn[];
extern const char szManagedRunningAccount[];
extern const char szManagedNotLocalAccount[];
// How a change of its password ended when it failed, and a change cut off
// that was settled (these two take the user name).
extern const char szChangePutBack[];
extern const char szChangeLeftPending[];
extern const char szSettledDone[];
extern const char szSettledPutBack[];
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
