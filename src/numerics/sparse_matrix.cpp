// Sparse symmetric matrices: storage forms, row operations and solvers.
#include "numerics/sparse_matrix.h"
#include "numerics/sparse_matrix_internal.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/hooks.h"
#include "core/tolerance.h"

namespace {

// Bytes of count items of size each, or 0 when that does not fit a size_t.
size_t bytes_of(long long count, size_t size)
{
    if (count <= 0)
        return 0;
    if (static_cast<unsigned long long>(count) > SIZE_MAX / size)
        return 0;
    return static_cast<size_t>(count) * size;
}

void *alloc_zeroed(size_t bytes)
{
    if (bytes == 0)
        return nullptr;
    void *p = ks_al_mem(bytes);
    if (p)
        std::memset(p, 0, bytes);
    return p;
}

// The byte count has to match the one used for the allocation, since it is handed on to
// ks_dal_mem. p is a copy, so a caller clears its own pointer if that outlives the call.
void release(void *p, size_t bytes)
{
    if (p)
        ks_dal_mem(&p, bytes);
}

bool sparse_form(int form) { return form == 1 || form == 2 || form == 7; }

// Also the offset at which packed row n starts: row 3 begins at 6, after 1 + 2 + 3 entries.
long long packed_size(long long n) { return n * (n + 1) / 2; }

// ------------------------------------------------------------ node pool

ks_smat_node *free_header(ks_smat *M) { return M->blocks; }

// Chains the nodes of a block (all but its header) into the free list.
void free_block_nodes(ks_smat *M, ks_smat_node *block)
{
    // All blocks share one free list, kept in element 0 of the first block: left is its top and
    // col its length. Element 0 of a block also carries next, the chain of blocks, and height, the
    // block's element count. Going down from the last element makes block[1] the first to be
    // handed out.
    ks_smat_node *h = free_header(M);
    for (int k = block->height - 1; k >= 1; --k) {
        block[k].left = h->left;
        h->left = &block[k];
        ++h->col;
    }
}

// Adds a block of count nodes to the pool; false when memory runs out.
bool add_block(ks_smat *M, int count)
{
    size_t bytes = bytes_of(static_cast<long long>(count) + 1, sizeof(ks_smat_node));
    if (!bytes)
        return false;
    auto *block = static_cast<ks_smat_node *>(ks_al_mem(bytes));
    if (!block)
        return false;
    std::memset(block, 0, bytes);
    block[0].height = count + 1;
    if (!M->blocks) {
        M->blocks = block;
    } else {
        // Later blocks go in behind the first, so the header with the free list stays at
        // M->blocks.
        block[0].next = M->blocks[0].next;
        M->blocks[0].next = block;
    }
    free_block_nodes(M, block);
    return true;
}

int block_nodes(const ks_smat *M)
{
    int b = M->block_size > 0 ? M->block_size : M->nmax;
    return b > 0 ? b : 1;
}

// Makes sure the free list holds at least count nodes.
bool reserve(ks_smat *M, long long count)
{
    // Callers that reserve their whole need up front can then use ks_smat_node_get without testing
    // for null.
    long long have = M->blocks ? M->blocks[0].col : 0;
    if (have >= count)
        return true;
    long long need = count - have;
    long long size = block_nodes(M);
    // With 10 nodes free, 500 wanted and a block size of 100, one block of 490 nodes is added.
    if (need > size)
        size = need;
    if (size > INT32_MAX - 1)
        return false;
    return add_block(M, static_cast<int>(size));
}

} // namespace

// Pops a node from the free list, growing the pool when it is empty; null
// when memory runs out.  The node comes back as a leaf with value 0.
static ks_smat_node *ks_smat_node_get(ks_smat *M, int col)
{
    if (!reserve(M, 1))
        return nullptr;
    ks_smat_node *h = free_header(M);
    ks_smat_node *n = h->left;
    h->left = n->left;
    --h->col;
    n->height = 1;
    n->left = nullptr;
    n->next = nullptr;
    n->col = col;
    n->val = 0.0;
    return n;
}

// The memory stays in the pool. The node's next is overwritten here, so a caller walking a row
// must save it first.
static void ks_smat_node_ret(ks_smat *M, ks_smat_node *n)
{
    ks_smat_node *h = free_header(M);
    n->next = nullptr;
    n->left = h->left;
    h->left = n;
    ++h->col;
}

