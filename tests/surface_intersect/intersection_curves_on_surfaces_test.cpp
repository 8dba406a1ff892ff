// Surface/surface intersection curves and plane sections on surfaces read
// from object-file bytes (found by coverage-guided testing; several of the
// surfaces do not pass ks_check): every curve answered lies on the surfaces
// within a small multiple of the fitting tolerance, its uv curves mapped by
// their surfaces too, and where the surfaces cross at an angle, or the
// plane cuts the surface, some answered curve passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ks_test.h"
#include "object/file/object_file.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "owned_objects.h"
#include "query/surface_closest/surface_closest_point.h"
#include "surface_intersect/curves/surface_segments.h"
#include "surface_intersect/driver/surface_intersection_driver.h"
#include "surface_intersect/records/segment_records.h"
#include "surface_intersect/zero_sets/derived_zero_sets.h"

namespace {

using P3 = std::array<double, 3>;

// Two hex digits stand for one byte, with no separators, because from_bytes steps through the text
// two characters at a time. The adjacent literals join into one string, so a line can be split
// anywhere without changing the bytes. PlaneSectionStaysOnTheSurface reads this one.
const char kContourSurface[] =
    "4b535f535552464143450000000003000000000000000000000000000000030000000100000001000000030000000000"
    "000000000000000000000200000003400c00000000000000000003401200000000000000000001402b80000000000000"
    "000001402c80000000000000000001402d80000000000000000001402f000000000000c01d000000000000400e000000"
    "0000003ff60000000000004008000000000000401c400000000000bfea000000000000401dc000000000004001000000"
    "000000bff7400000000000c00a800000000000c0128000000000003ff8800000000000c00b000000000000bffa000000"
    "0000003ff3000000000000bfe40000000000003fb000000000000000000000000000004003800000000000bfb0000000"
    "000000bf90000000000000bfb0000000000000bfb0000000000000bf90000000000000bfb0000000000000bfb0000000"
    "000000bf90000000000000bfb0000000000000bfb000000000000000000000000000003ff80000000000000000000000"
    "0000000000000000000000401c8000000000000000000000000000bf90000000000000bfb0000000000000bfb0000000"
    "000000bf90000000000000bfb0000000000000bfb0000000000000bf90000000000000bfb0000000000000bfb0000000"
    "000000bf90000000000000bfb0000000000000bfb0000000000000bf9000000000000000000000";
// First argument of SurfacePairCurvesStayOnBoth. The crossing points that test looks for are
// sought on this surface's parameter grid, so swapping it with kSrfSrfB would change which points
// are checked.
const char kSrfSrfA[] =
    "4b535f535552464143450000000003000000000000000000000000000000030000000100000002000000020000000000"
    "000000000000000000000000000003bffe00000000000000000001bff200000000000000000003bfc000000000000000"
    "000001401800000000000000000001401a00000000000000000001401d000000000000c0018000000000003fb0000000"
    "000000bfdc000000000000c01e000000000000401d4000000000003fea000000000000c0178000000000003fee000000"
    "0000003fc60000000000003fea0000000000003fd0000000000000bfee800000000000401b800000000000c004000000"
    "0000003fcc000000000000401c400000000000c000000000000000bfa8000000000000401dc00000000000c004800000"
    "0000000000000000000000401c000000000000bff5000000000000bffb0000000000003fe6000000000000c005800000"
    "0000003fe98000000000004017c00000000000c01a4000000000003fee800000000000c015800000000000c004000000"
    "0000003ff8400000000000c019400000000000c01bc00000000000bf90000000000000c00b8000000000003ff1000000"
    "000000bfc6000000000000401f000000000000c009000000000000bfe60000000000004016000000000000c011400000"
    "000000bff040000000000000000000";
const char kSrfSrfB[] =
    "4b535f535552464143450000000003000000000000000000000000000000030000000200000003000000030000000000"
    "000000000000000000000000000003c020c0000000000000000001c01e80000000000000000001c01a80000000000000"
    "000003c01980000000000000000002400600000000000000000001400a00000000000000000001400e00000000000000"
    "0000024013000000000000c000000000000000bfede688d6b737cbbffc58d4af79583dbff3333333333333bff7bdf277"
    "7dc136bff713d3406c2243bfd99999999999983fcbed5e388bd160c003b339e52e6e183fd99999999999a03fd164ff84"
    "e91678c003f5080392fa183ff33333333333343fcda4866cdd6848c003c3ad6cc791184000000000000000bffa19c9bf"
    "6df0afbff5a9e599432045c000000000000000bfdee7e2d055a6f8bff1c0eef49f97bebff33333333333333fdfb558a5"
    "4c5c84bffb22d249f58db2bfd9999999999998bf9be3756eaa1d60bff61f9ef94ce3b83fd99999999999a0bff1971fe0"
    "ea8d5cbfe7aed4732e07883ff33333333333343ff04a3a2860d6b8c0001302cd4f1bd64000000000000000bff0bb8bc6"
    "c1c1eabfe8b60cecc03788c0000000000000003fe24b2a52f77256bfe9e34dcb384a6ebff3333333333333bff24cee1b"
    "9db5133fcc0f059c36d5b2bfd99999999999983fc76d1b5e9fb18abfe26ef459d46e763fd99999999999a03fe0263811"
    "9175babfe89a4733418e6f3ff3333333333334bff73b81b20846e23fd9da8c442c92cb4000000000000000bfa0159f99"
    "e6f2d0bfdca424e7175cf5c0000000000000003fe228ec04ce54163fc02776cf573a28bff3333333333333bfa239847c"
    "78d6dc3fdf36321704d4fabfd9999999999998bff1f043359dde7a3ff236a854a95b323fd99999999999a03fe1bb21f7"
    "b9ee5d3fc12eaf48e96a273ff33333333333343fd24eb1e443f7d33fd2df8c642a950840000000000000003fef06998d"
    "323fc3bfbd624edf94cb68c000000000000000400083c4dbe46db03fc4b36f9b9a9e78bff33333333333333ffa98b2f3"
    "96e58a3fd9c606ed5e1f2abfd9999999999998bfe1ff9e940c2adf3ffbc75595f0ebb23fd99999999999a040017acb79"
    "5252903fb6e4e6aaeddd083ff3333333333334bfe3b6c6c85dc1c33ffc4af1d2ba03b240000000000000003fdb799267"
    "b279333ff2448b3168afbd00000000";
// Goes with kThreeCurvesB in the first case of the three-curve test, fitted to 1e-3.
const char kThreeCurvesA[] =
    "4b535f535552464143450000000003000000000000000000000000000000030000000200000002000000020000000000"
    "000000000000000000000000000003c01600000000000000000001c01500000000000000000003c01400000000000000"
    "000002c01600000000000000000001c01500000000000000000002c014000000000000c00000000000000040008d1cf0"
    "debb1bbfdc10a9e5890824bff000000000000040008d1cf0debb1bbfdc10a9e5890824000000000000000040008d1cf0"
    "debb1bbfdc10a9e58908243ff000000000000040008d1cf0debb1bbfdc10a9e5890824400000000000000040008d1cf0"
    "debb1bbfdc10a9e5890824c0000000000000003ff360f83f30bf183fb3599532f3dee0bff00000000000003ff360f83f"
    "30bf183fb3599532f3dee000000000000000003ff360f83f30bf183fb3599532f3dee03ff00000000000003ff360f83f"
    "30bf183fb3599532f3dee040000000000000003ff360f83f30bf183fb3599532f3dee0c0000000000000003fd69eda72"
    "901fe73fe2deba3f817bcabff00000000000003fd69eda72901fe73fe2deba3f817bca00000000000000003fe3893105"
    "d98feb3ff04bfdf10719743ff0000000000000bfdb3f5895a1f7e2bfe6bad4b5390f4b4000000000000000bfd829af28"
    "eb67e6bfe4281866beacf5c000000000000000bfdba5adf490e4983ff3972e272e079cbff0000000000000bfd0d9dcf8"
    "11eca43ff817f7b08433b20000000000000000bffa51b573cb8310bfe993d168abf0e03ff0000000000000bfdb2211b7"
    "c7cc983ff3ce132db83a784000000000000000bfe4c3942ee336443feb9a0ced3554b700000000";
const char kThreeCurvesB[] =
    "4b535f535552464143450000000003000000000000000000000000000000020000000200000001000000020000000000"
    "000000000000000000000000000002401400000000000000000002401500000000000000000002400300000000000000"
    "000001400700000000000000000002400f0000000000004015c00000000000bfc0000000000000bfea8000000000003f"
    "d8000000000000c00d800000000000bfda000000000000bffe0000000000003ff7000000000000bff1800000000000c0"
    "150000000000004016000000000000bfb4000000000000bfe8000000000000401cc000000000003fb000000000000040"
    "1dc000000000003ffe000000000000bfdd0000000000004014c00000000000bfb0000000000000bf90000000000000bf"
    "b0000000000000bfb0000000000000bf90000000000000bfb0000000000000bfb0000000000000bf90000000000000bf"
    "b0000000000000bfb0000000000000bf90000000000000bfb0000000000000bfb0000000000000bf90000000000000bf"
    "b0000000000000401a800000000000bfea00000000000000000000";
// Goes with kSoundB at a fitting tolerance of 1e-4, ten times tighter than the other two
// three-curve cases, so the distance allowed from the surfaces is close to 1e-3 instead of 1e-2.
const char kSoundA[] =
    "4b535f535552464143450000000003000000000000000000000000000000020000000200000002000000020000000000"
    "000000000000000000000000000002bffe00000000000000000001bff600000000000000000002bfec00000000000000"
    "000002bffe00000000000000000001bff600000000000000000002bfec000000000000c00000000000000040000ef09a"
    "de3a87bfc4850225db6549bfe55555555555563ffc4ffd24885cc0bff5b0b4c77629243fe555555555555440000ef09a"
    "de3a87bfc4850225db6549400000000000000040000ef09ade3a87bfc4850225db6549c0000000000000003fe662f800"
    "d9c3dc3fb98d3c5562f054bfe55555555555563fe662f800d9c3dc3fb98d3c5562f0543fe55555555555543fe662f800"
    "d9c3dc3fb98d3c5562f05440000000000000003fe662f800d9c3dc3fb98d3c5562f054c000000000000000bfe375d269"
    "c562643fd7091f3d9f2acfbfe5555555555556bfe375d269c562643fd7091f3d9f2acf3fe5555555555554bfe375d269"
    "c562643fd7091f3d9f2acf4000000000000000bfe375d269c562643fd7091f3d9f2acfc000000000000000bffea74e6a"
    "3244523fe3d777b2f2ccc5bfe5555555555556bffea74e6a3244523fe3d777b2f2ccc53fe5555555555554bffeccc37e"
    "8ce2cb3fe25ed89533346c4000000000000000bffea74e6a3244523fe3d777b2f2ccc500000000";
const char kSoundB[] =
    "4b535f535552464143450000000003000000000000000000000000000000020000000200000002000000020000000000"
    "000000000000000000000000000002bffe00000000000000000001bff600000000000000000002bfec00000000000000"
    "000002bffe00000000000000000001bff600000000000000000002bfec000000000000c00000000000000040000ef09a"
    "de3a87bfc4850225db6549bfe55555555555563ff9dfb326a20b88c000f99c0a5964ac3fe555555555555440000ef09a"
    "de3a87bfc4850225db6549400000000000000040000ef09ade3a87bfc4850225db6549c0000000000000003fe662f800"
    "d9c3dc3fb98d3c5562f054bfe55555555555563fe662f800d9c3dc3fb98d3c5562f0543fe55555555555543fe662f800"
    "d9c3dc3fb98d3c5562f05440000000000000003fd3cd37c549e1a2bffdc9c40aa12daac000000000000000bfe375d269"
    "c562643fd7091f3d9f2acfbfe5555555555556bfe375d269c562643fd7091f3d9f2acf3fe5555555555554bfe375d269"
    "c562643fd7091f3d9f2acf4000000000000000bfe375d269c562643fd7091f3d9f2acfc000000000000000bffea74e6a"
    "3244523fe3d777b2f2ccc5bfe5555555555556bffea74e6a3244523fe3d777b2f2ccc53fe5555555555554bffea74e6a"
    "3244523fe3d777b2f2ccc54000000000000000bffea74e6a3244523fe3d777b2f2ccc500000000";
// Goes with kSound2B at 1e-3. As in the other pairs, the first surface supplies the grid on which
// crossings are sought.
const char kSound2A[] =
    "4b535f535552464143450000000003000000000000000000000000000000020000000100000001000000030000000000"
    "000000000000000000000000000002402880000000000000000002402a00000000000000000001c02580000000000000"
    "000001c02400000000000000000001c02280000000000000000001c021000000000000c000000000000000400105e36b"
    "22fd48bff21621a0ae66f9bfe5555555555556400105e36b22fd48bff21621a0ae66f93fe5555555555554400105e36b"
    "22fd48bff21621a0ae66f9c0000000000000003ff7fd526e43a87d3fa74ab55f9844f0bfe55555555555563ff7fd526e"
    "43a87d3fa74ab55f9844f03fe55555555555543ff7fd526e43a87d3fa74ab55f9844f0c0000000000000003febddbc0c"
    "82acd23ff38accf6a7eb48bfe55555555555563febddbc0c82acd23ff38accf6a7eb483fe55555555555543febddbc0c"
    "82acd23ff38accf6a7eb48c0000000000000003fcf034cf1f822a840032da221298a34bfe55555555555563fcf034cf1"
    "f822a840032da221298a343fe55555555555543fcf034cf1f822a840032da221298a3400000000";
const char kSound2B[] =
    "4b535f535552464143450000000003000000000000000000000000000000030000000300000003000000030000000000"
    "000000000000000000000000000003c02580000000000000000001c02400000000000000000001c02280000000000000"
    "000003c02100000000000000000003c02580000000000000000001c02400000000000000000001c02280000000000000"
    "000003c021000000000000c000000000000000400105e36b22fd48bff21621a0ae66f9bff3333333333333400105e36b"
    "22fd48bff21621a0ae66f9bfd9999999999998400105e36b22fd48bff21621a0ae66f93fd99999999999a0400105e36b"
    "22fd48bff21621a0ae66f93ff3333333333334400105e36b22fd48bff21621a0ae66f94000000000000000400105e36b"
    "22fd48bff21621a0ae66f9c0000000000000003ffc031a97de2fb8bfdb3101cd1ed2c8bff33333333333333ffc031a97"
    "de2fb8bfdb3101cd1ed2c8bfd99999999999983ffc031a97de2fb8bfdb3101cd1ed2c83fd99999999999a03ffc031a97"
    "de2fb8bfdb3101cd1ed2c83ff3333333333334bfe91ccd4695c1eebffc7b6b738cb5ad4000000000000000bfe91ccd46"
    "95c1eebffc7b6b738cb5adc000000000000000bff29712e1b2abd0bff1318a46260366bff3333333333333bff29712e1"
    "b2abd0bff1318a46260366bfd99999999999983ff5fa6e597664df3fd1f682e87bf6543fd99999999999a03ff5fa6e59"
    "7664df3fd1f682e87bf6543ff33333333333343ff5fa6e597664df3fd1f682e87bf65440000000000000003ff5fa6e59"
    "7664df3fd1f682e87bf654c0000000000000003fefe384361d340c3fef8f03cf0b5fbabff33333333333333fefe38436"
    "1d340c3fef8f03cf0b5fbabfd99999999999983fefe384361d340c3fef8f03cf0b5fba3fd99999999999a03fefe38436"
    "1d340c3fef8f03cf0b5fba3ff33333333333343fefe384361d340c3fef8f03cf0b5fba40000000000000003fefe38436"
    "1d340c3fef8f03cf0b5fbac0000000000000003fe3d22bb94d9e5b3ffb116314ec6223bff33333333333333fe3d22bb9"
    "4d9e5b3ffb116314ec6223bfd99999999999983fe3d22bb94d9e5b3ffb116314ec62233fd99999999999a03fe3d22bb9"
    "4d9e5b3ffb116314ec62233ff33333333333343fe3d22bb94d9e5b3ffb116314ec622340000000000000003fe3d22bb9"
    "4d9e5b3ffb116314ec6223c0000000000000003fcf034cf1f822a840032da221298a34bff3333333333333c002588bce"
    "75062d3ff0ac19420e136ebfd9999999999998c002588bce75062d3ff0ac19420e136e3fd99999999999a0c002588bce"
    "75062d3ff0ac19420e136e3ff3333333333334c002588bce75062d3ff0ac19420e136e4000000000000000c002588bce"
    "75062d3ff0ac19420e136e00000000";

// Turns a hex string into bytes and has the object reader build a surface from them. The reader's
// result is cast without checking what kind of object it is, so the text must describe a surface.
// A null result is passed on, and the tests assert on it before use.
SurfacePtr from_bytes(const char *hex)
{
    // Two characters make one byte, so the length is halved; an odd last digit would be dropped.
    std::vector<unsigned char> bytes(std::strlen(hex) / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The %2x conversion needs an unsigned int to write into, hence the detour through v
        // before narrowing to a byte. The width of 2 stops the scan from running on into the next
        // pair: "1f07" gives 31, then 7.
        unsigned v = 0;
        std::sscanf(hex + 2 * i, "%2x", &v);
        bytes[i] = static_cast<unsigned char>(v);
    }
    // The buffer record only points at the vector's storage, so bytes has to stay alive until
    // ks_read_buffer has returned.
    ks_databuffer b{static_cast<int>(bytes.size()), bytes.data()};
    return SurfacePtr(reinterpret_cast<ks_surface *>(ks_read_buffer(&b)));
}

double gap(const P3 &a, const P3 &b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Distance from X to S: the kernel's closest point, confirmed by a grid
// and a descent when that answer lies farther than lim.
double to_surface(ks_surface *S, const P3 &X, double lim)
{
    // Each finite value returned is the gap from X to some point evaluated on S, so a poor search
    // can make the distance look too large but not too small. A curve is therefore not passed
    // because the search went wrong. lim only decides whether the quick answer is good enough; it
    // does not cap the result.
    double uv[2], d[4];
    P3 Q;
    int err = 0;
    ks_ob *ob = reinterpret_cast<ks_ob *>(S);
    // The order of the conditions matters: uv is read only after the closest-point call has
    // reported success, and Q only after the evaluation has not returned a negative status.
    if (ks_cls_pt_srf(S, X.data(), uv, &err) && ks_eval2_0(uv[0], uv[1], ob, Q.data()) >= 0 &&
        gap(Q, X) <= lim)
        return gap(Q, X);
    // For a surface the domain comes as low u, low v, high u, high v; for a curve, as in samples,
    // it is just low and high t.
    ks_domain(ob, d);
    // Infinity means that no point has been evaluated yet. If every evaluation fails it is also
    // the result, and any finite limit then rejects the curve.
    double best = INFINITY, bu = d[0], bv = d[1];
    // Both ends are included, so 24 intervals give 25 x 25 = 625 starting candidates. The grid
    // keeps the descent from depending on a single start that might lie in the wrong valley.
    const int n = 24;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const double u = d[0] + (d[2] - d[0]) * i / n, v = d[1] + (d[3] - d[1]) * j / n;
            // Evaluations that fail are skipped, so holes in the surface's evaluation do not end
            // the search.
            if (ks_eval2_0(u, v, ob, Q.data()) >= 0 && gap(Q, X) < best) {
                best = gap(Q, X);
                bu = u;
                bv = v;
            }
        }
    // The first descent step is one grid cell, enough to reach the neighbours of the best grid
    // point. The steps then only shrink.
    double hu = (d[2] - d[0]) / n, hv = (d[3] - d[1]) / n;
    // Sixty rounds bound the work. A round either improves the best point or halves both steps, so
    // ten rounds without progress already refine the position about a thousandfold.
    for (int it = 0; it < 60; ++it) {
        bool moved = false;
        for (int k = 0; k < 8; ++k) {
            // Four axis moves and four diagonal ones. The diagonals let the descent follow a
            // valley that runs across the parameter directions, where axis moves alone may all go
            // uphill.
            static const int du[8] = {1, -1, 0, 0, 1, -1, -1, 1}, dv[8] = {0, 0, 1, -1, 1, -1, 1, -1};
            // Clamping keeps the trial inside the domain, so the nearest point may lie on an edge
            // or corner of the surface. A trial clamped back onto the current point gives no
            // smaller gap and does not count as a move.
            const double u = std::clamp(bu + du[k] * hu, d[0], d[2]),
                         v = std::clamp(bv + dv[k] * hv, d[1], d[3]);
            if (ks_eval2_0(u, v, ob, Q.data()) >= 0 && gap(Q, X) < best) {
                // The centre moves at once, so the remaining directions of the same round already
                // start from the improved point.
                best = gap(Q, X);
                bu = u;
                bv = v;
                moved = true;
            }
        }
        // Halving only after all eight directions have failed keeps the long steps for as long as
        // they still pay off.
        if (!moved) {
            hu *= 0.5;
            hv *= 0.5;
        }
    }
    return best;
}

// n + 1 points of a curve evenly in its parameter; through M when the
// curve is a uv curve on M.
std::vector<P3> samples(ks_ob *crv, ks_surface *M, int n)
{
    // With M null the curve's own values are taken as 3-D points; otherwise they are parameters on
    // M, and the points returned lie on M by construction. Such points are only worth comparing
    // with the other surface.
    std::vector<P3> out;
    double d[2];
    EXPECT_EQ(ks_domain(crv, d), 0);
    for (int i = 0; i <= n; ++i) {
        // With a domain of [2, 4] and n = 40, i = 10 gives t = 2 + 2 * 10 / 40 = 2.5. Equal steps
        // in t need not be equal steps in space.
        const double t = d[0] + (d[1] - d[0]) * i / n;
        // Starting from zeros keeps the values defined when an evaluation fails: the EXPECT macros
        // record the failure but let the loop go on.
        P3 X{0, 0, 0}, uv{0, 0, 0};
        if (M) {
            // Only the first two components of the uv curve's value are used as parameters.
            EXPECT_GE(ks_eval1_0(t, crv, uv.data()), 0);
            EXPECT_GE(ks_eval2_0(uv[0], uv[1], reinterpret_cast<ks_ob *>(M), X.data()), 0);
        } else {
            EXPECT_GE(ks_eval1_0(t, crv, X.data()), 0);
        }
        out.push_back(X);
    }
    return out;
}

// Largest distance from the points to S. An empty list gives 0 and would pass any limit, but
// samples always supplies n + 1 points. lim is only handed on to to_surface.
double worst(const std::vector<P3> &pts, ks_surface *S, double lim)
{
    double w = 0;
    for (const P3 &X : pts)
        w = std::max(w, to_surface(S, X, lim));
    return w;
}

// Largest coordinate magnitude of the bounding box, but at least 1. It measures how far the
// surface reaches from the origin, not its extent: a box from (-3, 0, 1) to (2, 5, 4) gives 5.
// Rounding errors grow with the coordinates, so this is the scale the limit needs.
double size_of(ks_surface *S)
{
    double lo[3], hi[3], r = 1;
    ks_box_get(reinterpret_cast<ks_ob *>(S), lo, hi);
    for (int e = 0; e < 3; ++e)
        r = std::max({r, std::fabs(lo[e]), std::fabs(hi[e])});
    return r;
}

// The limit of a curve's distance from its surfaces.
double limit(double ftol, ks_surface *A, ks_surface *B = nullptr)
{
    // The first term allows for fitting, the second for rounding at the size of the coordinates.
    // With ftol 1e-3 and a largest coordinate of 8 the limit is 0.01 + 0.000008 = 0.010008.
    // Without B only A's size counts.
    return 10 * ftol + 1e-6 * std::max(size_of(A), B ? size_of(B) : 0.0);
}

// Where a signed height f over A's parameter grid changes sign between
// neighbours, the zero found by bisection along that grid edge; f answers
// false where it has no value.  keep filters the zeros found.
template <typename F, typename K> std::vector<P3> zeros_on_grid(ks_surface *A, int n, F f, K keep)
{
    // The points found come from f and A's evaluation alone, not from the intersection code, so
    // they can serve as an independent check that no curve is missing.
    double d[4];
    ks_ob *ob = reinterpret_cast<ks_ob *>(A);
    ks_domain(ob, d);
    auto uv = [&](int i, int j) {
        return std::array<double, 2>{d[0] + (d[2] - d[0]) * i / n, d[1] + (d[3] - d[1]) * j / n};
    };
    // NaN marks nodes where f has no value. Comparisons with NaN are false, so the sign test in
    // edge skips every grid edge that has such an end, without a separate flag. Values are stored
    // with i, the u index, running fastest.
    std::vector<double> val((n + 1) * (n + 1), NAN);
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            double s;
            if (f(uv(i, j), &s))
                val[j * (n + 1) + i] = s;
        }
    std::vector<P3> out;
    auto edge = [&](int i0, int j0, int i1, int j1) {
        // Both signs must be strict: a node where the height is exactly zero starts no bisection
        // on the edges that meet there.
        const double s0 = val[j0 * (n + 1) + i0], s1 = val[j1 * (n + 1) + i1];
        if (!(s0 < 0 && s1 > 0) && !(s0 > 0 && s1 < 0))
            return;
        auto a = uv(i0, j0), b = uv(i1, j1);
        // Forty halvings narrow the edge by a factor of 2^40, about 1e12, which brings it close to
        // the limit of double precision.
        for (int k = 0; k < 40; ++k) {
            const std::array<double, 2> m{(a[0] + b[0]) / 2, (a[1] + b[1]) / 2};
            double s;
            // If f loses its value somewhere along the edge, the bracket can no longer be trusted
            // and the edge is given up.
            if (!f(m, &s))
                return;
            // The invariant is that a stays on the side with the sign of s0 and b on the other, so
            // the sign change remains between them. A value of exactly zero is treated as
            // positive.
            if ((s < 0) == (s0 < 0))
                a = m;
            else
                b = m;
        }
        const std::array<double, 2> m{(a[0] + b[0]) / 2, (a[1] + b[1]) / 2};
        P3 X;
        ks_eval2_0(m[0], m[1], ob, X.data());
        // A sign change can also come from a jump in f instead of a zero, so the caller's keep has
        // the last word on the point found.
        if (keep(m, X))
            out.push_back(X);
    };
    // Edges along u, then edges along v. Each edge is visited once, so n = 30 means 2 * 30 * 31 =
    // 1860 edges. A curve that runs between nodes without separating their signs is not seen; a
    // finer grid lowers that risk.
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i < n; ++i)
            edge(i, j, i + 1, j);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i <= n; ++i)
            edge(i, j, i, j + 1);
    return out;
}

