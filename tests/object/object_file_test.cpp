// The object file: number encoding, record framing, print, memory buffers,
// and hostile input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ks_test.h"
#include "error_hooks.h"
#include "memory_stream.h"
#include "object/model/array_layouts.h"
#include "core/hooks.h"
#include "object/model/class_registration_internal.h"
#include "object/file/file_io.h"
#include "object/model/generic.h"
#include "object/file/object_file.h"
#include "object/point/point.h"
#include "print_capture.h"
#include "test_point_class.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Builds the stream form of a class name: with with_nul left true, "KS_POB" gives 7 bytes, because
// a record's name is stored with its closing NUL.
Bytes bytes_of(const std::string &s, bool with_nul = true)
{
    Bytes b(s.begin(), s.end());
    if (with_nul)
        b.push_back(0);
    return b;
}

TEST(NumberEncoding, BigEndianIntsAndDoubles)
{
    MemoryStream ms;
    const int one = 1, minus = -2;
    const double d = 1.0, neg = -0.5;
    EXPECT_EQ(ks_fwrite_ints(&one, 1, ms.stream()), 1);
    EXPECT_EQ(ks_fwrite_ints(&minus, 1, ms.stream()), 1);
    EXPECT_EQ(ks_fwrite_doubles(&d, 1, ms.stream()), 1);
    EXPECT_EQ(ks_fwrite_doubles(&neg, 1, ms.stream()), 1);
    // The sign bit and exponent come first, so 1.0 starts 3F F0 and -0.5 starts BF E0; -2 is two's
    // complement, FF FF FF FE. The whole is 4 + 4 + 8 + 8 = 24 bytes, with no padding between the
    // ints and the doubles.
    EXPECT_EQ(hex(ms.bytes()), "00 00 00 01 FF FF FF FE 3F F0 00 00 00 00 00 00 "
                               "BF E0 00 00 00 00 00 00");
    int ints[2] = {};
    double doubles[2] = {};
    // No rewind comes first: the memory stream reads from byte 0 although 24 bytes have just been
    // written. The two ints must be read before the doubles, since nothing in the stream marks
    // where one kind ends.
    EXPECT_EQ(ks_fread_ints(ints, 2, ms.stream()), 2);
    EXPECT_EQ(ks_fread_doubles(doubles, 2, ms.stream()), 2);
    EXPECT_EQ(ints[0], 1);
    EXPECT_EQ(ints[1], -2);
    EXPECT_EQ(doubles[0], 1.0);
    EXPECT_EQ(doubles[1], -0.5);
    EXPECT_EQ(ks_fread_ints(ints, 1, ms.stream()), 0) << "end of stream";
}

TEST(NumberEncoding, ShortTransfersShowInTheCount)
{
    // Six bytes hold one whole int and half of another. Only whole numbers are counted, so asking
    // for 3 answers 1.
    MemoryStream ms(Bytes{0, 0, 0, 7, 0, 0});
    int ints[3] = {0, 0, 0};
    EXPECT_EQ(ks_fread_ints(ints, 3, ms.stream()), 1);
    EXPECT_EQ(ints[0], 7);

    MemoryStream out;
    // Twelve bytes take exactly three 4-byte ints; the fourth write fails, and the answer is the
    // count that did get through.
    out.fail_after(12);
    const int values[4] = {1, 2, 3, 4};
    EXPECT_EQ(ks_fwrite_ints(values, 4, out.stream()), 3) << "stops at the first failed write";
}