namespace {

// ------------------------------------------------------------ list rows

ks_smat_node *list_find(ks_smat_node *head, int col)
{
    for (ks_smat_node *n = head; n && n->col <= col; n = n->next)
        if (n->col == col)
            return n;
    return nullptr;
}

ks_smat_node *list_insert(ks_smat *M, ks_smat_node **head, int col)
{
    // link points at the pointer to be changed, the row head or some node's next, so inserting at
    // the front needs no special case. An existing entry keeps its value.
    ks_smat_node **link = head;
    while (*link && (*link)->col < col)
        link = &(*link)->next;
    if (*link && (*link)->col == col)
        return *link;
    ks_smat_node *n = ks_smat_node_get(M, col);
    if (!n)
        return nullptr;
    n->next = *link;
    *link = n;
    return n;
}

void list_free(ks_smat *M, ks_smat_node *head)
{
    while (head) {
        ks_smat_node *next = head->next;
        ks_smat_node_ret(M, head);
        head = next;
    }
}

long long list_length(const ks_smat_node *head)
{
    long long k = 0;
    for (; head; head = head->next)
        ++k;
    return k;
}

// ------------------------------------------------------------ tree rows

ks_smat_node *tree_find(ks_smat_node *t, int col)
{
    // In a tree row left leads to smaller columns and next to larger ones; in a list row the same
    // next is the successor.
    while (t) {
        if (col == t->col)
            return t;
        t = col < t->col ? t->left : t->next;
    }
    return nullptr;
}

int height_of(const ks_smat_node *t) { return t ? t->height : 0; }

void ks_smat_tree_height(ks_smat_node *t)
{
    int l = height_of(t->left), r = height_of(t->next);
    t->height = 1 + (l > r ? l : r);
}

// One single rotation lifting the taller child of t; returns the new root.
ks_smat_node *ks_smat_tree_rotate(ks_smat_node *t)
{
    ks_smat_node *c;
    if (height_of(t->left) > height_of(t->next)) {
        c = t->left;
        t->left = c->next;
        c->next = t;
    } else {
        c = t->next;
        t->next = c->left;
        c->left = t;
    }
    ks_smat_tree_height(t);
    ks_smat_tree_height(c);
    return c;
}

// Find-or-create col in the subtree t; returns the subtree's new root.
ks_smat_node *tree_insert(ks_smat *M, ks_smat_node *t, int col, ks_smat_node **found, bool *grew)
{
    if (!t) {
        *found = ks_smat_node_get(M, col);
        *grew = *found != nullptr;
        return *found;
    }
    if (col == t->col) {
        *found = t;
        *grew = false;
        return t;
    }
    if (col < t->col)
        t->left = tree_insert(M, t->left, col, found, grew);
    else
        t->next = tree_insert(M, t->next, col, found, grew);
    if (!*grew)
        return t;
    // The old height is kept for the test at the end: a rotation can bring the subtree back to it,
    // and then the levels above have nothing to adjust.
    const int old = t->height;
    ks_smat_tree_height(t);
    int d = height_of(t->left) - height_of(t->next);
    if (d > 1 || d < -1)
        t = ks_smat_tree_rotate(t);
    *grew = t->height != old;
    return t;
}

void tree_free(ks_smat *M, ks_smat_node *t)
{
    while (t) {
        tree_free(M, t->left);
        ks_smat_node *r = t->next;
        ks_smat_node_ret(M, t);
        t = r;
    }
}

// The nodes of tree t in order, relinked through next, followed by rest.
ks_smat_node *ks_smat_tree_to_list(ks_smat_node *t, ks_smat_node *rest)
{
    // Works from the largest column down: the right subtree goes in front of rest, then t in front
    // of that, then the loop goes on with the left subtree. A root 5 with children 2 and 8 gives
    // 8, then 5 8, then 2 5 8.
    while (t) {
        ks_smat_node *l = t->left, *r = t->next;
        t->left = nullptr;
        t->height = 1;
        t->next = ks_smat_tree_to_list(r, rest);
        rest = t;
        t = l;
    }
    return rest;
}

// A tree of the first k nodes of the list at *head, which moves past them.
ks_smat_node *list_to_tree(ks_smat_node **head, int k)
{
    if (k <= 0)
        return nullptr;
    // The left part must be built first, since that moves *head on to the node that becomes the
    // root. Six nodes split into 3 on the left, the root, and 2 on the right.
    ks_smat_node *left = list_to_tree(head, k / 2);
    ks_smat_node *root = *head;
    *head = root->next;
    root->left = left;
    root->next = list_to_tree(head, k - k / 2 - 1);
    ks_smat_tree_height(root);
    return root;
}

ks_smat_node *ks_smat_list_to_tree(ks_smat_node *head)
{
    int k = static_cast<int>(list_length(head));
    return list_to_tree(&head, k);
}

// ------------------------------------------------------------ row kinds

int dense_half(const ks_smat *M) { return M->nmax / 2; }

// True when row i of M is a list or tree row.
bool sparse_row(const ks_smat *M, int i)
{
    // Form 7 is split at nmax / 2, rounded down: nmax = 7 gives packed dense rows 0 to 2 and tree
    // rows 3 to 6.
    return M->form == 1 || M->form == 2 || (M->form == 7 && i >= dense_half(M));
}

bool tree_row(const ks_smat *M, int i)
{
    return M->form == 2 || (M->form == 7 && i >= dense_half(M));
}

// Highest column a dense row i can hold.
int dense_last_col(const ks_smat *M, int i)
{
    return (M->form == 4 || M->form == 6 || M->form == 7) ? i : M->nmax - 1;
}

void empty_row(ks_smat *M, int i)
{
    if (tree_row(M, i))
        tree_free(M, M->rows[i].head);
    else
        list_free(M, M->rows[i].head);
    M->rows[i].head = nullptr;
}

// Adds x * src (a list) into the list at *dst in one merge pass; the pool
// must already hold a node for every source entry.
void merge_into(ks_smat *M, ks_smat_node **dst, double x, const ks_smat_node *src)
{
    // link never moves back, because source and destination both ascend by column. An entry that
    // cancels to 0 stays in the row as a stored zero.
    ks_smat_node **link = dst;
    for (; src; src = src->next) {
        while (*link && (*link)->col < src->col)
            link = &(*link)->next;
        if (*link && (*link)->col == src->col) {
            (*link)->val += x * src->val;
        } else {
            ks_smat_node *n = ks_smat_node_get(M, src->col);
            n->val = x * src->val;
            n->next = *link;
            *link = n;
        }
        link = &(*link)->next;
    }
}

void free_storage(ks_smat *M)
{
    // For forms 3, 4 and 7 the rows' vals point into this one allocation, so it is released once
    // and not row by row. The count follows the same rule as in ks_smat_bld.
    if (M->dense) {
        long long count = M->form == 3 ? static_cast<long long>(M->nmax) * M->nmax
                          : M->form == 4 ? packed_size(M->nmax)
                                         : packed_size(dense_half(M));
        release(M->dense, bytes_of(count, sizeof(double)));
        M->dense = nullptr;
    }
    // Here each row owns its array, so these go before the rows table. A row never written has
    // null vals, which release ignores.
    if ((M->form == 5 || M->form == 6) && M->rows) {
        for (int i = 0; i < M->nmax; ++i) {
            long long len = M->form == 5 ? M->nmax : i + 1;
            release(M->rows[i].vals, bytes_of(len, sizeof(double)));
            M->rows[i].vals = nullptr;
        }
    }
    ks_smat_node *b = M->blocks;
    while (b) {
        ks_smat_node *next = b[0].next;
        release(b, bytes_of(b[0].height, sizeof(ks_smat_node)));
        b = next;
    }
    M->blocks = nullptr;
    release(M->rows, bytes_of(M->nmax, sizeof(ks_smat_row)));
    M->rows = nullptr;
}

} // namespace

