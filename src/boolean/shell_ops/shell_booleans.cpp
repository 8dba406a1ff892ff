// Union, intersection and difference of closed shells: the fixed pipeline
// of crossings, face/face data, new edges, refinement, combination and
// trimming, run by the union driver.
#include "boolean/shell_ops/shell_booleans.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "boolean/classification/edge_face_crossings.h"
#include "boolean/face_face/crossings_to_face_data.h"
#include "boolean/new_edges/edge_refinement.h"
#include "boolean/new_edges/new_edge_segments.h"
#include "boolean/records/band_touch_runs_internal.h"
#include "boolean/records/boundary_hit_agreement_internal.h"
#include "boolean/records/crossing_lookup.h"
#include "boolean/records/orientation_edits.h"
#include "boolean/shell_ops/answer_check_internal.h"
#include "boolean/shell_ops/coincident_operands_internal.h"
#include "boolean/shell_ops/double_walls_internal.h"
#include "boolean/shell_ops/result_soundness_internal.h"
#include "boolean/shell_ops/segment_combination.h"
#include "boolean/shell_ops/new_shell.h"
#include "boolean/shell_ops/new_shell_internal.h"
#include "topology/crossings/face_edge_records.h"
#include "topology/records/cached_boxes_internal.h"
#include "topology/records/loop_preparation_internal.h"
#include "topology/records/shell_copy.h"
#include "topology/records/topology_queries.h"
#include "topology/records/topology_builders.h"
#include "core/hooks.h"
#include "core/progress_internal.h"
#include "core/temp_scope_internal.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/point/box.h"

namespace {

constexpr int kOwner = 6188;  // the progress run's owner
constexpr int kRoutine = 6189; // the driver's error reports
constexpr int kTotal = 12;
constexpr int kCheckRoutine = 6190; // the answer check's reports
// The driver's report location for operands refused before any work.
constexpr int kNotClosed = 8;

// A tolerance the face/face stage can use: a finite number, not negative.
bool usable_tolerance(double tol) { return std::isfinite(tol) && tol >= 0.0; }

void drop(ks_shell *&s)
{
    if (s) {
        ks_ob *o = reinterpret_cast<ks_ob *>(s);
        ks_delete(&o);
    }
    s = nullptr;
}

// The work records of one run, freed together.
struct Run {
    ks_tefxdh *xA = nullptr, *xB = nullptr;
    ks_ffxdh *ff = nullptr;
    ks_ftes *sA = nullptr, *sB = nullptr;

    void free_crossings()
    {
        ks_db_tefxdh(&xA);
        ks_db_tefxdh(&xB);
    }
    void free_face_data() { ks_db_ffxdh(&ff); }
    // Abandoned: the new trimming edges go with the chains.
    void abandon()
    {
        free_crossings();
        free_face_data();
        ks_db_ftes(&sA, 1);
        ks_db_ftes(&sB, 1);
    }
};

ks_shell *fail(Run &run, int location, int *err)
{
    run.abandon();
    if (*err == 0)
        *err = 1;
    ks_error(kRoutine, location, KS_ERR_KIND_FAIL, 2, err);
    ks_tick_end(kOwner);
    return nullptr;
}

// The crossings the run's first stage found, for the answer check: the
// same computation it would make on the same geometry.  taken false when
// the run ended before them or memory ran out.
struct RunCrossings {
    ks::SampleSet set;
    bool taken = false;
};

ks_shell *unite(ks_shell *A, ks_shell *B, int shrink, double tol, int *err, RunCrossings *found = nullptr)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    // An operand without faces (as a boolean leaves them) cuts nothing.
    if (!A || !B || !A->face0 || !B->face0)
        return nullptr;
    ks_mmbox *bA = ks_box(reinterpret_cast<ks_ob *>(A));
    ks_mmbox *bB = ks_box(reinterpret_cast<ks_ob *>(B));
    if (!bA || !bB) {
        // A box that could not be made answers nothing about the overlap.
        if (*err == 0)
            *err = 1;
        ks_error(kRoutine, 1, KS_ERR_KIND_FAIL, 2, err);
        return nullptr;
    }
    if (!ks_box_Xover(bA, bB, 2.0 * KS_tol_dist, 3))
        return nullptr;
    if (!usable_tolerance(tol)) {
        // Refused by the entry before it gets here; kept for any other road.
        if (*err == 0)
            *err = 1;
        return nullptr;
    }
    ks_tick_start(kOwner, kTotal);
    Run run;
    if (ks::operands_coincide(A, B, tol)) {
        // Both shells bound one solid (their faces lie on each other within
        // the tolerance): no face is cut, and the caller settles the case as
        // for shells that do not cut, the operands exactly as they came.
        static const int all[] = {1, 1, 2, 3, 4, 4, 5, 5, 6, 6, 7};
        for (int location : all)
            if (!ks_tick_step(kOwner))
                return fail(run, location, err);
        ks_tick_end(kOwner);
        return nullptr;
    }

