// Variable-radius fillets: the driver and its two entry points.
#include "fillet/variable_radius/variable_radius_fillet.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "object/parametric/curve_domain_internal.h"
#include "topology/classification/edge_continuity.h"
#include "curve/editing/curve_edit.h"
#include "curve/records/curve_records.h"
#include "curve/conics/lines_circles.h"
#include "eval/span_location.h"
#include "fillet/variable_radius/variable_radius_ends.h"
#include "fillet/variable_radius/variable_radius_rails.h"
#include "fillet/variable_radius/variable_radius_sections.h"
#include "fillet/variable_radius/variable_radius_surface_fit.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "surface_intersect/curves/surface_segments.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/topology_records.h"
#include "query/surface_closest/surface_nearest_hold.h"
#include "fillet/common/fillet_vectors_internal.h"
#include "fillet/common/fillet_answer_check_internal.h"
#include "fillet/variable_radius/variable_radius_internal.h"

namespace {

// How far the fillet handed out may stray, in units of ftol.
constexpr double kAnswerBound = 2.0;
// Fits again after a surface that misses, each with the tolerance cut by
// kRefitCut.
constexpr int kRefits = 3;
constexpr double kRefitCut = 8.0;

using ks_filv::cross3;
using ks_filv::dot3;

int total_spans(as_vfi_ve *ve)
{
    int n = 0;
    as_vfi_ve *p = ve;
    do {
        if (p->crv)
            n += ks_n_sp_in_crv(p->crv);
        p = p->next;
    } while (p != ve);
    return n;
}

// Moves the lone section x into the ring after prev (x is freed); the new
// record, or null when memory is refused.
as_vfi_xse *adopt(as_vfi_xse *prev, as_vfi_xse **x)
{
    as_vfi_xse *n = as_vfi_bld_xse_from_xse(prev, *x);
    as_vfi_db_xse_loop(x);
    return n;
}

bool same3(const double *a, const double *b, double tol)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(dot3(d, d)) <= tol;
}

// An extension piece with the auxiliary planes made for it.
struct Extension {
    as_vfi_ve *piece = nullptr;
    int madeA = 0, madeB = 0;

    void remove(as_vfi_ve **chain)
    {
        if (!piece)
            return;
        ks_ob *a = madeA ? piece->objA : nullptr, *b = madeB ? piece->objB : nullptr;
        as_vfi_db_ve(chain, &piece, 0);
        if (a)
            ks_delete(&a);
        if (b)
            ks_delete(&b);
        madeA = madeB = 0;
    }
};

} // namespace

