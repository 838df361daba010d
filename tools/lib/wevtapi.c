/* A stand-in for wevtapi.dll, whose EvtQuery Wine does not implement (it
 * returns NULL and reads nothing): it serves recorded logs to a program that
 * a script starts with it, so that check's reading of Windows' records runs
 * for real in one process. Only EvtQuery, EvtNext, EvtRender (as XML) and
 * EvtClose.
 *
 * KESTROVE_EVENT_LOGS names a folder (a Windows path): a channel's records
 * are CHANNEL.xml there, its "/" written "_", one record's XML a line, in
 * UTF-8, in the log's order; CHANNEL.error holds the error that every query
 * of it fails with; without either the channel is not there
 * (ERROR_EVT_CHANNEL_NOT_FOUND). A query selects what the event log service
 * would by the parts of its XPath that bound it: the EventIDs it names, the
 * Provider it names, and TimeCreated[@SystemTime>='...']; the rest (such as
 * EventData's tests) selects nothing out, so a reader's own look at each
 * record still decides.
 * Its records being in the order of their times, a query reads the file
 * only from about its first record of the bound on.
 * KESTROVE_EVENT_TALLY, if set, names a file (a Windows path) that gets a
 * line for each query when it is closed: the channel, the records of its
 * log, those it selected, and those the program rendered.
 *
 * Installed as system32\wevtapi.dll of a prefix and loaded by a program
 * started with WINEDLLOVERRIDES=wevtapi=n; the script puts Wine's own back.
 * Build: x86_64-w64-mingw32-gcc -O2 -shared -s -o wevtapi.dll wevtapi.c
 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __declspec(dllexport)
#define RENDER_EVENT_XML 1
#define CHANNEL_NOT_FOUND 15007

enum { QUERY = 1, RECORD };

typedef struct
{
    int kind;               /* QUERY */
    char* text;             /* the log's file, its lines ended by zeros */
    const char** selected;
    int count, next, total, rendered;
    char channel[256];
} Query;

typedef struct
{
    int kind;               /* RECORD */
    Query* query;
    const char* record;
} Record;

static const char* After(const char* text, const char* what)
{
    const char* found = strstr(text, what);
    return found != NULL ? found + strlen(what) : NULL;
}

/* The text between START and the quote after it, into OUT. */
static int Quoted(const char* text, const char* start, char* out, size_t size)
{
    const char* p = After(text, start);
    size_t n = 0;
    if (p == NULL)
        return 0;
    while (p[n] != 0 && p[n] != '\'' && p[n] != '"' && n + 1 < size) {
        out[n] = p[n];
        n++;
    }
    out[n] = 0;
    return 1;
}

static int Selects(const char* query, const char* record)
{
    char provider[256], since[64], time[64], want[300];
    const char* id = After(record, "<EventID");
    int recordId = id != NULL && (id = strchr(id, '>')) != NULL ? atoi(id + 1) : -1;
    int named = 0, found = 0;
    for (const char* p = strstr(query, "EventID="); p != NULL; p = strstr(p + 1, "EventID=")) {
        named = 1;
        found |= atoi(p + 8) == recordId;
    }
    if (named && !found)
        return 0;
    if (Quoted(query, "Provider[@Name='", provider, sizeof(provider))) {
        snprintf(want, sizeof(want), "<Provider Name='%s'", provider);
        if (strstr(record, want) == NULL)
            return 0;
    }
    /* Times of the same form compare as texts. */
    if (Quoted(query, "@SystemTime>='", since, sizeof(since))
        && (!Quoted(record, "SystemTime='", time, sizeof(time)) || strcmp(time, since) < 0))
        return 0;
    return 1;
}

/* The file from offset FROM on, after the line FROM falls in (all of it for
   0), ended by a zero; NULL when there is no such file. */
static char* ReadFrom(HANDLE file, DWORD from, DWORD* size)
{
    DWORD total = GetFileSize(file, NULL);
    char* text = malloc(total - from + 1);
    char* start;
    SetFilePointer(file, (LONG)from, NULL, FILE_BEGIN);
    if (text == NULL || !ReadFile(file, text, total - from, size, NULL)) {
        free(text);
        return NULL;
    }
    text[*size] = 0;
    if (from > 0 && (start = strchr(text, '\n')) != NULL)
        memmove(text, start + 1, strlen(start + 1) + 1);
    *size = (DWORD)strlen(text);
    return text;
}

static char* ReadWhole(const wchar_t* path, DWORD* size)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    char* text;
    if (file == INVALID_HANDLE_VALUE)
        return NULL;
    text = ReadFrom(file, 0, size);
    CloseHandle(file);
    return text;
}

/* A log from about its first record written at SINCE or later: its records
   are in the order of their times, so that a few reads find where, and the
   figures of a benchmark are the program's, not the reading of a whole log
   here. */
static char* ReadSince(const wchar_t* path, const char* since, DWORD* size)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    DWORD low = 0, high;
    char* text;
    if (file == INVALID_HANDLE_VALUE)
        return NULL;
    high = GetFileSize(file, NULL);
    while (since[0] != 0 && high - low > 65536) {
        DWORD middle = low + (high - low) / 2, got = 0;
        char window[8192], time[64];
        const char* line;
        SetFilePointer(file, (LONG)middle, NULL, FILE_BEGIN);
        if (!ReadFile(file, window, sizeof(window) - 1, &got, NULL))
            break;
        window[got] = 0;
        if ((line = strchr(window, '\n')) == NULL || !Quoted(line, "SystemTime='", time, sizeof(time)))
            break;
        if (strcmp(time, since) < 0)
            low = middle;
        else
            high = middle;
    }
    text = ReadFrom(file, low, size);
    CloseHandle(file);
    return text;
}

