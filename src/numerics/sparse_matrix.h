/* Sparse symmetric matrices: rows of doubles stored in one of seven forms,
 * the row operations of an elimination, and Gaussian-elimination solvers
 * with several right-hand sides.
 *
 * Forms:
 *   1  each row a singly linked list of nodes in ascending column order;
 *   2  each row a height-balanced search tree of nodes keyed by column;
 *   3  one zeroed block of nmax x nmax doubles, row i at i * nmax;
 *   4  one zeroed packed lower triangle, row i (columns 0 .. i) at i(i+1)/2;
 *   5  rows of nmax doubles, allocated zeroed on first write;
 *   6  row i of i + 1 doubles, allocated zeroed on first write;
 *   7  rows 0 .. h-1 (h = nmax / 2) as a packed lower triangle, the rest as
 *      trees like form 2.
 * Nodes come from per-matrix blocks that are only given back by
 * ks_smat_db.  Nothing here reports through the error hook. */
#ifndef KS_NUMERICS_SPARSE_MATRIX_H
#define KS_NUMERICS_SPARSE_MATRIX_H

#include "core/api.h"

KS_BEGIN_DECLS

/* A node of a list or tree row.  In a tree, left is the left child and next
 * the right child; in a list, next is the successor.  A free node is linked
 * through left.  The header node of a block keeps the block's node count in
 * height and the next block in next; the first block's header also keeps the
 * free list in left and the number of free nodes in col. */
typedef struct ks_smat_node {
    int height;
    struct ks_smat_node *left;
    struct ks_smat_node *next;
    int col;
    double val;
} ks_smat_node;

/* A row: the head of a list or tree, or the row's first double. */
typedef union ks_smat_row {
    ks_smat_node *head;
    double *vals;
} ks_smat_row;

typedef struct ks_smat {
    int form;            /* 1 .. 7 */
    int n;               /* rows in use, set by the user */
    int nmax;            /* rows allocated */
    ks_smat_row *rows;   /* nmax rows */
    ks_smat_node *blocks; /* node blocks, the first one holding the free list */
    int block_size;      /* nodes per block; 0 means nmax */
    double *dense;       /* the block of forms 3, 4 and 7 */
} ks_smat;

/* A new matrix of nmax rows in the given form, n = 0, all entries zero;
 * null for a form outside 1 .. 7, nmax < 0 or when memory runs out. */
KS_API ks_smat *ks_smat_bld(int nmax, int form);
/* Frees the matrix and everything it owns; the caller's pointer is kept. */
KS_API void ks_smat_db(ks_smat *M);
/* Every entry becomes zero; nodes go back to the pool, dense storage is
 * zeroed and allocated rows of forms 5 and 6 stay allocated. */
KS_API void ks_smat_zero(ks_smat *M);
/* The stored double of entry (i, j), or null when it is not stored; never
 * allocates. */
KS_API double *ks_smat_q_dp(ks_smat *M, int i, int j);
/* The entry (i, j), created with value 0 when absent; null when i is out of
 * range, the row cannot hold column j, the form is unknown or memory runs
 * out. */
KS_API double *ks_smat_dp(ks_smat *M, int i, int j);
/* Empties sparse row i. */
KS_API void ks_smat_zero_row(ks_smat *M, int i);
/* Row k of B becomes a copy of list row i of A.  0, or 1 when memory runs
 * out (B is then unchanged). */
KS_API int ks_smat_copy_row(ks_smat *A, int i, ks_smat *B, int k);
/* List row k += x * list row i; nothing when |x| < KS_tol_mach.  0, or 1
 * when memory runs out (the row is then unchanged). */
KS_API int ks_smat_peq_ij(ks_smat *M, double x, int i, int k);
/* List row k of B += x * list row i of A; as ks_smat_peq_ij. */
KS_API int ks_smat_peq2_ij(double x, ks_smat *A, int i, ks_smat *B, int k);
/* A form-1 matrix holding a lower triangle (row i: columns 0 .. i) becomes
 * the full symmetric matrix.  0; 1 when the matrix is not in form 1 or
 * memory runs out (it is then unchanged). */
KS_API int ks_smat_tri_sym1(ks_smat *M);
/* B receives A's rows 0 .. A->n - 1 in B's own form.  When B has fewer rows
 * than A->n, B is left zeroed with n = 0.  0, or 1 when memory runs out (B
 * is then zeroed with n = 0). */
KS_API int ks_smat_copy(ks_smat *A, ks_smat *B);
/* Converts M in place to another form.  0, or 1 for an unknown form or when
 * memory runs out (M is then unchanged). */
KS_API int ks_smat_form(ks_smat *M, int form);
/* Solves M X = B for the n x w right-hand side B (n row pointers, w doubles
 * each) with scaled partial pivoting; X replaces B and M is consumed.
 * err 0, or 1 for a singular matrix, an abort from the host or a memory
 * failure. */
KS_API void ks_smat_slv(ks_smat *M, double **B, int w, int *err);
/* The same keeping the diagonal pivot whenever it is usable. */
KS_API void ks_smat_slv_nopivot(ks_smat *M, double **B, int w, int *err);
/* ks_smat_slv that also applies every row operation to the sparse matrix D,
 * which ends as M^-1 D; with D null it is ks_smat_slv. */
KS_API void ks_smat_slv_aux(ks_smat *M, double **B, int w, ks_smat *D, int *err);

KS_END_DECLS

#endif
