// Class KS_SURFACE: the printed description of a surface.
#include <cstdint>

#include "object/point/box.h"
#include "object/file/file_io.h"
#include "object/file/print_internal.h"
#include "object/surface/surface_class_internal.h"
#include "object/surface/surface_record.h"

namespace {

using ks::print_text;

// The caller has already printed the number and an opening bracket, so each answer closes the
// bracket and ends the line. form_text, pole_u_text and pole_v_text follow the same convention,
// and an unknown code still yields a complete line.
const char *rat_text(int rat)
{
    switch (rat) {
    case -1: return "homogeneous rational)\n";
    case 0: return "not rational)\n";
    case 1: return "non-homogeneous rational)\n";
    default: return "Illegal value)\n";
    }
}

const char *form_text(int form)
{
    switch (form) {
    case 0: return "open)\n";
    case 1: return "closed)\n";
    case 2: return "closed with periodic control data)\n";
    default: return "Illegal value)\n";
    }
}

const char *pole_u_text(int pole)
{
    switch (pole) {
    case 0: return "umin and umax edges nonsingular)\n";
    case 1: return "umin edge singular)\n";
    case 2: return "umax edge singular)\n";
    case 3: return "umin and umax edges singular)\n";
    default: return "Illegal value)\n";
    }
}

const char *pole_v_text(int pole)
{
    switch (pole) {
    case 0: return "vmin and vmax edges nonsingular)\n";
    case 1: return "vmin edge singular)\n";
    case 2: return "vmax edge singular)\n";
    case 3: return "vmin and vmax edges singular)\n";
    default: return "Illegal value)\n";
    }
}

// Unlike the helpers above, this returns the bare name, because the caller's format supplies the
// closing bracket and the line end.
const char *stype_name(int stype)
{
    switch (stype) {
    case 0: return "nothing special";
    case KS_PLANE: return "PLANE";
    case KS_CYLINDER: return "CYLINDER";
    case KS_CONE: return "CONE";
    case KS_SPHERE: return "SPHERE";
    case KS_TORUS: return "TORUS";
    case KS_SRF_REV: return "SRF_REV";
    case KS_SRF_TAB_CYL: return "SRF_TAB_CYL";
    case KS_SRF_RULED: return "SRF_RULED";
    case KS_SRF_GEN_QUAD: return "SRF_GEN_QUAD";
    case KS_SRF_C2_CUBIC: return "SRF_C2_CUBIC";
    case KS_PLNQUAD: return "PLNQUAD";
    case KS_TRISRF: return "TRISRF";
    case 101: return "POWER";
    case 102: return "POWER01";
    case 103: return "BEZIER";
    case 104: return "BEZIER01";
    case 105: return "POWER_STD";
    default: return "?UNKNOWN?";
    }
}

// The knot runs of a row (along unext, knot u) or of a column (along vnext,
// knot v) from its first node, five to a line; false when the line of nodes
// ends before total nodes.
bool print_runs(const ks_snode *first, ks_snode *ks_snode::*along, double *ks_snode::*knot,
                int64_t total)
{
    const ks_snode *n = first;
    int64_t walked = 0;
    int on_line = 0;
    while (walked < total) {
        if (!n) {
            if (on_line)
                ks_prstr("\n");
            return false;
        }
        int64_t mult = 1;
        const ks_snode *next = n->*along;
        // Nodes belong to one run when they hold the same knot pointer, not merely equal values,
        // so equal knots stored apart print as separate runs. The test against total cuts a run at
        // the last expected node. Pointers a a a b b b with total 6 print as two runs of (3).
        while (walked + mult < total && next && next->*knot == n->*knot) {
            ++mult;
            next = next->*along;
        }
        // A node without a knot prints as 0; neighbouring nodes without one compare equal and so
        // form a single run.
        const double *value = n->*knot;
        print_text(on_line ? "   (%lld) %g" : "(%lld) %g", static_cast<long long>(mult),
                   value ? *value : 0.0);
        if (++on_line == 5) {
            ks_prstr("\n");
            on_line = 0;
        }
        walked += mult;
        n = next;
    }
    if (on_line)
        ks_prstr("\n");
    return true;
}

const char *kErrors = "This surface data structure contains errors.\n";

// The control net from the top row down, each row as a line of labels and
// one line per stored coordinate.
int print_points(const ks_surface *s)
{
    // Control columns number nu + mu: degree 3 with 2 spans gives 5. The counts are widened before
    // adding, so large values cannot overflow an int.
    const int64_t cols = int64_t{s->nu} + s->mu;
    const int64_t rows = int64_t{s->nv} + s->mv;
    const int dimh = KS_SRF_DIMH(s);
    const ks_snode *top = s->node0;
    // node0 lies in control row 0, so rows - 1 steps up reach the top row. A column that ends
    // sooner is reported before the heading is printed.
    for (int64_t j = 1; j < rows; ++j) {
        top = top->vnext;
        if (!top) {
            ks_prstr(kErrors);
            return -1;
        }
    }
    ks_prstr("\nControl points\n\n");
    int64_t j = rows - 1;
    for (const ks_snode *row = top; j >= 0; row = row->vprev, --j) {
        if (!row) {
            ks_prstr(kErrors);
            return -1;
        }
        const ks_snode *n = row;
        for (int64_t i = 0; i < cols; ++i, n = n->unext) {
            if (!n) {
                ks_prstr("\n");
                ks_prstr(kErrors);
                return -1;
            }
            print_text("(%3lld,%3lld )  ", static_cast<long long>(i), static_cast<long long>(j));
        }
        ks_prstr("\n");
        for (int e = 0; e < dimh; ++e) {
            n = row;
            // n needs no null test in this pass, because the label pass above has already walked
            // the same cols nodes of this row.
            for (int64_t i = 0; i < cols; ++i, n = n->unext) {
                if (n->Pw)
                    print_text("%10g  ", n->Pw[e]);
                else
                    print_text("%10s  ", "NULL");
            }
            ks_prstr("\n");
        }
        ks_prstr("\n");
    }
    return 0;
}

} // namespace

