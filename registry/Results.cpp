#include "Results.h"

CProblems DescribeRead(const SettingsRead& read, BOOL bPasswordNeeded)
{
    CProblems problems;
    if (read.lOpenResult == ERROR_FILE_NOT_FOUND) {
        problems.AddFailed(PROBLEM_KEY_MISSING, szSettingsKey, NULL, read.lOpenResult);
    } else if (read.lOpenResult != ERROR_SUCCESS) {
        problems.AddFailed(PROBLEM_KEY_NOT_OPENED, szSettingsKey, NULL, read.lOpenResult);
    } else {
        problems.AddFailed(PROBLEM_VALUE_UNREADABLE, szSettingsKey, szValueUserName, read.lUserNameResult);
        if (bPasswordNeeded && read.nPasswordForm == PASSWORD_UNREADABLE)
            problems.AddFailed(PROBLEM_VALUE_UNREADABLE, szSettingsKey, szValuePassword, read.lPasswordResult);
    }
    return problems;
}

CProblems DescribeStore(const SettingsWrite& write)
{
    CProblems problems;
    if (write.lCreateResult != ERROR_SUCCESS) {
        problems.AddFailed(PROBLEM_KEY_NOT_CREATED, szSettingsKey, NULL, write.lCreateResult);
        return problems;
    }
    if (write.lSecurityResult != ERROR_SUCCESS) {
        problems.AddFailed(PROBLEM_KEY_NOT_RESTRICTED, szSettingsKey, NULL, write.lSecurityResult);
        return problems;
    }
    problems.AddFailed(PROBLEM_VALUE_NOT_WRITTEN, szSettingsKey, szValuePendingEntry, write.lMarkResult);
    if (!problems.IsEmpty())
        return problems;
    for (int i = 0; i < SETTINGS_VALUE_COUNT; i++)
        problems.AddFailed(PROBLEM_VALUE_NOT_WRITTEN, szSettingsKey, g_settingsValueNames[i], write.valueResults[i]);
    return problems;
}

CProblems DescribeApply(const LogonWrite& write)
{
    CProblems problems;
    if (write.lOpenResult != ERROR_SUCCESS) {
        problems.AddFailed(PROBLEM_KEY_NOT_OPENED, szLogonKey, NULL, write.lOpenResult);
        return problems;
    }
    for (int i = 0; i < LOGON_VALUE_COUNT; i++) {
        if (i == LOGON_SECRET)
            problems.AddFailed(PROBLEM_SECRET_NOT_STORED, NULL, g_logonValueNames[i], write.valueResults[i]);
        else
            problems.AddFailed(PROBLEM_VALUE_NOT_WRITTEN, szLogonKey, g_logonValueNames[i], write.valueResults[i]);
    }
    problems.AddUnlessGone(PROBLEM_PLAIN_TEXT_NOT_DELETED, szLogonKey, szValuePassword, write.lPlainTextResult);
    return problems;
}

CProblems DescribeRemoval(const LogonRemoval& removal)
{
    CProblems problems;
    if (removal.lLogonOpenResult != ERROR_SUCCESS) {
        problems.AddFailed(PROBLEM_KEY_NOT_OPENED, szLogonKey, NULL, removal.lLogonOpenResult);
        return problems;
    }
    for (int i = 0; i < REMOVED_VALUE_COUNT; i++)
        problems.AddUnlessGone(PROBLEM_VALUE_NOT_DELETED, szLogonKey, g_removedLogonValueNames[i],
                               removal.logonDeleteResults[i]);
    problems.AddUnlessGone(PROBLEM_SECRET_NOT_CLEARED, NULL, szValuePassword, removal.lSecretResult);
    if (removal.lSettingsOpenResult != ERROR_SUCCESS) {
        problems.AddUnlessGone(PROBLEM_KEY_NOT_OPENED, szSettingsKey, NULL, removal.lSettingsOpenResult);
        return problems;
    }
    for (int i = 0; i < REMOVED_SETTINGS_VALUE_COUNT; i++)
        problems.AddUnlessGone(PROBLEM_VALUE_NOT_DELETED, szSettingsKey, g_removedSettingsValueNames[i],
                               removal.settingsDeleteResults[i]);
    if (removal.lParentOpenResult != ERROR_SUCCESS) {
        problems.AddFailed(PROBLEM_KEY_NOT_OPENED, szSettingsParentKey, NULL, removal.lParentOpenResult);
        return problems;
    }
    problems.AddUnlessGone(PROBLEM_KEY_NOT_DELETED, szSettingsKey, NULL, removal.lKeyDeleteResult);
    return problems;
}