// The normal is Su x Sv scaled to length 1, so its direction depends on the parametrisation, and
// callers must not rely on which side it points to.
P3 unit_normal(ks_surface *S, double u, double v)
{
    P3 P, Su, Sv;
    ks_eval2_1(u, v, reinterpret_cast<ks_ob *>(S), P.data(), Su.data(), Sv.data());
    P3 N{Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2], Su[0] * Sv[1] - Su[1] * Sv[0]};
    // Where the derivatives are parallel or vanish the cross product has length 0, and the zero
    // vector is returned instead of dividing by it.
    const double l = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    for (double &x : N)
        x = l > 0 ? x / l : 0;
    return N;
}

// The points of A's grid where A crosses B at an angle (the normals'
// cosine below 0.999 in magnitude): zeros of the height of A over B,
// taken where the closest point of B is a foot and the zero lies on B.
std::vector<P3> crossings(ks_surface *A, ks_surface *B, int n)
{
    ks_ob *ob = reinterpret_cast<ks_ob *>(B);
    // Signed distance of A's point from B, measured along B's normal at the closest point. The
    // sign tells on which side of B the point lies, and that is what zeros_on_grid needs to
    // bracket a crossing.
    auto height = [&](const std::array<double, 2> &uv, double *s) {
        P3 X, Q;
        double w[2];
        int err = 0;
        if (ks_eval2_0(uv[0], uv[1], reinterpret_cast<ks_ob *>(A), X.data()) < 0 ||
            !ks_cls_pt_srf(B, X.data(), w, &err) || ks_eval2_0(w[0], w[1], ob, Q.data()) < 0)
            return false;
        const P3 N = unit_normal(B, w[0], w[1]);
        *s = (X[0] - Q[0]) * N[0] + (X[1] - Q[1]) * N[1] + (X[2] - Q[2]) * N[2];
        // At a foot the whole offset lies along the normal, so |s| equals the gap. Beyond B's
        // boundary the closest point sits on an edge and the offset also has a sideways part: an
        // offset of (3, 0, 4) against the normal (0, 0, 1) gives s = 4 but a gap of 5, and the
        // point gets no value. Without this test, signs past the edge would suggest crossings that
        // do not exist.
        return std::fabs(std::fabs(*s) - gap(X, Q)) <= 1e-9 + 1e-6 * gap(X, Q); // a foot
    };
    auto keep = [&](const std::array<double, 2> &uv, const P3 &X) {
        double w[2];
        int err = 0;
        P3 Q;
        // The closest point may jump from one part of B to another, which flips the sign of the
        // height without a zero. Asking that X lie within 1e-7 of B removes such false hits.
        if (!ks_cls_pt_srf(B, X.data(), w, &err) || ks_eval2_0(w[0], w[1], ob, Q.data()) < 0 ||
            gap(X, Q) > 1e-7)
            return false;
        const P3 NA = unit_normal(A, uv[0], uv[1]), NB = unit_normal(B, w[0], w[1]);
        // The absolute value is taken because the two normals may point to opposite sides. A
        // cosine of 0.999 corresponds to about 2.6 degrees; at smaller angles the surfaces nearly
        // touch, the position of the crossing is poorly determined, and the point is not demanded
        // of the curves.
        return std::fabs(NA[0] * NB[0] + NA[1] * NB[1] + NA[2] * NB[2]) < 0.999;
    };
    return zeros_on_grid(A, n, height, keep);
}

