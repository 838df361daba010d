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
 * would by the parts of its XPath that bound it: the EventIDs and Providers
 * it names, TimeCreated[@SystemTime>='...'], and, after " or ",
 * TimeCreated[@SystemTime<'...'] for any record before that; the rest (such
 * as EventData's tests) selects nothing out, so a reader's own look at each
 * record still decides.
 * As the service does, EvtNext passes over the log's records one by one, in
 * the query's direction (EvtQueryReverseDirection: newest first), until it
 * has the records asked for or the log ends, and no further: a query that
 * the program closes early has cost only the records passed over, one that
 * reads the whole log costs the whole log. The file is mapped, so that only
 * what is passed over is read.
 * KESTROVE_EVENT_TALLY, if set, names a file (a Windows path) that gets a
 * line for each query when it is closed: the channel, the records of its
 * log, those passed over, those it selected, and those the program rendered.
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
#define REVERSE_DIRECTION 0x200
#define CHANNEL_NOT_FOUND 15007
#define OLDER " or *[System[TimeCreated[@SystemTime<'"

enum { QUERY = 1, RECORD };

typedef struct
{
    int kind;               /* QUERY */
    HANDLE file, mapping;
    const char* log;        /* the mapped file */
    size_t size, at;        /* where the next record passed over begins (reverse: ends) */
    int reverse;
    char query[2048];       /* what selects, before OLDER */
    char older[64];         /* any record before this time, or "" */
    int total, passed, selected, rendered;
    char channel[256];
} Query;

typedef struct
{
    int kind;               /* RECORD */
    Query* query;
    char* record;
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

/* Whether the record's System (SYSTEM, ended by a zero) is one the query
   selects. */
static int Selects(const Query* q, const char* system)
{
    char provider[300], since[64], time[64];
    const char* id = After(system, "<EventID");
    int recordId = id != NULL && (id = strchr(id, '>')) != NULL ? atoi(id + 1) : -1;
    int named = 0, found = 0;
    const char* p;
    /* Times of the same form compare as texts. */
    if (!Quoted(system, "SystemTime='", time, sizeof(time)))
        time[0] = 0;
    if (q->older[0] != 0 && strcmp(time, q->older) < 0)
        return 1;
    for (p = strstr(q->query, "EventID="); p != NULL; p = strstr(p + 1, "EventID=")) {
        named = 1;
        found |= atoi(p + 8) == recordId;
    }
    if (named && !found)
        return 0;
    named = found = 0;
    for (p = strstr(q->query, "Provider[@Name='"); p != NULL; p = strstr(p + 1, "Provider[@Name='")) {
        char want[320];
        named = 1;
        Quoted(p, "Provider[@Name='", provider, sizeof(provider));
        snprintf(want, sizeof(want), "<Provider Name='%s'", provider);
        found |= strstr(system, want) != NULL;
    }
    if (named && !found)
        return 0;
    return !Quoted(q->query, "@SystemTime>='", since, sizeof(since)) || strcmp(time, since) >= 0;
}

/* The next record passed over, as a copy of its line ended by a zero, or
   NULL at the log's end. */
static char* Pass(Query* q)
{
    size_t begin, end;
    char* line;
    while (q->reverse ? q->at > 0 : q->at < q->size) {
        if (q->reverse) {
            end = q->at;
            begin = end;
            while (begin > 0 && q->log[begin - 1] != '\n')
                begin--;
            q->at = begin > 0 ? begin - 1 : 0;
        } else {
            begin = q->at;
            end = begin;
            while (end < q->size && q->log[end] != '\n')
                end++;
            q->at = end + 1;
        }
        if (end > begin && q->log[end - 1] == '\r')
            end--;
        if (end == begin)
            continue;
        line = malloc(end - begin + 1);
        if (line == NULL)
            return NULL;
        memcpy(line, q->log + begin, end - begin);
        line[end - begin] = 0;
        q->passed++;
        return line;
    }
    return NULL;
}

/* The records of the whole log, for the tally. */
static int Count(const Query* q)
{
    int count = 0;
    size_t n;
    for (n = 0; n < q->size; n++)
        count += q->log[n] == '\n';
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
    wchar_t tally[MAX_PATH];
    char error[32];
    DWORD got = 0;
    char* older;
    Query* q;
    HANDLE file;
    (void)session;
    LogPath(channel, L".error", path, sizeof(path) / sizeof(path[0]));
    file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file != INVALID_HANDLE_VALUE) {
        if (!ReadFile(file, error, sizeof(error) - 1, &got, NULL))
            got = 0;
        error[got] = 0;
        CloseHandle(file);
        SetLastError(strtoul(error, NULL, 10));
        return NULL;
    }
    LogPath(channel, L".xml", path, sizeof(path) / sizeof(path[0]));
    q = calloc(1, sizeof(*q));
    if (q == NULL)
        return NULL;
    q->kind = QUERY;
    q->reverse = (flags & REVERSE_DIRECTION) != 0;
    WideCharToMultiByte(CP_UTF8, 0, xpath, -1, q->query, sizeof(q->query), NULL, NULL);
    WideCharToMultiByte(CP_UTF8, 0, channel, -1, q->channel, sizeof(q->channel), NULL, NULL);
    if ((older = strstr(q->query, OLDER)) != NULL) {
        Quoted(older, OLDER, q->older, sizeof(q->older));
        *older = 0;
    }
    q->file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (q->file == INVALID_HANDLE_VALUE) {
        free(q);
        SetLastError(CHANNEL_NOT_FOUND);
        return NULL;
    }
    q->size = GetFileSize(q->file, NULL);
    if (q->size > 0) {
        q->mapping = CreateFileMappingW(q->file, NULL, PAGE_READONLY, 0, 0, NULL);
        q->log = q->mapping != NULL ? MapViewOfFile(q->mapping, FILE_MAP_READ, 0, 0, 0) : NULL;
        if (q->log == NULL)
            q->size = 0;
    }
    q->at = q->reverse ? q->size : 0;
    if (GetEnvironmentVariableW(L"KESTROVE_EVENT_TALLY", tally, MAX_PATH) != 0)
        q->total = Count(q);
    return q;
}

EXPORT BOOL WINAPI EvtNext(HANDLE results, DWORD wanted, HANDLE* events, DWORD timeout, DWORD flags, DWORD* returned)
{
    Query* q = results;
    DWORD n = 0;
    char* line;
    (void)timeout;
    (void)flags;
    while (n < wanted && (line = Pass(q)) != NULL) {
        /* Only the record's System decides; Windows' own filter reads no
           further either. */
        char* system = strstr(line, "</System>");
        int selected;
        Record* r;
        if (system != NULL)
            *system = 0;
        selected = Selects(q, line);
        if (system != NULL)
            *system = '<';
        if (!selected || (r = malloc(sizeof(*r))) == NULL) {
            free(line);
            continue;
        }
        r->kind = RECORD;
        r->query = q;
        r->record = line;
        q->selected++;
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
        free(((Record*)object)->record);
        free(object);
        return TRUE;
    }
    if (GetEnvironmentVariableW(L"KESTROVE_EVENT_TALLY", path, MAX_PATH) != 0) {
        FILE* tally = _wfopen(path, L"a");
        if (tally != NULL) {
            fprintf(tally, "%s\t%d\t%d\t%d\t%d\n", q->channel, q->total, q->passed, q->selected, q->rendered);
            fclose(tally);
        }
    }
    if (q->log != NULL)
        UnmapViewOfFile(q->log);
    if (q->mapping != NULL)
        CloseHandle(q->mapping);
    CloseHandle(q->file);
    free(q);
    return TRUE;
}
