#include "simple_api/joins.h"

#include <cstdio>

#include "boolean/records/orientation_edits.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "object/curve/curve_predicates.h"
#include "object/curve/curve_record.h"
#include "core/tolerance_predicates.h"
#include "object/list/curve_surface_lists.h"
#include "object/list/object_list.h"
#include "object/model/attributes.h"
#include "object/file/file_io.h"
#include "object/model/generic.h"
#include "simple_api/conversions.h"
#include "simple_api/settings.h"
#include "topology/records/face_joining.h"
#include "topology/records/shell_joining.h"
#include "topology/records/topology_queries.h"
#include "object/topology/topology_records.h"

namespace {

template <class T> void drop(T *&p)
{
    ks_ob *o = p;
    p = nullptr;
    if (o)
        ks_delete(&o);
}

bool failed_check(ks_ob *ob) { return Ks_get_check_status() && ks_check(ob) != 0; }

double object_tolerance()
{
    double tol = 0;
    Ks_get_object_tolerance(&tol);
    return tol;
}

bool is_curve_kind(ks_class_id id)
{
    return id == KS_SPLINE_ID || id == KS_CURVE_ID || id == KS_TEDGE_ID || id == KS_BOUNDARY_ID;
}

// The seams of a face on a closed surface twinned to themselves: a face
// read from a file comes with both sides of its seam as free edges, which
// no other face can take.
void join_seams(ks_face *face, double tol)
{
    if (face && ks_n_face_null_twin(face, 0) > 1)
        rma_join_face_seam(face, 2.0 * tol, tol, 0, 10);
}

void join_seams(ks_shell *sh, double tol)
{
    ks_face *f = sh ? sh->face0 : nullptr;
    if (!f)
        return;
    do {
        join_seams(f, tol);
        f = f->next;
    } while (f && f != sh->face0);
}

// The trimming edges without twin of a face or of a shell's faces.
long long open_edges(ks_ob *ob)
{
    if (!ob)
        return 0;
    if (ks_id_object(ob) == KS_FACE_ID)
        return ks_n_face_null_twin(static_cast<ks_face *>(ob), 0);
    if (ks_id_object(ob) == KS_SHELL_ID)
        return ks_n_sh_null_twin(static_cast<ks_shell *>(ob), 0);
    return 0;
}

// Tells through the print hook how many edges of the faces and shells in
// the outcome no other edge joined.
void tell_open_edges(ks_ob *outcome)
{
    long long open = 0;
    if (outcome && ks_id_object(outcome) == KS_LIST_ID) {
        const ks_list *l = static_cast<const ks_list *>(outcome);
        const ks_list_link *k = l->link0;
        for (int i = 0; k && i < l->length; ++i, k = k->next)
            open += open_edges(k->ob);
    } else {
        open = open_edges(outcome);
    }
    if (open <= 0)
        return;
    char text[96];
    std::snprintf(text, sizeof text, "Ks_join_list: %lld edges left open (no other edge runs along them)\n", open);
    ks_prstr(text);
}

// Removes the link holding member from the list (deleting the member when
// the list owns it).
void remove_link(ks_list *list, ks_list_link *link)
{
    list->link = link;
    ks_del_link(list);
}

// One pass over the pairs: each member against those after it; a joined
// object goes to the end of the list in place of its two pieces and the
// pass goes on after the first of them.  The number of joins made.
int join_pass(ks_list *list)
{
    int joins = 0;
    ks_list_link *p = list->link0;
    while (p && list->length >= 2 && p->next != list->link0) {
        ks_list_link *next_p = p->next;
        for (ks_list_link *q = p->next; q != list->link0; q = q->next) {
            ks_ob *joined = nullptr;
            if (Ks_join(p->ob, q->ob, &joined) != 0 || !joined)
                continue;
            const int before = list->length;
            list->link = list->link0->prev;
            ks_add_link(list, joined, 1);
            if (list->length == before) {
                // No room to keep it: the pair stays as it was.
                ks_delete(&joined);
                continue;
            }
            // The joined object is last, so a link after p that is not q
            // remains.
            next_p = p->next != q ? p->next : q->next;
            remove_link(list, q);
            remove_link(list, p);
            ++joins;
            break;
        }
        p = next_p;
    }
    return joins;
}

} // namespace

