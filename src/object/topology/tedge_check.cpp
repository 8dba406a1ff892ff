// Class KS_TEDGE: the check, the check with messages and the comparison.
#include <algorithm>
#include <cmath>

#include "numerics/distance.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/curve/curve_record.h"
#include "object/model/check_rules_internal.h"
#include "object/model/checking.h"
#include "object/model/generic.h"
#include "object/parametric/curve_domain_internal.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/spline/spline_internal.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "object/topology/pedge_monotony_internal.h"
#include "object/topology/tedge_class_internal.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/tedge_queries.h"
#include "object/model/layer_operations.h"

namespace ks {
namespace tedge {

namespace {

const char *const kName = "KS_TEDGE";

// ks_check of a curve with the spline G1 test switched off around it.
int check_without_g1(ks_ob *ob)
{
    // The switch is the host's: put back what it was, not simply on.
    const int was_on = ks__bs_G1_check_on();
    ks_o_check_bs_G1_off();
    const int r = ks_check(ob);
    if (was_on)
        ks_o_check_bs_G1_on();
    return r;
}

// The last control point of a spline: the end of its node chain.
const ks_cnode *last_node(const ks_spline *bs)
{
    const ks_cnode *c = bs->noden;
    while (c && c->next)
        c = c->next;
    return c;
}

// Tests the stored boxes of the pedge's splines against their end control
// points; fails rule 38 once for every violated coordinate bound.  Answers
// true when checking stops.
bool pedge_boxes(ks_curve *pe, ks::rule_report &s)
{
    ks_spline *bs = pe->bs0;
    for (int i = 0; i < pe->nbs && bs; ++i, bs = bs->next) {
        const ks_mmbox *box = bs->box;
        if (!box || !box->min || !box->max || bs->dim < 2 || !(box->max[0] > box->min[0]))
            continue;
        const ks_cnode *first = bs->node0, *last = last_node(bs);
        if (!first || !last || !first->Pw || !last->Pw)
            continue;
        double A[2], B[2];
        for (int k = 0; k < 2; ++k) {
            A[k] = first->Pw[k];
            B[k] = last->Pw[k];
            if (bs->rat < 0) {
                A[k] /= first->Pw[bs->dim];
                B[k] /= last->Pw[bs->dim];
            }
        }
        for (int k = 0; k < 2; ++k) {
            const double lo = std::min(A[k], B[k]), hi = std::max(A[k], B[k]);
            if (box->min[k] - lo > KS_tol_mach && s.fail(38))
                return true;
            if (hi - box->max[k] > KS_tol_mach && s.fail(38))
                return true;
        }
    }
    return false;
}

} // namespace

// The interior test: the pedge mapped through the surface, measured against
// the 3-D edge at three inner samples, and the direction of the edge.
// 2 when the edge's domain is no longer than the knot tolerance, 1 when a
// sample lies farther than the tolerance, 0 otherwise; -1 for a missing part
// (0 when there is no 3-D edge at all) and -2 .. -5 for a failed evaluation
// or closest point.
static int interior(ks_tedge *te)
{
    if (!te || !te->pedge)
        return -1;
    ks_face *face = ks_face_of_te(te);
    if (!te->owner || !face || !face->srf)
        return -1;
    ks_curve *E = ks_edge_of_te(te);
    if (!E)
        return 0;
    ks_surface *srf = face->srf;
    // The buffers below hold a 2-D pedge and 3-D points.
    if (ks_dim(te->pedge) != 2 || ks_dim(E) != 3 || ks_dim(srf) != 3)
        return -1;
    const double tol = std::max(te->e_tol + te->pe_tol, KS_tol_dist);
    double ed[2], pd[2];
    if (ks::curve_domain(E, ed) != 0 || ks::curve_domain(te->pedge, pd) != 0)
        return -1;
    const bool rev = reversed(te);
    const double a = rev ? ed[1] : ed[0], b = rev ? ed[0] : ed[1];
    const double samples[3] = {0.75 * pd[0] + 0.25 * pd[1], 0.5 * pd[0] + 0.5 * pd[1],
                               0.25 * pd[0] + 0.75 * pd[1]};
    srf->node = srf->node0;
    bool far = false;
    for (double sample : samples) {
        double uv[2], Q[3], R[3], t = 0.0;
        if (ks_eval1_0(sample, te->pedge, uv) < 0)
            return -2;
        if (ks_eval2_0(uv[0], uv[1], srf, Q) < 0)
            return -3;
        if (ks__layer_operations()->rma_clspt_crv(E, Q, 0, &t) != 0)
            return -4;
        if (ks_eval1_0(t, E, R) < 0)
            return -5;
        if (!ks_q_dist2(R, Q, tol * tol, 3))
            far = true;
    }
    if (!rev ? a + KS_tol_knot >= b : b >= a - KS_tol_knot)
        return 2;
    return far ? 1 : 0;
}

namespace {

int run_check(ks_ob *ob, ks::rule_report &s)
{
    ks_tedge *te = as_te(ob);
    const bool dbg = s.debug();
    if (ks_check_class_rec(ks_id_object(ob), KS_POB1_ID, kName, static_cast<int>(sizeof(ks_tedge))) &&
        s.fail(1))
        return 1;
    if (!te->prev || !te->next) {
        if (s.fail(2))
            return 2;
    } else if ((te->prev->next != te || te->next->prev != te) && s.fail(3)) {
        return 3;
    }
    ks_face *face = ks_face_of_te(te);
    if (!face && s.fail(4))
        return 4;

    if (ks_tedge *twin = te->twin) {
        if (twin == te) {
            if (s.fail(5))
                return 5;
        } else {
            if (te->edge && twin->edge && s.fail(6))
                return 6;
            if (!te->edge && !twin->edge && s.fail(7))
                return 7;
            ks_face *tface = ks_face_of_te(twin);
            if (!tface) {
                if (s.fail(8))
                    return 8;
            } else if (face) {
                const bool mine = (te->revedge != 0) != (face->flipnorm != 0);
                const bool theirs = (twin->revedge != 0) != (tface->flipnorm != 0);
                if (mine == theirs && s.fail(9))
                    return 9;
            }
        }
    }

    ks_surface *srf = face ? face->srf : nullptr;
    if (face && !srf && s.fail(10))
        return 10;
    const bool srf_3d = srf && ks_dim(srf) == 3;
    if (srf && !srf_3d && s.fail(11))
        return 11;

    ks_curve *E = ks_edge_of_te(te);
    bool E_3d = true;
    if (E) {
        const bool kinks = !dbg && ks_o_check_edge_kinks_allowed() != 0;
        const int r = kinks ? check_without_g1(E) : ks_check(E);
        if (r != 0 && s.fail(13))
            return 13;
        E_3d = ks_dim(E) == 3;
        if (!E_3d && s.fail(14))
            return 14;
        if (!kinks && !ks_q_G1(E) && s.fail(35))
            return 35;
    } else if (!ks_q_te_sing(te, 1, nullptr) && s.fail(12)) {
        return 12;
    }

    ks_curve *pe = te->pedge;
    bool pe_2d = false;
    if (!pe) {
        if (s.fail(15))
            return 15;
    } else {
        if (check_without_g1(pe) != 0 && s.fail(16))
            return 16;
        pe_2d = ks_dim(pe) == 2;
        if (!pe_2d && s.fail(17))
            return 17;
    }
    if (te->mono != 1 && s.fail(36))
        return 36;
    // The flag promises the ray tests of the parameter plane monotone
    // splines; one that turns back makes them count points of the face as
    // outside it.
    if (te->mono == 1 && pe && ks_id_object(pe) == KS_CURVE_ID && pe_2d && !pedge_monotone(pe) && s.fail(44))
        return 44;
    if (pe && ks_id_object(pe) == KS_CURVE_ID && pedge_boxes(pe, s))
        return 38;

    double pd[2] = {0.0, 0.0};
    bool have_pd = false;
    if (pe) {
        have_pd = ks_domain(pe, pd) == 0;
        if (!have_pd && s.fail(18))
            return 18;
    }
    if (E) {
        double ed[2];
        if (ks_domain(E, ed) != 0) {
            if (s.fail(19))
                return 19;
        } else if (have_pd) {
            const double d = std::sqrt(KS_tol_mach) * (ed[1] - ed[0]);
            if (reversed(te)) {
                if (std::fabs(pd[1] + ed[0]) > d && s.fail(20))
                    return 20;
                if (std::fabs(pd[0] + ed[1]) > d && s.fail(21))
                    return 21;
            } else {
                if (std::fabs(ed[0] - pd[0]) > d && s.fail(22))
                    return 22;
                if (std::fabs(ed[1] - pd[1]) > d && s.fail(23))
                    return 23;
            }
        }
    }

    // The point tests need a 2-D pedge, a 3-D edge (or a degenerate one)
    // and a 3-D surface; the check with messages passes them by otherwise.
    if (have_pd && pe_2d && E_3d && srf_3d) {
        double S[3], T[3], uv0[2], uv1[2];
        const bool s_ok = ks_eval1_0(pd[0], ob, S) >= 0;
        if (!s_ok && s.fail(24))
            return 24;
        const bool t_ok = ks_eval1_0(pd[1], ob, T) >= 0;
        if (!t_ok && s.fail(25))
            return 25;
        const bool uv0_ok = ks_eval1_0(pd[0], pe, uv0) >= 0;
        if (!uv0_ok && s.fail(26))
            return 26;
        const bool uv1_ok = ks_eval1_0(pd[1], pe, uv1) >= 0;
        if (!uv1_ok && s.fail(27))
            return 27;
        srf->node = srf->node0;

        // With bad normals allowed the surface points are taken without
        // normals, and the ends are measured by plain distance.
        const bool normals = !dbg && ks_o_check_bad_normals_allowed() == 0;
        const bool report_eval = normals || dbg;
        double P0[3], P1[3], N0[3], N1[3];
        bool p0_ok = false, p1_ok = false;
        if (uv0_ok) {
            p0_ok = normals ? ks_eval2_0normal(uv0[0], uv0[1], srf, 1, P0, N0) >= 0
                            : ks_eval2_0(uv0[0], uv0[1], srf, P0) >= 0;
            if (!p0_ok && report_eval && s.fail(28))
                return 28;
        }
        if (uv1_ok) {
            p1_ok = normals ? ks_eval2_0normal(uv1[0], uv1[1], srf, 1, P1, N1) >= 0
                            : ks_eval2_0(uv1[0], uv1[1], srf, P1) >= 0;
            if (!p1_ok && report_eval && s.fail(29))
                return 29;
        }

        if (dbg || ks_o_check_edge_srf_tolerance_allowed() != 0) {
            const double tol = te->e_tol + te->pe_tol;
            auto apart = [&](const double *P, const double *N, const double *X) {
                if (tol <= KS_tol_mach)
                    return !ks_q_V_equal(P, X, 3);
                if (normals)
                    return ks_V_proj_clspt_srf(X, P, N) > tol;
                return !ks_q_dist2(P, X, tol * tol, 3);
            };
            if (p0_ok && s_ok && apart(P0, N0, S) && s.fail(30))
                return 30;
            if (p1_ok && t_ok && apart(P1, N1, T) && s.fail(31))
                return 31;
        }

        double sd[4];
        if (ks_domain(srf, sd) != 0) {
            if (s.fail(32))
                return 32;
        } else if (dbg || ks_o_check_pedge_outside_test() != 0) {
            const double lo[2] = {sd[0] - KS_tol_knot, sd[1] - KS_tol_knot};
            const double hi[2] = {sd[2] + KS_tol_knot, sd[3] + KS_tol_knot};
            const double *ends[2] = {uv0_ok ? uv0 : nullptr, uv1_ok ? uv1 : nullptr};
            for (const double *uv : ends)
                for (int k = 0; uv && k < 2; ++k)
                    if ((uv[k] < lo[k] || uv[k] > hi[k]) && s.fail(32))
                        return 32;
        }
    }

    if (!te->twin && te->gcon >= 0 && s.fail(33))
        return 33;
    if ((te->gcon < -2 || te->gcon > 2) && s.fail(39))
        return 39;
    if ((te->revedge < 0 || te->revedge > 1) && s.fail(40))
        return 40;

    if (face && srf_3d && pe_2d && E_3d) {
        const int r = interior(te);
        if (r == 2 && s.fail(42))
            return 42;
        if (r < 0) {
            s.fail(43);
            return s.result();
        }
    }
    return s.result();
}

} // namespace

int check(ks_ob *ob)
{
    ks::rule_report s(ob, false, 0);
    return run_check(ob, s);
}

int check_debug(ks_ob *ob, int indent)
{
    ks::rule_report s(ob, true, indent);
    run_check(ob, s);
    return s.result();
}

int compare(ks_ob *oa, ks_ob *ob_b)
{
    ks_tedge *a = as_te(oa), *b = as_te(ob_b);
    if (!ks_q_V_equal(&a->e_tol, &b->e_tol, 1))
        return 1;
    if (!ks_q_V_equal(&a->pe_tol, &b->pe_tol, 1))
        return 2;
    if (a->revedge != b->revedge)
        return 3;
    if (a->gcon != b->gcon && a->gcon != -1 && b->gcon != -1)
        return 4;
    if (a->mono != b->mono)
        return 5;
    ks_curve *ea = ks_edge_of_te(a), *eb = ks_edge_of_te(b);
    if (!ea != !eb || (ea && ks_compare(ea, eb) != 0))
        return 6;
    if (!a->pedge != !b->pedge || (a->pedge && ks_compare(a->pedge, b->pedge) != 0))
        return 7;
    return 0;
}

} // namespace tedge
} // namespace ks