// The largest distance from a point of want to the nearest of have.
double farthest(const std::vector<P3> &want, const std::vector<std::vector<P3>> &have)
{
    // Works in one direction only: it shows that the wanted points are covered, not that the
    // curves stay on the surfaces, which worst checks. An empty want gives 0, which is why the
    // tests also require the wanted points to be non-empty; an empty have gives infinity.
    double w = 0;
    for (const P3 &X : want) {
        double best = INFINITY;
        for (const auto &c : have)
            for (const P3 &Y : c)
                best = std::min(best, gap(X, Y));
        w = std::max(w, best);
    }
    return w;
}

// Owns a segment header for one test case, so it is released even when an ASSERT leaves the test
// early. Do not copy it: both copies would hand the same pointer to ks_db_Hsegs.
struct Segments {
    KS_XSS_HEADER *h;
    Segments(ks_surface *A, ks_surface *B, double ftol)
        : h(ks_bld_xss_Hsegs(A, B, 1e-3, ftol, nullptr, nullptr, nullptr))
    {
    }
    ~Segments() { ks_db_Hsegs(&h); }
    // Collects the segments in list order. The pointers still belong to the header and are valid
    // only while this object lives.
    std::vector<ks_xss_crvseg *> all() const
    {
        std::vector<ks_xss_crvseg *> out;
        // The walk ends at a null next as well as on coming back to cseg0, so it handles both an
        // open and a closed list; with no first segment the result is empty.
        for (ks_xss_crvseg *s = h->cseg0; s; s = s->next) {
            out.push_back(s);
            if (s->next == h->cseg0)
                break;
        }
        return out;
    }
};