int as_vfi(as_vfi_ve *ve, ks_ob *law, int start_mode, int end_mode, int fit_mode, double ftol,
           double ang_tol, double spare, ks_ob **result, as_vfi_rail_piece **railsA,
           as_vfi_rail_piece **railsB)
{
    if (result)
        *result = nullptr;
    if (railsA)
        *railsA = nullptr;
    if (railsB)
        *railsB = nullptr;
    if (!ve || !law || !std::isfinite(ftol) || !std::isfinite(ang_tol))
        return -1;
    // Working tolerance: ftol unless the radii are small against it.
    const ks_mmbox *box = ks_box(law);
    if (!box || !box->min || !box->max || !std::isfinite(box->min[0]) || !std::isfinite(box->max[0]))
        return -1;
    const double rmax = box->max[0];
    const double m = 0.5 * (box->min[0] + box->max[0]);
    double tol = ftol;
    if (!(m / 10 >= ftol))
        tol = m / 10 > KS_tol_dist ? m / 10 : KS_tol_dist;
    const int nstart = total_spans(ve);
    // The caller's pieces: the extension pieces go after them in the ring.
    int pieces = 0;
    for (as_vfi_ve *p = ve; p; p = p->next == ve ? nullptr : p->next)
        ++pieces;

    double u = 0;
    int nAs = 0, nBs = 0, nAe = 0, nBe = 0, ok = 0;
    as_vfi_xse *head = as_vfi_end_xse(nullptr, 0, 1.0, 0, ve, law, tol, &u, &nAs, &nBs, &ok);
    if (!head)
        return -1;
    as_vfi_xse *e = as_vfi_end_xse(head, 0, 1.0, 1, ve, law, tol, &u, &nAe, &nBe, &ok);
    as_vfi_xse *last = e ? adopt(head, &e) : nullptr;
    if (!last) {
        as_vfi_db_xse_loop(&head);
        return -1;
    }
    as_vfi_xse *first = head;
    int count = 2;
    const bool closed = same3(first->PA, last->PA, tol) && same3(first->PB, last->PB, tol) &&
                        same3(first->cen, last->cen, tol);

    if (!closed && (start_mode == 2 || end_mode == 2)) {
        double d0[2], d1[2], S[3], E[3];
        if (ks::curve_domain(ve->crv, d0) == 0 && ks::curve_domain(ve->prev->crv, d1) == 0 &&
            ks_eval1_0(d0[0], ve->crv, S) >= 0 && ks_eval1_0(d1[1], ve->prev->crv, E) >= 0) {
            const double SE[3] = {E[0] - S[0], E[1] - S[1], E[2] - S[2]};
            if (std::sqrt(dot3(SE, SE)) > 2 * rmax || dot3(SE, first->TA) > KS_tol_dist) {
                int a = 0, b = 0;
                if (!nAs && !nBs) {
                    as_vfi_xse *x = as_vfi_end_xse(head, 1, 1.0, 0, ve, law, tol, &u, &a, &b, &ok);
                    as_vfi_xse *n = x ? adopt(head->prev, &x) : nullptr;
                    if (n) {
                        head = n;
                        ++count;
                    }
                }
                if (!nAe && !nBe) {
                    as_vfi_xse *x = as_vfi_end_xse(head, 1, 1.0, 1, ve, law, tol, &u, &a, &b, &ok);
                    if (x && adopt(head->prev, &x))
                        ++count;
                }
            }
        }
    }

    as_vfi_ve *chain = ve;
    Extension ext0, ext1;
    if (!closed && start_mode != 0 &&
        as_vfi_end_ve(0, nAs, nBs, chain, law, head, &ext0.madeA, &ext0.madeB)) {
        ext0.piece = chain->prev;
        chain = ext0.piece;
        int a = 0, b = 0;
        as_vfi_xse *x = as_vfi_end_xse(head, 0, 1.0, 0, chain, law, tol, &u, &a, &b, &ok);
        as_vfi_xse *n = x ? adopt(head->prev, &x) : nullptr;
        if (n) {
            head = n;
            ++count;
        } else {
            ext0.remove(&chain);
        }
    }
    if (!closed && end_mode != 0 &&
        as_vfi_end_ve(1, nAe, nBe, chain, law, head, &ext1.madeA, &ext1.madeB)) {
        ext1.piece = chain->prev;
        int a = 0, b = 0;
        as_vfi_xse *x = as_vfi_end_xse(head, 0, 1.0, 1, chain, law, tol, &u, &a, &b, &ok);
        if (x && adopt(head->prev, &x))
            ++count;
        else
            ext1.remove(&chain);
    }

    int n = total_spans(chain);
    int status = 0;
    ks_surface *srf = nullptr;
    bool refused = false;
    {
        // The caller's supports are only read while the sections are made
        // and the surface is fitted: their nearest-point tables are checked
        // against them in full once, not at every section and sample.
        ks_surface *supA = nullptr, *supB = nullptr;
        as_vfi_obj_get_fsrf(ve->objA, 1, nullptr, &supA);
        as_vfi_obj_get_fsrf(ve->objB, 1, nullptr, &supB);
        ks::nearest::TableHold holdA(supA), holdB(supB);
        if (fit_mode != 0) {
            if (n > 10)
                n = 10;
            if (nstart != 1 && n > 1)
                as_vfi_xse_densify(chain, law, &count, head, 1, tol, &n);
        } else {
            int k = 5 * n;
            if (k > 1)
                as_vfi_xse_densify(chain, law, &count, head, 1, tol, &k);
            int depth = 5;
            as_vfi_xse_densify(chain, law, &count, head, 2, tol, &depth);
        }
        // The surface is handed out only when it is the fillet: measured
        // between the chain's end sections, on the caller's pieces alone,
        // against the bound the header states.  Where the supports meet at
        // a small angle the sections across turn far from the law's circle
        // for edges a little off their supports, further than the fit's
        // tolerance allows for; such a surface is fitted again, its
        // tolerance cut each time, before the answer is given up.
        double fit_tol = tol;
        for (int attempt = 0;; ++attempt) {
            srf = as_vfi_fit_srf(chain, law, count, fit_mode, head, first, last, fit_tol, ang_tol,
                                 spare, &status);
            if (!srf || !ks::fillet_answer_check_on())
                break;
            if (as_vfi_answer_holds(srf, ve, pieces, law, first, last, kAnswerBound * ftol, nullptr)) {
                refused = false;
                break;
            }
            ks_db_srf(&srf);
            refused = true; // also when no later fit gives a surface
            if (attempt == kRefits || !(fit_tol / kRefitCut > KS_tol_dist))
                break;
            fit_tol /= kRefitCut;
            // The fit leaves the sections it inserted in the ring.
            count = 0;
            as_vfi_xse *s = head;
            do {
                ++count;
                s = s->next;
            } while (s != head);
        }
    }
    const bool extended = ext0.piece || ext1.piece;
    ext1.remove(&chain);
    ext0.remove(&chain);
    as_vfi_db_xse_loop(&head);
    if (refused)
        return -2;
    if (!srf)
        return 0;
    int st = 0;
    as_vfi_rail_piece *rA = as_vfi_rail(0, srf, ve, tol, &st);
    as_vfi_rail_piece *rB = as_vfi_rail(1, srf, ve, tol, &st);
    ks_ob *res = srf;
    if (extended) {
        ks_face *face = as_vfi_trim(srf, rA, rB, tol, &st);
        if (face)
            res = face;
    }
    if (result)
        *result = res;
    else
        ks_delete(&res);
    if (railsA)
        *railsA = rA;
    else
        as_vfi_db_rail_loop(&rA);
    if (railsB)
        *railsB = rB;
    else
        as_vfi_db_rail_loop(&rB);
    return 0;
}

