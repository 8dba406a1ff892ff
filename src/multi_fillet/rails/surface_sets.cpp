// The surface sets of a multi-surface fillet before it is built: joins and
// kinks of a set, offset sides that meet, and a radius that suits both
// sides.
#include "multi_fillet/rails/surface_sets.h"

#include <cmath>

#include "topology/records/face_copy.h"
#include "topology/edits/face_shell_edits.h"
#include "topology/edits/shell_from_face.h"
#include "mapping/closest/surface_closest_point_map.h"
#include "multi_fillet/common/contact_iterations.h"
#include "multi_fillet/records/msf_alloc_internal.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "multi_fillet/common/surface_access.h"
#include "numerics/vector.h"
#include "core/refusal_watch_internal.h"
#include "core/tolerance.h"
#include "object/model/eval_records.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/point/point_list.h"
#include "object/surface/surface_record.h"
#include "surface/control_net/surface_copy.h"
#include "topology/records/shell_joining.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/topology_records.h"

namespace {

using msf::as_ob;
using msf::cross;
using msf::dot;

// Prepares the two surface sets of a fillet. Validation works on copies: the objects become faces
// held by one owner, are joined into a temporary shell, and that shell is read for turned normals
// and for kinks along twinned edges before the temporaries are freed. The side guess and the
// radius search both rest on one test, which offsets two objects by a radius and iterates for a
// common point near the middle of their domains. The guess varies the flip flags at a fixed
// radius, while the search keeps the flags and varies the radius by doubling and halving.
constexpr double kTwoPi = 6.283185307179586;

// The temporary faces of a validation and the shell they are joined into.
struct Faces {
    int n = 0;
    ks_face **face = nullptr;
    // Nonzero for a face the shell has taken over, which the destructor must then leave to the
    // shell.
    int *in_shell = nullptr;
    ks_shell *shell = nullptr;