    // Crossings of each shell's trimming edges with the other's faces.
    run.xA = ks_bld_tefxdh(nullptr);
    run.xB = ks_bld_tefxdh(nullptr);
    if (!run.xA || !run.xB)
        return fail(run, 1, err);
    ks::loop_preparation prepared(A, B, err); // undone unless the operands are cut
    ks_x_tes_faces(reinterpret_cast<ks_ob *>(A), reinterpret_cast<ks_ob *>(B), 0.0, 0, run.xA, err);
    if (*err || !ks_tick_step(kOwner))
        return fail(run, 1, err);
    ks_x_tes_faces(reinterpret_cast<ks_ob *>(B), reinterpret_cast<ks_ob *>(A), 0.0, 0, run.xB, err);
    if (*err || !ks_tick_step(kOwner))
        return fail(run, 1, err);
    if (found) {
        found->set.crossings.clear();
        found->taken = ks::crossings_from_run(run.xA, A, B, tol, found->set) &&
                       ks::crossings_from_run(run.xB, B, A, tol, found->set);
    }

    // Face/face data.  A crossing case that failed (refused memory) would
    // leave face pairs without their intersection ends and the result
    // silently wrong, so it fails the stage.
    ks_tefxhs_consistent(run.xA, run.xB);
    ks::tefxhs_band_touches(run.xA, run.xB, tol);
    ks::boundary_hits_agree(run.xA);
    ks::boundary_hits_agree(run.xB);
    // A hit added on the face beyond a boundary edge takes memory; refused,
    // the contact would be read by one face only, so the stage fails.
    if (ks::boundary_hits_complete(run.xA) < 0 || ks::boundary_hits_complete(run.xB) < 0)
        return fail(run, 2, err);
    run.ff = ks_bld_ffxdh(nullptr);
    if (!run.ff)
        return fail(run, 2, err);
    int vid = 0;
    if (ks_tef_to_ff(run.xA, run.xB, &vid, run.ff, 1) != 0 || !ks_tick_step(kOwner))
        return fail(run, 2, err);

    // New trimming edges of every pair of faces, filed per face.
    ks_b_new_te_segs(A, B, run.ff, &vid, tol, &run.sA, &run.sB, err);
    if (*err || !ks_tick_step(kOwner))
        return fail(run, 3, err);
    run.free_face_data();