// The runtime's own fread and fwrite are hooks as they are: objects and
// numbers go into a real file and come back, byte for byte in file order.
TEST(RuntimeFileHooks, ObjectsAndNumbersThroughARealFile)
{
    // Each init call answers the hook that was in force before it. The two are kept so that the
    // last lines of the test can put them back for the tests that follow.
    const ks_fread_fn read_before = ks_init_fread(fread);
    const ks_fwrite_fn write_before = ks_init_fwrite(fwrite);
    const ks_fread_fn runtime_fread = fread;
    const ks_fwrite_fn runtime_fwrite = fwrite;
    // Null hands back the hook just installed, and must not leave the slot empty: the calls on the
    // real file further down still have to reach working read and write functions.
    EXPECT_EQ(ks_init_fread(nullptr), runtime_fread);
    EXPECT_EQ(ks_init_fwrite(nullptr), runtime_fwrite);

    int status = -1;
    ks_ob *spline = ks_bs_array(3, 2, nullptr, 0, nullptr, 3, 0, &status);
    ASSERT_NE(spline, nullptr);
    std::FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    const int one = 1;
    EXPECT_EQ(ks_fwrite_ints(&one, 1, f), 1);
    EXPECT_EQ(ks_write(spline, f), 0);
    // C requires a repositioning call between writing and reading on one FILE, so this rewind is
    // needed for more than going back to the start.
    std::rewind(f);
    unsigned char head[4] = {};
    // These two raw reads go round the library, so they show the file order itself: 4 bytes of
    // int, then 10 bytes of name, which are the nine characters of KS_SPLINE and its NUL.
    ASSERT_EQ(std::fread(head, 1, 4, f), 4u);
    EXPECT_EQ(hex(Bytes(head, head + 4)), "00 00 00 01");
    char name[10] = {};
    ASSERT_EQ(std::fread(name, 1, 10, f), 10u);
    EXPECT_STREQ(name, "KS_SPLINE");

    std::rewind(f);
    int back = 0;
    // The int must be consumed first, as ks_read expects to stand on the first byte of a class
    // name.
    EXPECT_EQ(ks_fread_ints(&back, 1, f), 1);
    EXPECT_EQ(back, 1);
    ks_ob *read = ks_read(f);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(ks_compare(spline, read), 0);
    EXPECT_EQ(ks_read(f), nullptr) << "end of file";
    EXPECT_EQ(ks_fread_ints(&back, 1, f), 0) << "end of file";
    std::fclose(f);
    ks_delete(&read);
    ks_delete(&spline);

    // The runtime functions must never see a null stream.
    double d = 1.0;
    EXPECT_EQ(ks_fwrite_ints(&one, 1, nullptr), 0);
    EXPECT_EQ(ks_fwrite_doubles(&d, 1, nullptr), 0);
    EXPECT_EQ(ks_fread_ints(&back, 1, nullptr), 0);
    EXPECT_EQ(ks_fread_doubles(&d, 1, nullptr), 0);
    EXPECT_EQ(ks_read(nullptr), nullptr);

    ks_init_fread(read_before);
    ks_init_fwrite(write_before);
}

// A KS_POB has no body, so its record is the class name and NUL alone, 7 bytes. A second read
// finds nothing left and answers null.
TEST(ObjectFile, BarePobRecord)
{
    MemoryStream ms;
    ks_ob *pob = ks_create(KS_POB_ID);
    EXPECT_EQ(ks_write(pob, ms.stream()), 0);
    EXPECT_EQ(ms.bytes(), bytes_of("KS_POB"));
    ks_ob *back = ks_read(ms.stream());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(ks_id_object(back), KS_POB_ID);
    EXPECT_EQ(ks_compare(pob, back), 0);
    EXPECT_EQ(ks_read(ms.stream()), nullptr) << "end of stream";
    ks_delete(&pob);
    ks_delete(&back);
}

TEST(ObjectFile, WriteRefusals)
{
    MemoryStream ms;
    ks_ob *pob = ks_create(KS_POB_ID);
    // The header carries nothing but an id. With no class to be found for 41 there is no name to
    // write, so the write is refused.
    ks_ob_header unknown{41};
    EXPECT_EQ(ks_write(nullptr, ms.stream()), -1);
    EXPECT_EQ(ks_write(pob, nullptr), -1);
    EXPECT_EQ(ks_write(&unknown, ms.stream()), -1);
    // The name and its NUL need 7 bytes and only 3 get through, so this failure comes from the
    // stream and not from the object.
    ms.fail_after(3);
    EXPECT_EQ(ks_write(pob, ms.stream()), -1) << "a short name write is a failure";
    ks_delete(&pob);
}

TEST(ObjectFile, UnknownNameConsumesExactlyTheName)
{
    Bytes b = bytes_of("KS_NOSUCHCLASS");
    // The extra byte stands in for whatever follows the record. The name takes 14 characters and a
    // NUL, so the position must be 15 of 16: a reader that fetched ahead would swallow 0xAB and
    // leave the stream out of step.
    b.push_back(0xAB);
    MemoryStream ms(b);
    EXPECT_EQ(ks_read(ms.stream()), nullptr);
    EXPECT_EQ(ms.position(), b.size() - 1);
    EXPECT_EQ(ks_read(nullptr), nullptr);
}

// A class registered under a long name, to test the name length limit.
struct LongNameTest : ::testing::Test {
    // The registry is given the address of this member, so the entry is good only while the
    // fixture lives; TearDown clears the slot for that reason.
    ks_class_record record;
    std::string name;
    static constexpr ks_class_id kId = 61;

