#include "object_layer/checks/lenient_checks.h"

#include <cmath>

#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/checking.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/spline/spline_internal.h"
#include "object/spline/spline_record.h"
#include "object_layer/checks/check_info_internal.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/topology_records.h"

namespace zmKS {

namespace {

// Raises the lenient relaxations for its lifetime; every raise is matched by
// a lowering however the check ends.
class LenientRelaxations {
public:
    LenientRelaxations()
    {
        ks_o_check_allow_srf_kinks(1);
        ks_o_check_allow_edge_kinks(1);
        ks_o_check_allow_pedge_kinks(1);
        ks_o_check_allow_empty_face_boundaries(1);
        ks_o_check_allow_bad_normals(1);
        ks_o_check_allow_edge_srf_tolerance(0);
    }
    ~LenientRelaxations()
    {
        ks_o_check_allow_srf_kinks(0);
        ks_o_check_allow_edge_kinks(0);
        ks_o_check_allow_pedge_kinks(0);
        ks_o_check_allow_empty_face_boundaries(0);
        ks_o_check_allow_bad_normals(0);
        ks_o_check_allow_edge_srf_tolerance(1);
    }
    LenientRelaxations(const LenientRelaxations &) = delete;
    LenientRelaxations &operator=(const LenientRelaxations &) = delete;
};

// Puts back the spline G1 switch as it found it (a host may have switched
// it off itself, and the kernel's edge check switches it on after its own
// curve checks whatever it was before).
class G1RuleKept {
public:
    G1RuleKept() : was_on_(ks__bs_G1_check_on() != 0) {}
    ~G1RuleKept()
    {
        if (was_on_)
            ks_o_check_bs_G1_on();
        else
            ks_o_check_bs_G1_off();
    }
    G1RuleKept(const G1RuleKept &) = delete;
    G1RuleKept &operator=(const G1RuleKept &) = delete;

private:
    bool was_on_;
};

// The length of the diagonal of the spline's box; infinite when it has none.
double box_diagonal(ks_spline *bs)
{
    const ks_mmbox *box = static_cast<ks_mmbox *>(ks_box(bs));
    if (!box || !box->min || !box->max || bs->dim <= 0)
        return HUGE_VAL;
    double s = 0.0;
    for (int i = 0; i < bs->dim; ++i) {
        const double d = box->max[i] - box->min[i];
        s += d * d;
    }
    return std::sqrt(s);
}

// Every spline of the curve has degree 1 (a polyline).
bool polyline(const ks_curve *crv)
{
    if (!crv || !crv->bs0)
        return false;
    const ks_spline *bs = crv->bs0;
    do {
        if (bs->m != 1)
            return false;
        bs = bs->next;
    } while (bs && bs != crv->bs0);
    return true;
}

// Runs the lenient check over a ring from first (stopping at a null link or
// back at first): true when every member passes.
template <class T, class Next> bool ring_passes(T *first, Next next)
{
    T *x = first;
    while (x) {
        if (ks_check(x, nullptr) != 0)
            return false;
        x = next(x);
        if (x == first)
            break;
    }
    return true;
}

} // namespace

int ksCheckLenient(ks_ob *ob)
{
    const G1RuleKept g1;
    const LenientRelaxations relaxed;
    return ::ks_check(ob);
}

int ks_check(ks_spline *bs) { return ks_check(bs, nullptr); }
int ks_check(ks_curve *crv) { return ks_check(crv, nullptr); }
int ks_check(ks_surface *srf) { return ks_check(srf, nullptr); }
int ks_check(ks_tedge *te) { return ks_check(te, nullptr); }
int ks_check(ks_boundary *bnd) { return ks_check(bnd, nullptr); }
int ks_check(ks_face *face) { return ks_check(face, nullptr); }
int ks_check(ks_shell *shell) { return ks_check(shell, nullptr); }

int ks_check(ks_spline *bs, ksCheckInfo *info)
{
    const CheckInfoScope attached(info);
    const int r = ksCheckLenient(bs);
    if (r <= 0)
        return r;
    if (r == 31)
        return 0;
    // A tiny closed spline may not be recognised as closed at the distance
    // tolerance, and an open form claims nothing wrong.
    if (r == 27 && (bs->form == 0 || (bs->form == 1 && box_diagonal(bs) < KS_tol_dist)))
        return 0;
    return r;
}

int ks_check(ks_curve *crv, ksCheckInfo *info)
{
    const CheckInfoScope attached(info);
    const G1RuleKept g1;
    ks_o_check_bs_G1_off();
    return ksCheckLenient(crv);
}

int ks_check(ks_surface *srf, ksCheckInfo *info)
{
    const CheckInfoScope attached(info);
    const int r = ksCheckLenient(srf);
    return r == 51 || r == 55 ? 0 : r;
}

int ks_check(ks_tedge *te, ksCheckInfo *info)
{
    const CheckInfoScope attached(info);
    const int r = ksCheckLenient(te);
    if (r == 35 && polyline(ks_edge_of_te(te)))
        return 0;
    return r;
}

int ks_check(ks_boundary *bnd, ksCheckInfo *info)
{
    const CheckInfoScope attached(info);
    const int r = ksCheckLenient(bnd);
    if (r == 2 && ring_passes(bnd->te0, [](ks_tedge *t) { return t->next; }))
        return 0;
    return r;
}

int ks_check(ks_face *face, ksCheckInfo *info)
{
    const CheckInfoScope attached(info);
    const int r = ksCheckLenient(face);
    if (r == 14)
        return 0;
    if (r == 2 && ring_passes(face->ob, [](ks_boundary *b) { return b->next; }))
        return 0;
    if (r == 11 && face->srf && ks_check(face->srf, nullptr) == 0)
        return 0;
    return r;
}

int ks_check(ks_shell *shell, ksCheckInfo *info)
{
    const CheckInfoScope attached(info);
    const int r = ksCheckLenient(shell);
    if (r == 12)
        return 0;
    if ((r == 2 || r == 16) && ring_passes(shell->face0, [](ks_face *f) { return f->next; }))
        return 0;
    return r;
}

} // namespace zmKS