// Forms 5 and 6 get no value arrays here; ks_smat_dp allocates each on the row's first write, and
// node blocks also come on demand. n starts at 0 whatever nmax is, and nmax = 0 gives a matrix
// without rows.
ks_smat *ks_smat_bld(int nmax, int form)
{
    if (form < 1 || form > 7 || nmax < 0)
        return nullptr;
    auto *M = static_cast<ks_smat *>(alloc_zeroed(sizeof(ks_smat)));
    if (!M)
        return nullptr;
    M->form = form;
    M->nmax = nmax;
    bool ok = true;
    if (nmax > 0) {
        size_t rb = bytes_of(nmax, sizeof(ks_smat_row));
        M->rows = static_cast<ks_smat_row *>(alloc_zeroed(rb));
        ok = M->rows != nullptr;
    }
    long long dense = 0;
    if (form == 3)
        dense = static_cast<long long>(nmax) * nmax;
    else if (form == 4)
        dense = packed_size(nmax);
    else if (form == 7)
        dense = packed_size(nmax / 2);
    if (ok && dense > 0) {
        size_t db = bytes_of(dense, sizeof(double));
        M->dense = db ? static_cast<double *>(alloc_zeroed(db)) : nullptr;
        ok = M->dense != nullptr;
        if (ok) {
            int rows = form == 7 ? nmax / 2 : nmax;
            for (int i = 0; i < rows; ++i)
                M->rows[i].vals = M->dense + (form == 3 ? static_cast<long long>(i) * nmax
                                                        : packed_size(i));
        }
    }
    // The struct was zeroed, so free_storage finds only null or finished parts and can undo a
    // build that stopped halfway.
    if (!ok) {
        free_storage(M);
        release(M, sizeof(ks_smat));
        return nullptr;
    }
    return M;
}