    // The face pointers are nulled before the second allocation can fail, so the destructor can
    // run after a false answer without following an unset pointer.
    bool make(int count)
    {
        n = count;
        face = msf::new_array<ks_face *>(n);
        if (face)
            for (int i = 0; i < n; ++i)
                face[i] = nullptr;
        in_shell = msf::new_array<int>(n);
        if (!face || !in_shell)
            return false;
        for (int i = 0; i < n; ++i)
            in_shell[i] = 0;
        return true;
    }
    // Position of f in the caller's order, or -1. The kink records use it to turn a face of the
    // shell back into an object index.
    int index_of(const ks_face *f) const
    {
        for (int i = 0; i < n; ++i)
            if (face && face[i] == f)
                return i;
        return -1;
    }
    // Frees one by one the faces the shell did not take, then the shell together with its own.
    // Freeing a joined face here as well would free it twice.
    ~Faces()
    {
        if (face)
            for (int i = 0; i < n; ++i)
                if (face[i] && !(in_shell && in_shell[i])) {
                    ks_ob *o = as_ob(face[i]);
                    ks_delete(&o);
                }
        ks_ob *s = as_ob(shell);
        ks_delete(&s);
        msf::free_array(&face, n);
        msf::free_array(&in_shell, n);
    }
};

// An untrimmed face on a copy of a surface, or a copy of a face.
ks_face *face_of(ks_ob *obj)
{
    ks_face *f = nullptr;
    ks_surface *s = nullptr;
    as_msf_get_srfobj_fsrf(obj, &f, &s);
    if (f)
        return ks_face_copy(f, 1);
    if (!s)
        return nullptr;
    ks_surface *c = ks_srf_copy(s, nullptr);
    if (!c)
        return nullptr;
    ks_face *g = ks_face_srf(c);
    // Until a face has been made from it the surface copy belongs to this function, so a failure
    // here must free it.
    if (!g) {
        ks_ob *o = as_ob(c);
        ks_delete(&o);
    }
    return g;
}

// Unit normal of face at the surface point nearest P (turned with the
// face); false when the point or the normal cannot be had.
bool face_point(ks_face *f, const double *P, double *S, double *N)
{
    double uv[2] = {0, 0};
    if (rma_clspt_srf(f->srf, P, 0, uv) < 0)
        return false;
    if (ks_eval2_0normal(uv[0], uv[1], as_ob(f->srf), 1, S, N) < 0)
        return false;
    // The evaluated normal belongs to the bare surface, so flipnorm has to turn it. Otherwise two
    // faces that join smoothly over oppositely directed surfaces would read as a full fold.
    if (f->flipnorm)
        for (int k = 0; k < 3; ++k)
            N[k] = -N[k];
    // One sum tests six values, since a NaN or an infinity among them makes the sum non-finite.
    return std::isfinite(N[0] + N[1] + N[2] + S[0] + S[1] + S[2]);
}

// Kink samples of one trimming edge with a twin in another face: 11 points
// of its 3-D curve; each sample that raises the edge's largest kink is
// kept.  Every sample goes to the list with all set, else the edge's
// largest when above kink_tol.  False when the list could not grow.
bool edge_kinks(const Faces &fs, ks_tedge *te, bool all, double kink_tol, ks_cp_list **list)
{
    // An edge without a face on both sides, a curve or a domain is passed over with true. False is
    // kept for a list that could not grow, which ends the whole validation.
    ks_face *f0 = te->owner ? te->owner->owner : nullptr;
    ks_face *f1 = te->twin && te->twin->owner ? te->twin->owner->owner : nullptr;
    ks_curve *c = ks_edge_of_te(te);
    double dom[2];
    if (!f0 || !f1 || !c || ks_domain(as_ob(c), dom) != 0)
        return true;
    // The added 0.001 lets a reader cut the stored double back to the index: object 3 is stored as
    // 3.001.
    const double idx0 = fs.index_of(f0) + 0.001, idx1 = fs.index_of(f1) + 0.001;
    double best = -1.0, rec[14];
    bool have = false;
    for (int i = 0; i <= 10; ++i) {
        const double a = i / 10.0;
        // The last sample takes dom[1] itself, so that rounding cannot carry it past the end of
        // the curve.
        const double t = i == 10 ? dom[1] : (1.0 - a) * dom[0] + a * dom[1];
        double P[3], S0[3], S1[3], N0[3], N1[3];
        if (ks_eval1_0(t, as_ob(c), P) < 0 || !face_point(f0, P, S0, N0) ||
            !face_point(f1, P, S1, N1))
            continue;
        const double cs = dot(N0, N1);
        // The kink measure is the sine of the angle between the normals, and 2 pi minus the sine
        // beyond a right angle, so that it keeps growing with the angle: 30 degrees gives 0.5, 90
        // gives 1 and 150 gives about 5.78. Hence kink_tol is compared with a sine and not with an
        // angle.
        double D = std::sqrt(std::fabs(1.0 - cs * cs));
        if (cs < 0)
            D = kTwoPi - D;
        double pt[14];
        for (int k = 0; k < 3; ++k) {
            pt[k] = S0[k];
            pt[3 + k] = S1[k];
            pt[6 + k] = N0[k];
            pt[9 + k] = N1[k];
        }
        pt[12] = idx0;
        pt[13] = idx1;
        // best starts at -1, below any measure, so the first usable sample is recorded even when
        // it has no kink.
        if (D > best) {
            best = D;
            for (int k = 0; k < 14; ++k)
                rec[k] = pt[k];
            have = true;
        }
        if (all) {
            if (!*list && !(*list = ks_bld_cpl(nullptr, nullptr, 0, 14)))
                return false;
            // Whether the append worked is judged by the count, which must have grown.
            const int before = (*list)->n;
            ks_cpl_app_pt(*list, pt, 14);
            if ((*list)->n == before)
                return false;
        }
    }
    if (!all && have && best > kink_tol) {
        if (!*list && !(*list = ks_bld_cpl(nullptr, nullptr, 0, 14)))
            return false;
        const int before = (*list)->n;
        ks_cpl_app_pt(*list, rec, 14);
        if ((*list)->n == before)
            return false;
    }
    return true;
}

// Whether the face has a trimming edge twinned with another face.
bool joined_to_other(const ks_face *f)
{
    // Boundaries and their edges are walked as rings, ending at a null link or back at the start.
    // A twin within the same face, as along a seam, does not count as a join.
    const ks_boundary *b = f->ob;
    if (!b)
        return false;
    do {
        const ks_tedge *te = b->te0;
        if (te)
            do {
                if (te->twin && te->twin->owner && te->twin->owner->owner != f)
                    return true;
                te = te->next;
            } while (te && te != b->te0);
        b = b->next;
    } while (b && b != f->ob);
    return false;
}

void set_all(int n, int *flags, int value)
{
    for (int i = 0; i < n; ++i)
        flags[i] = value;
}

// Unit normal at the middle of the object's domain with its offset sign
// (reversed for a face's flipnorm and again for flip); the surface, its
// mid uv and point.
bool mid_normal(ks_ob *obj, int flip, ks_surface **srf, double uv[2], double P[3], double N[3],
                int *sign)
{
    ks_face *f = nullptr;
    as_msf_get_srfobj_fsrf(obj, &f, srf);
    double dom[4];
    if (!*srf || ks_domain(as_ob(*srf), dom) != 0)
        return false;
    // The domain is read as u start, v start, u end, v end: {0, 0, 4, 2} has its middle at (2, 1).
    uv[0] = 0.5 * (dom[0] + dom[2]);
    uv[1] = 0.5 * (dom[1] + dom[3]);
    if (ks_eval2_0normal(uv[0], uv[1], as_ob(*srf), 1, P, N) < 0)
        return false;
    *sign = 1;
    // flipnorm and flip each reverse the sign, so the two together cancel to +1.
    if (f && f->flipnorm)
        *sign = -*sign;
    if (flip)
        *sign = -*sign;
    for (int k = 0; k < 3; ++k)
        N[k] *= *sign;
    return std::isfinite(N[0] + N[1] + N[2] + P[0] + P[1] + P[2]);
}

// Whether every side-0 member has a side-1 member whose offsets by x meet.
bool all_meet(const as_msf_header *h, double x)
{
    // One side-0 member without a partner settles the answer, and the inner loop stops at the
    // first partner found. Several side-0 members may share the same partner.
    const as_msf_multiSrf_srf *m0 = h->multiSrf[0]->head;
    for (int i = 0; i < h->multiSrf[0]->count && m0; ++i, m0 = m0->next) {
        bool found = false;
        const as_msf_multiSrf_srf *m1 = h->multiSrf[1]->head;
        for (int j = 0; j < h->multiSrf[1]->count && m1 && !found; ++j, m1 = m1->next)
            found = as_msf_offsets_meet(m0->srf, m0->flip, m1->srf, m1->flip, x) == 1;
        if (!found)
            return false;
    }
    return true;
}

// x doubled while below limit and the answer stays `keep`.
double doubling(const as_msf_header *h, double x, double limit, bool keep)
{
    // Returns the first tried value whose answer differs from keep, or the first one at or past
    // limit, which is not tested. When the start itself answers keep, half the result is thus the
    // last value that still did.
    while (x < limit && all_meet(h, x) == keep)
        x *= 2.0;
    return x;
}

// x halved while above 0.0001 and the answer stays `keep`.
double halving(const as_msf_header *h, double x, bool keep)
{
    // The mirror of doubling: when the start answers keep, twice the result is the last value that
    // still did. A result at or below 0.0001 has not been tested.
    while (x > 0.0001 && all_meet(h, x) == keep)
        x *= 0.5;
    return x;
}

bool box_centre(ks_ob *obj, double *C)
{
    // A member without a usable box is left out of the distance estimate and does not fail the
    // search.
    ks_mmbox *b = ks_box(obj);
    if (!b || !b->min || !b->max)
        return false;
    for (int k = 0; k < 3; ++k)
        C[k] = 0.5 * (b->min[k] + b->max[k]);
    return std::isfinite(C[0] + C[1] + C[2]);
}

} // namespace

