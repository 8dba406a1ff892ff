// Crossings of the trimming edges of one face or shell with the faces of
// another.
#include "boolean/classification/edge_face_crossings.h"

#include <algorithm>
#include <cmath>

#include "boolean/records/edge_face_data.h"
#include "topology/crossings/edge_face_crossings.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/curve/curve_record.h"
#include "object/topology/pedge_monotony_internal.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/tedge_queries.h"

namespace
{

constexpr ks_class_id kFace = 27;
constexpr ks_class_id kShell = 28;

// The first face of a face or shell, the face alone being its own first.
ks_face *first_face(ks_ob *ob, ks_class_id id)
{
    return id == kFace ? static_cast<ks_face *>(ob) : static_cast<ks_face *>(ks_index(ob, 0));
}

// The face after f: the next of the shell's ring, or none for a lone face.
ks_face *next_face(ks_face *f, ks_face *first, bool shell)
{
    if (!shell || !f->next || f->next == first)
        return nullptr;
    return f->next;
}

// Intersects every trimming edge of fA with fB and files the crossings;
// false when *err was set.
bool edges_against_face(ks_face *fA, ks_face *fB, const ks_mmbox *boxB, double c, double tol, int use_twin_curve,
                        ks_tefxdh *list, int *err)
{
    ks_boundary *b0 = fA->ob, *bnd = b0;
    if (!bnd)
        return true;
    do {
        ks_tedge *t0 = bnd->te0, *te = t0;
        if (te) {
            do {
                ks_tedge *twin = te->twin;
                ks_curve *crv = te->edge;
                if (!crv && use_twin_curve && twin && twin->edge) {
                    const ks_face *ft = ks_face_of_te(twin);
                    if (ft && ft != fA)
                        crv = twin->edge;
                }
                bool reach = false;
                if (crv) {
                    const ks_mmbox *box = ks_box(crv);
                    if (!box) {
                        *err = 1;
                        return false;
                    }
                    double eps = std::max(c, te->e_tol);
                    if (twin)
                        eps = std::max(eps, twin->e_tol);
                    reach = ks_box_Xover(box, boxB, eps, 3) != 0;
                } else {
                    double pole[3];
                    if (ks_q_te_sing(te, 1, pole) != 0)
                        reach = ks_box_pt_eps2(boxB, pole, c * c, 3) != 0;
                }
                if (reach) {
                    ks_tefxdp *ring = nullptr;
                    int status = 0;
                    ks_x_te_face_eps(te, fB, tol, &ring, &status, err);
                    if (*err != 0) {
                        ks_db_tefxdpl(&ring);
                        return false;
                    }
                    if (ring) {
                        ks_tefxd_add(te, &ring, list, err);
                        // Points the list could not take are still ours.
                        ks_db_tefxdpl(&ring);
                        if (*err != 0)
                            return false;
                    }
                }
                te = te->next;
            } while (te && te != t0);
        }
        bnd = bnd->next;
    } while (bnd && bnd != b0);
    return true;
}

// Whether every trimming edge of the face that claims prepared p-curves
// (mono set) has them monotone in u and in v.  The point/face tests count
// the crossings of upward rays with each p-curve spline from its end points
// alone; a spline that turns back (a whole circle as one spline, say) makes
// points inside the face count as outside, and its crossings would be lost
// without a trace.
bool face_loops_prepared(ks_face *f)
{
    ks_boundary *b0 = f->ob, *bnd = b0;
    if (!bnd)
        return true;
    do {
        ks_tedge *t0 = bnd->te0, *te = t0;
        if (te) {
            do {
                if (te->mono == 1 && !ks::tedge::pedge_monotone(te->pedge))
                    return false;
                te = te->next;
            } while (te && te != t0);
        }
        bnd = bnd->next;
    } while (bnd && bnd != b0);
    return true;
}

bool all_loops_prepared(ks_ob *ob, ks_class_id id)
{
    ks_face *first = first_face(ob, id);
    for (ks_face *f = first; f; f = next_face(f, first, id == kShell))
        if (!face_loops_prepared(f))
            return false;
    return true;
}

} // namespace

extern "C" void ks_x_tes_faces(ks_ob *A, ks_ob *B, double tol, int use_twin_curve, ks_tefxdh *list, int *err)
{
    if (!err || *err != 0)
        return;
    const ks_class_id idA = A ? ks_id_object(A) : 0, idB = B ? ks_id_object(B) : 0;
    if ((idA != kFace && idA != kShell) || (idB != kFace && idB != kShell)) {
        *err = -1;
        return;
    }
    if (!list)
        return;
    ks_face *firstA = first_face(A, idA), *firstB = first_face(B, idB);
    if (!firstA || !firstB)
        return;
    // Loops whose p-curves are flagged prepared but are not would have
    // points inside their faces classified outside: refused, so that no
    // crossing goes missing silently.
    if (!all_loops_prepared(A, idA) || !all_loops_prepared(B, idB)) {
        *err = 1;
        return;
    }
    const double c = 2.0 * KS_tol_dist;
    const ks_mmbox *boxA = ks_box(A);
    if (!boxA) {
        *err = 1;
        return;
    }
    for (ks_face *fB = firstB; fB; fB = next_face(fB, firstB, idB == kShell)) {
        const ks_mmbox *boxB = ks_box(fB);
        if (!boxB) {
            *err = 1;
            return;
        }
        if (!ks_box_Xover(boxB, boxA, c, 3))
            continue;
        for (ks_face *fA = firstA; fA; fA = next_face(fA, firstA, idA == kShell)) {
            const ks_mmbox *boxFA = ks_box(fA);
            if (!boxFA) {
                *err = 1;
                return;
            }
            if (!ks_box_Xover(boxFA, boxB, c, 3))
                continue;
            if (!edges_against_face(fA, fB, boxB, c, tol, use_twin_curve, list, err))
                return;
        }
    }
}