void ks_smat_db(ks_smat *M)
{
    if (!M)
        return;
    free_storage(M);
    release(M, sizeof(ks_smat));
}

void ks_smat_zero(ks_smat *M)
{
    if (!M)
        return;
    if (sparse_form(M->form)) {
        // Rows are dropped without returning their nodes, since the free list is rebuilt from
        // whole blocks below. The dense rows of form 7 are passed over because their pointers into
        // the dense array must survive.
        for (int i = 0; i < M->nmax; ++i)
            if (sparse_row(M, i))
                M->rows[i].head = nullptr;
        if (M->blocks) {
            // Top and count are reset first because free_block_nodes adds to both; nodes already
            // free would otherwise be counted twice.
            M->blocks[0].left = nullptr;
            M->blocks[0].col = 0;
            for (ks_smat_node *b = M->blocks; b; b = b[0].next)
                free_block_nodes(M, b);
        }
    }
    if (M->form == 3 && M->dense)
        std::memset(M->dense, 0, bytes_of(static_cast<long long>(M->nmax) * M->nmax, sizeof(double)));
    else if (M->form == 4 && M->dense)
        std::memset(M->dense, 0, bytes_of(packed_size(M->nmax), sizeof(double)));
    else if (M->form == 7 && M->dense)
        std::memset(M->dense, 0, bytes_of(packed_size(dense_half(M)), sizeof(double)));
    else if (M->form == 5 || M->form == 6)
        for (int i = 0; i < M->nmax; ++i)
            if (M->rows[i].vals)
                std::memset(M->rows[i].vals, 0,
                            bytes_of(M->form == 5 ? M->nmax : i + 1, sizeof(double)));
}

// Looks an entry up without creating it. Null also stands for a column above the diagonal in a
// triangular form and for a form 5 or 6 row not yet written. For list and tree rows j has no upper
// check.
double *ks_smat_q_dp(ks_smat *M, int i, int j)
{
    if (!M || M->form < 1 || M->form > 7 || i < 0 || i >= M->nmax || j < 0)
        return nullptr;
    if (sparse_row(M, i)) {
        ks_smat_node *n = tree_row(M, i) ? tree_find(M->rows[i].head, j)
                                         : list_find(M->rows[i].head, j);
        return n ? &n->val : nullptr;
    }
    if (j > dense_last_col(M, i) || !M->rows[i].vals)
        return nullptr;
    return M->rows[i].vals + j;
}

// Finds or creates the entry, new ones starting at 0, so using it merely to read adds stored
// zeros. Null means bad arguments, a column outside a dense row, or refused memory.
double *ks_smat_dp(ks_smat *M, int i, int j)
{
    if (!M || M->form < 1 || M->form > 7 || i < 0 || i >= M->nmax || j < 0)
        return nullptr;
    if (sparse_row(M, i)) {
        ks_smat_node *n = nullptr;
        if (tree_row(M, i)) {
            bool grew = false;
            // A rotation can change the root, so the head is stored again. A null root comes only
            // from a failed insertion into an empty row.
            ks_smat_node *root = tree_insert(M, M->rows[i].head, j, &n, &grew);
            if (root)
                M->rows[i].head = root;
        } else {
            n = list_insert(M, &M->rows[i].head, j);
        }
        return n ? &n->val : nullptr;
    }
    if (j > dense_last_col(M, i))
        return nullptr;
    if (!M->rows[i].vals) {
        long long len = M->form == 5 ? M->nmax : i + 1;
        M->rows[i].vals = static_cast<double *>(alloc_zeroed(bytes_of(len, sizeof(double))));
        if (!M->rows[i].vals)
            return nullptr;
    }
    return M->rows[i].vals + j;
}

void ks_smat_zero_row(ks_smat *M, int i)
{
    if (!M || i < 0 || i >= M->nmax || !sparse_row(M, i))
        return;
    empty_row(M, i);
}

int ks_smat_copy_row(ks_smat *A, int i, ks_smat *B, int k)
{
    if (!A || !B || i < 0 || i >= A->nmax || k < 0 || k >= B->nmax || !sparse_row(B, k))
        return 1;
    const ks_smat_node *src = A->rows[i].head;
    // A row copied onto itself must stop here, since emptying the target would destroy the source.
    if (A == B && i == k)
        return 0;
    // Take the nodes first so that a refusal leaves row k as it was.
    if (!reserve(B, list_length(src)))
        return 1;
    empty_row(B, k);
    ks_smat_node **tail = &B->rows[k].head;
    for (; src; src = src->next) {
        ks_smat_node *n = ks_smat_node_get(B, src->col);
        n->val = src->val;
        *tail = n;
        tail = &n->next;
    }
    return 0;
}

