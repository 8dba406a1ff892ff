// Class KS_PLATE: the printout and the body in the object file.
#include <climits>
#include <cstdint>
#include <cstring>

#include "object/model/finite_internal.h"
#include "core/hooks.h"
#include "object/file/print_internal.h"
#include "object/file/file_io.h"
#include "object/file/file_io_internal.h"
#include "surface/classes/plate_internal.h"

namespace ks {

namespace {

// Largest counts a body may hold, so that every size the class reports
// (bytes of the component arrays, the point doubles as an int) fits an int:
// a component of n kinds has at most 2n + 1 points and counts n + 16 points
// + 24 bytes; one of at least two kinds, with its pointer, at least 66.
constexpr int64_t kMaxKinds = (static_cast<int64_t>(INT_MAX) - 40) / 33;
constexpr int64_t kMaxComponents = static_cast<int64_t>(INT_MAX) / 66;

// Kinds as a body holds them: at least two, each 1 or 2, except that the
// last may be 0 (an open component).
bool storable_kinds(const unsigned char *kinds, int64_t n)
{
    if (n < 2 || n > kMaxKinds || !kinds)
        return false;
    for (int64_t k = 0; k < n; ++k)
        if (kinds[k] != 1 && kinds[k] != 2 && !(kinds[k] == 0 && k == n - 1))
            return false;
    return true;
}

bool writable(const KS_PLATE *p)
{
    if (!all_finite(p->P00, 3) || !all_finite(p->P10, 3) || !all_finite(p->P01, 3) ||
        !all_finite(&p->thickness, 1) || !all_finite(&p->shift, 1))
        return false;
    if (p->boundary_count < 0 || p->boundary_count > kMaxComponents ||
        (p->boundary_count > 0 && !p->boundary))
        return false;
    for (int i = 0; i < p->boundary_count; ++i) {
        const ks_plate_boundary *c = p->boundary[i];
        if (!c || !c->points || !storable_kinds(c->kinds, c->n))
            return false;
        if (!all_finite(c->points, 2 * plate_point_count(c)))
            return false;
    }
    return true;
}

// The raw bytes of the kinds, through the write hook as they are (counted,
// not written, while the writer is only probed).
bool write_raw(const unsigned char *bytes, int n, FILE *stream)
{
    if (ks__write_probing())
        return true;
    ks_fwrite_fn write = ks_init_fwrite(nullptr);
    return write && write(bytes, 1, static_cast<size_t>(n), stream) == static_cast<size_t>(n);
}

// Reads n raw bytes into a new block of exactly n bytes.  Blocks grow with
// what arrives, so a count the stream does not back costs at most twice
// what came; null on a short read or refused memory.
unsigned char *read_raw(int n, FILE *stream)
{
    ks_fread_fn read = ks_init_fread(nullptr);
    if (!read || n <= 0)
        return nullptr;
    constexpr int kFirst = 1 << 16;
    int cap = n < kFirst ? n : kFirst, got = 0;
    unsigned char *buf = static_cast<unsigned char *>(ks_al_mem(static_cast<size_t>(cap)));
    while (buf) {
        const size_t want = static_cast<size_t>(cap - got);
        if (read(buf + got, 1, want, stream) != want)
            break;
        got = cap;
        if (got == n)
            return buf;
        const int grown = static_cast<int>(n - cap < cap ? n : 2 * static_cast<int64_t>(cap));
        auto *more = static_cast<unsigned char *>(ks_al_mem(static_cast<size_t>(grown)));
        if (more)
            std::memcpy(more, buf, static_cast<size_t>(got));
        void *old = buf;
        ks_dal_mem(&old, static_cast<size_t>(cap));
        buf = more;
        cap = grown;
    }
    if (buf) {
        void *old = buf;
        ks_dal_mem(&old, static_cast<size_t>(cap));
    }
    return nullptr;
}

// One component from the stream; null on any failure (nothing left over).
ks_plate_boundary *read_component(FILE *stream)
{
    int n = 0;
    if (ks_fread_ints(&n, 1, stream) != 1 || n < 2 || n > kMaxKinds)
        return nullptr;
    void *mem = ks_al_mem(sizeof(ks_plate_boundary));
    if (!mem)
        return nullptr;
    ks_plate_boundary *c = static_cast<ks_plate_boundary *>(mem);
    c->n = n;
    c->kinds = nullptr;
    c->points = nullptr;
    c->kinds = read_raw(n, stream);
    int m = 0;
    if (!c->kinds || !storable_kinds(c->kinds, n) || ks_fread_ints(&m, 1, stream) != 1 ||
        static_cast<int64_t>(m) != 2 * plate_point_count(c)) {
        ks_db_plate_boundary(&c);
        return nullptr;
    }
    c->points = static_cast<double *>(ks_al_mem(static_cast<size_t>(m) * sizeof(double)));
    if (!c->points || ks_fread_doubles(c->points, m, stream) != m || !all_finite(c->points, m)) {
        ks_db_plate_boundary(&c);
        return nullptr;
    }
    return c;
}

// Point numbers of a printout run on; a component whose kinds do not match
// its points stops where its points end.
void print_component(const ks_plate_boundary *c, int index)
{
    if (index == 0)
        print_text("  OUTER PLATE BOUNDARY\n");
    else
        print_text("  INNER PLATE BOUNDARY %d\n", index);
    if (!c || c->n <= 0 || !c->kinds || !c->points)
        return;
    const int64_t count = plate_point_count(c);
    int64_t at = 0;
    for (int k = 0; k < c->n && at < count; ++k) {
        const double *P = c->points + 2 * at;
        print_text("    point %lld:  %g %g\n", static_cast<long long>(at), P[0], P[1]);
        const int kind = c->kinds[k];
        if (kind == 1) {
            print_text("      line segment\n");
            at += 1;
        } else if (kind == 2) {
            if (at + 1 >= count)
                break;
            print_text("      arc segment through %g %g\n", P[2], P[3]);
            at += 2;
        } else {
            print_text("      unknown segment ( %d )\n", kind);
            at += 1;
        }
    }
    if (count > 0)
        print_text("    point 0:  %g %g\n", c->points[0], c->points[1]);
}

} // namespace

int plate_print(ks_ob *ob, int level)
{
    const KS_PLATE *p = as_plate(ob);
    if (level == 0)
        return 0;
    print_text("  P00            %g %g %g\n", p->P00[0], p->P00[1], p->P00[2]);
    print_text("  P10            %g %g %g\n", p->P10[0], p->P10[1], p->P10[2]);
    print_text("  P01            %g %g %g\n", p->P01[0], p->P01[1], p->P01[2]);
    print_text("  thickness      %g\n", p->thickness);
    print_text("  shift          %g\n", p->shift);
    print_text("  boundary_count %d\n", p->boundary_count);
    const char *name = p->nurbs_representation ? ks_name(ks_id_object(p->nurbs_representation)) : nullptr;
    print_text("  nurbs_representation: %s\n", name ? name : "NULL");
    if (level == 1)
        return 0;
    for (int i = 0; p->boundary && i < p->boundary_count; ++i)
        print_component(p->boundary[i], i);
    return 0;
}

int plate_write(ks_ob *ob, FILE *stream)
{
    const KS_PLATE *p = as_plate(ob);
    if (!writable(p))
        return -1;
    double head[11];
    std::memcpy(head, p->P00, sizeof p->P00);
    std::memcpy(head + 3, p->P10, sizeof p->P10);
    std::memcpy(head + 6, p->P01, sizeof p->P01);
    head[9] = p->thickness;
    head[10] = p->shift;
    if (ks_fwrite_doubles(head, 11, stream) != 11 || ks_fwrite_ints(&p->boundary_count, 1, stream) != 1)
        return -1;
    for (int i = 0; i < p->boundary_count; ++i) {
        const ks_plate_boundary *c = p->boundary[i];
        // The true number of doubles, the point after an open component's
        // last segment included.
        const int m = static_cast<int>(2 * plate_point_count(c));
        if (ks_fwrite_ints(&c->n, 1, stream) != 1 || !write_raw(c->kinds, c->n, stream) ||
            ks_fwrite_ints(&m, 1, stream) != 1 || ks_fwrite_doubles(c->points, m, stream) != m)
            return -1;
    }
    return 0;
}

int plate_read(FILE *stream, ks_ob *ob)
{
    KS_PLATE *p = as_plate(ob);
    double head[11];
    int count = 0;
    if (ks_fread_doubles(head, 11, stream) != 11 || !all_finite(head, 11) ||
        ks_fread_ints(&count, 1, stream) != 1 || count < 0 || count > kMaxComponents)
        return -1;
    // The array grows with the components that arrive and ends exactly
    // count long.
    ks_plate_boundary **array = nullptr;
    int cap = 0;
    auto discard = [&](int made) {
        for (int j = made; j-- > 0;)
            ks_db_plate_boundary(&array[j]);
        if (array) {
            void *old = array;
            ks_dal_mem(&old, static_cast<size_t>(cap) * sizeof(ks_plate_boundary *));
        }
        return -1;
    };
    for (int i = 0; i < count; ++i) {
        if (i == cap) {
            const int grown = cap == 0 ? (count < 1024 ? count : 1024)
                                       : static_cast<int>(count - cap < cap ? count : 2 * static_cast<int64_t>(cap));
            void *mem = ks_al_mem(static_cast<size_t>(grown) * sizeof(ks_plate_boundary *));
            if (!mem)
                return discard(i);
            auto *more = static_cast<ks_plate_boundary **>(mem);
            if (i)
                std::memcpy(more, array, static_cast<size_t>(i) * sizeof(ks_plate_boundary *));
            if (array) {
                void *old = array;
                ks_dal_mem(&old, static_cast<size_t>(cap) * sizeof(ks_plate_boundary *));
            }
            array = more;
            cap = grown;
        }
        array[i] = read_component(stream);
        if (!array[i])
            return discard(i);
    }
    std::memcpy(p->P00, head, sizeof p->P00);
    std::memcpy(p->P10, head + 3, sizeof p->P10);
    std::memcpy(p->P01, head + 6, sizeof p->P01);
    p->thickness = head[9];
    p->shift = head[10];
    p->boundary_count = count;
    p->boundary = array;
    return 0;
}

} // namespace ks
