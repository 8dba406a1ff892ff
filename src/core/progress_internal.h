/* The progress run, opened by long-running kernel routines.  Not exported. */
#ifndef KS_OBJECT_PROGRESS_INTERNAL_H
#define KS_OBJECT_PROGRESS_INTERNAL_H

#include "core/progress.h"

KS_BEGIN_DECLS

/* Opens a run: 0 when opened or when there is nothing to open (no hook, or a
 * run was already open, which is then closed silently); -1 for total < 1 or
 * owner < 1. */
int ks_tick_start(int owner, int total);
/* 1 = go on, 0 = the host asked to stop (the run is then closed).  Only the
 * run's owner advances the count; owner 0 asks the host again. */
int ks_tick_step(int owner);
/* Closes the run of owner, calling the hook with (0, 0). */
void ks_tick_end(int owner);

KS_END_DECLS

#endif