/* The records of the whole log. */
static int Count(const wchar_t* path)
{
    DWORD size = 0;
    char* text = ReadWhole(path, &size);
    int count = 0;
    for (const char* p = text; p != NULL && (p = strchr(p, '\n')) != NULL; p++)
        count++;
    free(text);
    return count;
}

/* FOLDER\CHANNEL.END, its "/" written "_". */
static void LogPath(const wchar_t* channel, const wchar_t* end, wchar_t* path, size_t size)
{
    wchar_t folder[MAX_PATH];
    size_t n;
    if (GetEnvironmentVariableW(L"KESTROVE_EVENT_LOGS", folder, MAX_PATH) == 0)
        folder[0] = 0;
    _snwprintf(path, size, L"%ls\\%ls%ls", folder, channel, end);
    path[size - 1] = 0;
    for (n = wcslen(folder) + 1; path[n] != 0; n++) {
        if (path[n] == L'/')
            path[n] = L'_';
    }
}

EXPORT HANDLE WINAPI EvtQuery(HANDLE session, const wchar_t* channel, const wchar_t* xpath, DWORD flags)
{
    wchar_t path[MAX_PATH + 300];
    char query[2048], since[64];
    wchar_t tally[MAX_PATH];
    DWORD size = 0;
    Query* q;
    char* error;
    (void)session;
    (void)flags;
    LogPath(channel, L".error", path, sizeof(path) / sizeof(path[0]));
    if ((error = ReadWhole(path, &size)) != NULL) {
        SetLastError(strtoul(error, NULL, 10));
        free(error);
        return NULL;
    }
    LogPath(channel, L".xml", path, sizeof(path) / sizeof(path[0]));
    WideCharToMultiByte(CP_UTF8, 0, xpath, -1, query, sizeof(query), NULL, NULL);
    if (!Quoted(query, "@SystemTime>='", since, sizeof(since)))
        since[0] = 0;
    q = calloc(1, sizeof(*q));
    if (q == NULL || (q->text = ReadSince(path, since, &size)) == NULL) {
        free(q);
        SetLastError(CHANNEL_NOT_FOUND);
        return NULL;
    }
    q->kind = QUERY;
    if (GetEnvironmentVariableW(L"KESTROVE_EVENT_TALLY", tally, MAX_PATH) != 0)
        q->total = Count(path);
    WideCharToMultiByte(CP_UTF8, 0, channel, -1, q->channel, sizeof(q->channel), NULL, NULL);
    q->selected = malloc((size / 2 + 1) * sizeof(*q->selected));
    for (char* line = q->text; q->selected != NULL && line != NULL && *line != 0;) {
        char* end = strchr(line, '\n');
        if (end != NULL)
            *end = 0;
        if (end != NULL && end > line && end[-1] == '\r')
            end[-1] = 0;
        if (*line != 0) {
            /* Only the record's System decides; Windows' own filter reads
               no further either. */
            char* system = strstr(line, "</System>");
            if (system != NULL)
                *system = 0;
            if (Selects(query, line))
                q->selected[q->count++] = line;
            if (system != NULL)
                *system = '<';
        }
        line = end != NULL ? end + 1 : NULL;
    }
    return q;
}

EXPORT BOOL WINAPI EvtNext(HANDLE results, DWORD wanted, HANDLE* events, DWORD timeout, DWORD flags, DWORD* returned)
{
    Query* q = results;
    DWORD n = 0;
    (void)timeout;
    (void)flags;
    while (n < wanted && q->next < q->count) {
        Record* r = malloc(sizeof(*r));
        r->kind = RECORD;
        r->query = q;
        r->record = q->selected[q->next++];
        events[n++] = r;
    }
    *returned = n;
    if (n == 0)
        SetLastError(ERROR_NO_MORE_ITEMS);
    return n > 0;
}

EXPORT BOOL WINAPI EvtRender(HANDLE context, HANDLE fragment, DWORD flags, DWORD size, void* buffer, DWORD* used,
                             DWORD* properties)
{
    Record* r = fragment;
    int chars = MultiByteToWideChar(CP_UTF8, 0, r->record, -1, NULL, 0);
    (void)context;
    *properties = 0;
    *used = (DWORD)chars * sizeof(wchar_t);
    if (flags != RENDER_EVENT_XML) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (size < *used) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    MultiByteToWideChar(CP_UTF8, 0, r->record, -1, buffer, chars);
    r->query->rendered++;
    return TRUE;
}

EXPORT BOOL WINAPI EvtClose(HANDLE object)
{
    Query* q = object;
    wchar_t path[MAX_PATH];
    if (object == NULL)
        return FALSE;
    if (q->kind == RECORD) {
        free(object);
        return TRUE;
    }
    if (GetEnvironmentVariableW(L"KESTROVE_EVENT_TALLY", path, MAX_PATH) != 0) {
        FILE* tally = _wfopen(path, L"a");
        if (tally != NULL) {
            fprintf(tally, "%s\t%d\t%d\t%d\n", q->channel, q->total, q->count, q->rendered);
            fclose(tally);
        }
    }
    free(q->selected);
    free(q->text);
    free(q);
    return TRUE;
}