// Each object is reduced to the point and signed normal at the middle of its domain, from which an
// iteration looks for a common point of the two offsets. The test is local, so it speaks for the
// neighbourhood of that start and not for the whole surfaces.
int as_msf_offsets_meet(ks_ob *a, int flip_a, ks_ob *b, int flip_b, double radius)
{
    if (!std::isfinite(radius))
        return 0;
    ks_surface *sa = nullptr, *sb = nullptr;
    double uva[2], uvb[2], Pa[3], Pb[3], Na[3], Nb[3], c[3], D[3], X[3];
    int ga = 0, gb = 0;
    if (!mid_normal(a, flip_a, &sa, uva, Pa, Na, &ga) || !mid_normal(b, flip_b, &sb, uvb, Pb, Nb, &gb))
        return 0;
    cross(Na, Nb, c);
    // The cross product gives the direction of the line in which the two offset tangent planes
    // cross. Parallel mid normals have no such line, so the pair counts as not meeting.
    if (!ks_V_unit_eps(c, D, 3, KS_tol_mach10))
        return 0;
    // The iteration starts halfway between the two mid points.
    const double seed[3] = {0.5 * (Pa[0] + Pb[0]), 0.5 * (Pa[1] + Pb[1]), 0.5 * (Pa[2] + Pb[2])};
    double SA[3], SAu[3], SAv[3], NA[3], SB[3], SBu[3], SBv[3], NB[3];
    ks_spoint pa[3], pb[3];
    ks_srfd da, db;
    ks_set_srfdat(sa, uva, SA, SAu, SAv, NA, ks_set_sp1(&pa[0], &pa[1], &pa[2], SA, SAu, SAv),
                  nullptr, &da);
    ks_set_srfdat(sb, uvb, SB, SBu, SBv, NB, ks_set_sp1(&pb[0], &pb[1], &pb[2], SB, SBu, SBv),
                  nullptr, &db);
    // The signs ga and gb carry the offset sides, because the surface data set up above knows
    // nothing of flip or flipnorm.
    return as_msf_x_sspl_off_it(&da, &db, ga, gb, radius, seed, D, X, 0.1 * KS_tol_dist) > 0 ? 1
                                                                                           : 0;
}

