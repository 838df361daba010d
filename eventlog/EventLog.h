#pragma once

#include "../account/LastStart.h"
#include "../account/ManagedChange.h"
#include "../registry/LogonValues.h"
#include "../registry/Settings.h"

// One event in the Application log, source "Kestrove", for each thing the
// programs do; the texts are the message table of res/messages.mc. A report
// that cannot be made is dropped: it never changes what the caller does.
// No password goes into any event.

// 1000 when nothing went wrong (DescribeApply) and automatic logon is on,
// 1007 when it is off ("AutoAdminLogon" not "1"), else 1001 naming the first
// problem: the logon key, a value, or the logon secret.
void ReportApplied(const Settings& settings, const CProblems& problems);
// 1002 when nothing was left behind (DescribeRemoval), else 1003 naming the
// first thing left; with bKeptLogon (only Kestrove was taken away, the
// automatic logon kept) 1024 and 1025.
void ReportRemoved(const CProblems& problems, BOOL bKeptLogon = FALSE);
// 1004: the settings key holds the account's settings.
void ReportSettingsStored(const Settings& settings);
// 1005: Windows refused the account's logon with lError.
void ReportLogonRefused(const Settings& settings, LONG lError);
// A change of a managed account's password, or the settling of one cut off
// (bSettled): 1008 when it is done; 1009 naming the first problem when it
// failed, saying whether it was put back or is left pending; 1010 when a
// change cut off was put back (1012 when there is no such account); 1011
// when the account is not one Kestrove may manage; 1015 when a note of one
// that could not be read was dropped. Nothing when nothing was pending.
void ReportPasswordChange(const ChangeResult& result, BOOL bSettled);
// How a change that failed ended, in the words both the event and
// kestrovecfg say: put back (no account left when it was making one), or
// left half done.
LPCSTR ChangeEndText(const ChangeResult& result);
// The settings could not be read for an apply (the first problem of
// DescribeRead): 1006 when they must be set up (again): no key, no user name
// in it, a password this machine cannot read; 1014 for a key that cannot be
// read; 1016 for a person's entry that was cut off while it was stored.
void ReportSettingsNotRead(const Problem& problem);
// 1013: a road did nothing at all (the writer lock could not be had).
void ReportNothingDone(const Problem& problem);

// Every event a start-up run can write, whatever it found: run mode, or
// kestrovecfg apply as the start-up task. check counts each as Kestrove's run
// at the last start: an event either of them writes joins here.
extern const RunEvent g_runEvents[];
extern const size_t g_cRunEvents;