    void use_name(size_t length)
    {
        // The string must be complete before its c_str() goes into the record, as a later change
        // could move the characters. The rest of the record is copied from KS_OB, so the class
        // behaves like that base under another name. A length of 0 is not allowed, because length
        // - 1 would wrap.
        name = "K" + std::string(length - 1, 'x');
        record = *ks__base_class_record(KS_OB_ID);
        record.name = name.c_str();
        ks__class_registry()[kId] = &record;
    }
    void TearDown() override { ks__class_registry()[kId] = nullptr; }
};

TEST_F(LongNameTest, NinetyEightCharactersPass)
{
    use_name(98);
    ks_ob_header ob{kId};
    MemoryStream ms;
    EXPECT_EQ(ks_write(&ob, ms.stream()), 0);
    // 98 characters and the NUL make 99 bytes, the longest form accepted. The base class adds no
    // body, so the name is the whole record.
    EXPECT_EQ(ms.bytes().size(), 99u);
    ks_ob *back = ks_read(ms.stream());
    ASSERT_NE(back, nullptr) << "the name is found and the class creates the object";
    EXPECT_EQ(ms.position(), 99u);
    ks_delete(&back);
}

TEST_F(LongNameTest, NinetyNineCharactersAreRefusedBothWays)
{
    use_name(99);
    ks_ob_header ob{kId};
    MemoryStream ms;
    EXPECT_EQ(ks_write(&ob, ms.stream()), -1);
    EXPECT_TRUE(ms.bytes().empty());

    // The input is put together by hand, because the writer refuses to produce this name. With its
    // NUL it is 100 bytes; the reader takes them all before it gives up.
    MemoryStream in(bytes_of(name));
    EXPECT_EQ(ks_read(in.stream()), nullptr);
    EXPECT_EQ(in.position(), 100u) << "the 100th byte has been consumed";
}

TEST(ObjectFile, PrintGoesThroughTheHook)
{
    PrintCapture printed;
    register_test_point();
    test_point *p = make_test_point(2, 1, 2);
    EXPECT_EQ(ks_print(p, 0), 0);
    EXPECT_EQ(printed.text(), "CLASS: KS_TESTPOINT\n");
    printed.clear();
    // Level 0 prints the class line only; level 1 adds what the class's own print routine says.
    EXPECT_EQ(ks_print(p, 1), 0);
    EXPECT_EQ(printed.text(), "CLASS: KS_TESTPOINT\npoint dim 2\n");
    ks_ob_header zero{0};
    EXPECT_EQ(ks_print(&zero, 1), -1);
    EXPECT_EQ(ks_print(nullptr, 1), -1);
    // ks_delete wants the address of a ks_ob pointer, hence the second variable. The object goes
    // while its class is still registered.
    ks_ob *ob = p;
    ks_delete(&ob);
    unregister_test_point();
}

// Lengths that are already a multiple of 1024 stay as they are, while a single byte more takes
// another full kilobyte: 1025 becomes 2048. Zero needs no block at all.
TEST(DataBuffer, LengthRoundsUpToWholeKilobytes)
{
    EXPECT_EQ(ks_get_databuffer_length(1), 1024);
    EXPECT_EQ(ks_get_databuffer_length(1024), 1024);
    EXPECT_EQ(ks_get_databuffer_length(1025), 2048);
    EXPECT_EQ(ks_get_databuffer_length(0), 0);
}

// The test class exists only while one of these tests runs, so each starts with it registered and
// leaves the registry without it.
struct BufferTest : ::testing::Test {
    void SetUp() override { register_test_point(); }
    void TearDown() override { unregister_test_point(); }
};

TEST_F(BufferTest, RoundTripComparesEqual)
{
    // 1e300 is beyond the range of a float, so the value would not survive a detour through single
    // precision.
    test_point *p = make_test_point(3, 1.5, -2, 1e300);
    p->child = make_test_point(2, 7, 8);
    ks_databuffer *buf = ks_write_buffer(p);
    ASSERT_NE(buf, nullptr);
    // name + NUL, int, 3 doubles, int; the same again for the child
    const int one = 13 + 4 + 24 + 4;
    // Both records take 45 bytes though the child has dimension 2: three doubles are stored
    // whatever the dimension. The length is the exact 90 bytes in use, not a figure rounded up to
    // 1024.
    EXPECT_EQ(buf->length, 2 * one);
    ks_ob *back = ks_read_buffer(buf);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(ks_compare(p, back), 0);
    // The child is compared on its own, so the test does not depend on the parent's comparison
    // reaching down to it.
    EXPECT_EQ(ks_compare(p->child, static_cast<test_point *>(back)->child), 0);
    ks_db_databuffer(&buf);
    EXPECT_EQ(buf, nullptr);
    ks_ob *a = p;
    ks_delete(&a);
    ks_delete(&back);
}

