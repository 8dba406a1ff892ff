// Class KS_TEDGE: print and the object-file body.
#include <cmath>

#include "object/file/print_internal.h"
#include "core/scratch_internal.h"
#include "object/file/file_io.h"
#include "object/file/object_file.h"
#include "object/model/generic.h"
#include "object/topology/tedge_class_internal.h"
#include "object/topology/tedge_queries.h"

namespace ks {
namespace tedge {

namespace {

// A nested curve record the body can carry: one of a one-parameter class.
bool one_parameter(const ks_ob *ob) { return ks_child(ks_id_object(ob), KS_POB1_ID) != 0; }

// NaN, infinities and negative values are refused, zero is accepted. Both read and write use this
// test, so a tolerance that write lets through is one that read takes back.
bool tolerance_ok(double tol) { return std::isfinite(tol) && tol >= 0.0; }

// Reads the flag and, when it is 1, the nested one-parameter object.
bool read_curve(FILE *stream, ks_curve **out)
{
    int flag = -1;
    if (ks_fread_ints(&flag, 1, stream) != 1 || (flag != 0 && flag != 1))
        return false;
    if (flag == 0)
        return true;
    // Nothing owns the nested object yet, so one of the wrong class is deleted here, and the class
    // test has to come before the cast to ks_curve. With flag 0 this point is not reached and *out
    // keeps its value.
    ks_ob *ob = ks_read(stream);
    if (!ob)
        return false;
    if (!one_parameter(ob)) {
        ks_delete(&ob);
        return false;
    }
    *out = static_cast<ks_curve *>(ob);
    return true;
}

bool write_curve(ks_curve *curve, FILE *stream)
{
    // A missing curve is stored as the single flag 0; read_curve then looks for no object after
    // it.
    const int flag = curve ? 1 : 0;
    if (ks_fwrite_ints(&flag, 1, stream) != 1)
        return false;
    return !curve || ks_write(curve, stream) == 0;
}

} // namespace

// Level 0 prints nothing, level 1 the fields alone, and a higher level also the nested curves,
// each at level - 1. A nested print that fails turns the result into -1 but does not stop the
// rest.
int print(ks_ob *ob, int level)
{
    ks_tedge *te = as_te(ob);
    if (level == 0)
        return 0;
    ks::print_text("tedge pointer: %p\n", static_cast<const void *>(te));
    ks::print_text("->next         %p\n", static_cast<const void *>(te->next));
    ks::print_text("->prev         %p\n", static_cast<const void *>(te->prev));
    ks::print_text("->owner        %p\n", static_cast<const void *>(te->owner));
    ks::print_text("->edge         %p\n", static_cast<const void *>(te->edge));
    ks::print_text("->pedge        %p\n", static_cast<const void *>(te->pedge));
    ks::print_text("->e_tol        %f\n", te->e_tol);
    ks::print_text("->pe_tol       %f\n", te->pe_tol);
    ks::print_text("->revedge      %d\n", te->revedge);
    ks::print_text("->gcon         %d\n", te->gcon);
    ks::print_text("->mono         %d\n", te->mono);
    ks::print_text("->twin         %p\n", static_cast<const void *>(te->twin));
    if (level <= 1)
        return 0;
    int result = 0;
    if (te->edge) {
        if (ks_print(te->edge, level - 1) != 0)
            result = -1;
    } else if (!te->twin) {
        // The pole point of a degenerate edge; a surface of any dimension
        // may write it.
        ks_face *face = ks_face_of_te(te);
        // Three coordinates are printed below, so P gets at least three places even without a
        // surface or with a 2-D one.
        const int dim = face && face->srf ? ks_dim(face->srf) : 0;
        ks::scratch<10> P(dim > 3 ? dim : 3);
        if (P && ks_q_te_sing(te, 1, P.get()))
            ks::print_text("Singular twin edge at ( %g %g %g )\n", P.get()[0], P.get()[1],
                           P.get()[2]);
    }
    if (te->pedge && ks_print(te->pedge, level - 1) != 0)
        result = -1;
    return result;
}

int read(FILE *stream, ks_ob *ob)
{
    ks_tedge *te = as_te(ob);
    // A ring of one until the boundary's reader links the loop.
    te->next = te;
    te->prev = te;
    // Each curve is attached as soon as it is read, in the order write stores them. If the pedge
    // fails, the edge read before it stays on te.
    if (!read_curve(stream, &te->edge) || !read_curve(stream, &te->pedge))
        return -1;
    int flags[3] = {0, 0, 0};
    if (ks_fread_ints(flags, 3, stream) != 3)
        return -1;
    // Flags and tolerances wait in locals until all five have passed, so a failed read leaves
    // those fields of te as they were.
    const int revedge = flags[0], gcon = flags[1], mono = flags[2];
    if (revedge < 0 || revedge > 1 || gcon < -2 || gcon > 2 || mono < 0 || mono > 1)
        return -1;
    double tols[2] = {0.0, 0.0};
    if (ks_fread_doubles(tols, 2, stream) != 2 || !tolerance_ok(tols[0]) || !tolerance_ok(tols[1]))
        return -1;
    te->revedge = revedge;
    te->gcon = gcon;
    te->mono = mono;
    te->e_tol = tols[0];
    te->pe_tol = tols[1];
    return 0;
}

int write(ks_ob *ob, FILE *stream)
{
    ks_tedge *te = as_te(ob);
    // Everything the reader would refuse is refused before the first byte.
    if ((te->edge && !one_parameter(te->edge)) || (te->pedge && !one_parameter(te->pedge)) ||
        te->revedge < 0 || te->revedge > 1 || te->gcon < -2 || te->gcon > 2 ||
        !tolerance_ok(te->e_tol) || !tolerance_ok(te->pe_tol))
        return -1;
    // From here on a failure can leave part of the body in the stream.
    if (!write_curve(te->edge, stream) || !write_curve(te->pedge, stream))
        return -1;
    // mono is brought to 0 or 1 here, which is why the check above does not test it: a mono of 5
    // is written as 1, a value read accepts.
    const int flags[3] = {te->revedge, te->gcon, te->mono ? 1 : 0};
    if (ks_fwrite_ints(flags, 3, stream) != 3)
        return -1;
    const double tols[2] = {te->e_tol, te->pe_tol};
    return ks_fwrite_doubles(tols, 2, stream) == 2 ? 0 : -1;
}

} // namespace tedge
} // namespace ks
