// Class KS_SPLINE: the printed description of a spline.
#include "object/point/box.h"
#include "object/file/file_io.h"
#include "object/file/print_internal.h"
#include "object/spline/spline_class_internal.h"
#include "object/spline/spline_record.h"

namespace {

using ks::print_text;

// The default case is reachable from a file, since bs_read stores the type without checking it.
const char *ctype_name(int ctype)
{
    switch (ctype) {
    case 0: return "nothing special";
    case KS_LINE: return "LINE";
    case KS_PARABOLA: return "PARABOLA";
    case KS_CIRCLE: return "CIRCLE";
    case KS_ELLIPSE: return "ELLIPSE";
    case KS_HYPERBOLA: return "HYPERBOLA";
    case KS_C2_CUBIC: return "C2_CUBIC";
    case KS_POWER: return "POWER";
    case KS_POWER01: return "POWER01";
    case KS_BEZIER: return "BEZIER";
    case KS_BEZIER01: return "BEZIER01";
    case KS_POWER_STD: return "POWER_STD";
    default: return "?UNKNOWN?";
    }
}

// The last number is followed by a space instead of a comma, so 1, 2, 3 prints as { 1, 2, 3 }; a
// missing point prints as { NULL }.
void print_point(const double *Pw, int count)
{
    ks_prstr("{");
    if (!Pw) {
        ks_prstr(" NULL ");
    } else {
        for (int i = 0; i < count; ++i)
            print_text(i + 1 < count ? " %g," : " %g ", Pw[i]);
    }
    ks_prstr("}");
}

} // namespace

namespace ks {

// Level 0 prints nothing and level 1 only the header lines. Level 2 adds the box, the knots and
// the first and last control points; other levels list every point. A chain that is too short
// gives -1 after the text before it has already gone out.
int bs_print(ks_ob *ob, int level)
{
    if (level == 0)
        return 0;
    ks_spline *bs = as_bs(ob);
    print_text("dimension: %d\n", bs->dim);
    print_text("degree %d  spans %d\n", bs->m, bs->n);
    print_text("->rat %d (", bs->rat);
    switch (bs->rat) {
    case -1: ks_prstr("homogeneous rational)\n"); break;
    case 0: ks_prstr("not rational)\n"); break;
    case 1: ks_prstr("non-homogeneous rational)\n"); break;
    default: ks_prstr("Illegal value)\n"); break;
    }
    print_text("B-spline type: %d (%s)\n", bs->ctype, ctype_name(bs->ctype));
    print_text("->form %d  (", bs->form);
    switch (bs->form) {
    case -2: ks_prstr("invalid)\n"); break;
    case 0: ks_prstr("open)\n"); break;
    case 1: ks_prstr("closed)\n"); break;
    case 2: ks_prstr("closed with periodic control data)\n"); break;
    default: ks_prstr("Illegal value)\n"); break;
    }
    print_text("->prev %p  ->next %p\n", static_cast<void *>(bs->prev),
               static_cast<void *>(bs->next));
    if (level != 1 && bs->box)
        ks_box_print(bs->box, bs->dim);
    // A spline without nodes is not an error here; its header is all there is to print.
    if (level == 1 || !bs->node0)
        return 0;

    const ks_cnode *first = bs->node0;
    // The knot vector begins m - 1 nodes before node0, so the walk back must succeed before any
    // knot is printed.
    for (int k = 1; k < bs->m; ++k) {
        first = first->prev;
        if (!first) {
            ks_prstr("This bspline data structure contains errors.\n");
            return -1;
        }
    }
    ks_prstr("knot vector (multiplicity) value\n");
    const int total = bs->n + 2 * bs->m - 1;
    const ks_cnode *c = first;
    int walked = 0, on_line = 0;
    while (walked < total) {
        if (!c) {
            ks_prstr("Not enough knots\n");
            return -1;
        }
        int mult = 1;
        const ks_cnode *next = c->next;
        // Runs are found by shared knot pointer, so two separate knots of equal value print as two
        // entries. The bound keeps the count within total.
        while (walked + mult < total && next && next->t == c->t) {
            ++mult;
            next = next->next;
        }
        print_text(on_line ? "  (%d) %g" : "(%d) %g", mult, c->t ? *c->t : 0.0);
        // Five runs go on a line; on_line also tells whether a line is still open and needs its
        // newline before other text.
        if (++on_line == 5) {
            ks_prstr("\n");
            on_line = 0;
        }
        walked += mult;
        c = next;
        // The chain ended before all the knots were seen, so the open line is closed before the
        // message.
        if (walked < total && !c) {
            if (on_line)
                ks_prstr("\n");
            ks_prstr("Not enough knots\n");
            return -1;
        }
    }
    if (on_line)
        ks_prstr("\n");

    const int dimh = KS_BS_DIMH(bs);
    ks_prstr("\nControl points:");
    if (level == 2) {
        ks_prstr(" ");
        print_point(bs->node0->Pw, dimh);
        ks_prstr(", ");
        // Only the points between the first and the last are counted: degree 3 with 4 spans has 7
        // points and reports 5. With two points there is nothing between them.
        if (bs->n + bs->m > 2)
            print_text("... ( %d control points ) ..., ", bs->n + bs->m - 2);
        // The last control point, index n + m - 1, sits m - 1 nodes after noden.
        const ks_cnode *last = bs->noden;
        for (int k = 1; k < bs->m && last; ++k)
            last = last->next;
        if (last)
            print_point(last->Pw, dimh);
        else
            ks_prstr("{ NULL!? }");
        ks_prstr("\n");
    } else {
        ks_prstr("\n\n");
        int index = 0;
        // Runs to the end of the chain rather than to n + m, so the listing shows the nodes that
        // are really there.
        for (const ks_cnode *p = bs->node0; p; p = p->next, ++index) {
            print_text("%3d: ", index);
            print_point(p->Pw, dimh);
            ks_prstr("\n");
        }
    }
    return 0;
}

} // namespace ks
