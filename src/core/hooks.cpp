/*
 * Supplies the default hooks and the installers that replace them. Kernel code calls through the
 * variables, so a replacement takes effect at the next call. A block obtained earlier is still
 * released through whichever ks_dal_mem is installed by then, so change the memory hooks only
 * while no block is outstanding. Scratch blocks are separate: the defaults chain them on a list
 * the caller owns and free them together.
 */
#include "core/hooks.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" {

void *ks_default_al_mem(size_t bytes)
{
    return std::malloc(bytes);
}

// Clears the caller's pointer after freeing, so releasing through the same variable again does
// nothing.
void ks_default_dal_mem(void **pointer, size_t)
{
    if (pointer && *pointer) {
        std::free(*pointer);
        *pointer = nullptr;
    }
}

int ks_default_error(int routine_code, int, int, int, int *err)
{
    // Code 0 becomes 1, so a reported error is non-zero both in *err and as the result.
    const int code = routine_code ? routine_code : 1;
    if (err)
        *err = code;
    return code;
}

namespace {

// One cell per scratch block; the block follows the cell, aligned for any type.
struct alloca_cell {
    alloca_cell *next;
    std::max_align_t pad;
};

void *default_alloca(void **list, size_t bytes)
{
    if (!list)
        return nullptr;
    // The offset of pad includes any alignment padding after next, so the address returned suits
    // any ordinary type.
    const size_t head = offsetof(alloca_cell, pad);
    if (bytes > SIZE_MAX - head)
        return nullptr;
    auto *cell = static_cast<alloca_cell *>(std::malloc(head + (bytes ? bytes : 1)));
    if (!cell)
        return nullptr;
    // Pushes the cell at the head of the list, so *list must be null before the first request.
    cell->next = static_cast<alloca_cell *>(*list);
    *list = cell;
    return &cell->pad;
}

void default_alloca_end(void **list)
{
    if (!list)
        return;
    auto *cell = static_cast<alloca_cell *>(*list);
    while (cell) {
        // The link is read before its cell is freed.
        alloca_cell *next = cell->next;
        std::free(cell);
        cell = next;
    }
    *list = nullptr;
}

} // namespace

ks_al_mem_fn ks_al_mem = ks_default_al_mem;
ks_dal_mem_fn ks_dal_mem = ks_default_dal_mem;
ks_error_fn ks_error = ks_default_error;
#ifdef PNKS_EDITION_32
// The 32-bit edition starts with hooks that do nothing, so that what they
// guard (the evaluation-context pools) is in use from the start.
ks_lock_fn ks_lock = ks_set_lock;
ks_lock_fn ks_unlock = ks_unset_lock;
#else
ks_lock_fn ks_lock = nullptr;
ks_lock_fn ks_unlock = nullptr;
#endif
ks_check_abort_fn ks_check_abort_func = nullptr;
ks_alloca_fn ks_alloca = default_alloca;
ks_alloca_end_fn ks_alloca_end = default_alloca_end;

void ks_mem_init_func(ks_al_mem_fn al, ks_dal_mem_fn dal)
{
    if (al && dal) {
        ks_al_mem = al;
        ks_dal_mem = dal;
    } else {
        ks_al_mem = ks_default_al_mem;
        ks_dal_mem = ks_default_dal_mem;
    }
}

ks_error_fn ks_error_init_func(ks_error_fn fn)
{
    ks_error = fn ? fn : ks_default_error;
    return ks_error;
}

void ks_lock_init_func(ks_lock_fn lock, ks_lock_fn unlock)
{
    if (lock && unlock) {
        ks_lock = lock;
        ks_unlock = unlock;
    } else {
        ks_lock = nullptr;
        ks_unlock = nullptr;
    }
}

void ks_set_lock(void) {}
void ks_unset_lock(void) {}

double *ks_al_dbl(int n)
{
    if (n <= 0)
        return nullptr;
    return static_cast<double *>(ks_al_mem(sizeof(double) * static_cast<size_t>(n)));
}

// Pass the n given to ks_al_dbl: the default hook ignores the byte count, but a host's hook may
// rely on it.
void ks_dal_dbl(double **p, int n)
{
    const size_t bytes = n > 0 ? sizeof(double) * static_cast<size_t>(n) : 0;
    ks_dal_mem(reinterpret_cast<void **>(p), bytes);
}

int ks_check_abort(void)
{
    return ks_check_abort_func ? ks_check_abort_func() : 0;
}

} // extern "C"