// One row of the three-curve test. The tolerance ftol is used twice, for building the segments and
// for the distance limit they are judged by.
struct ThreeCurveCase {
    const char *what;
    const char *a, *b;
    double ftol;
};

} // namespace

// A plane section of a bicubic-by-linear surface that fails ks_check:
// every section curve lies on the surface and in the plane, and every
// place where the plane cuts the surface lies on a curve.
TEST(IntersectionCurvesOnSurfaces, PlaneSectionStaysOnTheSurface)
{
    SurfacePtr S = from_bytes(kContourSurface);
    ASSERT_TRUE(S);
    // The normal is not of unit length, so the plane's height is divided by nl below; otherwise it
    // would come out about 8.3 times too large and could not be compared with lim.
    const double ftol = 1e-5, P[3] = {-0.015625, -0.015625, 1.03125}, N[3] = {1.3125, -7.25, 3.75};
    const double lim = limit(ftol, S.get()), nl = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    auto plane = [&](const P3 &X) {
        return ((X[0] - P[0]) * N[0] + (X[1] - P[1]) * N[1] + (X[2] - P[2]) * N[2]) / nl;
    };
    int err = 0;
    KS_XSS_3D_HEADER *h = ks_srf_contour(S.get(), P, N, ftol, &err);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(err, 0);
    // The curve list may be null, so the count is taken only when there is one. The ASSERT that
    // follows turns an empty answer into a failure before the loops could pass without checking
    // anything.
    const int n = h->x_crvs ? ks_count(h->x_crvs) : 0;
    ASSERT_GT(n, 0);
    std::vector<std::vector<P3>> dense;
    for (int i = 0; i < n; ++i) {
        ks_ob *c = ks_index(h->x_crvs, i);
        // The 51 points here each cost a closest-point search. The 1001 points stored below are
        // only compared with other points, and must be dense because the coverage check measures
        // to samples, not to the curve between them.
        const auto pts = samples(c, nullptr, 50);
        EXPECT_LE(worst(pts, S.get(), lim), lim) << "curve " << i;
        for (const P3 &X : pts)
            EXPECT_LE(std::fabs(plane(X)), lim) << "curve " << i;
        dense.push_back(samples(c, nullptr, 1000));
    }
    auto height = [&](const std::array<double, 2> &uv, double *s) {
        P3 X;
        if (ks_eval2_0(uv[0], uv[1], reinterpret_cast<ks_ob *>(S.get()), X.data()) < 0)
            return false;
        *s = plane(X);
        return true;
    };
    // Every zero is kept: the height over a plane has no closest-point jumps, so a sign change
    // marks a real cut.
    const auto cut =
        zeros_on_grid(S.get(), 40, height, [](const std::array<double, 2> &, const P3 &) { return true; });
    ASSERT_FALSE(cut.empty());
    // The bound of 0.02 is much wider than lim because it also has to absorb the spacing between
    // neighbouring samples.
    EXPECT_LE(farthest(cut, dense), 0.02);
    ks_db_ssxh(&h);
}