int as_vfi_srf_srf(ks_surface *srfA, int sideA, ks_surface *srfB, int sideB, double r0, double r1,
                   int end_mode, int fit_mode, double ftol, double ang_tol, double spare,
                   ks_ob **result, as_vfi_rail_piece **railsA, as_vfi_rail_piece **railsB)
{
    if (result)
        *result = nullptr;
    if (railsA)
        *railsA = nullptr;
    if (railsB)
        *railsB = nullptr;
    if (!srfA || !srfB || !std::isfinite(r0) || !std::isfinite(r1) || !std::isfinite(ftol))
        return 0;
    KS_XSS_HEADER h{KS_XSS_HEADER_ID, srfA, srfB, KS_tol_dist, ftol, nullptr, nullptr, nullptr};
    int err = 0, ret = 0;
    ks_xss_3cvs(&h, 0, &err);
    ks_xss_crvseg *seg = h.cseg0;
    double d[2];
    if (!err && seg && seg->crv && ks::curve_domain(seg->crv, d) == 0) {
        // The segment's curves are taken over, not copied: the header's
        // contents are freed below.
        ks_curve *c = seg->crv, *pa = seg->pcrvA, *pb = seg->pcrvB;
        seg->crv = seg->pcrvA = seg->pcrvB = nullptr;
        as_vfi_ve *piece = c ? as_vfi_ve_bld(nullptr, srfA, srfB, sideA, sideB, c, pa, pb) : nullptr;
        if (!piece) {
            for (ks_curve *k : {c, pa, pb})
                if (k)
                    ks_db_crv(&k);
        }
        // The linear law; a constant one is a line of zero length, which
        // only the spline builder makes.
        const double a[1] = {r0}, b[1] = {r1};
        ks_spline *lb = ks_bs_line_t2pt(d[0], d[1], a, b, 1);
        ks_curve *law = lb ? ks_crv_bs(lb) : nullptr;
        if (!law && lb)
            ks_db_bs(&lb);
        if (piece && law &&
            as_vfi(piece, law, 0, end_mode, fit_mode, ftol, ang_tol, spare, result, railsA, railsB) == -2)
            ret = -2;
        if (law)
            ks_db_crv(&law);
        as_vfi_db_ve_loop(&piece, 0);
    }
    ks_db_Hsegs_contents(&h);
    return ret;
}

