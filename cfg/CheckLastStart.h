#pragma once

#include "Findings.h"
#include "Json.h"
#include "../account/LastStart.h"

// check's answer to the other question: did the stored account log on
// automatically at the last start, and if not, why, as Windows recorded it.
// It tells the past: it changes neither the findings' sums nor the exit code.
struct LastStartFinding
{
    LastStart records;
    Severity nSeverity;
    CString strText;        // the line's sentence
    CString strReason;      // of a failure: Windows' reason, in check's words
};

// read: whether the stored password can be read, which an apply needs.
void JudgeLastStart(LastStartFinding& finding, const SettingsRead& read, const Settings& settings);
// "warn last start: ...", after the sums.
void WriteLastStartLine(const LastStartFinding& finding);
// "lastStart", null when check could not look (pFinding NULL).
void WriteLastStartJson(CJson& json, const LastStartFinding* pFinding);
