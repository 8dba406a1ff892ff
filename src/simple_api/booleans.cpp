/*
 * Runs a union, intersection or difference on shell copies of two objects, so the operands
 * themselves stay unchanged. The three entry points share one routine, which converts both
 * operands, calls the kernel boolean, and falls back to a containment test when that yields
 * neither a shell nor an error. The copies either become part of the result or are dropped before
 * the return. A finished result is checked last, if checking is on.
 */
#include "simple_api/booleans.h"

#include "topology/classification/shell_containment.h"
#include "boolean/records/orientation_edits.h"
#include "topology/edits/shell_from_face.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "object/model/generic.h"
#include "simple_api/conversions.h"
#include "simple_api/settings.h"
#include "object/topology/topology_records.h"

namespace {

enum class Op { Union, Intersection, Difference };

// The caller's pointer is nulled before the delete, so a shell already handed over or freed can be
// dropped again without effect.
void drop(ks_shell *&s)
{
    ks_ob *o = s;
    s = nullptr;
    if (o)
        ks_delete(&o);
}

// a's shell with b's shell, turned over, as its cavity: one part owning
// the ring of the two.  Null (both shells freed) when no part is made.
ks_ob *part_with_cavity(ks_shell *&sa, ks_shell *&sb)
{
    sa->outer = 1;
    ks_sh_flipnrm(sb);
    sb->outer = -1;
    sa->next = sa->prev = sb;
    sb->next = sb->prev = sa;
    ks_part *part = ks_part_sh(sa);
    if (!part) {
        // Each shell becomes a ring of one again before deletion, so neither is freed while still
        // linked to the other.
        sa->next = sa->prev = sa;
        sb->next = sb->prev = sb;
        drop(sa);
        drop(sb);
        return nullptr;
    }
    sa = sb = nullptr;
    return part;
}

int run(Op op, ks_ob *a, ks_ob *b, ks_ob **result)
{
    if (!result)
        return -1;
    *result = nullptr;
    int err = 0;
    if (!a || !b)
        return -2;
    if (ks_compare(a, b) == 0)
        return -3;
    ks_shell *sa = nullptr, *sb = nullptr;
    if (Ks_convert_to_sh(a, &sa) != 0 || !sa) {
        drop(sa);
        return -4;
    }
    if (Ks_convert_to_sh(b, &sb) != 0 || !sb) {
        drop(sa);
        drop(sb);
        return -5;
    }
    double fit = 0, obj = 0;
    Ks_get_fitting_tolerance(&fit);
    ks_shell *r = op == Op::Union          ? ks_sh_union(sa, sb, fit, &err)
                  : op == Op::Intersection ? ks_sh_intsect(sa, sb, fit, &err)
                                           : ks_sh_diff(sa, sb, fit, &err);
    *result = r;
    if (err) {
        if (r) {
            ks_ob *o = r;
            ks_delete(&o);
            *result = nullptr;
        }
        drop(sa);
        drop(sb);
        return -6;
    }
    int code = 0;
    if (r) {
        // The boolean moved the operands' faces into the result.
        drop(sa);
        drop(sb);
    } else {
        Ks_get_object_tolerance(&obj);
        const int inside = ks_q_sh_in_sh(sa, sb, 2.0 * obj);
        ks_shell *keep = nullptr;
        if (op == Op::Difference) {
            if (inside == 1) {
                *result = part_with_cavity(sa, sb);
                code = 1;
            } else {
                code = inside == 2 ? -7 : -8;
            }
        } else if (inside == 1 || inside == 2) {
            // Union keeps the outer shell, intersection the inner one.
            const bool keep_a = (inside == 1) == (op == Op::Union);
            // With b inside a, union gives true == true and keeps a; intersection gives true ==
            // false and keeps b. Nulling the kept pointer shields that shell from the drops below.
            keep = keep_a ? sa : sb;
            (keep_a ? sa : sb) = nullptr;
            *result = keep;
            code = inside;
        } else {
            code = -7;
        }
        drop(sa);
        drop(sb);
        if (code < 0)
            return code;
    }
    // Difference arrives here with code 1 but a null result when the part could not be made; both
    // shells were freed by then.
    if (!*result)
        return op == Op::Difference ? -9 : -8;
    if (Ks_get_check_status() && ks_check(*result) != 0) {
        ks_delete(result);
        return -99;
    }
    return code;
}

} // namespace

extern "C" {

int Ks_bool_union(ks_ob *a, ks_ob *b, ks_ob **result) { return run(Op::Union, a, b, result); }

int Ks_bool_intersection(ks_ob *a, ks_ob *b, ks_ob **result)
{
    return run(Op::Intersection, a, b, result);
}

int Ks_bool_difference(ks_ob *a, ks_ob *b, ks_ob **result) { return run(Op::Difference, a, b, result); }

} // extern "C"
