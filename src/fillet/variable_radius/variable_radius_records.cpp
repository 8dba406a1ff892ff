// Variable-radius fillets: chain pieces, sections and rail pieces with their
// rings, and the queries on supports, the radius law and the chain.
#include "fillet/variable_radius/variable_radius_records.h"

#include <cmath>
#include <cstring>

#include "eval/surface_eval.h"
#include "fillet/variable_radius/variable_radius_internal.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/curve_domain_internal.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "topology/crossings/point_face_classification.h"
#include "object/topology/topology_records.h"
#include "fillet/common/fillet_records_internal.h"

namespace {

using ks_filr::give;
using ks_filr::take;

// Puts the lone record n into the ring after prev (or leaves it alone).
template <class T> void link_after(T *prev, T *n)
{
    // Self-links make a lone record a full ring, so the unlinking and walking code needs no null
    // tests on next or prev.
    if (!prev) {
        n->next = n->prev = n;
        return;
    }
    // The order matters: prev->next must still name the old successor when that record's prev is
    // set, so prev->next is overwritten last.
    n->prev = prev;
    n->next = prev->next;
    prev->next->prev = n;
    prev->next = n;
}

// Takes r out of the ring held by *head; the head moves on when r held it.
template <class T> void unlink(T **head, T *r)
{
    // The head is moved before the links change, because r->next must still name the successor
    // here. If r is not the head, *head stays as it is.
    if (head && *head == r)
        *head = (r->next == r) ? nullptr : r->next;
    r->prev->next = r->next;
    r->next->prev = r->prev;
    // Pointing r back at itself drops its hold on the old neighbours. For a record that was alone,
    // the two lines above already only rewrote its self-links.
    r->next = r->prev = r;
}

void delete_ob(ks_ob *o)
{
    if (o)
        ks_delete(&o);
}

void delete_curve(ks_curve **c)
{
    if (*c)
        ks_db_crv(c);
    *c = nullptr;
}

void cross(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

double dot(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

} // namespace

// ------------------------------------------------------------ chain pieces

as_vfi_ve *as_vfi_ve_bld(as_vfi_ve *prev, ks_ob *objA, ks_ob *objB, int sideA, int sideB,
                         ks_curve *crv, ks_curve *pcrvA, ks_curve *pcrvB)
{
    as_vfi_ve *v = take<as_vfi_ve>();
    if (!v)
        return nullptr;
    v->objA = objA;
    v->objB = objB;
    v->sideA = sideA;
    v->sideB = sideB;
    v->crv = crv;
    v->pcrvA = pcrvA;
    v->pcrvB = pcrvB;
    // Linking comes last, after the only step that can fail, so a refused allocation leaves prev's
    // ring unchanged.
    link_after(prev, v);
    return v;
}

void as_vfi_db_ve(as_vfi_ve **head, as_vfi_ve **ve, int delete_supports)
{
    if (!ve || !*ve)
        return;
    as_vfi_ve *v = *ve;
    unlink(head, v);
    if (delete_supports) {
        delete_ob(v->objA);
        // A piece may hold one object on both sides.
        if (v->objB != v->objA)
            delete_ob(v->objB);
    }
    delete_curve(&v->crv);
    delete_curve(&v->pcrvA);
    delete_curve(&v->pcrvB);
    give(&v);
    *ve = nullptr;
}

void as_vfi_db_ve_loop(as_vfi_ve **head, int delete_supports)
{
    if (!head || !*head)
        return;
    if (delete_supports) {
        // Every support object is deleted by its first holder only.
        as_vfi_ve *p = *head;
        // Each piece clears its supports from all later pieces, so one holder per object remains.
        // With pieces (A,B), (A,C), (C,B), the first pass clears A from the second and B from the
        // third, and the second pass clears C from the third. That leaves A, B and C held once
        // each, and delete_ob skips the nulls.
        do {
            if (p->objB == p->objA)
                p->objB = nullptr;
            for (as_vfi_ve *q = p->next; q != *head; q = q->next) {
                if (q->objA && (q->objA == p->objA || q->objA == p->objB))
                    q->objA = nullptr;
                if (q->objB && (q->objB == p->objA || q->objB == p->objB))
                    q->objB = nullptr;
            }
            p = p->next;
        } while (p != *head);
    }
    while (*head) {
        // The record goes in through a separate variable because the callee nulls its second
        // argument. Passing head for both would wipe out the successor that unlink has just stored
        // there. The loop ends when unlinking the last record sets *head to null.
        as_vfi_ve *v = *head;
        as_vfi_db_ve(head, &v, delete_supports);
    }
}

// ------------------------------------------------------------- rail pieces

as_vfi_rail_piece *as_vfi_rail_bld(as_vfi_rail_piece *prev, ks_ob *obj, ks_curve *crv,
                                   ks_curve *pcrv, int flag)
{
    as_vfi_rail_piece *r = take<as_vfi_rail_piece>();
    if (!r)
        return nullptr;
    r->obj = obj;
    r->crv = crv;
    r->pcrv = pcrv;
    r->flag = flag;
    link_after(prev, r);
    return r;
}

void as_vfi_db_rail(as_vfi_rail_piece **head, as_vfi_rail_piece **rail)
{
    if (!rail || !*rail)
        return;
    as_vfi_rail_piece *r = *rail;
    unlink(head, r);
    delete_curve(&r->crv);
    delete_curve(&r->pcrv);
    give(&r);
    *rail = nullptr;
}

void as_vfi_db_rail_loop(as_vfi_rail_piece **head)
{
    if (!head)
        return;
    while (*head) {
        as_vfi_rail_piece *r = *head;
        as_vfi_db_rail(head, &r);
    }
}

// ---------------------------------------------------------------- sections

as_vfi_xse *as_vfi_bld_xse(as_vfi_xse *prev, double u, double r, ks_ob *objA, ks_ob *objB,
                           int sideA, int sideB, const double *uvA, const double *uvB,
                           const double *PA, const double *PB, const double *cen,
                           const double *duvA, const double *duvB, const double *TA,
                           const double *TB)
{
    as_vfi_xse *x = take<as_vfi_xse>();
    if (!x)
        return nullptr;
    x->u = u;
    x->r = r;
    x->objA = objA;
    x->objB = objB;
    x->sideA = sideA;
    x->sideB = sideB;
    // A null source vector is skipped, so its field keeps what take put there.
    auto put = [](double *to, const double *from, int n) {
        if (from)
            std::memcpy(to, from, sizeof(double) * static_cast<size_t>(n));
    };
    put(x->uvA, uvA, 2);
    put(x->uvB, uvB, 2);
    put(x->PA, PA, 3);
    put(x->PB, PB, 3);
    put(x->cen, cen, 3);
    put(x->duvA, duvA, 2);
    put(x->duvB, duvB, 2);
    put(x->TA, TA, 3);
    put(x->TB, TB, 3);
    link_after(prev, x);
    return x;
}

as_vfi_xse *as_vfi_bld_xse_from_xse(as_vfi_xse *prev, const as_vfi_xse *s)
{
    if (!s)
        return nullptr;
    return as_vfi_bld_xse(prev, s->u, s->r, s->objA, s->objB, s->sideA, s->sideB, s->uvA, s->uvB,
                          s->PA, s->PB, s->cen, s->duvA, s->duvB, s->TA, s->TB);
}

void as_vfi_db_xse(as_vfi_xse **head, as_vfi_xse **xse)
{
    if (!xse || !*xse)
        return;
    as_vfi_xse *x = *xse;
    unlink(head, x);
    give(&x);
    *xse = nullptr;
}

void as_vfi_db_xse_loop(as_vfi_xse **head)
{
    if (!head)
        return;
    while (*head) {
        as_vfi_xse *x = *head;
        as_vfi_db_xse(head, &x);
    }
}

void as_vfi_xse_copy_into(as_vfi_xse *to, const as_vfi_xse *from)
{
    // The whole-record assignment below would also copy the ring links and tie the target into the
    // source's ring, so the target's own links are saved first. Its dr is kept too, while dcen is
    // copied with the rest.
    as_vfi_xse *next = to->next, *prev = to->prev;
    const double dr = to->dr;
    *to = *from;
    to->next = next;
    to->prev = prev;
    to->dr = dr;
}

// ----------------------------------------------------------------- queries

int as_vfi_obj_get_fsrf(ks_ob *obj, int side, ks_face **face, ks_surface **srf)
{
    ks_face *f = nullptr;
    ks_surface *s = nullptr;
    int sign = 0;
    // A null object gets an id that matches neither branch, so it ends with sign 0 and null
    // outputs, like an unsupported class.
    const ks_class_id id = obj ? ks_id_object(obj) : KS_OB_ID;
    if (id == KS_SURFACE_ID) {
        s = static_cast<ks_surface *>(obj);
        sign = side <= 0 ? -1 : 1;
    } else if (id == KS_FACE_ID) {
        f = static_cast<ks_face *>(obj);
        s = f->srf;
        // Only exactly -1 counts as negative here, unlike the surface branch: side 0 gives -1 on a
        // surface but 1 on an unflipped face.
        const int k = side == -1 ? -1 : 1;
        // A flipped face reverses the sign, so side -1 on such a face gives 1, meaning along the
        // surface's own normal.
        sign = f->flipnorm ? -k : k;
    }
    if (face)
        *face = f;
    if (srf)
        *srf = s;
    return sign;
}

int as_vfi_get_r(double u, ks_ob *law, double *r, double *dr)
{
    double rr = 0, dd = 0;
    // Clearing the outputs first means that every early failure below leaves zeros in them.
    if (r)
        *r = 0;
    if (dr)
        *dr = 0;
    double dom[2];
    if (!law || !std::isfinite(u) || ks_dim(law) != 1 || ks::curve_domain(law, dom) != 0)
        return -1;
    // The law is evaluated only inside its domain; the distance from u to this clamped parameter
    // drives the linear continuation.
    const double at = u < dom[0] ? dom[0] : (u > dom[1] ? dom[1] : u);
    double P[4] = {0, 0, 0, 0}, D[4] = {0, 0, 0, 0};
    if (ks_eval1_1(at, law, P, D) < 0)
        return -1;
    // Inside the domain u - at is 0 and the second term vanishes. With domain [0, 10], radius 2
    // and slope 0.1 at the end, u = 12 gives 2 + 2 * 0.1 = 2.2.
    rr = P[0] + (u - at) * D[0];
    dd = D[0];
    if (r)
        *r = rr;
    if (dr)
        *dr = dd;
    return (std::isfinite(rr) && rr >= 0) ? 0 : -1;
}

int as_vfi_get_ve_range(as_vfi_ve *ve, int whole, double *u0, double *u1)
{
    if (!ve || !ve->crv)
        return -1;
    double d[2] = {0, 0};
    int rc = ks_domain(ve->crv, d);
    if (u0)
        *u0 = d[0];
    if (u1)
        *u1 = d[1];
    if (whole) {
        // In a ring the record before the first is the last, so ve must be the chain's first piece
        // here. With domains [0,2], [2,5], [5,6], starting at the first gives 0 to 6, but starting
        // at the second would read the end of the first.
        if (!ve->prev->crv)
            return -1;
        rc = ks_domain(ve->prev->crv, d);
        if (u1)
            *u1 = d[1];
    }
    return rc;
}

as_vfi_ve *as_vfi_find_ve_u(as_vfi_ve *ve, double u, double *P, double *T, double *K)
{
    // K is cleared up front because the continuation branch never writes it.
    if (K)
        K[0] = K[1] = K[2] = 0;
    if (!ve || !std::isfinite(u))
        return nullptr;
    as_vfi_ve *p = ve;
    // Spine pieces are 3-D curves; anything else would overrun the outputs.
    double d[2];
    // After the loop d still holds the domain of the chosen piece p, and the code below relies on
    // that.
    for (;;) {
        if (!p->crv || ks_dim(p->crv) != 3 || ks_domain(p->crv, d) != 0)
            return nullptr;
        // The tolerance keeps a u at or just past a joint on the earlier piece: with [0,2] and
        // [2,5], u = 2 picks the first. Coming back round to ve stops the walk at the last piece.
        if (d[1] + KS_tol_knot >= u || p->next == ve)
            break;
        p = p->next;
    }
    double Pl[3], Tl[3], Kl[3];
    if (u >= d[0] && u <= d[1]) {
        if (ks_eval1_2(u, p->crv, Pl, Tl, Kl) < 0)
            return nullptr;
        if (K)
            std::memcpy(K, Kl, sizeof Kl);
    } else {
        const double end = u < d[0] ? d[0] : d[1];
        if (ks_eval1_1(end, p->crv, Pl, Tl) < 0)
            return nullptr;
        // T is the derivative by u, not a unit vector, so the step scales with it: half a
        // parameter past an end with T = (2,0,0) moves the point by 1 in x.
        for (int i = 0; i < 3; ++i)
            Pl[i] += (u - end) * Tl[i];
    }
    if (P)
        std::memcpy(P, Pl, sizeof Pl);
    if (T)
        std::memcpy(T, Tl, sizeof Tl);
    return p;
}

int as_vfi_f_uv_act(ks_face *face, const double *uv, double tol)
{
    if (!face || !uv)
        return 0;
    // Starting below the -2 threshold makes the answer 0 if the classifier leaves code unset.
    int code = -4;
    ks_act_pt_face(face, uv, tol, &code, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    return code >= -2 ? 1 : 0;
}

int as_srf_nrm_eval(ks_surface *srf, int side, double u, double v, double *P, double *Su,
                    double *Sv, double *N, double *Nu, double *Nv)
{
    if (!srf || srf->dim != 3)
        return -1;
    // The located evaluator: sections and their derivatives come in runs
    // along one patch.
    double p[3], su[3], sv[3], suu[3], suv[3], svv[3];
    if (ks_eval_srf_2(u, v, srf, p, su, sv, suu, suv, svv) < 0)
        return -1;
    double n[3];
    cross(su, sv, n);
    const double nn = dot(n, n);
    // nn is the squared length of Su x Sv, so the limit applies to the square. The negated test
    // also rejects NaN.
    if (!(nn >= KS_tol_mach10))
        return -1;
    const double len = std::sqrt(nn);
    double a[3], b[3], nu[3], nv[3];
    // The product rule on n = Su x Sv gives its u derivative as Suu x Sv + Su x Suv; the v
    // derivative below follows the same pattern.
    cross(suu, sv, a);
    cross(su, suv, b);
    for (int i = 0; i < 3; ++i)
        nu[i] = a[i] + b[i];
    cross(suv, sv, a);
    cross(su, svv, b);
    for (int i = 0; i < 3; ++i)
        nv[i] = a[i] + b[i];
    // These are the shares of nu and nv along n. Removing them leaves the change of direction
    // only, so Nu and Nv are perpendicular to N. With n = (0,0,2) and nu = (1,0,3), ku is 6/4 =
    // 1.5, the remainder is (1,0,0), and dividing by the length 2 gives (0.5,0,0).
    const double ku = dot(nu, n) / nn, kv = dot(nv, n) / nn;
    const double s = side == -1 ? -1.0 : 1.0;
    // The outputs are written only once nothing can fail any more, so a -1 return leaves them
    // untouched. The side sign affects N, Nu and Nv but not Su and Sv, so for side -1 N points
    // against Su x Sv.
    for (int i = 0; i < 3; ++i) {
        if (P)
            P[i] = p[i];
        if (Su)
            Su[i] = su[i];
        if (Sv)
            Sv[i] = sv[i];
        if (N)
            N[i] = s * n[i] / len;
        if (Nu)
            Nu[i] = s * (nu[i] - ku * n[i]) / len;
        if (Nv)
            Nv[i] = s * (nv[i] - kv * n[i]) / len;
    }
    return 0;
}

int as_obj_nrm_eval(ks_ob *obj, int side, double u, double v, double *P, double *Su, double *Sv,
                    double *N, double *Nu, double *Nv)
{
    ks_surface *srf = nullptr;
    // The returned sign, with any face flip already applied, replaces the caller's side in the
    // call below.
    const int sign = as_vfi_obj_get_fsrf(obj, side, nullptr, &srf);
    if (!srf)
        return -1;
    return as_srf_nrm_eval(srf, sign, u, v, P, Su, Sv, N, Nu, Nv);
}
