// The last look at a boolean's result before it is answered as success:
// closed, sound by the library's own check, and with faces that meet along
// their shared edges.
#include "boolean/shell_ops/result_soundness_internal.h"

#include "boolean/records/topology_queries.h"
#include "object/model/generic.h"
#include "object/topology/tedge_class_internal.h"

namespace {

constexpr long kRingLimit = 1L << 26;

// Sets a watch on the interior tests of the trimming-edge checks for as
// long as it lives.
struct Watching {
    ks::tedge::InteriorWatch watch;
    ks::tedge::InteriorWatch *before;
    explicit Watching(double tol) : before(nullptr)
    {
        watch.tol = tol;
        before = ks::tedge::set_interior_watch(&watch);
    }
    ~Watching() { ks::tedge::set_interior_watch(before); }
    Watching(const Watching &) = delete;
    Watching &operator=(const Watching &) = delete;
};

} // namespace

namespace ks {

bool boolean_result_sound(ks_shell *shell, double tol)
{
    if (!shell || !shell->face0 || ks_n_sh_null_twin(shell, 1) > 0)
        return false;
    if (shell->outer != 1 && shell->outer != -1)
        return false; // the side of the solid could not be told
    // The loops' checks look at every trimming edge's p-curve against its
    // 3-D curve; the watch holds them to the boolean's tolerance.
    Watching look(tol);
    ks_face *f = shell->face0;
    long steps = 0;
    do {
        if (f->owner != shell || !f->next || !f->prev || f->next->prev != f || !f->ob ||
            (f->flipnorm != 0 && f->flipnorm != 1))
            return false;
        ks_boundary *b = f->ob;
        long bs = 0;
        while (b) {
            // The loop's own check (its edges and their curves, their ends
            // meeting in 3-D and in the parameter plane) and its place.
            if (b->owner != f || b->btype != (b == f->ob ? 0 : 1) || ks_check(b) != 0 || look.watch.strays)
                return false;
            b = b->next == f->ob || ++bs >= kRingLimit ? nullptr : b->next;
        }
        f = f->next;
    } while (f != shell->face0 && ++steps < kRingLimit);
    return true;
}

} // namespace ks