// Row k of B gains x times row i of A, both walked as lists. A factor below KS_tol_mach in
// magnitude is skipped and counts as success; 1 is for bad arguments or refused memory.
int ks_smat_peq2_ij(double x, ks_smat *A, int i, ks_smat *B, int k)
{
    if (!A || !B || i < 0 || i >= A->nmax || k < 0 || k >= B->nmax)
        return 1;
    if (std::fabs(x) < KS_tol_mach)
        return 0;
    const ks_smat_node *src = A->rows[i].head;
    if (A == B && i == k) {
        // Adding a row to itself only scales it.
        for (ks_smat_node *n = B->rows[k].head; n; n = n->next)
            n->val += x * n->val;
        return 0;
    }
    // Covers the worst case, in which row k has none of the source's columns. A refusal here
    // leaves row k untouched.
    if (!reserve(B, list_length(src)))
        return 1;
    merge_into(B, &B->rows[k].head, x, src);
    return 0;
}

int ks_smat_peq_ij(ks_smat *M, double x, int i, int k) { return ks_smat_peq2_ij(x, M, i, M, k); }

// Completes a matrix stored as a lower triangle: a 5 at (2, 0) is also entered at (0, 2). Rows are
// expected to hold no column right of the diagonal. Returns 1 for a form other than 1 or for
// refused memory, with no row changed.
int ks_smat_tri_sym1(ks_smat *M)
{
    if (!M || M->form != 1)
        return 1;
    const int n = M->n;
    long long needed = 0;
    for (int i = 0; i < n; ++i)
        for (ks_smat_node *e = M->rows[i].head; e && e->col < i; e = e->next)
            ++needed;
    if (!reserve(M, needed))
        return 1;
    // Per row, the link at which the next mirrored entry is appended.
    size_t cb = bytes_of(n, sizeof(ks_smat_node **));
    ks_smat_node ***tail = nullptr;
    if (n > 0) {
        tail = static_cast<ks_smat_node ***>(ks_al_mem(cb));
        if (!tail)
            return 1;
    }
    for (int i = 0; i < n; ++i)
        tail[i] = &M->rows[i].head;
    for (int i = 0; i < n; ++i) {
        ks_smat_node **link = tail[i];
        while (*link) {
            ks_smat_node *e = *link;
            if (e->col >= i || e->col >= n) {
                link = &e->next;
                break;
            }
            // Row j was passed earlier, so tail[j] stands after its own entries or its last
            // mirrored one. As i only grows, adding column i there keeps row j ascending without a
            // search.
            const int j = e->col;
            ks_smat_node *m = ks_smat_node_get(M, i);
            m->val = e->val;
            m->next = *tail[j];
            *tail[j] = m;
            tail[j] = &m->next;
            link = &e->next;
        }
        tail[i] = link;
    }
    release(tail, cb);
    return 0;
}

// Copies values between any two forms and drops stored zeros. When B has too few rows it ends with
// n = 0 and the result is still 0, so only n tells the caller. A refused entry gives 1 and leaves
// B empty.
int ks_smat_copy(ks_smat *A, ks_smat *B)
{
    if (!A || !B)
        return 1;
    if (A == B)
        return 0;
    ks_smat_zero(B);
    const int n = A->n;
    if (B->nmax < n) {
        B->n = 0;
        return 0;
    }
    B->n = n;
    // If either side can hold only a lower triangle, the copy stops at the diagonal and entries
    // beyond it are not carried over.
    const bool lower = A->form == 4 || A->form == 6 || B->form == 4 || B->form == 6 ||
                       A->form == 7 || B->form == 7;
    for (int i = 0; i < n; ++i) {
        if (!A->rows[i].head)
            continue;
        // Columns run downwards so that list rows of B grow at their head.
        for (int j = lower ? i : n - 1; j >= 0; --j) {
            double *a = ks_smat_q_dp(A, i, j);
            if (!a || *a == 0.0)
                continue;
            double *b = ks_smat_dp(B, i, j);
            if (!b) {
                ks_smat_zero(B);
                B->n = 0;
                return 1;
            }
            *b = *a;
        }
    }
    return 0;
}

