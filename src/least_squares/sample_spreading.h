/* Spreading parameter samples over the spans of a spline or the patches of
 * a surface.
 *
 * Samples per span: a count k > 0 gives k samples per span; k = 0 gives
 * (spans + degree - 1) / (non-empty spans) + 1 (integer division); k < 0
 * gives degree + |k|.  Surfaces apply the rule per direction.
 *
 * The iterators live in the caller's storage, allocate nothing and hold
 * pointers into the spline or surface, which must not change while they
 * run.  The current parameters are the records' first fields. */
#ifndef KS_NUMERICS_SAMPLE_SPREADING_H
#define KS_NUMERICS_SAMPLE_SPREADING_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

typedef struct ks_haze_bs_it {
    double t;       /* the current sample */
    int mode;       /* 1 centres of sub-intervals, 2 their starts and the end */
    int state;      /* -1 before the first sample, 0 running, 1 finished */
    ks_spline *bs;
    ks_cnode *node; /* start node of the current span */
    double *tend;   /* the knot of the domain end */
    double dt;
    int i;          /* samples given in the current span */
    int k;          /* samples per span */
} ks_haze_bs_it;

/* One pass of a surface iterator. */
typedef struct ks_haze_srf_pass {
    int mode;  /* 1 all patches; 10 + s along side s (0 v-min, 1 u-max, 2 v-max, 3 u-min) */
    int first; /* the first sample is still to come */
    ks_surface *srf;
    ks_snode *ucur, *vcur; /* start nodes of the current u and v spans */
    double u0, v0;         /* the pass start */
    double *uend, *vend;   /* the knots of the domain ends */
    double du, dv;
    double vrow; /* v at which a row of samples restarts */
    int i, j;    /* samples given across u and v in the current patch */
    int nu, nv;  /* samples per patch in u and v */
} ks_haze_srf_pass;

#define KS_HAZE_SRF_PASSES 10

typedef struct ks_haze_srf_it {
    double u, v; /* the current sample */
    int state;   /* -1 start the next pass, 0 running, 1 finished */
    int pass;    /* the pass being run, -1 before the first */
    int last;    /* the last pass set up */
    ks_haze_srf_pass p[KS_HAZE_SRF_PASSES];
} ks_haze_srf_it;

/* Prepares a spline iterator with k samples per span (the rule above);
 * mode 1 samples at the centres of k equal sub-intervals of every non-empty
 * span, mode 2 at their starts and finally at the end parameter.  0.  A
 * null spline, a spline without a domain or another mode gives an iterator
 * that is finished at once. */
KS_API int ks_haze_bs_init(ks_spline *bs, int k, ks_haze_bs_it *it, int mode);
/* Advances: -1 for the first sample of a span (the very first call
 * included), 1 for the next sample in the same span, 0 when finished. */
KS_API int ks_haze_bs(ks_haze_bs_it *it);

/* Prepares a pass of mode 1 or 10 .. 13 with ku and kv samples per span;
 * a positive mode starts a fresh iterator, a negative one appends a pass of
 * mode -mode behind those set up already.  The pass index; -1 for another
 * mode, when 10 passes are set up already, or for a null iterator. */
KS_API int ks_haze_srf_init(ks_surface *srf, int ku, int kv, ks_haze_srf_it *it, int mode);
/* Advances: -2 for the first sample of a pass, -1 for the first sample of a
 * new patch (or span along a side), 1 for the next sample in the same patch,
 * 0 when every pass is finished.  Patches run with u spans inner and v spans
 * outer, the samples of a patch with v inner. */
KS_API int ks_haze_srf(ks_haze_srf_it *it);

KS_END_DECLS

#endif
