#include "KestroveApp.h"

// The one application object; the framework's entry point runs it.
CKestroveApp theApp;