    if (!run.sA && !run.sB) {
        run.free_crossings();
        static const int rest[] = {4, 4, 5, 5, 6, 6};
        // No face is cut, yet the shells may touch from outside across
        // whole faces (two cylinders stacked on a common disc): the union
        // is then one shell, both shells' faces less those double walls,
        // their neighbours joined across them.
        const int walls = ks::shells_touch_across_walls(A, B, tol);
        if (walls < 0)
            return fail(run, 4, err);
        if (walls > 0) {
            prepared.keep();
            for (int location : rest)
                if (!ks_tick_step(kOwner))
                    return fail(run, location, err);
            ks_shell *result = ks::join_shells(A, B, err);
            if (!result)
                return fail(run, 7, err);
            ks::drop_double_walls(result);
            if (!ks::boolean_result_sound(result, tol) || !ks_tick_step(kOwner)) {
                drop(result);
                return fail(run, 7, err);
            }
            ks_tick_end(kOwner);
            return result;
        }
        // Otherwise the shells touch at most, or lie apart: nothing is
        // split or trimmed, so both operands go back exactly as they came
        // and the caller settles the case.  The host still sees the run's
        // remaining steps and may stop it at any of them.
        for (int location : rest)
            if (!ks_tick_step(kOwner))
                return fail(run, location, err);
        if (!ks_tick_step(kOwner))
            return fail(run, 7, err);
        ks_tick_end(kOwner);
        return nullptr;
    }

    // The old edges split at the crossings ...
    prepared.keep();
    ks_te_refine(run.xA, err);
    if (*err || !ks_tick_step(kOwner))
        return fail(run, 4, err);
    ks_te_refine(run.xB, err);
    if (*err || !ks_tick_step(kOwner))
        return fail(run, 4, err);

    // ... and the new edges' end references pointed at the pieces.
    ks_te_segs_upd_rte(run.xA, &run.sA, err);
    if (*err || !ks_tick_step(kOwner))
        return fail(run, 5, err);
    ks_te_segs_upd_rte(run.xB, &run.sB, err);
    if (*err || !ks_tick_step(kOwner))
        return fail(run, 5, err);
    run.free_crossings();

    // Chains joined at their vertices; open ends are not permitted.
    int open_ends = 0;
    ks_te_segs_comb(&run.sA, &open_ends, err);
    if (*err || !ks_tick_step(kOwner))
        return fail(run, 6, err);
    ks_te_segs_comb(&run.sB, &open_ends, err);
    if (*err || !ks_tick_step(kOwner))
        return fail(run, 6, err);

    // Faces cut along the chains and gathered into the result.
    ks_shell *result = ks_sh_new_te_t(A, B, &run.sA, &run.sB, shrink, err);
    if (!*err && result)
        ks::drop_double_walls(result);
    // Faces were cut, so the operands are changed: no result is a failure
    // now, and so is a result that is not a sound closed shell -- never
    // hand back a wrong shell as success.
    const bool unsound = !*err && !ks::boolean_result_sound(result, tol);
    if (*err || unsound || !ks_tick_step(kOwner)) {
        // The operands gave their faces up already: nothing to hand back.
        if (result) {
            ks_ob *r = reinterpret_cast<ks_ob *>(result);
            ks_delete(&r);
        }
        return fail(run, 7, err);
    }
    ks_db_ftes(&run.sA, 0);
    ks_db_ftes(&run.sB, 0);
    ks_tick_end(kOwner);
    return result;
}

ks_shell *intersect(ks_shell *A, ks_shell *B, int shrink, double tol, int *err, RunCrossings *found = nullptr)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    ks_sh_flipnrm(A);
    ks_sh_flipnrm(B);
    ks_shell *r = unite(A, B, shrink, tol, err, found);
    if (*err)
        return nullptr;
    if (r) {
        ks_sh_flipnrm(r);
        return r;
    }
    ks_sh_flipnrm(A);
    ks_sh_flipnrm(B);
    return nullptr;
}

ks_shell *subtract(ks_shell *A, ks_shell *B, int shrink, double tol, int *err, RunCrossings *found = nullptr)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    ks_sh_flipnrm(A);
    ks_shell *r = unite(A, B, shrink, tol, err, found);
    if (*err)
        return nullptr;
    if (r)
        ks_sh_flipnrm(r);
    else
        ks_sh_flipnrm(A);
    return r;
}

