#pragma once

#include <windows.h>

// A task of Task Scheduler, as check looks at the nightly rotation: read
// through the Task Scheduler's own interface, changing nothing; and the
// deletion of Kestrove's own tasks.

// The task that gives a managed account a new password every night.
#define ROTATION_TASK_NAME "Kestrove rotate"
extern const char szRotationTask[];
extern const WCHAR wszRotationTask[];

// Kestrove's own tasks, as the README and the playbook make them: the apply
// at every start, the apply at shutdown, the nightly rotation; their names
// one after the other, each ended by its zero, the last by a second one.
extern const char g_szKestroveTasks[];

struct ScheduledTask
{
    LONG lResult;               // ERROR_SUCCESS, ERROR_FILE_NOT_FOUND when there is no such task, else why not
    BOOL bEnabled;
    // The arguments of its first action that starts a program, and that
    // program; bArguments FALSE when it has none, or they cannot be read.
    BOOL bArguments;
    WCHAR wszArguments[1024];
    WCHAR wszPath[MAX_PATH];
};

// The task of that name in Task Scheduler's top folder. ole32 and oleaut32
// are loaded by the first call, so that nothing else pays for them.
void WINAPI ReadScheduledTask(LPCWSTR pwszName, ScheduledTask* pTask);
// Deletes the task of a name in ASCII: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND
// when there is none, else why not.
LONG WINAPI DeleteScheduledTask(LPCSTR pszName);