extern "C" ks_cp_list *as_msf_validate_multisrf(int n, ks_ob **objs, int orient, double join_tol,
                                                double kink_tol, int *flags_out)
{
    if (n <= 0 || !objs || !flags_out)
        return nullptr;
    if (n == 1) {
        flags_out[0] = orient == 10 ? 0 : orient;
        return nullptr;
    }
    // Every flag reads 2 from here on, so the return for a tolerance that is not finite leaves
    // defined output.
    set_all(n, flags_out, 2);
    if (!std::isfinite(join_tol) || !std::isfinite(kink_tol))
        return nullptr;
    // Tells a copy that failed for lack of memory, which ends the validation, from an object that
    // simply yields no face and keeps flag 2.
    ks_mem::RefusalWatch watch;
    ks_cp_list *kinks = nullptr;
    bool ok = true;
    {
        // This scope frees the temporary faces and shell before the flags are finished. The kink
        // points hold copied coordinates and outlive it.
        Faces fs;
        ok = fs.make(n);
        // Copies of the objects as free faces, in the caller's order.
        for (int i = 0; ok && i < n; ++i) {
            fs.face[i] = face_of(objs[i]);
            // For now flags_out holds the flipnorm from before the joins; it is compared below
            // with the value the joins left.
            if (fs.face[i])
                flags_out[i] = fs.face[i]->flipnorm;
            else if (watch.refused())
                ok = false;
        }
        int first = -1;
        for (int i = 0; ok && i < n && first < 0; ++i)
            if (fs.face[i])
                first = i;
        if (ok && first >= 0) {
            fs.shell = ks_sh_face(fs.face[first]);
            if (!fs.shell)
                ok = false;
            else
                fs.in_shell[first] = 1;
        }
        // Each pass joins the first remaining face the shell accepts.
        for (int pass = 1; ok && fs.shell && pass < n; ++pass) {
            // Starting over at index 0 gives a face that was refused earlier another chance once
            // the shell has grown. For neighbours A-B-C given as A, C, B, the first pass refuses C
            // and joins B, and the second joins C.
            bool joined = false;
            for (int i = 0; i < n && !joined; ++i) {
                if (!fs.face[i] || fs.in_shell[i])
                    continue;
                if (ks_sh_join_face_e(fs.shell, fs.face[i], join_tol, join_tol, 0, 5, nullptr) > 0) {
                    fs.in_shell[i] = 1;
                    joined = true;
                }
            }
            // A pass that joins nothing leaves the shell as it was, so another would fare no
            // better.
            if (!joined)
                break;
        }
        if (ok && watch.refused())
            ok = false;
        for (int i = 0; ok && i < n; ++i) {
            // Being in the shell is not enough, since the first face is there from the start; an
            // edge twinned with another face shows a real join.
            if (fs.face[i] && fs.in_shell[i] && joined_to_other(fs.face[i]))
                flags_out[i] = fs.face[i]->flipnorm != flags_out[i] ? 1 : 0;
            else
                flags_out[i] = 2;
        }
        // Kinks along every twinned edge, face by face along the shell.
        if (ok && fs.shell && fs.shell->face0) {
            // The walk ends after n faces or back at face0. A shared edge is met from both of its
            // faces, so it can give a record in each order.
            ks_face *f = fs.shell->face0;
            for (int i = 0; ok && i < n && f; ++i, f = f->next) {
                ks_boundary *b = f->ob;
                if (b)
                    do {
                        ks_tedge *te = b->te0;
                        if (te)
                            do {
                                if (te->twin && te->twin->owner && te->twin->owner->owner != f)
                                    ok = edge_kinks(fs, te, orient == 10, kink_tol, &kinks);
                                te = te->next;
                            } while (ok && te && te != b->te0);
                        b = b->next;
                    } while (ok && b && b != f->ob);
                if (f->next == fs.shell->face0)
                    break;
            }
        }
        if (ok && watch.refused())
            ok = false;
    }
    if (!ok) {
        // There is no partial answer: the samples collected so far are freed and the flags go back
        // to 2.
        ks_ob *o = as_ob(kinks);
        ks_delete(&o);
        set_all(n, flags_out, 2);
        return nullptr;
    }
    // The 0 and 1 flags are inverted together, which keeps the objects' orientation relative to
    // one another: with orient 0, {1, 0, 2} becomes {0, 1, 2}. If object 0 has flag 2 nothing is
    // inverted.
    if ((orient == 0 && flags_out[0] == 1) || (orient == 1 && flags_out[0] == 0))
        for (int i = 0; i < n; ++i)
            if (flags_out[i] == 0 || flags_out[i] == 1)
                flags_out[i] = 1 - flags_out[i];
    if (kinks && kinks->n == 0) {
        ks_ob *o = as_ob(kinks);
        ks_delete(&o);
    }
    return kinks;
}