TEST_F(BufferTest, BuffersGoThroughTheMemoryHooksAndBalance)
{
    // The counter is set up before the first object and outlives the last delete, so both ends of
    // each allocation are seen. The check for more than zero below keeps 0 == 0 from passing as a
    // balance.
    KsCountingMemory counting;
    test_point *p = make_test_point(3, 1, 2, 3);
    ks_databuffer *buf = ks_write_buffer(p);
    ks_ob *back = ks_read_buffer(buf);
    ks_db_databuffer(&buf);
    ks_ob *a = p;
    ks_delete(&a);
    ks_delete(&back);
    EXPECT_GT(counting.allocations(), 0);
    EXPECT_EQ(counting.allocations(), counting.frees());
}

TEST_F(BufferTest, ReadBufferRefusals)
{
    EXPECT_EQ(ks_read_buffer(nullptr), nullptr);
    unsigned char data[4] = {};
    // Each case breaks one thing: here the data pointer is good and only the length is wrong, next
    // the length is good and the pointer is null.
    ks_databuffer empty{0, data};
    EXPECT_EQ(ks_read_buffer(&empty), nullptr);
    ks_databuffer nodata{10, nullptr};
    EXPECT_EQ(ks_read_buffer(&nodata), nullptr);
    ks_databuffer negative{-5, data};
    EXPECT_EQ(ks_read_buffer(&negative), nullptr);
    ks_db_databuffer(nullptr);
}

TEST_F(BufferTest, FailedWriteBufferLeavesTheFileHooksWorking)
{
    MemoryStream ms; // installs its hooks, which must survive
    ks_ob_header unknown{41};
    // Both failures must give back the hooks that ms installed. The exact bytes after the good
    // write also show that neither failed call put anything into ms.
    EXPECT_EQ(ks_write_buffer(&unknown), nullptr);
    EXPECT_EQ(ks_write_buffer(nullptr), nullptr);
    ks_ob *pob = ks_create(KS_POB_ID);
    EXPECT_EQ(ks_write(pob, ms.stream()), 0);
    EXPECT_EQ(ms.bytes(), bytes_of("KS_POB"));
    ks_delete(&pob);
}

// A body the class writer refuses, at any depth, leaves nothing in the
// stream: not even the class names of the records around it.
TEST_F(BufferTest, RefusedBodiesLeaveNoPartialRecord)
{
    test_point *outer = make_test_point(3, 1, 2, 3);
    test_point *middle = make_test_point(2, 4, 5);
    outer->child = middle;
    // The refused point sits at the third level, so a writer that sent names out as it went would
    // already have emitted two records before meeting it.
    ks_point *refused = static_cast<ks_point *>(ks_create(KS_POINT_ID));
    refused->dim = -1; // the point writer refuses a negative dimension
    middle->child = refused;
    {
        MemoryStream ms;
        ErrorLog log;
        EXPECT_EQ(ks_write(outer, ms.stream()), -1);
        EXPECT_TRUE(ms.bytes().empty()) << hex(ms.bytes());
        EXPECT_EQ(log.calls, 1) << "the refusal is reported once";
        EXPECT_EQ(log.routine, KS_WRITE_ROUTINE);
        EXPECT_EQ(log.kind, KS_ERR_KIND_FAIL);
        // Starting one level lower gives the same outcome, and the count goes from 1 to 2: one
        // report for each ks_write call, however deep the refusal lies.
        EXPECT_EQ(ks_write(middle, ms.stream()), -1);
        EXPECT_TRUE(ms.bytes().empty()) << hex(ms.bytes());
        EXPECT_EQ(log.calls, 2);
    }
    EXPECT_EQ(ks_write_buffer(outer), nullptr);

    // Mended, the same object is written whole, once, and reads back.
    refused->dim = 0;
    MemoryStream ms;
    EXPECT_EQ(ks_write(outer, ms.stream()), 0);
    // A point of dimension 0 is its name, 9 bytes with the NUL, and the 4-byte dimension. The
    // total is 2 * 45 + 13 = 103 bytes.
    const size_t point_record = sizeof("KS_POINT") + 4;
    EXPECT_EQ(ms.bytes().size(), 2 * (13 + 4 + 24 + 4) + point_record);
    ks_ob *back = ks_read(ms.stream());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(ms.position(), ms.bytes().size());
    EXPECT_EQ(ks_compare(outer, back), 0);
    ks_delete(&back);
    ks_ob *ob = outer;
    ks_delete(&ob);
}

