#pragma once

// What both test programs share. It needs only the system's default
// libraries: the process tests link nothing of the product, so crypt32 is
// loaded at run time.

#include <windows.h>

#include <string>

// Under HKEY_LOCAL_MACHINE (the sandbox's, in the in-process tests).
const char* const LOGON_KEY = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
const char* const SETTINGS_KEY = "Software\\Halvenmark\\Kestrove";

// A REG_SZ value's data: the text and its zero.
std::string SzData(const std::string& text);

// The password as setup stored it, unprotected; "(cannot unprotect)" for data
// that data protection cannot open.
std::string Unprotect(const std::string& data);

// This computer's name, which Windows records as the domain of a local logon.
std::string ComputerName();

// The DACL of a key under HKEY_LOCAL_MACHINE as SDDL; "(cannot open)" when
// the key cannot be opened to read it.
std::string Dacl(const char* path);