// Changes the storage behind the same pointer. When the result is 1, a given M keeps its form and
// entries.
int ks_smat_form(ks_smat *M, int form)
{
    if (!M || form < 1 || form > 7)
        return 1;
    if (M->form == form)
        return 0;
    if ((M->form == 1 && form == 2) || (M->form == 2 && form == 1)) {
        for (int i = M->n - 1; i >= 0; --i)
            M->rows[i].head = form == 1 ? ks_smat_tree_to_list(M->rows[i].head, nullptr)
                                        : ks_smat_list_to_tree(M->rows[i].head);
        M->form = form;
        return 0;
    }
    if (M->form == 7 && form == 1) {
        const int h = dense_half(M);
        // Counted with the same test as in the copying loop below, so each ks_smat_dp there finds
        // a free node. Values of magnitude up to KS_tol_mach2 are dropped.
        long long needed = 0;
        for (int i = 0; i < h; ++i)
            for (int j = 0; j <= i; ++j)
                if (std::fabs(M->rows[i].vals[j]) > KS_tol_mach2)
                    ++needed;
        if (!reserve(M, needed))
            return 1;
        double *dense = M->dense;
        // The array is taken out of M and the form switched before the copy, so that ks_smat_dp
        // sees these rows as empty lists.
        M->dense = nullptr;
        for (int i = 0; i < h; ++i)
            M->rows[i].head = nullptr;
        for (int i = h; i < M->nmax; ++i)
            M->rows[i].head = ks_smat_tree_to_list(M->rows[i].head, nullptr);
        M->form = 1;
        for (int i = 0; i < h; ++i) {
            const double *row = dense + packed_size(i);
            // Downwards, so every new node goes to the head of its row.
            for (int j = i; j >= 0; --j)
                if (std::fabs(row[j]) > KS_tol_mach2)
                    *ks_smat_dp(M, i, j) = row[j];
        }
        release(dense, bytes_of(packed_size(h), sizeof(double)));
        return 0;
    }
    ks_smat *T = ks_smat_bld(M->nmax, form);
    if (!T)
        return 1;
    T->block_size = M->block_size;
    if (ks_smat_copy(M, T) != 0) {
        ks_smat_db(T);
        return 1;
    }
    // Swapping the contents keeps the caller's pointer valid; T then owns the old storage, which
    // goes with it.
    ks_smat tmp = *M;
    *M = *T;
    *T = tmp;
    ks_smat_db(T);
    return 0;
}

namespace {

// The pivot score of list row head for column i.
double ks_smat_pivot_ratio(const ks_smat_node *head, int i)
{
    // The score is the leading magnitude relative to the row's largest, so it lies between 0 and
    // 1. A row 2, -8, 4 starting in column i scores 0.25.
    if (!head || head->col != i)
        return 0.0;
    double big = 0.0;
    for (const ks_smat_node *n = head; n; n = n->next)
        if (std::fabs(n->val) > big)
            big = std::fabs(n->val);
    return big > 0.0 ? std::fabs(head->val) / big : 0.0;
}

// Removes the first node of list row i.
void ks_smat_pop_lead(ks_smat *M, int i)
{
    ks_smat_node *n = M->rows[i].head;
    if (!n)
        return;
    M->rows[i].head = n->next;
    ks_smat_node_ret(M, n);
}

void swap_rhs(double *a, double *b, int w)
{
    for (int c = 0; c < w; ++c) {
        double t = a[c];
        a[c] = b[c];
        b[c] = t;
    }
}

enum class Pivot { scaled, diagonal };

// The rows of each leading column, so that a column's elimination visits
// only the rows that start in it instead of every later row.  Entries are
// row positions; a position whose row has since moved on (or that was
// finalised) is skipped when its bucket is read.
class LeadBuckets {
public:
    explicit LeadBuckets(int n) : n_(n)
    {
        // A bucket is a chain of entry numbers through next_, starting at head_[column], and pos_
        // gives an entry's row position. Entries are added but not removed, so count_ can pass n
        // and the last two arrays may have to grow.
        head_ = alloc_ints(n);
        stamp_ = alloc_ints(n);
        cand_ = alloc_ints(n);
        cap_ = static_cast<long long>(n) + 16;
        pos_ = alloc_ints(cap_);
        next_ = alloc_ints(cap_);
        if (ok()) {
            for (int k = 0; k < n; ++k) {
                head_[k] = -1;
                stamp_[k] = -1;
            }
        }
    }
    ~LeadBuckets()
    {
        release(head_, bytes_of(n_, sizeof(int)));
        release(stamp_, bytes_of(n_, sizeof(int)));
        release(cand_, bytes_of(n_, sizeof(int)));
        release(pos_, bytes_of(cap_, sizeof(int)));
        release(next_, bytes_of(cap_, sizeof(int)));
    }
    LeadBuckets(const LeadBuckets &) = delete;
    LeadBuckets &operator=(const LeadBuckets &) = delete;

    // For n = 0 the arrays of length n are not allocated, so their null pointers are no failure.
    bool ok() const { return n_ == 0 || (head_ && stamp_ && cand_ && pos_ && next_); }

