/* Run-time hooks: memory, errors, locks, scratch blocks and the abort poll.
 *
 * The kernel never calls the runtime allocator, an error reporter or a lock
 * directly; it calls through these variables, which hold usable defaults from
 * load.  A host assigns them directly or through the installers below. */
#ifndef KS_OBJECT_HOOKS_H
#define KS_OBJECT_HOOKS_H

#include <stddef.h>
#include "core/api.h"

KS_BEGIN_DECLS

typedef void *(*ks_al_mem_fn)(size_t bytes);
typedef void (*ks_dal_mem_fn)(void **pointer, size_t bytes);
typedef int (*ks_error_fn)(int routine_code, int location, int kind, int severity, int *err);
typedef void (*ks_lock_fn)(void);
typedef int (*ks_check_abort_fn)(void);
typedef void *(*ks_alloca_fn)(void **list, size_t bytes);
typedef void (*ks_alloca_end_fn)(void **list);

/* Error kinds passed to ks_error. */
enum {
    KS_ERR_KIND_DEGENERATE = 902,
    KS_ERR_KIND_FAIL = 904,
    KS_ERR_KIND_909 = 909,
    KS_ERR_KIND_910 = 910
};

/* Scratch blocks larger than this come from ks_alloca instead of the stack. */
#define KS_ALLOCA_LIMIT 65536

KS_API extern ks_al_mem_fn ks_al_mem;
KS_API extern ks_dal_mem_fn ks_dal_mem;
KS_API extern ks_error_fn ks_error;
KS_API extern ks_lock_fn ks_lock;
KS_API extern ks_lock_fn ks_unlock;
KS_API extern ks_check_abort_fn ks_check_abort_func;
KS_API extern ks_alloca_fn ks_alloca;
KS_API extern ks_alloca_end_fn ks_alloca_end;

/* The defaults, usable by a host that wants to chain to them. */
KS_API void *ks_default_al_mem(size_t bytes);
KS_API void ks_default_dal_mem(void **pointer, size_t bytes);
KS_API int ks_default_error(int routine_code, int location, int kind, int severity, int *err);

/* Installs both memory hooks, or both defaults when either is null. */
KS_API void ks_mem_init_func(ks_al_mem_fn al, ks_dal_mem_fn dal);
/* Installs fn, or the default when fn is null; returns what is installed. */
KS_API ks_error_fn ks_error_init_func(ks_error_fn fn);
/* Installs lock and unlock.  A null lock, or a lock without an unlock,
 * leaves no locking at all: pool code calls both hooks or neither. */
KS_API void ks_lock_init_func(ks_lock_fn lock, ks_lock_fn unlock);
KS_API void ks_set_lock(void);
KS_API void ks_unset_lock(void);

/* Arrays of n doubles through the memory hooks; null for n <= 0. */
KS_API double *ks_al_dbl(int n);
KS_API void ks_dal_dbl(double **p, int n);

/* The host's abort answer, 0 when no abort hook is installed. */
KS_API int ks_check_abort(void);

KS_END_DECLS

#endif
