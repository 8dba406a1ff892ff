// Object files at the task level: writing single objects, face rings and
// lists, reading them back equal, and what is left on disk when a file
// cannot be made or written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "topology/records/face_copy.h"
#include "topology/edits/face_shell_edits.h"
#include "topology/edits/shell_from_face.h"
#include "ks_test.h"
#include "object/file/object_file.h"
#include "object/list/object_list.h"
#include "object/model/generic.h"
#include "surface_fixtures.h"
#include "task_api/common/object_files.h"
#include "task_api/common/result_lists.h"
#include "topology_fixtures.h"

namespace {

// A fresh directory for the files of one test, removed with what it holds.
class ObjectFiles : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        // A writable array, not a string literal, because mkdtemp puts the unique letters in place
        // of the X characters.
        char tmpl[] = "/tmp/pnks_object_files_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    // The files have to go first, since rmdir removes only an empty directory. Nothing here
    // descends into subdirectories, so tests should write their files directly into dir.
    void TearDown() override
    {
        for (const std::string &f : files())
            std::remove((dir + "/" + f).c_str());
        rmdir(dir.c_str());
    }
    std::string path(const std::string &name) const { return dir + "/" + name; }
    // Returns each name found, expected or not, so comparing the whole list also catches files
    // left behind. It is sorted because readdir promises no order, and the tests compare it with
    // lists written out by hand.
    std::vector<std::string> files() const
    {
        std::vector<std::string> out;
        if (DIR *d = opendir(dir.c_str())) {
            while (dirent *e = readdir(d)) {
                const std::string n = e->d_name;
                if (n != "." && n != "..")
                    out.push_back(n);
            }
            closedir(d);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

// A flat rectangle at z = 0 with its corners listed along x first. The limits serve as knots as
// well as coordinates, so x0 < x1 and y0 < y1 are needed for a valid knot order.
ks_surface *plane(double x0, double x1, double y0, double y1)
{
    return srftest::make_surface(3, 1, 1, {x0, x1}, {y0, y1}, {x0, y0, 0, x1, y0, 0, x0, y1, 0, x1, y1, 0});
}

// Takes the pointer by value, so the caller's own copy is not reset and must not be used
// afterwards. Null is accepted.
void drop(ks_ob *ob)
{
    if (ob)
        ks_delete(&ob);
}

// Serialises the object so that two states can be compared in full, links and boxes included as
// far as they are written. The buffer is copied and released here; no buffer gives an empty
// vector.
std::vector<unsigned char> bytes(ks_ob *ob)
{
    ks_databuffer *buf = ks_write_buffer(ob);
    std::vector<unsigned char> out;
    if (buf) {
        out.assign(buf->data, buf->data + buf->length);
        ks_db_databuffer(&buf);
    }
    return out;
}

TEST_F(ObjectFiles, SurfaceWrittenAndReadBackEqual)
{
    ks_surface *s = plane(0, 2, 0, 1);
    ASSERT_EQ(KSI_writeToKsFile(s, path("srf").c_str()), 0);
    EXPECT_EQ(files(), std::vector<std::string>{"srf.ks"});
    EXPECT_NE(s->box, nullptr) << "the box is made and stays";
    ks_list *l = nullptr;
    ASSERT_EQ(KSI_readKsFile(path("srf.ks").c_str(), &l), 0);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(ks_count(l), 1);
    EXPECT_EQ(ks_compare(ks_index(l, 0), s), 0);
    EXPECT_EQ(KSI_deleteListAndObjects(&l), 0);
    drop(s);
}

TEST_F(ObjectFiles, FaceRingOneFilePerFace)
{
    ks_face *f[3];
    for (int i = 0; i < 3; ++i)
        f[i] = ks_face_srf(plane(i, i + 1, 0, 1));
    // Closes the three faces into a ring. Adding 2 before the remainder steps back by one without
    // a negative index: for i = 0, prev is f[2].
    for (int i = 0; i < 3; ++i) {
        f[i]->next = f[(i + 1) % 3];
        f[i]->prev = f[(i + 2) % 3];
    }
    ks_shell *sh = ks_sh_face(f[0]);
    ASSERT_NE(sh, nullptr);
    const std::vector<unsigned char> before = bytes(sh);
    // The number follows the base name directly, with no separator: base "face1" and face 0 give
    // "face10.ks".
    ASSERT_EQ(KSI_writeToKsFile(f[0], path("face1").c_str()), 0);
    EXPECT_EQ(files(), (std::vector<std::string>{"face10.ks", "face11.ks", "face12.ks"}));
    EXPECT_EQ(bytes(sh), before) << "the faces are not changed";
    for (int i = 0; i < 3; ++i) {
        ks_list *l = nullptr;
        ASSERT_EQ(KSI_readKsFile(path("face1" + std::to_string(i) + ".ks").c_str(), &l), 0);
        ASSERT_EQ(ks_count(l), 1);
        ks_ob *read = ks_index(l, 0);
        EXPECT_EQ(ks_check(read), 0);
        // The written face carries a box, while the faces in the ring are left unchanged and so
        // have none added. To compare like with like, the box is made on a copy.
        ks_ob *copy = ks_face_copy(f[i], 1);
        ks_box(copy);
        EXPECT_EQ(ks_compare(read, copy), 0) << i;
        drop(copy);
        KSI_deleteListAndObjects(&l);
    }
    drop(sh);

    // A face alone: number 0.
    ks_face *one = ks_face_srf(plane(0, 1, 0, 1));
    ASSERT_EQ(KSI_writeToKsFile(one, path("solo").c_str()), 0);
    EXPECT_EQ(files(), (std::vector<std::string>{"face10.ks", "face11.ks", "face12.ks", "solo0.ks"}));
    drop(one);
}

TEST_F(ObjectFiles, ListsWrittenInOrder)
{
    ks_curve *a = topotest::line({0, 0, 0}, {1, 0, 0}), *b = topotest::line({0, 0, 0}, {0, 2, 0});
    ks_list *l = static_cast<ks_list *>(ks_create(KS_LIST_ID));
    // Linked with 0, the two curves stay with the test, which drops them separately after the
    // list.
    ks_add_link(l, a, 0);
    ks_add_link(l, b, 0);
    const std::string p = path("two.bin");
    ASSERT_EQ(KSI_writeObjectsToKsFile(l, p.c_str()), 0);
    EXPECT_EQ(files(), std::vector<std::string>{"two.bin"}) << "no extension added";
    ks_list *r = nullptr;
    ASSERT_EQ(KSI_readKsFile(p.c_str(), &r), 0);
    ASSERT_EQ(ks_count(r), 2);
    EXPECT_EQ(ks_compare(ks_index(r, 0), a), 0);
    EXPECT_EQ(ks_compare(ks_index(r, 1), b), 0);
    // The list and its three members go (a leak or a second free shows
    // under the sanitizers); the written objects stay.
    ks_add_link(r, ks_copy(a), 0);
    EXPECT_EQ(KSI_deleteListAndObjects(&r), 0);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(ks_check(a), 0);
    EXPECT_EQ(ks_check(b), 0);

    // Codes: no members, null arguments; no file made.
    ks_list *empty = static_cast<ks_list *>(ks_create(KS_LIST_ID));
    // The codes differ between the two writers: -2 means a list without members here, but a null
    // file name for KSI_writeToKsFile below, where a null object gives -1.
    EXPECT_EQ(KSI_writeObjectsToKsFile(empty, path("empty").c_str()), -2);
    EXPECT_EQ(KSI_writeObjectsToKsFile(nullptr, path("empty").c_str()), -1);
    EXPECT_EQ(KSI_writeObjectsToKsFile(l, nullptr), -1);
    EXPECT_EQ(KSI_writeToKsFile(nullptr, path("x").c_str()), -1);
    EXPECT_EQ(KSI_writeToKsFile(a, nullptr), -2);
    EXPECT_EQ(files(), std::vector<std::string>{"two.bin"});
    drop(empty);
    drop(l);
    drop(a);
    drop(b);
}

TEST_F(ObjectFiles, MissingEmptyAndUnwritableFiles)
{
    // Starts as a non-null value that must never be followed, so the null found afterwards shows
    // that the reader resets the list even when the file is not there. That case has its own code,
    // 1, apart from the -1 for null arguments.
    ks_list *l = reinterpret_cast<ks_list *>(1);
    EXPECT_EQ(KSI_readKsFile(path("none.ks").c_str(), &l), 1);
    EXPECT_EQ(l, nullptr);
    EXPECT_EQ(KSI_readKsFile(nullptr, &l), -1);
    EXPECT_EQ(KSI_readKsFile(path("none.ks").c_str(), nullptr), -1);
    FILE *f = std::fopen(path("empty.ks").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // An empty file is valid input: the result is a real list without members, which the caller
    // still has to delete.
    ASSERT_EQ(KSI_readKsFile(path("empty.ks").c_str(), &l), 0);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(ks_count(l), 0);
    KSI_deleteListAndObjects(&l);
    std::remove(path("empty.ks").c_str());

    // A directory that does not exist: nothing made.
    ks_surface *s = plane(0, 1, 0, 1);
    EXPECT_EQ(KSI_writeToKsFile(s, path("no/such/dir/srf").c_str()), -3);
    ks_list *one = static_cast<ks_list *>(ks_create(KS_LIST_ID));
    ks_add_link(one, s, 0);
    EXPECT_EQ(KSI_writeObjectsToKsFile(one, path("no/such").c_str()), -3);
    // An object the writer refuses: the file is removed again.
    ks_curve *bad = topotest::line({std::numeric_limits<double>::quiet_NaN(), 0, 0}, {1, 0, 0});
    EXPECT_EQ(KSI_writeToKsFile(bad, path("bad").c_str()), -3);
    // The list now holds a good surface followed by the refused curve. The whole file must go,
    // although its first member could be written.
    ks_add_link(one, bad, 0);
    EXPECT_EQ(KSI_writeObjectsToKsFile(one, path("bad.ks").c_str()), -3);
    EXPECT_TRUE(files().empty());
    drop(one);
    drop(bad);
    drop(s);
}

// The base name is used as given whatever its length: a long one that the
// file system takes, and one too long for it, which makes no file.
TEST_F(ObjectFiles, LongBaseNamesAreBuiltToSize)
{
    ks_surface *s = plane(0, 1, 0, 1);
    // With its extension the name has 203 characters, below the 255 that common Linux file systems
    // allow for one name; the 300 used later are above it.
    const std::string longish(200, 'n');
    ASSERT_EQ(KSI_writeToKsFile(s, path(longish).c_str()), 0);
    EXPECT_EQ(files(), std::vector<std::string>{longish + ".ks"});
    ks_list *l = nullptr;
    ASSERT_EQ(KSI_readKsFile(path(longish + ".ks").c_str(), &l), 0);
    EXPECT_EQ(ks_count(l), 1);
    KSI_deleteListAndObjects(&l);
    const std::string too_long(300, 'm');
    EXPECT_EQ(KSI_writeToKsFile(s, path(too_long).c_str()), -3);
    // The face takes over the surface it is given, so it gets a copy and s can still be dropped on
    // its own. Faces have a number added to their file name, so the long name is tried with that
    // form as well.
    ks_face *f = ks_face_srf(static_cast<ks_surface *>(ks_copy(s)));
    EXPECT_EQ(KSI_writeToKsFile(f, path(too_long).c_str()), -3);
    EXPECT_EQ(files(), std::vector<std::string>{longish + ".ks"});
    drop(f);
    drop(s);
}

// Every allocation refused in turn: a failure code with nothing left on
// disk or in memory, or the whole result.
TEST_F(ObjectFiles, RefusedAllocations)
{
    ks_face *f[2];
    for (int i = 0; i < 2; ++i)
        f[i] = ks_face_srf(plane(i, i + 1, 0, 1));
    f[0]->next = f[0]->prev = f[1];
    f[1]->next = f[1]->prev = f[0];
    ks_shell *sh = ks_sh_face(f[0]);
    ASSERT_NE(sh, nullptr);
    ks_list *two = static_cast<ks_list *>(ks_create(KS_LIST_ID));
    ks_add_link(two, f[0], 0);
    ks_add_link(two, f[1], 0);
    ASSERT_EQ(KSI_writeObjectsToKsFile(two, path("two.ks").c_str()), 0);
    KsCountingMemory mem;
    for (long k = 0;; ++k) {
        // A bound that stops the test if refusals were reported for ever, since the loop otherwise
        // ends only with a round that refused nothing.
        ASSERT_LT(k, 100000);
        const size_t live = mem.live();
        mem.fail_once(k);
        const int code = KSI_writeToKsFile(f[0], path("ring").c_str());
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        // A refused allocation may still end in success, but then both ring files must be there.
        // Otherwise neither may remain, not even a first file that had already been written in
        // full.
        if (code == 0) {
            EXPECT_EQ(files(), (std::vector<std::string>{"ring0.ks", "ring1.ks", "two.ks"})) << k;
        } else {
            EXPECT_EQ(code, -3) << k;
            EXPECT_EQ(files(), std::vector<std::string>{"two.ks"}) << k;
        }
        // Removed after successful and failed rounds alike, so the next one starts with two.ks
        // alone. For a file that isn't there, remove just returns an error, which is ignored.
        std::remove(path("ring0.ks").c_str());
        std::remove(path("ring1.ks").c_str());
        EXPECT_EQ(mem.live(), live) << k;
        if (!refused)
            break;
    }
    for (long k = 0;; ++k) {
        ASSERT_LT(k, 100000);
        const size_t live = mem.live();
        mem.fail_once(k);
        ks_list *l = nullptr;
        const int code = KSI_readKsFile(path("two.ks").c_str(), &l);
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        // Success does not promise both faces here: with a refusal the list may hold fewer, but
        // each member in it must pass the check. A failure has to be negative, since 1 is kept for
        // a missing file and two.ks exists.
        if (code == 0) {
            // A record that could not be read ends the list early.
            ASSERT_NE(l, nullptr);
            EXPECT_LE(ks_count(l), 2) << k;
            for (int i = 0; i < ks_count(l); ++i)
                EXPECT_EQ(ks_check(ks_index(l, i)), 0) << k;
            KSI_deleteListAndObjects(&l);
        } else {
            EXPECT_LT(code, 0) << k;
            EXPECT_EQ(l, nullptr) << k;
        }
        EXPECT_EQ(mem.live(), live) << k;
        if (!refused)
            break;
    }
    // The list only refers to the faces and goes first; the shell holds them and releases both.
    drop(two);
    drop(sh);
}

} // namespace