// Level 0 prints nothing, level 1 stops after the scalar fields, level 2 adds the box and the knot
// vectors, and other levels go on to the control points. The answer is 0, or -1 once the grid
// proves shorter than the degrees and spans require.
extern "C" int ks__srf_print_op(ks_ob *ob, int level)
{
    if (level == 0)
        return 0;
    const ks_surface *s = static_cast<ks_surface *>(ob);
    print_text("dimension: %d\n", s->dim);
    print_text("u degree %d  u spans %d\n", s->mu, s->nu);
    print_text("v degree %d  v spans %d\n", s->mv, s->nv);
    print_text("->ratu  %d  (", s->ratu);
    ks_prstr(rat_text(s->ratu));
    print_text("->ratv  %d  (", s->ratv);
    ks_prstr(rat_text(s->ratv));
    print_text("surface type: %d (%s)\n", s->stype, stype_name(s->stype));
    print_text("->formu %d  (", s->formu);
    ks_prstr(form_text(s->formu));
    print_text("->formv %d  (", s->formv);
    ks_prstr(form_text(s->formv));
    print_text("->poleu %d  (", s->poleu);
    ks_prstr(pole_u_text(s->poleu));
    print_text("->polev %d  (", s->polev);
    ks_prstr(pole_v_text(s->polev));
    if (level != 1 && s->box)
        ks_box_print(s->box, s->dim);
    if (level == 1 || !s->node0)
        return 0;

    // The knot vectors begin before the control region: the first node lies mu - 1 columns and mv
    // - 1 rows back from node0, two steps each for a bicubic surface. Running off the grid here
    // means that the links and the degrees disagree.
    const ks_snode *corner = s->node0;
    for (int k = 1; k < s->mu && corner; ++k)
        corner = corner->uprev;
    for (int k = 1; k < s->mv && corner; ++k)
        corner = corner->vprev;
    if (!corner) {
        ks_prstr(kErrors);
        return -1;
    }
    ks_prstr("u knot vector (multiplicity) value\n");
    // A full row has nu + 2mu - 1 nodes, one per knot: degree 3 with 2 spans gives 7.
    const int64_t cols = int64_t{s->nu} + 2 * int64_t{s->mu} - 1;
    const int64_t rows = int64_t{s->nv} + 2 * int64_t{s->mv} - 1;
    if (!print_runs(corner, &ks_snode::unext, &ks_snode::u, cols)) {
        ks_prstr("Not enough u knots\n");
        return -1;
    }
    ks_prstr("v knot vector (multiplicity) value\n");
    if (!print_runs(corner, &ks_snode::vnext, &ks_snode::v, rows)) {
        ks_prstr("Not enough v knots\n");
        return -1;
    }
    if (level == 2)
        return 0;
    return print_points(s);
}
