/* Evaluation records: point chains for curve derivatives, derivative
 * triangles for surface partials, and the surface-data record that
 * closest-point, intersection and curvature iterations carry from step to
 * step.
 *
 * Every function here links records over arrays the caller owns (usually on
 * the stack); none allocates, frees or reports an error.  Linking overwrites
 * every link of the records involved, so a record set may be relinked for
 * another order at any time.
 *
 * Point chain: record k (k = 0 .. n) is a ks_cpoint whose array receives the
 * k-th derivative; the first record's prev and the last record's next are
 * null.
 *
 * Derivative triangle: ks_spoint record (i, j) holds the array of
 * d^(i+j) S / du^i dv^j; unext leads to (i+1, j), vnext to (i, j+1), uprev to
 * (i-1, j), vprev to (i, j-1); links leaving the triangle i + j <= n are
 * null.  The triangle is entered at (0, 0), the position.
 *
 * Derivative buffers of ks_init_spts1 .. ks_init_spts4: first the derivative
 * arrays of 3 doubles each in total order (by i + j, then by rising v-order:
 * S, Su, Sv, Suu, Suv, Svv, Suuu, ...), then right behind them the records in
 * the same order.  ks_init_spts5 uses a 6 x 6 square instead: the array of
 * (i, j) at index 6 i + j, then 36 record places in the same order, of which
 * the 21 with i + j <= 5 are linked.  A buffer must be aligned for doubles
 * and pointers (a double array suits on every common platform) and hold
 * KS_SPTS_BUF_BYTES(cells) bytes. */
#ifndef KS_OBJECT_EVAL_RECORDS_H
#define KS_OBJECT_EVAL_RECORDS_H

#include <stddef.h>

#include "core/api.h"
#include "object/point/point_grid.h"
#include "object/point/point_list.h"

KS_BEGIN_DECLS

struct ks_surface;

/* Records of the triangle of order n, and of the 6 x 6 square. */
#define KS_SPTS_CELLS(n) (((n) + 1) * ((n) + 2) / 2)
#define KS_SPTS5_CELLS 36
/* Bytes of a derivative buffer of the given number of cells. */
#define KS_SPTS_BUF_BYTES(cells) ((size_t)(cells) * (3 * sizeof(double) + sizeof(ks_spoint)))

/* Surface-data record.  Every pointer is the caller's. */
typedef struct ks_srfd {
    struct ks_surface *srf;
    double *uv;     /* u, v */
    double *P;      /* point at uv */
    double *Su;     /* first partials */
    double *Sv;
    double *N;      /* unit normal */
    ks_spoint *spt; /* derivative triangle; (0, 0), (1, 0), (0, 1) over P, Su, Sv */
    void *aux;      /* the caller's */
} ks_srfd;

/* ---------------------------------------------------------- point chains */

/* Links c0 -> c1 over P and D1; returns c0. */
KS_API ks_cpoint *ks_set_cp1(ks_cpoint *c0, ks_cpoint *c1, double *P, double *D1);
KS_API ks_cpoint *ks_set_cp2(ks_cpoint *c0, ks_cpoint *c1, ks_cpoint *c2, double *P, double *D1,
                             double *D2);
KS_API ks_cpoint *ks_set_cp3(ks_cpoint *c0, ks_cpoint *c1, ks_cpoint *c2, ks_cpoint *c3,
                             double *P, double *D1, double *D2, double *D3);
/* Links the n + 1 consecutive records, record k over buf + k stride doubles;
 * returns the first.  Null, touching nothing, for n < 0 or null records. */
KS_API ks_cpoint *ks_set_cpn(ks_cpoint *records, double *buf, int n, int stride);
/* ks_set_cpn at the two cursors, then advances the record cursor by n + 1
 * records and the double cursor by (n + 1) stride doubles; returns the first
 * record.  Null, touching nothing, for n < 0 or null cursors. */
KS_API ks_cpoint *ks_set_cpn_inc(ks_cpoint **records, double **buf, int n, int stride);

/* ------------------------------------------------- derivative triangles */

/* The order-1 triangle over P, Pu, Pv; returns S. */
KS_API ks_spoint *ks_set_sp1(ks_spoint *S, ks_spoint *Su, ks_spoint *Sv, double *P, double *Pu,
                             double *Pv);
/* The order-2 triangle; returns S. */
KS_API ks_spoint *ks_set_sp2(ks_spoint *S, ks_spoint *Su, ks_spoint *Sv, ks_spoint *Suu,
                             ks_spoint *Suv, ks_spoint *Svv, double *P, double *Pu, double *Pv,
                             double *Puu, double *Puv, double *Pvv);
/* Lay out and link the buffer for order 1 .. 4; return record (0, 0); null
 * for a null buffer. */
KS_API ks_spoint *ks_init_spts1(void *buf);
KS_API ks_spoint *ks_init_spts2(void *buf);
KS_API ks_spoint *ks_init_spts3(void *buf);
KS_API ks_spoint *ks_init_spts4(void *buf);
/* The 6 x 6 layout of order 5; returns record (0, 0); null for a null
 * buffer.  The records with i + j > 5 are left with null links and array. */
KS_API ks_spoint *ks_init_spts5(void *buf);

/* ------------------------------------------------------ surface data */

/* Points S, S.unext and S.vnext (those present) at P, Su and Sv, fills d
 * (when given) with all eight values; returns aux. */
KS_API void *ks_set_srfdat(struct ks_surface *srf, double *uv, double *P, double *Su, double *Sv,
                           double *N, ks_spoint *S, void *aux, ks_srfd *d);
/* Fills d for a planar 3-D patch from the first control-point cell: P and uv
 * at node0, Su and Sv as knot-scaled differences to the next nodes along u
 * and v, N their normalised cross product.  1; 0 for a knot interval below
 * KS_tol_knot, |N| <= KS_tol_mach10 (N then zero), a surface that is not 3-D
 * or missing nodes, knots or arrays. */
KS_API int ks_srfd_init_pl(ks_srfd *d);

KS_END_DECLS

#endif