as_vfi_ve *as_vfi_sh_ve(ks_tedge *te)
{
    if (!te || !te->twin || !te->owner || !te->owner->owner || !te->twin->owner ||
        !te->twin->owner->owner)
        return nullptr;
    te->gcon = -1;
    if (te->twin)
        te->twin->gcon = -1;
    int err = 0;
    if (ks_gcon_of_te(te, &err) > 0)
        return nullptr;
    ks_face *fA = te->owner->owner, *fB = te->twin->owner->owner;
    double dA[2], dB[2], uvA[2], duv[2], uvB[2];
    double P[3], Su[3], Sv[3], NA[3], NB[3], TA[3], n[3];
    if (!te->pedge || !te->twin->pedge || ks::curve_domain(te->pedge, dA) != 0 ||
        ks::curve_domain(te->twin->pedge, dB) != 0 ||
        ks_eval1_1(0.5 * (dA[0] + dA[1]), te->pedge, uvA, duv) < 0 ||
        ks_eval1_0(0.5 * (dB[0] + dB[1]), te->twin->pedge, uvB) < 0 ||
        ks_eval2_1(uvA[0], uvA[1], fA->srf, P, Su, Sv) < 0)
        return nullptr;
    for (int i = 0; i < 3; ++i)
        TA[i] = duv[0] * Su[i] + duv[1] * Sv[i];
    cross3(Su, Sv, n);
    const double nl = std::sqrt(dot3(n, n));
    double Q[3];
    if (!(nl > 0) || ks_eval2_0normal(uvB[0], uvB[1], fB->srf, 1, Q, NB) < 0)
        return nullptr;
    for (int i = 0; i < 3; ++i)
        NA[i] = n[i] / nl;
    if (fA->flipnorm)
        for (int i = 0; i < 3; ++i) {
            NA[i] = -NA[i];
            TA[i] = -TA[i];
        }
    if (fB->flipnorm)
        for (int i = 0; i < 3; ++i)
            NB[i] = -NB[i];
    double c[3];
    cross3(NB, NA, c);
    const int code = dot3(c, TA) > 0 ? 1 : -1;
    ks_curve *edge = ks_edge_of_te(te);
    if (!edge)
        return nullptr;
    ks_curve *crv = static_cast<ks_curve *>(ks_copy(edge));
    double d[2];
    if (!crv || ks_domain(crv, d) != 0) {
        if (crv)
            ks_db_crv(&crv);
        return nullptr;
    }
    ks_crv_chv_ln(crv, 0, d[1] - d[0]);
    std::printf("testing null pcrv\n");
    std::printf("no pcrvA; no pcrvB\n");
    as_vfi_ve *v = as_vfi_ve_bld(nullptr, fA, fB, code, code, crv, nullptr, nullptr);
    if (!v)
        ks_db_crv(&crv);
    return v;
}