extern "C" int as_msf_guess_multisrfs_side(int nsrf0, ks_ob **srfs0, int *flips0, int nsrf1,
                                           ks_ob **srfs1, int *flips1, double radius)
{
    if (nsrf0 <= 0 || nsrf1 <= 0 || !srfs0 || !flips0 || !srfs1 || !flips1 ||
        !std::isfinite(radius))
        return -1;
    int result = -1;
    for (int i = 0; i < nsrf0 && result < 0; ++i)
        for (int j = 0; j < nsrf1 && result < 0; ++j) {
            // Any nonzero flag is taken as 1. The flags as given are tried first, so a pair that
            // already meets leaves the arrays unchanged.
            const int a = flips0[i] != 0, b = flips1[j] != 0;
            if (as_msf_offsets_meet(srfs0[i], a, srfs1[j], b, radius))
                result = 0;
            else if (as_msf_offsets_meet(srfs0[i], !a, srfs1[j], b, radius))
                result = 1;
            else if (as_msf_offsets_meet(srfs0[i], a, srfs1[j], !b, radius))
                result = 2;
            else if (as_msf_offsets_meet(srfs0[i], !a, srfs1[j], !b, radius))
                result = 3;
        }
    // The whole side is negated and not just the deciding member, so its members stay consistent
    // with one another.
    if (result == 1 || result == 3)
        for (int k = 0; k < nsrf0; ++k)
            flips0[k] = !flips0[k];
    if (result == 2 || result == 3)
        for (int k = 0; k < nsrf1; ++k)
            flips1[k] = !flips1[k];
    return result;
}