    // Files position p under the leading column of its row, if any.
    bool add(const ks_smat *M, int p)
    {
        const ks_smat_node *h = M->rows[p].head;
        // Having nothing to file is success; false is kept for refused memory. Columns from n_ on
        // have no bucket, as no elimination step reaches them.
        if (!h || h->col >= n_)
            return true;
        if (count_ == cap_ && !grow())
            return false;
        pos_[count_] = p;
        next_[count_] = head_[h->col];
        head_[h->col] = static_cast<int>(count_);
        ++count_;
        return true;
    }

    // The positions >= i whose rows lead with column i, ascending.
    int gather(const ks_smat *M, int i, const int **out)
    {
        int k = 0;
        for (int e = head_[i]; e >= 0; e = next_[e]) {
            const int p = pos_[e];
            const ks_smat_node *h = M->rows[p].head;
            if (p < i || !h || h->col != i || stamp_[p] == i)
                continue;
            stamp_[p] = i;
            int at = k++;
            // Chains run from the newest filing to the oldest, so an insertion sort puts the
            // positions in ascending order.
            while (at > 0 && cand_[at - 1] > p) {
                cand_[at] = cand_[at - 1];
                --at;
            }
            cand_[at] = p;
        }
        *out = cand_;
        // The list lives in cand_ and holds until the next gather; add does not disturb it, so
        // rows can be refiled while it is being read.
        return k;
    }

private:
    static int *alloc_ints(long long count)
    {
        size_t b = bytes_of(count, sizeof(int));
        return b ? static_cast<int *>(ks_al_mem(b)) : nullptr;
    }
    bool grow()
    {
        // Both new arrays are obtained before the old ones go, so a refusal leaves the buckets
        // intact. next_ holds entry numbers, not addresses, and stays valid after the move.
        const long long cap = cap_ * 2;
        int *pos = alloc_ints(cap), *next = alloc_ints(cap);
        if (!pos || !next) {
            release(pos, bytes_of(cap, sizeof(int)));
            release(next, bytes_of(cap, sizeof(int)));
            return false;
        }
        std::memcpy(pos, pos_, bytes_of(count_, sizeof(int)));
        std::memcpy(next, next_, bytes_of(count_, sizeof(int)));
        release(pos_, bytes_of(cap_, sizeof(int)));
        release(next_, bytes_of(cap_, sizeof(int)));
        pos_ = pos;
        next_ = next;
        cap_ = cap;
        return true;
    }