TEST_F(BufferTest, ReadBufferReadsOnlyTheFirstRecordAndRestoresTheReader)
{
    // The stream is filled first and left unread while a buffer is written and read. Only if both
    // buffer calls put the earlier hooks back does the later ks_read find this record.
    MemoryStream ms(bytes_of("KS_POB"));
    ks_ob *pob = ks_create(KS_POB_ID);
    ks_databuffer *buf = ks_write_buffer(pob);
    ASSERT_NE(buf, nullptr);
    ks_ob *back = ks_read_buffer(buf);
    ks_delete(&back);
    ks_ob *from_file = ks_read(ms.stream());
    ASSERT_NE(from_file, nullptr) << "the file reader is back in place";
    ks_delete(&from_file);
    ks_db_databuffer(&buf);
    ks_delete(&pob);
}

// ---------------------------------------------------------------- hostile input

Bytes nested_points(int depth)
{
    // A record ends with its child flag, and a child's record follows directly, so placing records
    // end to end nests them. Each is 45 bytes: name, dimension 3, three zero doubles, flag 1. The
    // innermost flag also promises a child, which the caller must supply or cancel.
    Bytes out;
    for (int i = 0; i < depth; ++i) {
        Bytes rec = bytes_of(kTestPointName);
        const unsigned char body[] = {0, 0, 0, 3};
        rec.insert(rec.end(), body, body + 4);
        rec.insert(rec.end(), 24, 0);
        const unsigned char child[] = {0, 0, 0, 1};
        rec.insert(rec.end(), child, child + 4);
        out.insert(out.end(), rec.begin(), rec.end());
    }
    return out;
}

TEST_F(BufferTest, DeeplyNestedRecordsFailCleanly)
{
    KsCountingMemory counting;
    {
        // At this depth a reader that recursed without a limit could exhaust the stack. The read
        // must stop with null, and the counts below show that the objects built on the way down
        // were freed again.
        MemoryStream ms(nested_points(100000));
        EXPECT_EQ(ks_read(ms.stream()), nullptr);
    }
    EXPECT_EQ(counting.allocations(), counting.frees());

    // A nesting within the limit still reads.
    MemoryStream ok(nested_points(10));
    ks_ob *ob = ks_read(ok.stream());
    EXPECT_EQ(ob, nullptr) << "the innermost record claims a child that is not there";
    Bytes b = nested_points(9);
    Bytes last = nested_points(1);
    // The flag is a big-endian int, so clearing its last byte turns 1 into 0. Nine records and
    // this one make ten levels, properly closed.
    last.back() = 0; // no child
    b.insert(b.end(), last.begin(), last.end());
    MemoryStream good(b);
    ob = ks_read(good.stream());
    ASSERT_NE(ob, nullptr);
    EXPECT_EQ(ks_check(ob), 0);
    ks_delete(&ob);
}

TEST_F(BufferTest, TruncatedAndRandomStreamsFailCleanly)
{
    test_point *p = make_test_point(3, 1, 2, 3);
    p->child = make_test_point(2, 4, 5);
    ks_databuffer *buf = ks_write_buffer(p);
    ASSERT_NE(buf, nullptr);
    const Bytes whole(buf->data, buf->data + buf->length);
    ks_db_databuffer(&buf);
    ks_ob *orig = p;
    ks_delete(&orig);

    // Nothing is asserted about the result, because a changed coordinate can still make a valid
    // record. What matters is that reading, checking and deleting whatever comes back all
    // complete.
    auto try_read = [](const Bytes &b) {
        if (b.empty())
            return;
        ks_databuffer d{static_cast<int>(b.size()), const_cast<unsigned char *>(b.data())};
        ks_ob *ob = ks_read_buffer(&d);
        if (ob) {
            ks_check(ob);
            ks_delete(&ob);
        }
    };
    // Cuts of 1 to 89 bytes out of 90. Each must fail, including those that fall inside the child
    // after the parent has been read in full.
    for (size_t n = 1; n < whole.size(); ++n) {
        Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
        ks_databuffer d{static_cast<int>(n), cut.data()};
        EXPECT_EQ(ks_read_buffer(&d), nullptr) << "cut at " << n;
    }
    // With a fixed seed the generator gives the same sequence on each run, so a failing round can
    // be repeated.
    std::mt19937 rng(12345);
    for (int round = 0; round < 3000; ++round) {
        Bytes b = whole;
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < flips; ++i)
            b[rng() % b.size()] = static_cast<unsigned char>(rng());
        try_read(b);
        Bytes noise(1 + rng() % 64);
        for (auto &c : noise)
            c = static_cast<unsigned char>(rng());
        try_read(noise);
    }
}

} // namespace