// ks_x_srf_srf_eps on a bicubic-by-linear surface failing ks_check and a
// sound bicubic-by-quadratic one, with the pieces fitted (fitopt 1) and
// not: every curve lies on both surfaces, and every place of A's grid
// where the surfaces cross lies on a curve.
TEST(IntersectionCurvesOnSurfaces, SurfacePairCurvesStayOnBoth)
{
    SurfacePtr A = from_bytes(kSrfSrfA), B = from_bytes(kSrfSrfB);
    ASSERT_TRUE(A && B);
    const double ftol = 1e-3, lim = limit(ftol, A.get(), B.get());
    for (int fitopt = 0; fitopt <= 1; ++fitopt) {
        // A fresh header is built for each fitopt, so curves from the first run cannot count
        // towards the second.
        KS_XSS_3D_HEADER *h = ks_bld_ssxh(A.get(), B.get(), nullptr, nullptr, nullptr, ftol);
        int err = 0;
        ks_x_srf_srf_eps(h, 1e-3, 0, fitopt, &err);
        EXPECT_EQ(err, 0);
        const int n = ks_count(h->x_crvs);
        // EXPECT is used inside this loop instead of ASSERT, so that a failure still reaches
        // ks_db_ssxh at its end and the header is released.
        EXPECT_GT(n, 0);
        std::vector<std::vector<P3>> dense;
        for (int i = 0; i < n; ++i) {
            const auto pts = samples(ks_index(h->x_crvs, i), nullptr, 40);
            EXPECT_LE(worst(pts, A.get(), lim), lim) << "fitopt " << fitopt << " curve " << i;
            EXPECT_LE(worst(pts, B.get(), lim), lim) << "fitopt " << fitopt << " curve " << i;
            dense.push_back(samples(ks_index(h->x_crvs, i), nullptr, 1000));
        }
        // Computed from the surfaces alone and therefore the same for both values of fitopt:
        // fitted and unfitted curves have to cover the same points.
        const auto cross = crossings(A.get(), B.get(), 30);
        EXPECT_FALSE(cross.empty());
        EXPECT_LE(farthest(cross, dense), 0.02) << "fitopt " << fitopt;
        ks_db_ssxh(&h);
    }
}

