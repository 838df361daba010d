#pragma once

#include "../framework/String.h"

// The Windows logon key under HKEY_LOCAL_MACHINE.
extern const char szLogonKey[];
extern const char szValueDontDisplayLastUserName[];

// Always opened in the 64-bit view: the logon service reads no other, and a
// 32-bit program would otherwise write into Wow6432Node.
const REGSAM LOGON_KEY_ACCESS = KEY_READ | KEY_WRITE | KEY_WOW64_64KEY;

struct LogonValues
{
    CString strUserName;
    CString strPassword;
    CString strDomain;
    CString strAutoAdminLogon;
    CString strForceKestrove;
};

enum LogonWriteResult
{
    LOGON_KEY_NOT_OPENED,
    LOGON_USER_NAME_NOT_WRITTEN,    // nothing after it was written
    LOGON_WRITTEN,                  // later writes are not looked at
};

// Writes the values into the logon key; the password goes into the system's
// private data "DefaultPassword", never into the key in plain text.
LogonWriteResult WriteLogonValues(const LogonValues& values);

// Takes the automatic-logon values out of the logon key (the user name stays)
// and deletes the settings key. Shows nothing; TRUE when it got as far as
// deleting the settings key.
BOOL RemoveLogonValues();
