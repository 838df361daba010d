#pragma once

#include <windows.h>

// Memory from the heap. An allocation that fails is never handed on as an
// empty text or a missing password: it ends the program through the
// out-of-memory handler, which does not return.
void* AfxAllocate(size_t cb);
// Wipes cb bytes (the block's size as allocated), then frees the block.
void AfxFreeWiped(void* pv, size_t cb);

// The default handler writes "out of memory" to the debugger and ends the
// process with exit code 1; a program may set its own, which must end the
// process too.
typedef void (*OutOfMemoryHandler)();
void AfxSetOutOfMemoryHandler(OutOfMemoryHandler pfnHandler);

// Where AfxAllocate gets its memory and AfxFreeWiped gives it back: malloc
// and free, unless something else is put in their place (an allocation that
// fails, or one never given back, cannot be seen otherwise).
extern void* (*g_pfnAllocate)(size_t cb);
extern void (*g_pfnFree)(void* pv);
