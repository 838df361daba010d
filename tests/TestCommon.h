#pragma once

// What both test programs share. It needs only the system's default
// libraries: the process tests link nothing of the product, so crypt32 is
// loaded at run time.

#include <windows.h>

#include <map>
#include <ostream>
#include <string>

// Under HKEY_LOCAL_MACHINE (the sandbox's, in the in-process tests).
const char* const LOGON_KEY = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
const char* const SETTINGS_KEY = "Software\\Halvenmark\\Kestrove";

inline bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A REG_SZ value's data: the text and its zero.
std::string SzData(const std::string& text);

// A registry value: its type and its bytes as stored, or missing. Two values
// are equal only when all three are: "exactly as it was".
struct RegValue
{
    bool exists = false;
    DWORD type = REG_NONE;
    std::string data;       // raw bytes

    std::string Text() const { return std::string(data.c_str()); }
    DWORD Dword() const;    // the first four bytes, low byte first
    bool operator==(const RegValue& other) const;
    bool operator!=(const RegValue& other) const { return !(*this == other); }
};
// A key's values by name.
using Values = std::map<std::string, RegValue>;

RegValue Sz(const std::string& text);       // its zero included
RegValue Binary(const std::string& bytes);
RegValue Dword(DWORD n);
// "missing", or the type, the size and the bytes.
std::ostream& operator<<(std::ostream& os, const RegValue& value);

// Text as a piped password's bytes: in a code page (none where it cannot
// hold it all), or in UTF-16 of either byte order, without a mark.
std::string Encoded(const std::wstring& text, UINT codePage);
std::string Le(const std::wstring& text);
std::string Be(const std::wstring& text);

// The password as setup stored it, unprotected; "(cannot unprotect)" for data
// that data protection cannot open.
std::string Unprotect(const std::string& data);

// This computer's name, which Windows records as the domain of a local logon:
// as the environment names it (%COMPUTERNAME%), apart from the programs' own
// GetComputerNameW.
std::string ComputerName();

// The DACL of a key under HKEY_LOCAL_MACHINE as SDDL; "(cannot open)" when
// the key cannot be opened to read it.
std::string Dacl(const char* path);