    int n_;
    int *head_ = nullptr, *stamp_ = nullptr, *cand_ = nullptr;
    int *pos_ = nullptr, *next_ = nullptr;
    long long cap_ = 0, count_ = 0;
};

// The elimination behind the three solvers.  every_column asks the abort
// hook before every column instead of every hundredth.
int eliminate(ks_smat *M, double **B, int w, ks_smat *D, Pivot mode, bool every_column)
{
    // Both matrices are turned into list form and stay so after the call. Elimination makes M unit
    // upper triangular, and back substitution leaves the solution in B. D undergoes the same row
    // operations, so a D that starts as the identity ends as the inverse of M, up to rounding and
    // skipped tiny factors. A result of 1 can come after rows have already been changed.
    if (ks_smat_form(M, 1) != 0)
        return 1;
    if (D && ks_smat_form(D, 1) != 0)
        return 1;
    const int n = M->n;
    if (D && D->nmax < n)
        return 1;
    LeadBuckets buckets(n);
    if (!buckets.ok())
        return 1;
    for (int p = 0; p < n; ++p)
        if (!buckets.add(M, p))
            return 1;
    for (int i = 0; i < n; ++i) {
        if ((every_column || (i + 1) % 100 == 0) && ks_check_abort() != 0)
            return 1;
        // Rows that do not start in column i score 0 and cannot be chosen,
        // so only the rows of column i's bucket are looked at, in
        // ascending order as a scan of rows i .. n-1 would meet them.
        const int *cand = nullptr;
        const int nc = buckets.gather(M, i, &cand);
        int best = -1;
        if (mode == Pivot::scaled) {
            double score = 0.0;
            for (int c = 0; c < nc; ++c) {
                double s = ks_smat_pivot_ratio(M->rows[cand[c]].head, i);
                // Strictly greater, so of equal scores the lowest position wins.
                if (s > score) {
                    score = s;
                    best = cand[c];
                }
            }
            if (best < 0 || score <= KS_tol_mach)
                return 1;
        } else {
            for (int c = 0; c < nc && best < 0; ++c) {
                // Candidates ascend, so row i is met before any later row and is taken if it
                // starts in column i with a nonzero value.
                const ks_smat_node *h = M->rows[cand[c]].head;
                if (cand[c] == i ? h->val != 0.0 : std::fabs(h->val) > 0.0)
                    best = cand[c];
            }
            if (best < 0 || std::fabs(M->rows[best].head->val) <= KS_tol_mach)
                return 1;
        }
        if (best != i) {
            // Exchanging the row structs moves whole rows without touching entries. B and D must
            // follow, as they belong to the same equation; the unknowns keep their numbering.
            ks_smat_row t = M->rows[i];
            M->rows[i] = M->rows[best];
            M->rows[best] = t;
            if (D) {
                t = D->rows[i];
                D->rows[i] = D->rows[best];
                D->rows[best] = t;
            }
            swap_rhs(B[i], B[best], w);
            // The former row i now lives at position best.
            const ks_smat_node *h = M->rows[best].head;
            // If the former row i also starts in column i, position best is already a candidate
            // and is refiled after its elimination below.
            if (h && h->col > i && !buckets.add(M, best))
                return 1;
        }
        const double f = M->rows[i].head->val;
        // The pivot is not kept: after division by f it would be 1, and back substitution relies
        // on rows without it.
        ks_smat_pop_lead(M, i);
        const double s = 1.0 / f;
        for (ks_smat_node *e = M->rows[i].head; e; e = e->next)
            e->val *= s;
        for (int c = 0; c < w; ++c)
            B[i][c] *= s;
        if (D)
            for (ks_smat_node *e = D->rows[i].head; e; e = e->next)
                e->val *= s;
        // Takes column i out of the other candidates. Take 4x + 2y = 8 and 2x + 3y = 7: scaling
        // leaves the first row with 0.5 and right side 2. With h = 2 the second becomes 3 - 2 *
        // 0.5 = 2 and 7 - 2 * 2 = 3.
        for (int c = 0; c < nc; ++c) {
            const int k = cand[c];
            if (k == i)
                continue;
            ks_smat_node *lead = M->rows[k].head;
            if (!lead || lead->col != i)
                continue;
            const double h = lead->val;
            ks_smat_pop_lead(M, k);
            // In diagonal mode a negligible multiplier only loses its entry, without any update of
            // the row, B or D.
            if (!(mode == Pivot::diagonal && std::fabs(h) < KS_tol_mach)) {
                for (int c2 = 0; c2 < w; ++c2)
                    B[k][c2] -= h * B[i][c2];
                if (ks_smat_peq_ij(M, -h, i, k) != 0)
                    return 1;
                if (D && ks_smat_peq_ij(D, -h, i, k) != 0)
                    return 1;
            }
            // The row now starts in a later column, if anywhere, and must be filed there or that
            // column's step would miss it.
            if (!buckets.add(M, k))
                return 1;
        }
    }
    // Going from the last row up, B[j] is already final for each j > k. In the example above y was
    // scaled to 3 / 2 = 1.5, and x = 2 - 0.5 * 1.5 = 1.25. M itself is not changed here.
    for (int k = n - 1; k >= 0; --k) {
        for (ks_smat_node *e = M->rows[k].head; e; e = e->next) {
            const int j = e->col;
            const double v = e->val;
            for (int c = 0; c < w; ++c)
                B[k][c] -= v * B[j][c];
            if (D && ks_smat_peq_ij(D, -v, j, k) != 0)
                return 1;
        }
    }
    return 0;
}

} // namespace

// Chooses each pivot by ks_smat_pivot_ratio. B[i] holds the w right-hand values of row i and is
// overwritten with the solution. err may be null; otherwise it gets 0 or 1, and a null M counts as
// failure.
void ks_smat_slv(ks_smat *M, double **B, int w, int *err)
{
    int e = M ? eliminate(M, B, w, nullptr, Pivot::scaled, false) : 1;
    if (err)
        *err = e;
}

// Row i stays the pivot wherever it starts in column i with a nonzero value; rows are exchanged
// only when it does not. A chosen pivot of magnitude up to KS_tol_mach gives err = 1.
void ks_smat_slv_nopivot(ks_smat *M, double **B, int w, int *err)
{
    int e = M ? eliminate(M, B, w, nullptr, Pivot::diagonal, false) : 1;
    if (err)
        *err = e;
}

// With a D the abort hook is asked before every column; with a null D this does the same as
// ks_smat_slv.
void ks_smat_slv_aux(ks_smat *M, double **B, int w, ks_smat *D, int *err)
{
    int e = M ? eliminate(M, B, w, D, Pivot::scaled, D != nullptr) : 1;
    if (err)
        *err = e;
}

bool ks_smat_reserve(ks_smat *M, long long count) { return M && reserve(M, count); }
