// Reading object files that are damaged, cut short or hostile: twin tables
// that do not pair their edges both ways, records that promise far more
// than the stream holds, and every truncation and a set of byte mutations of
// sound records.  Whatever comes back is deleted, so the sanitizers see
// every object the readers can be made to build.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "ks_test.h"
#include "memory_stream.h"
#include "topology_fixtures.h"

#include "curve/editing/curve_edit.h"
#include "core/hooks.h"
#include "object/file/object_file.h"
#include "object/model/generic.h"

namespace {

using namespace topotest;

struct ReaderRobustness : BalancedMemoryTest {};

void drop(ks_ob *o)
{
    if (o)
        ks_delete(&o);
}

// The bytes of one object record.
std::vector<unsigned char> record_of(ks_ob *ob)
{
    MemoryStream out;
    EXPECT_EQ(ks_write(ob, out.stream()), 0);
    return out.bytes();
}

// Reads every record of bytes until a read fails or the stream ends,
// deleting each object; answers how many were read.
int read_and_delete_all(const std::vector<unsigned char> &bytes)
{
    MemoryStream in(bytes);
    int objects = 0;
    while (in.position() < in.bytes().size()) {
        ks_ob *o = ks_read(in.stream());
        if (!o)
            break;
        ++objects;
        ks_delete(&o);
    }
    return objects;
}

// Every twin link among edges returns: te->twin->twin == te.
void expect_mutual(const std::vector<ks_tedge *> &edges)
{
    for (size_t i = 0; i < edges.size(); ++i) {
        if (edges[i]->twin) {
            EXPECT_EQ(edges[i]->twin->twin, edges[i]) << "edge " << i + 1;
        }
    }
}

// The twin table of a record whose tail after the table is `tail` bytes
// long: offset of its first entry (N comes just before it).
size_t table_at(const std::vector<unsigned char> &bytes, int N, size_t tail)
{
    return bytes.size() - tail - 4 * static_cast<size_t>(N);
}

// Writes the entries over the table at `at`.
std::vector<unsigned char> with_table(std::vector<unsigned char> bytes, size_t at, const std::vector<int> &k)
{
    for (size_t i = 0; i < k.size(); ++i)
        topotest::put_int(bytes, at + 4 * i, k[i]);
    return bytes;
}

// Two unit squares sharing the side x = 1, as one shell: A's trimming edge
// holds the 3-D line, B's is its twin.
ks_shell *two_face_shell()
{
    TwinPair p;
    p.fa->next = p.fa->prev = p.fb;
    p.fb->next = p.fb->prev = p.fa;
    ks_shell *s = ks_bld_sh(nullptr, nullptr, nullptr, 0, p.fa);
    p.fa = p.fb = nullptr; // the shell owns them now
    return s;
}

// A face's tail after its table: flipnorm, ftype and the empty box record;
// a shell's: outer and the empty box record.
constexpr size_t kFaceTail = 12;
constexpr size_t kShellTail = 8;

TEST_F(ReaderRobustness, FaceRefusesTwinTablesThatDoNotPairBothWays)
{
    // The seam face's edges in file order: bottom, right, top, left; right
    // (2) and left (4) are twins.
    SeamFace s;
    const std::vector<unsigned char> good = record_of(s.face);
    const size_t at = table_at(good, 4, kFaceTail);
    ASSERT_EQ(int_at(good, at - 4), 4);
    struct Case {
        const char *what;
        std::vector<int> table;
    };
    const std::vector<Case> refused = {
        {"2 names 4, 4 names nobody", {0, 4, 0, 0}},
        {"4 names 2, 2 names nobody", {0, 0, 0, 2}},
        {"a third edge names 2 as well", {0, 4, 2, 2}},
        {"2 names itself", {0, 2, 0, 0}},
        {"2 and 4 each name themselves", {0, 2, 0, 4}},
        {"a ring of names", {2, 3, 4, 1}},
        {"a name past the end", {0, 5, 0, 2}},
        {"a negative name", {0, 4, -1, 2}},
    };
    for (const Case &c : refused) {
        ks_ob *o = nullptr;
        {
            MemoryStream in(with_table(good, at, c.table));
            o = ks_read(in.stream());
        }
        EXPECT_EQ(o, nullptr) << c.what;
        drop(o);
    }
    // Tables that pair both ways are taken, whichever edges they pair.
    const std::vector<std::vector<int>> taken = {{0, 4, 0, 2}, {3, 4, 1, 2}, {0, 0, 0, 0}};
    for (const std::vector<int> &t : taken) {
        MemoryStream in(with_table(good, at, t));
        ks_ob *o = ks_read(in.stream());
        ASSERT_NE(o, nullptr);
        const std::vector<ks_tedge *> e = edges_of(static_cast<ks_face *>(o));
        for (size_t i = 0; i < e.size(); ++i)
            EXPECT_EQ(e[i]->twin, t[i] ? e[static_cast<size_t>(t[i] - 1)] : nullptr) << i;
        expect_mutual(e);
        // The face's delete frees the paired edges one after the other,
        // each clearing its partner's link first.
        ks_delete(&o);
    }
}

TEST_F(ReaderRobustness, ShellRefusesTwinTablesThatDoNotPairBothWays)
{
    // Two faces sharing an edge: the table is {2, 1}.
    ks_shell *pair = two_face_shell();
    const std::vector<unsigned char> good = record_of(pair);
    drop(pair);
    const size_t at = table_at(good, 2, kShellTail);
    ASSERT_EQ(int_at(good, at - 4), 2);
    ASSERT_EQ(int_at(good, at), 2);
    ASSERT_EQ(int_at(good, at + 4), 1);
    const std::vector<std::vector<int>> refused = {{2, 0}, {0, 1}, {1, 2}, {1, 0}, {0, 2}, {3, 1}, {2, -1}};
    for (const std::vector<int> &t : refused) {
        MemoryStream in(with_table(good, at, t));
        ks_ob *o = ks_read(in.stream());
        EXPECT_EQ(o, nullptr) << t[0] << " " << t[1];
        drop(o);
    }
    {
        MemoryStream in(good);
        ks_ob *o = ks_read(in.stream());
        ASSERT_NE(o, nullptr);
        const std::vector<ks_tedge *> e = edges_of(static_cast<ks_shell *>(o));
        ASSERT_EQ(e.size(), 2u);
        EXPECT_EQ(e[0]->twin, e[1]);
        EXPECT_EQ(e[1]->twin, e[0]);
        ks_delete(&o);
    }

    // The cube: one edge renamed to a partner in another face that is
    // paired elsewhere, and one edge's name taken away.
    CubeShell c;
    const std::vector<ks_tedge *> ce = c.edges();
    const std::vector<unsigned char> cube = record_of(c.shell);
    const size_t cat = table_at(cube, 24, kShellTail);
    std::vector<int> table(24);
    for (size_t i = 0; i < 24; ++i)
        table[i] = int_at(cube, cat + 4 * i);
    for (size_t i = 0; i < 24; ++i) {
        ASSERT_GT(table[i], 0) << i;
        EXPECT_EQ(ce[static_cast<size_t>(table[i] - 1)], ce[i]->twin) << i;
    }
    // Edge 1 names an edge of the last face that is not its twin.
    std::vector<int> renamed = table;
    renamed[0] = table[0] == 24 ? 23 : 24;
    std::vector<int> dropped = table;
    dropped[table[0] - 1] = 0;
    for (const std::vector<int> &t : {renamed, dropped}) {
        MemoryStream in(with_table(cube, cat, t));
        ks_ob *o = ks_read(in.stream());
        EXPECT_EQ(o, nullptr);
        drop(o);
    }
}

TEST_F(ReaderRobustness, ShellTableMustAgreeWithItsFacesTables)
{
    // A shell of the seam face alone: the face's own table pairs 2 and 4,
    // and so must the shell's.
    SeamFace s;
    ks_shell *sh = ks_bld_sh(nullptr, nullptr, nullptr, 0, s.face);
    s.face = nullptr;
    const std::vector<unsigned char> good = record_of(sh);
    drop(sh);
    const size_t at = table_at(good, 4, kShellTail);
    ASSERT_EQ(int_at(good, at + 4), 4);
    ASSERT_EQ(int_at(good, at + 12), 2);
    const std::vector<std::vector<int>> refused = {{0, 0, 0, 0}, {3, 0, 1, 0}, {0, 0, 4, 3}, {0, 4, 0, 0}};
    for (const std::vector<int> &t : refused) {
        MemoryStream in(with_table(good, at, t));
        ks_ob *o = ks_read(in.stream());
        EXPECT_EQ(o, nullptr);
        drop(o);
    }
    // Adding a pair the face did not record keeps the face's own pair.
    MemoryStream in(with_table(good, at, {3, 4, 1, 2}));
    ks_ob *o = ks_read(in.stream());
    ASSERT_NE(o, nullptr);
    const std::vector<ks_tedge *> e = edges_of(static_cast<ks_shell *>(o));
    EXPECT_EQ(e[1]->twin, e[3]);
    EXPECT_EQ(e[0]->twin, e[2]);
    expect_mutual(e);
    ks_delete(&o);
}

// ---------------------------------------------------------------- promises

// Memory hooks that remember the largest single request and the total of
// all requests.
struct RequestSizes {
    static size_t largest, total;
    static void *alloc(size_t bytes)
    {
        largest = std::max(largest, bytes);
        total += bytes;
        return std::malloc(bytes ? bytes : 1);
    }
    static void release(void **p, size_t)
    {
        if (p && *p) {
            std::free(*p);
            *p = nullptr;
        }
    }
    RequestSizes()
    {
        largest = total = 0;
        ks_mem_init_func(alloc, release);
    }
    ~RequestSizes() { ks_mem_init_func(nullptr, nullptr); }
};
size_t RequestSizes::largest = 0;
size_t RequestSizes::total = 0;

TEST(ReaderPromises, RecordsPromisingMoreThanTheStreamHoldsFailEarly)
{
    // Each header claims a count of nodes, points or members far beyond the
    // few items that follow; the read must fail at the end of the stream
    // having asked for memory in proportion to what was there.
    FileBytes spline_bare;
    spline_bare.name("KS_SPLINE").i(3).i(0).i(0).i(3).i(1000000000).i(0);
    FileBytes spline_runs = spline_bare;
    spline_runs.i(3).d(0.0);
    for (int k = 1; k <= 40; ++k)
        spline_runs.i(1).d(k);
    // All 200001 knots of a cubic of 199996 spans, then 40 of its 199999
    // control points.
    FileBytes spline_points;
    spline_points.name("KS_SPLINE").i(3).i(0).i(0).i(3).i(199996).i(0).i(3).d(0.0);
    for (int k = 1; k < 199996; ++k)
        spline_points.i(1).d(k);
    spline_points.i(3).d(199996.0);
    for (int k = 0; k < 40; ++k)
        spline_points.d(k).d(0).d(0);
    FileBytes surface;
    surface.name("KS_SURFACE").i(3).i(0).i(0).i(0).i(3).i(3).i(40000).i(40000).i(0).i(0).i(0).i(0);
    surface.i(3).d(0.0);
    for (int k = 1; k <= 40; ++k)
        surface.i(1).d(k);
    // All knots of a bilinear net of 4 x 40001 points, then its first 40.
    FileBytes surface_rows;
    surface_rows.name("KS_SURFACE").i(3).i(0).i(0).i(0).i(1).i(1).i(3).i(40000).i(0).i(0).i(0).i(0);
    for (int k = 0; k <= 3; ++k)
        surface_rows.i(1).d(k);
    for (int k = 0; k <= 40000; ++k)
        surface_rows.i(1).d(k);
    for (int k = 0; k < 40; ++k)
        surface_rows.d(k).d(0).d(0);
    FileBytes points;
    points.name("KS_CP_LIST").i(80000000).i(3);
    for (int k = 0; k < 10; ++k)
        points.d(k).d(1).d(2);
    FileBytes grid;
    grid.name("KS_SP_ARRAY").i(3).i(30000).i(30000);
    for (int k = 0; k < 10; ++k)
        grid.d(k).d(1).d(2);
    FileBytes curve;
    curve.name("KS_CURVE").i(3).i(0).i(16000000);
    FileBytes list;
    list.name("KS_LIST").i(1000000000);
    FileBytes boundary;
    boundary.name("KS_BOUNDARY").i(1000000000);
    FileBytes part;
    part.name("KS_PART").i(1000000000);
    FileBytes assembly;
    assembly.name("KS_ASSEMBLY").i(1000000000);
    FileBytes shell;
    shell.name("KS_SHELL").i(1);
    FileBytes mesh;
    mesh.name("KS_TSS_MESH").i(1000000000).i(1000000000).i(1000000000).i(0);
    mesh.i(0).i(0);

    struct Case {
        const char *what;
        const std::vector<unsigned char> &bytes;
    };
    const std::vector<Case> cases = {
        {"spline header alone", spline_bare.b},
        {"spline with knot runs", spline_runs.b},
        {"spline with a few points", spline_points.b},
        {"surface with u runs", surface.b},
        {"surface with some rows", surface_rows.b},
        {"point list", points.b},
        {"point grid", grid.b},
        {"curve", curve.b},
        {"object list", list.b},
        {"boundary", boundary.b},
        {"part", part.b},
        {"assembly", assembly.b},
        {"shell", shell.b},
        {"tessellation mesh", mesh.b},
    };
    for (const Case &c : cases) {
        size_t largest = 0, total = 0;
        ks_ob *o = nullptr;
        {
            RequestSizes sizes;
            MemoryStream in(c.bytes);
            o = ks_read(in.stream());
            largest = RequestSizes::largest;
            total = RequestSizes::total;
        }
        EXPECT_EQ(o, nullptr) << c.what;
        // A few dozen bytes of records per byte of stream, and a fixed first
        // block of the mesh's pools: nothing near the counts promised.
        const size_t bound = 64 * c.bytes.size() + (size_t{1} << 17);
        EXPECT_LE(total, bound) << c.what;
        EXPECT_LE(largest, size_t{1} << 17) << c.what;
        drop(o);
    }
}

// ---------------------------------------------------------------- damage

// A few sound objects of the classes whose readers link what they read: a
// rational spline, a curve of three splines, a surface, a face with a pair
// of twin trimming edges and a shell of two faces sharing an edge.
std::vector<std::vector<unsigned char>> sound_records()
{
    std::vector<std::vector<unsigned char>> out;
    ks_spline *bs = make_spline(2, 2, {0, 0, 0.5, 1, 1}, {{0, 0, 1}, {1, 2, 0.5}, {2, -1, 2}, {3, 0, 1}}, 1);
    out.push_back(record_of(bs));
    ks_db_bs(&bs);

    ks_curve *crv = ks_bld_crv(2);
    ks_crv_app_bs(crv, make_spline(2, 1, {0, 1}, {{0, 0}, {1, 1}}));
    ks_crv_app_bs(crv, make_spline(2, 3, {1, 1, 1, 1.5, 2, 2, 2}, {{1, 1}, {1.3, 2}, {1.5, 0}, {1.7, -1}, {2, 0}}));
    ks_crv_app_bs(crv, make_spline(2, 1, {2, 3}, {{2, 0}, {3, 2}}));
    out.push_back(record_of(crv));
    ks_db_crv(&crv);

    ks_surface *srf = srftest::make_surface(3, 2, 1, {0, 0, 0.5, 1, 1}, {0, 1},
                                            {0, 0, 0, 1, 0, 1, 2, 0, 0, 3, 0, 1, 0, 1, 0, 1, 1, 1, 2, 1, 0, 3, 1, 1});
    ks_ob *s = srf;
    out.push_back(record_of(s));
    ks_delete(&s);

    {
        SeamFace face;
        out.push_back(record_of(face.face));
    }
    ks_ob *sh = two_face_shell();
    out.push_back(record_of(sh));
    ks_delete(&sh);
    return out;
}

TEST_F(ReaderRobustness, DamagedRecordsReadAndDeleteCleanly)
{
    const std::vector<std::vector<unsigned char>> records = sound_records();
    ASSERT_EQ(records.size(), 5u);
    for (size_t r = 0; r < records.size(); ++r) {
        const std::vector<unsigned char> &good = records[r];
        ASSERT_EQ(read_and_delete_all(good), 1) << "record " << r;
        // Every cut: the record is incomplete, so nothing comes back.
        for (size_t n = 0; n < good.size(); ++n) {
            std::vector<unsigned char> cut(good.begin(), good.begin() + static_cast<long>(n));
            EXPECT_EQ(read_and_delete_all(cut), 0) << "record " << r << " cut at " << n;
            ASSERT_EQ(mem.live(), 0u) << "record " << r << " cut at " << n;
        }
        // Every byte spoilt in five ways: whatever reads must delete
        // without touching freed memory or leaving anything behind.
        const unsigned char flips[] = {0x01, 0x80, 0xFF};
        for (size_t at = 0; at < good.size(); ++at) {
            std::vector<unsigned char> bad = good;
            for (unsigned char f : flips) {
                bad[at] = static_cast<unsigned char>(good[at] ^ f);
                read_and_delete_all(bad);
            }
            for (unsigned char v : {0x00, 0xFF}) {
                bad[at] = v;
                read_and_delete_all(bad);
            }
            ASSERT_EQ(mem.live(), 0u) << "record " << r << " byte " << at;
        }
    }
}

} // namespace
