/* The workspace of the patch kernels of surface evaluation. */
#ifndef KS_OBJECT_BISPAN_WORKSPACE_H
#define KS_OBJECT_BISPAN_WORKSPACE_H

#include "core/api.h"

KS_BEGIN_DECLS

/* Doubles and pointers kept inside the workspace record itself (64 KB of
 * table); larger workspaces come from the ks_alloca hook. */
#define KS_BISP_WS_STACK_DOUBLES 8192
#define KS_BISP_WS_STACK_POINTERS 600

/* Workspace of the patch kernels, for orders up to E = max(nu, nv, mu, mv):
 * a square table of (E + 1) x (E + 1) groups of width doubles (one group per
 * homogeneous control point or derivative, width the homogeneous dimension),
 * two knot windows of 2 (E + 1) doubles and (E + 1)(E + 2) / 2 output
 * pointers.  Declare it on the stack, open it, and close it on every way
 * out. */
typedef struct ks_bisp_ws {
    int order;      /* E */
    int width;      /* doubles per group */
    int nout;       /* output pointers available */
    double *table;  /* group (i, k) at (i (E + 1) + k) width */
    double *uknots; /* knot windows */
    double *vknots;
    double **out;
    void *list; /* ks_alloca blocks */
    double stack[KS_BISP_WS_STACK_DOUBLES];
    double *stack_pointers[KS_BISP_WS_STACK_POINTERS];
} ks_bisp_ws;

KS_END_DECLS

#endif
