#pragma once

// Helpers of the tests that start the built programs as real processes,
// against the prefix's real HKEY_LOCAL_MACHINE. Every test sets the keys it
// needs and cleans them away again; the logon key's other values are never
// touched.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../res/resource.h"
#include "ProgramPaths.h"
#include "TestCommon.h"

const char* const SETTINGS_PARENT_KEY = "Software\\Halvenmark";

// What the program may write into the logon key; everything else there is
// the system's and must survive every test.
const char* const PROGRAM_LOGON_VALUES[] = {
    "DefaultUserName", "DefaultPassword", "DefaultDomain", "DefaultDomainName",
    "AutoAdminLogon", "ForceKestrove", "DontDisplayLastUserName",
};

// A child that has not ended by then has hung; it is killed and the test fails.
// Generous, since under parallel test runs Wine now and then holds a starting
// GUI process for some 40 s.
const DWORD CHILD_TIMEOUT_MS = 60000;
const UINT REMOTE_TIMEOUT_MS = 2000;

const int IDC_MESSAGE_TEXT = 0xFFFF;     // a message box's text

// ---- the real registry ----

bool KeyExists(const char* path);
// All values of a key; empty when the key is missing.
Values ReadValues(const char* path);
void WriteValue(const char* path, const char* name, const RegValue& value);
void WriteValues(const char* path, const Values& values);
Values WithoutProgramValues(Values values);
// Puts a DACL (SDDL) on a key (Dacl in TestCommon.h reads it back).
void SetDacl(const char* path, const char* sddl);
// Our keys gone, our logon values gone, the rest of the logon key as it was.
void CleanRegistry();

// Applied values as run mode writes them: all REG_SZ with their terminator,
// never a plain-text password; DefaultDomainName is the domain, or this
// computer's name.
Values AppliedValues(const std::string& userName, const std::string& domain, const std::string& enable);
Values With(Values values, const std::string& name, const RegValue& value);
// The program's values in the logon key now.
Values ProgramLogonValues();

// ---- kestrove.exe and its windows ----

// A window's text through WM_GETTEXT, with a bound in case its thread is gone.
std::string RemoteText(HWND hWnd);
void RemoteSetText(HWND hDlg, int nID, const std::string& text);

struct ShownBox
{
    std::string text;
    std::string caption;
    std::string ownerCaption;
};

struct ChildRun
{
    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;
    std::vector<ShownBox> boxes;
    std::vector<std::string> statusTexts;     // the run window's texts as seen, without repeats
    int setupWindows = 0;

    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& box : boxes)
            texts.push_back(box.text);
        return texts;
    }
};

using SetupDriver = std::function<void(HWND hDlg)>;

// Hands a setup window of child n to whoever drives it; returns false to be
// offered the window again later (to wait for another child, say).
using ChildDriver = std::function<bool(size_t n, HWND hDlg)>;

// Starts kestrove.exe once for each command line, all at once; dismisses
// every message box they show with OK (noting text, caption and owner),
// hands each setup window to the driver, and waits, bounded, for them all to
// end.
std::vector<ChildRun> RunTogether(const std::vector<std::string>& commandLines, const ChildDriver& driveSetup);
// One child, its setup window (if any) handed to driveSetup once.
ChildRun RunKestrove(const std::string& commandLine, const SetupDriver& driveSetup = SetupDriver());
// Fills the setup window and presses OK the way a user's click does.
SetupDriver EnterAndConfirm(const std::string& userName, const std::string& password, const std::string& domain,
                            bool enable, const std::string& delay);

// Wine's secret store is a stub that always fails, and the program says so
// on every apply: this is the truth about this platform. The in-process tests
// cover the road on which the secret is stored.
const std::vector<std::string> SECRET_NOT_STORED = { "Error setting registry values." };
void ExpectSecretNotStoredBox(const ChildRun& run);

// ---- kestrovecfg.exe ----

struct CfgRun
{
    DWORD exitCode = STILL_ACTIVE;
    std::string out;
    std::string err;
};

// Starts "kestrovecfg ARGS" on these (inheritable) standard handles, ARGS in
// UTF-8 and the command line a Unicode one, its first word the program's
// path; fails the test when it cannot. A program other than the one under
// test when given.
bool StartKestroveCfg(const std::string& args, HANDLE hIn, HANDLE hOut, HANDLE hErr, PROCESS_INFORMATION& pi,
                      const std::wstring& program = std::wstring());
// Waits for it, running whileWaiting every few milliseconds; one that has not
// ended within CHILD_TIMEOUT_MS is killed and the test fails. Returns its exit
// code and closes its handles.
DWORD WaitForKestroveCfg(PROCESS_INFORMATION& pi, const std::string& args,
                         const std::function<void()>& whileWaiting = std::function<void()>());
// Runs it with INPUT on its standard input (closed after it; nothing at all
// when NULL) and collects what it writes, draining both pipes while it runs.
CfgRun RunKestroveCfg(const std::string& args, const char* input = NULL);
// The same with any bytes on standard input, zeros included; a copy of the
// program elsewhere when given.
CfgRun RunKestroveCfgWith(const std::string& args, const std::string& input, bool bAnyInput = true,
                          const std::wstring& program = std::wstring());

class ProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CleanRegistry();
        systemLogonValues = ReadValues(LOGON_KEY);
        ASSERT_TRUE(KeyExists(LOGON_KEY));
    }

    void TearDown() override
    {
        // Whatever the program did to them, the system's own values stay.
        EXPECT_EQ(systemLogonValues, WithoutProgramValues(ReadValues(LOGON_KEY)));
        CleanRegistry();
    }

    Values systemLogonValues;
};
