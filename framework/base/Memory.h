#pragma once

#include <windows.h>

// Memory from the heap. An allocation that fails is never handed on as an
// empty text or a missing password: it ends the program through the
// out-of-memory handler, which does not return.
void* AfxAllocate(size_t cb);
// Wipes cb bytes (the block's size as allocated), then frees the block.
void AfxFreeWiped(void* pv, size_t cb);

// The default handler writes "out of memory" to the debugger and ends the
// process with exit code 1; a console program names it on its own output.
typedef void (*OutOfMemoryHandler)();
void AfxSetOutOfMemoryHandler(OutOfMemoryHandler pfnHandler);

// Where AfxAllocate gets its memory; tests make it fail.
extern void* (*g_pfnAllocate)(size_t cb);