extern "C" double as_msf_find_radius(as_msf_header *hdr)
{
    if (!hdr || !hdr->multiSrf[0] || !hdr->multiSrf[1] || hdr->multiSrf[0]->count < 1 ||
        hdr->multiSrf[1]->count < 1 || !hdr->multiSrf[0]->head || !hdr->multiSrf[1]->head)
        return -1.0;
    if (all_meet(hdr, 0.1)) {
        // x is the first doubled radius that fails and x / 2 the last that holds; the answer lies
        // midway between that and 0.1. If the offsets meet up to 1, then 0.2, 0.4 and 0.8 hold,
        // 1.6 fails and the answer is (0.8 + 0.1) / 2 = 0.45.
        const double x = doubling(hdr, 0.1, INFINITY, true);
        return (x / 2 + 0.1) / 2;
    }
    // The estimate: the largest distance from a side-0 box centre to the
    // nearest side-1 box centre.
    double far2 = -1.0;
    const as_msf_multiSrf_srf *m0 = hdr->multiSrf[0]->head;
    for (int i = 0; i < hdr->multiSrf[0]->count && m0; ++i, m0 = m0->next) {
        double C0[3], C1[3], near2 = -1.0;
        if (!box_centre(m0->srf, C0))
            continue;
        const as_msf_multiSrf_srf *m1 = hdr->multiSrf[1]->head;
        for (int j = 0; j < hdr->multiSrf[1]->count && m1; ++j, m1 = m1->next) {
            if (!box_centre(m1->srf, C1))
                continue;
            const double d = msf::dist3(C0, C1);
            if (near2 < 0 || d * d < near2)
                near2 = d * d;
        }
        // near2 is still -1 when no side-1 box could be used, and then it does not raise far2.
        // Nearest distances of 3 and 5 give far2 = 25 and an estimate of 5.
        if (near2 > far2)
            far2 = near2;
    }
    // Written as a negation so that a NaN fails too. Centres that coincide give no length to start
    // from.
    if (!(far2 > 0.0) || !std::isfinite(far2))
        return -1.0;
    const double a = std::sqrt(far2);
    if (all_meet(hdr, a)) {
        // c / 2 is the largest and 2 * d the smallest tried radius that holds, and the answer is
        // their middle. With a = 4 and offsets that meet from 1.5 to 10, c is 16, d is 1 and the
        // answer is (8 + 2) / 2 = 5.
        const double c = doubling(hdr, a, 1000.0 * a, true);
        const double d = halving(hdr, a, true);
        return (c / 2 + 2 * d) / 2;
    }
    // The estimate is no radius: look below it first, then above.
    const double d = halving(hdr, a, false);
    if (d < 0.0001) {
        const double c = doubling(hdr, a, 1000.0 * a, false);
        // The largest value tested is 512 a; reaching 1024 a means that no tried value above the
        // estimate met.
        if (c >= 1000.0 * a)
            return -1.0;
        const double e = doubling(hdr, c, INFINITY, true);
        return (e / 2 + d) / 2;
    }
    const double e = halving(hdr, 2 * d, false);
    return (2 * d + 2 * e) / 2;
}
