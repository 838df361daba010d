#pragma once

#include <windows.h>

// kestrovecfg's commands, a file each; their exit codes are Report.h's.
// argv holds the command's own arguments, after the command's name.
int RunSet(int argc, char** argv);
int RunShow();
int RunApply();
int RunRemove(int argc, char** argv);
int RunRotate(int argc, char** argv);
// bJson: one line, a JSON object, on every road.
int RunCheck(BOOL bJson);