extern "C" {

int Ks_join_crv_crv(ks_ob *a, ks_ob *b, ks_curve **curve)
{
    if (!curve)
        return -1;
    *curve = nullptr;
    if (!a || !b)
        return -2;
    if (a == b)
        return -3;
    ks_curve *A = nullptr, *B = nullptr;
    if (Ks_convert_to_crv(a, &A) != 0 || !A) {
        drop(A);
        return -4;
    }
    if (Ks_convert_to_crv(b, &B) != 0 || !B) {
        drop(A);
        drop(B);
        return -5;
    }
    if (A->dim != B->dim || A->dim < 1 || A->dim > 4 || ks_get_form_crv(A) != 0 ||
        ks_get_form_crv(B) != 0) {
        drop(A);
        drop(B);
        return -6;
    }
    const int n = A->dim;
    const double tol = object_tolerance();
    double A0[4], A1[4], B0[4], B1[4];
    ks_q_crv_soe(A, 0, A0);
    ks_q_crv_soe(A, 1, A1);
    ks_q_crv_soe(B, 0, B0);
    ks_q_crv_soe(B, 1, B1);
    const bool a0b0 = ks_q_dist(A0, B0, tol, n), a0b1 = ks_q_dist(A0, B1, tol, n);
    const bool a1b0 = ks_q_dist(A1, B0, tol, n), a1b1 = ks_q_dist(A1, B1, tol, n);
    if (a0b0) {
        if (a1b1)
            ks_crv_dir_rev(B);
        else
            ks_crv_dir_rev(A);
    } else if (a0b1 && !a1b0) {
        ks_crv_dir_rev(A);
        ks_crv_dir_rev(B);
    } else if (a1b0) {
        // As they come (also when a0 meets b1 as well: a closed ring).
    } else if (a1b1) {
        ks_crv_dir_rev(B);
    } else {
        drop(A);
        drop(B);
        return -6;
    }
    ks_crv_combine(A, B);
    drop(B);
    if (a0b1 && a1b0)
        A->form = 1;
    else
        ks_get_form_crv(A); // worked out once for the caller
    *curve = A;
    if (failed_check(A)) {
        drop(*curve);
        return -99;
    }
    return 0;
}

int Ks_join_srf_srf(ks_ob *a, ks_ob *b, ks_ob **result)
{
    if (!result)
        return -1;
    *result = nullptr;
    if (!a || !b)
        return -2;
    if (ks_id_object(a) != KS_SURFACE_ID)
        return -3;
    if (ks_id_object(b) != KS_SURFACE_ID)
        return -4;
    return -5;
}

int Ks_join_face_sh(ks_ob *f, ks_ob *s, ks_shell **shell)
{
    if (!shell)
        return -1;
    if (!f || !s)
        return -2;
    ks_face *face = nullptr;
    if (Ks_convert_to_face(f, &face) != 0 || !face)
        return -3;
    ks_shell *sh = nullptr;
    if (Ks_convert_to_sh(s, &sh) != 0 || !sh) {
        drop(face);
        drop(sh);
        return -4;
    }
    const double tol = object_tolerance();
    join_seams(face, tol);
    join_seams(sh, tol);
    int joined = ks_sh_join_face_e(sh, face, 2.0 * tol, tol, 0, 10, nullptr);
    if (joined == 0) {
        ks_face_trns(face);
        joined = ks_sh_join_face_e(sh, face, 2.0 * tol, tol, 0, 10, nullptr);
    }
    if (joined == 0) {
        drop(face);
        drop(sh);
        return -5;
    }
    // The face now belongs to the shell.
    if (failed_check(sh)) {
        drop(sh);
        return -99;
    }
    if (*shell && static_cast<ks_ob *>(*shell) == s) {
        ks_ob *old = s;
        ks_delete(&old);
    }
    *shell = sh;
    return 0;
}

int Ks_join_sh_sh(ks_ob *a, ks_ob *b, ks_shell **shell)
{
    if (!shell)
        return -1;
    *shell = nullptr;
    if (!a || !b)
        return -2;
    ks_shell *sa = nullptr, *sb = nullptr;
    if (Ks_convert_to_sh(a, &sa) != 0 || !sa) {
        drop(sa);
        return -3;
    }
    if (Ks_convert_to_sh(b, &sb) != 0 || !sb) {
        drop(sa);
        drop(sb);
        return -4;
    }
    join_seams(sa, object_tolerance());
    join_seams(sb, object_tolerance());
    const double tol = 2.0 * object_tolerance();
    int joined = ks_sh_join_sh(sa, sb, tol, nullptr);
    if (joined <= 0) {
        ks_sh_flipnrm(sb);
        joined = ks_sh_join_sh(sa, sb, tol, nullptr);
    }
    drop(sb);
    if (joined <= 0) {
        drop(sa);
        return -5;
    }
    if (failed_check(sa)) {
        drop(sa);
        return -99;
    }
    *shell = sa;
    return 0;
}

int Ks_join(ks_ob *a, ks_ob *b, ks_ob **result)
{
    if (!result)
        return -1;
    *result = nullptr;
    if (!a || !b)
        return -2;
    const ks_class_id ia = ks_id_object(a), ib = ks_id_object(b);
    const bool b_face_or_shell = ib == KS_FACE_ID || ib == KS_SHELL_ID;
    int code = -3;
    if (is_curve_kind(ia) && is_curve_kind(ib)) {
        ks_curve *c = nullptr;
        code = Ks_join_crv_crv(a, b, &c);
        *result = c;
    } else if (ia == KS_SURFACE_ID && ib == KS_SURFACE_ID) {
        code = Ks_join_srf_srf(a, b, result);
    } else if ((ia == KS_SURFACE_ID || ia == KS_FACE_ID) && b_face_or_shell) {
        ks_shell *s = nullptr;
        code = Ks_join_face_sh(a, b, &s);
        *result = s;
    } else if (ia == KS_FACE_ID && ib == KS_SURFACE_ID) {
        ks_shell *s = nullptr;
        code = Ks_join_face_sh(b, a, &s);
        *result = s;
    } else if (ia == KS_SHELL_ID && (ib == KS_SURFACE_ID || b_face_or_shell)) {
        ks_shell *s = nullptr;
        code = Ks_join_sh_sh(a, b, &s);
        *result = s;
    }
    return code;
}

int Ks_join_list(ks_ob **list)
{
    if (!list || !*list)
        return -1;
    const ks_class_id id = ks_id_object(*list);
    if (id != KS_LIST_ID && id != KS_CRVS_LIST_ID)
        return -2;
    if (ks_count(*list) < 2)
        return -3;
    ks_list *work = nullptr;
    if (id == KS_CRVS_LIST_ID) {
        // The curves are joined as copies that the working list owns: the
        // curve list keeps its own until the outcome replaces it.
        work = static_cast<ks_list *>(ks_create(KS_LIST_ID));
        const ks_crvs_list *cl = static_cast<const ks_crvs_list *>(*list);
        const ks_crvs *cell = cl->crvs0;
        for (int i = 0; work && i < cl->n; ++i, cell = cell ? cell->next : nullptr) {
            ks_ob *copy = cell && cell->crv ? ks_copy(cell->crv) : nullptr;
            const int before = work->length;
            if (copy)
                ks_add_link(work, copy, 1);
            if (work->length == before) {
                if (copy)
                    ks_delete(&copy);
                ks_ob *w = work;
                ks_delete(&w);
                work = nullptr;
            }
        }
        if (!work)
            return -5;
    } else {
        work = static_cast<ks_list *>(*list);
    }
    // Each join takes one member away, so the passes end.
    while (work->length >= 2 && join_pass(work) > 0) {
    }
    if (id == KS_CRVS_LIST_ID)
        ks_delete(list);
    *list = work;
    if (work->length == 0) {
        ks_delete(list);
        return -4;
    }
    if (work->length > 1) {
        tell_open_edges(work);
        return 1;
    }
    ks_list_link *only = work->link0;
    ks_ob *ob = only->ob;
    only->owned = 0;
    remove_link(work, only);
    ks_delete(list);
    *list = ob;
    if (ob && failed_check(ob)) {
        ks_delete(list);
        return -99;
    }
    tell_open_edges(ob);
    return 0;
}

} // extern "C"