// ks_xss_3cvs on three pairs: one whose second surface fails ks_check,
// two of sound surfaces.  Each segment's 3-D curve lies on both surfaces,
// its uv curve on A mapped by A lies on B and its uv curve on B mapped by
// B lies on A; every place of A's grid where the two surfaces cross at an
// angle lies on a segment.
TEST(IntersectionCurvesOnSurfaces, ThreeCurveSegmentsStayOnBothAndCoverTheCrossings)
{
    const ThreeCurveCase cases[] = {
        {"second surface unsound", kThreeCurvesA, kThreeCurvesB, 1e-3},
        {"biquadratic pair", kSoundA, kSoundB, 1e-4},
        {"degree 2 x 1 against bicubic", kSound2A, kSound2B, 1e-3},
    };
    for (const ThreeCurveCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the Segments object, the surfaces are destroyed after it, so they are
        // still there when the header built from them is released.
        SurfacePtr A = from_bytes(c.a), B = from_bytes(c.b);
        ASSERT_TRUE(A && B);
        const double lim = limit(c.ftol, A.get(), B.get());
        Segments s(A.get(), B.get(), c.ftol);
        int err = 0;
        ks_xss_3cvs(s.h, 0, &err);
        EXPECT_EQ(err, 0);
        // The list is read after ks_xss_3cvs has run, so the curve pointers checked below are the
        // ones that call left in the segments.
        const auto segs = s.all();
        EXPECT_FALSE(segs.empty());
        std::vector<std::vector<P3>> dense;
        for (size_t i = 0; i < segs.size(); ++i) {
            ks_xss_crvseg *g = segs[i];
            // The 3-D curve is required, as everything below samples it, while the two uv curves
            // are checked only where they are present.
            ASSERT_NE(g->crv, nullptr);
            const auto pts = samples(reinterpret_cast<ks_ob *>(g->crv), nullptr, 40);
            EXPECT_LE(worst(pts, A.get(), lim), lim) << "segment " << i;
            EXPECT_LE(worst(pts, B.get(), lim), lim) << "segment " << i;
            if (g->pcrvA) {
                // Mapped by A, these points lie on A whatever the uv curve is, so only their
                // distance from B says something about it. The uv curve on B is tested the other
                // way round.
                const auto on_a = samples(reinterpret_cast<ks_ob *>(g->pcrvA), A.get(), 40);
                EXPECT_LE(worst(on_a, B.get(), lim), lim) << "segment " << i;
            }
            if (g->pcrvB) {
                const auto on_b = samples(reinterpret_cast<ks_ob *>(g->pcrvB), B.get(), 40);
                EXPECT_LE(worst(on_b, A.get(), lim), lim) << "segment " << i;
            }
            dense.push_back(samples(reinterpret_cast<ks_ob *>(g->crv), nullptr, 1000));
        }
        const auto cross = crossings(A.get(), B.get(), 30);
        EXPECT_FALSE(cross.empty());
        // A segment missing from the list shows up here: the crossings along it would have no
        // sample nearby, even though every segment that was returned passes the checks above.
        EXPECT_LE(farthest(cross, dense), 0.02);
    }
}
