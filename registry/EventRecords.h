#pragma once

#include <windows.h>

// The records of Windows' event logs, as check reads them: through wevtapi,
// which the first read loads from the system's folder, changing nothing.

// Called with each record's XML, as Windows renders it; FALSE ends the read.
typedef BOOL (CALLBACK* PFN_EVENT_RECORD)(LPCWSTR pwszXml, void* pContext);

// The records of a channel ("Security", ...) that an XPath query selects,
// newest first; the query is closed as soon as pfnRecord says FALSE, so
// that the service reads no further back. ERROR_SUCCESS, also when there
// are none;
// ERROR_EVT_CHANNEL_NOT_FOUND for a channel this Windows does not have; else
// why it cannot be read (ERROR_ACCESS_DENIED: not elevated).
LONG WINAPI QueryEventRecords(LPCWSTR pwszChannel, LPCWSTR pwszQuery, PFN_EVENT_RECORD pfnRecord, void* pContext);

// A field of one record's XML, its entities read, into pwszValue (ended, cut
// to cchValue): the text of an element of System ("EventID"), or, with
// pwszAttribute, that attribute of it ("TimeCreated", "SystemTime"). FALSE,
// and pwszValue empty, when the record has none.
BOOL RecordSystem(LPCWSTR pwszXml, LPCWSTR pwszElement, LPCWSTR pwszAttribute, LPWSTR pwszValue, int cchValue);
// The Data of EventData of that Name; with NULL, its first Data.
BOOL RecordData(LPCWSTR pwszXml, LPCWSTR pwszName, LPWSTR pwszValue, int cchValue);

// A time of the records (2025-03-04T07:00:41.1234567Z) as a FILETIME's
// count, UTC; 0 when it is none.
ULONGLONG RecordTime(LPCWSTR pwszTime);
// A FILETIME's count as a query compares it, to the millisecond.
void QueryTime(ULONGLONG nWhen, LPWSTR pwszTime, int cchTime);
