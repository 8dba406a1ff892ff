#include "simple_api/directions.h"

#include <cmath>

#include "boolean/records/orientation_edits.h"
#include "curve/editing/curve_merge.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/list/object_list.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "simple_api/conversions.h"
#include "simple_api/result_handling_internal.h"
#include "surface/editing/surface_orientation.h"
#include "object/topology/topology_records.h"

using ks_simple::drop;

namespace {

// A list holding itself, directly or through other lists, would otherwise be
// followed for ever.
constexpr int kMaxListNesting = 64;

// Calls fn on every record of the ring that starts at first (linked by
// next).  False, before fn has seen any record, when the ring breaks off or
// runs into a loop that does not come back to first; a null first is an
// empty ring.
template <class T, class Fn> bool each_in_ring(T *first, Fn fn)
{
    if (!first)
        return true;
    // Walk once to prove the ring sound: the slow walker moves every second
    // step, and meeting it again before first shows a loop past first.
    const T *slow = first;
    long steps = 0;
    for (const T *r = first;;) {
        r = r->next;
        if (!r)
            return false;
        if (r == first)
            break;
        if (++steps % 2 == 0)
            slow = slow->next;
        if (r == slow)
            return false;
    }
    T *r = first;
    do {
        T *next = r->next;
        fn(r);
        r = next;
    } while (r != first);
    return true;
}

bool every_link(ks_list *list, bool (*fn)(ks_ob *, int), int depth)
{
    ks_list_link *k = list->link0;
    for (int i = 0; i < list->length; ++i, k = k->next) {
        if (!k)
            return false;
        if (k->ob && !fn(k->ob, depth + 1))
            return false;
    }
    return true;
}

// Whether flip() can reverse ob (and everything in it) as documented.
bool flippable(ks_ob *ob, int depth)
{
    switch (ks_id_object(ob)) {
    case KS_LIST_ID:
        return depth < kMaxListNesting && every_link(static_cast<ks_list *>(ob), flippable, depth);
    case KS_SPLINE_ID:
        return ks_span_count(ob) > 0;
    case KS_CURVE_ID:
    case KS_CRVS_LIST_ID:
    case KS_SURFACE_ID:
    case KS_SHELL_ID:
        return true;
    case KS_FACE_ID:
        return static_cast<ks_face *>(ob)->srf != nullptr;
    case KS_PART_ID:
        return each_in_ring(static_cast<ks_part *>(ob)->oshell, [](ks_shell *) {});
    case KS_ASSEMBLY_ID: {
        bool sound = true;
        const bool ring = each_in_ring(static_cast<ks_assembly *>(ob)->part0, [&](ks_part *p) {
            sound = sound && each_in_ring(p->oshell, [](ks_shell *) {});
        });
        return ring && sound;
    }
    default:
        return false;
    }
}

bool flip(ks_ob *ob, int depth)
{
    switch (ks_id_object(ob)) {
    case KS_LIST_ID:
        return every_link(static_cast<ks_list *>(ob), flip, depth);
    case KS_SPLINE_ID:
        ks_bs_dir_rev(static_cast<ks_spline *>(ob));
        return true;
    case KS_CURVE_ID:
        ks_crv_dir_rev(static_cast<ks_curve *>(ob));
        return true;
    case KS_CRVS_LIST_ID: {
        const ks_crvs_list *l = static_cast<const ks_crvs_list *>(ob);
        const ks_crvs *cell = l->crvs0;
        for (int i = 0; i < l->n && cell; ++i, cell = cell->next)
            if (cell->crv)
                ks_crv_dir_rev(cell->crv);
        return true;
    }
    case KS_SURFACE_ID:
        ks_srf_trns(static_cast<ks_surface *>(ob));
        return true;
    case KS_FACE_ID:
        // A face whose edge parametrisation could not be normalised is
        // still transposed and sound.
        ks_face_trns(static_cast<ks_face *>(ob));
        return true;
    case KS_SHELL_ID:
        ks_sh_flipnrm(static_cast<ks_shell *>(ob));
        return true;
    case KS_PART_ID:
        return each_in_ring(static_cast<ks_part *>(ob)->oshell, ks_sh_flipnrm);
    case KS_ASSEMBLY_ID:
        return each_in_ring(static_cast<ks_assembly *>(ob)->part0,
                            [](ks_part *p) { each_in_ring(p->oshell, ks_sh_flipnrm); });
    default:
        return false;
    }
}

constexpr int kMaxTangentDim = 16;

// The curve the direction test reads: splines and curves as they are,
// anything else through a converted copy that *made keeps for freeing.
ks_ob *direction_curve(ks_ob *ob, ks_curve **made)
{
    *made = nullptr;
    const ks_class_id id = ks_id_object(ob);
    if (id == KS_SPLINE_ID || id == KS_CURVE_ID)
        return ob;
    if (Ks_convert_to_crv(ob, made) != 0 || !*made) {
        drop(*made);
        return nullptr;
    }
    return *made;
}

// The unit tangents of a and b at the given parameters, dotted; 0 when both
// evaluate, else the code of the first that fails.
int tangent_dot(ks_ob *a, double ta, ks_ob *b, double tb, int n, double *dot)
{
    double Ta[kMaxTangentDim] = {0}, Tb[kMaxTangentDim] = {0};
    if (ks_eval1_t(ta, a, Ta) < 0)
        return -4;
    if (ks_eval1_t(tb, b, Tb) < 0)
        return -5;
    *dot = ks_v_dot(Ta, Tb, n);
    return 0;
}

int compare_directions(ks_ob *a, ks_ob *b)
{
    double da[4], db[4];
    if (ks_domain(a, da) != 0)
        return -2;
    if (ks_domain(b, db) != 0)
        return -3;
    const int na = ks_dim(a), nb = ks_dim(b);
    if (na < 1 || na > kMaxTangentDim)
        return -4;
    if (nb < 1 || nb > kMaxTangentDim)
        return -5;
    const int n = na < nb ? na : nb;
    double s0 = 0, s1 = 0, sm = 0;
    int code = tangent_dot(a, da[0], b, db[0], n, &s0);
    if (code == 0)
        code = tangent_dot(a, da[1], b, db[1], n, &s1);
    if (code != 0)
        return code;
    double s = s0 + s1;
    if (std::fabs(s) > KS_tol_ortho)
        return s > 0 ? 1 : 0;
    code = tangent_dot(a, 0.5 * (da[0] + da[1]), b, 0.5 * (db[0] + db[1]), n, &sm);
    if (code != 0)
        return code;
    s += sm;
    if (std::fabs(s) > KS_tol_ortho)
        return s > 0 ? 1 : 0;
    return -6;
}

} // namespace

extern "C" {

int Ks_flip_direction(ks_ob **ob)
{
    if (!ob || !*ob)
        return -1;
    if (!flippable(*ob, 0))
        return -2;
    return flip(*ob, 0) ? 0 : -2;
}

int Ks_crvs_have_same_dir(ks_ob *a, ks_ob *b)
{
    if (!a || !b)
        return -1;
    ks_curve *ca = nullptr, *cb = nullptr;
    ks_ob *A = direction_curve(a, &ca);
    if (!A)
        return -2;
    ks_ob *B = direction_curve(b, &cb);
    if (!B) {
        drop(ca);
        return -3;
    }
    const int answer = compare_directions(A, B);
    drop(ca);
    drop(cb);
    return answer;
}

} // extern "C"