// The driver's failure report for operands it takes no step on.
ks_shell *refuse(int location, int *err)
{
    if (*err == 0)
        *err = 1;
    ks_error(kRoutine, location, KS_ERR_KIND_FAIL, 2, err);
    return nullptr;
}

ks_shell *disagree(int location, int *err)
{
    if (*err == 0)
        *err = 1;
    ks_error(kCheckRoutine, location, KS_ERR_KIND_FAIL, 2, err);
    return nullptr;
}

// One operation, its answer checked before it is given.  The run cuts
// copies of the operands, so that an answer the check refuses (and any
// failure of the run) leaves the operands exactly as they came; only a
// result that passes takes their faces from them.
ks_shell *checked(ks::BooleanOp op, ks_shell *A, ks_shell *B, int shrink, double tol, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    // A tolerance that is negative, infinite or not a number is a bad
    // argument, refused as the kernel refuses one elsewhere: the flag set
    // to 1 (when still 0), no failed stage reported through the error hook,
    // no progress run, the operands not looked at.
    if (!usable_tolerance(tol)) {
        if (*err == 0)
            *err = 1;
        return nullptr;
    }
    // The cuts and the check turn bispan after bispan into a Bezier piece
    // for a moment: keep the pieces for reuse until the boolean ends.
    ks::temp_scope pieces;
    RunCrossings found;
    auto raw = [&](ks_shell *a, ks_shell *b, RunCrossings *crossings) {
        switch (op) {
        case ks::BooleanOp::unite:
            return unite(a, b, shrink, tol, err, crossings);
        case ks::BooleanOp::intersect:
            return intersect(a, b, shrink, tol, err, crossings);
        default:
            return subtract(a, b, shrink, tol, err, crossings);
        }
    };
    // Nothing to check where the run answers before any work: a missing
    // operand or face.
    if (!A || !B || !A->face0 || !B->face0)
        return raw(A, B, nullptr);
    // An operand with an open edge bounds no solid, so there is no inside
    // for the operation or a caller's containment test to go by: refused
    // at once, before the boxes and any cutting, operands untouched.
    if (ks_n_sh_null_twin(A, 1) > 0 || ks_n_sh_null_twin(B, 1) > 0)
        return refuse(kNotClosed, err);
    // Measuring, sampling and classifying the operands caches boxes on
    // them (the shells, faces, loops, surfaces and curves): an answer that
    // leaves them as they came puts those boxes back as they were.
    ks::cached_boxes boxes(A, B);
    if (!boxes.ok())
        return disagree(ks::kAnswerNoMemory, err);
    ks_mmbox *bA = ks_box(reinterpret_cast<ks_ob *>(A));
    ks_mmbox *bB = ks_box(reinterpret_cast<ks_ob *>(B));
    if (!bA || !bB) {
        // A box refused: nothing is known of the overlap (and the run must
        // not go on to cut the operands themselves).
        return refuse(1, err);
    }
    if (!ks_box_Xover(bA, bB, 2.0 * KS_tol_dist, 3))
        return raw(A, B, nullptr);

    // The run works on copies; the operands, untouched by it, are measured
    // and sampled afterwards, so that a run that fails pays for none of it.
    ks_shell *cA = ks_sh_copy(A);
    ks_shell *cB = cA ? ks_sh_copy(B) : nullptr;
    if (!cB) {
        drop(cA);
        return disagree(ks::kAnswerNoMemory, err);
    }
    ks_shell *r = raw(cA, cB, ks::answer_check_on() ? &found : nullptr);
    drop(cA);
    drop(cB);
    if (*err) {
        drop(r); // a failure, reported by the run
        return nullptr;
    }
    int code = ks::kAnswerAgrees;
    if (ks::answer_check_on()) {
        // The operands are sampled and classified with their loops prepared
        // for the ray tests, as the run prepared its copies: loops as built
        // (a disc bounded by one whole-circle edge) would put points on or
        // inside a face outside it, and the check and the settlement would
        // then depend on how the operands' edges came.  Put back as they
        // came before the operands are handed back or give up their faces.
        ks::loop_preparation prepared(A, B, err);
        if (*err) {
            drop(r);
            return disagree(ks::kAnswerNoMemory, err);
        }
        // The crossings of the operands' boundaries as the run found them
        // (its copies are the operands' geometry), unless it did not.
        ks::SampleSet samples;
        if (found.taken)
            samples.crossings = static_cast<zm::vector<ks::EdgeCrossing> &&>(found.set.crossings);
        if (!r) {
            // No cut: the caller settles the case, which the samples must
            // not contradict.
            if (!ks::sample_operands(A, B, tol, samples, true, !found.taken))
                return disagree(ks::kAnswerNoMemory, err);
            code = ks::check_settlement(A, B, samples, tol);
            return code ? disagree(code, err) : nullptr;
        }
        // Both operands about one origin, so that the result's faces that
        // are theirs unchanged take their shares.
        double O[3];
        for (int k = 0; k < 3; ++k)
            O[k] = 0.5 * (std::min(bA->min[k], bB->min[k]) + std::max(bA->max[k], bB->max[k]));
        // Every loop to one tolerance, from the pair's box and the run's.
        ks_mmbox both;
        double lo[3], hi[3];
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(bA->min[k], bB->min[k]);
            hi[k] = std::max(bA->max[k], bB->max[k]);
        }
        both.min = lo;
        both.max = hi;
        const double loop_tol = ks::loop_tolerance(&both, O, tol);
        // Measured loop by loop as the bounds need them: what the result
        // holds unchanged is never integrated.
        ks::ShellMeasure mA, mB;
        for (ks::ShellMeasure *m : {&mA, &mB}) {
            m->lazy = loop_tol >= 0.0;
            m->abs_tol = loop_tol;
            for (int k = 0; k < 3; ++k)
                m->O[k] = O[k];
        }
        code = ks::sample_operands(A, B, tol, samples, false, !found.taken) ? ks::kAnswerAgrees : ks::kAnswerNoMemory;
        if (!code)
            code = ks::check_result(op, A, B, mA, mB, samples, r, tol);
    }
    if (!r)
        return nullptr; // unchecked (the bench's weighing alone): no cut
    if (code) {
        drop(r);
        return disagree(code, err);
    }
    // The operands' faces live on in the result (as their copies): the
    // operands are left without faces, as the run leaves them.
    boxes.forget();
    for (ks_shell *S : {A, B}) {
        ks_face *f = S->face0;
        ks_db_face_l(&f);
        S->face0 = nullptr;
    }
    return r;
}

} // namespace

extern "C" {

KS_API ks_shell *ks_sh_union_t(ks_shell *A, ks_shell *B, int shrink, double tol, int *err)
{
    return checked(ks::BooleanOp::unite, A, B, shrink, tol, err);
}

KS_API ks_shell *ks_sh_intsect_t(ks_shell *A, ks_shell *B, int shrink, double tol, int *err)
{
    return checked(ks::BooleanOp::intersect, A, B, shrink, tol, err);
}

KS_API ks_shell *ks_sh_diff_t(ks_shell *A, ks_shell *B, int shrink, double tol, int *err)
{
    return checked(ks::BooleanOp::subtract, A, B, shrink, tol, err);
}

KS_API ks_shell *ks_sh_union(ks_shell *A, ks_shell *B, double tol, int *err)
{
    return ks_sh_union_t(A, B, 1, tol, err);
}

KS_API ks_shell *ks_sh_intsect(ks_shell *A, ks_shell *B, double tol, int *err)
{
    return ks_sh_intsect_t(A, B, 1, tol, err);
}

KS_API ks_shell *ks_sh_diff(ks_shell *A, ks_shell *B, double tol, int *err)
{
    return ks_sh_diff_t(A, B, 1, tol, err);
}

} // extern "C"
