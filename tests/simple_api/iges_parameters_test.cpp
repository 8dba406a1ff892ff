// The IGES parameter scanner, the directory lookup, the object check and
// the reader's messages.  The scanner and the lookup work only inside a
// read, so the tests run them from the reader's progress hook: at code
// 10000 + type the scanner stands at the first field of the entity.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "iges_files.h"
#include "ks_test.h"
#include "object/list/object_list.h"
#include "object/model/generic.h"
#include "object/point/point.h"
#include "print_capture.h"
#include "simple_api/iges/iges_reader.h"

namespace {

// Separates the calls made per entity in pass 1 from the reader's other progress calls, such as
// code 4 in the directory test. A point, type 116, arrives as 10116 and passes; both bounds are
// exclusive.
bool in_pass1(int code)
{
    return code > 10000 && code < 20000;
}

// Filled inside the progress hook and compared after the read. lengths[i] is what ks_iges_string
// returned for texts[i], so the two vectors grow together.
struct Scanned {
    std::vector<double> reals;
    std::vector<int> ints;
    std::vector<std::string> texts;
    std::vector<int> lengths;
};

// The hook reads from the same stream as the reader, at the moment the scanner stands on the
// entity. Each branch takes the type number first, because that is field one; skipping it would
// shift every later value by one.
TEST(IgesScanner, FieldsOfOneEntity)
{
    IgesFileBuilder b;
    // The five values cover a D exponent (0.001), an empty field (0), an E exponent (25), blanks
    // within a number (-12) and a leading plus sign (4).
    b.entity(116, "116,1.0D-3,,2.5E1, -1 2 ,+4.;");
    // Texts come back as they stand apart from their blanks: 3HABC keeps its count prefix and has
    // length 5, " a b " becomes "ab" with length 2, and the empty field has length 0.
    b.entity(402, "402,3HABC, a b ,,-12.5d0;");
    // 12.5E1 with its first part at the end of the first record.
    b.entity(110, "110," + std::string(58, ' ') + "12.5E1,7;");
    std::FILE *fp = text_file(b.text());
    ASSERT_NE(fp, nullptr);
    Scanned e1, e2, e3;
    IgesRead r = read_iges(fp, [&](int code, int, int count) {
        if (!in_pass1(code))
            return;
        // count numbers the entities from 1 in file order, so it selects which of the three
        // entries above is being scanned.
        if (count == 1) {
            EXPECT_EQ(ks_iges_int(fp), 116);
            // Seven reads for five fields: the last two fall after the ";" and must give 0 instead
            // of running on into the next entity.
            for (int i = 0; i < 7; ++i)
                e1.reals.push_back(ks_iges_real(fp));
        } else if (count == 2) {
            char buf[KS_IGES_FIELD_SIZE];
            EXPECT_EQ(ks_iges_int(fp), 402);
            for (int i = 0; i < 3; ++i) {
                e2.lengths.push_back(ks_iges_string(fp, buf));
                e2.texts.push_back(buf);
            }
            e2.reals.push_back(ks_iges_real(fp));
            e2.ints.push_back(ks_iges_int(fp)); // after ";"
        } else if (count == 3) {
            EXPECT_EQ(ks_iges_int(fp), 110);
            // "110," and 58 blanks fill 62 of the record's 64 data columns, so "12" ends the first
            // record and ".5E1" opens the second. The scanner has to join them to get 125.
            e3.reals.push_back(ks_iges_real(fp));
            e3.ints.push_back(ks_iges_int(fp));
            e3.ints.push_back(ks_iges_int(fp));
        }
    });
    // The converters read on where the hook left off: what they make of
    // that is not the scanner's concern.
    ks_delete(&r.ob);
    // This is the text ks_iges_check logs when it is handed no object.
    EXPECT_EQ(r.log.find("Corrupt data structure"), std::string::npos) << r.log;
    // Empty fields and fields after ";" read 0; blanks inside a number are
    // ignored.
    const std::vector<double> expected1 = {0.001, 0.0, 25.0, -12.0, 4.0, 0.0, 0.0};
    ASSERT_EQ(e1.reals.size(), expected1.size());
    for (size_t i = 0; i < expected1.size(); ++i)
        EXPECT_DOUBLE_EQ(e1.reals[i], expected1[i]) << i;
    EXPECT_EQ(e2.texts, (std::vector<std::string>{"3HABC", "ab", ""}));
    EXPECT_EQ(e2.lengths, (std::vector<int>{5, 2, 0}));
    // "d" is not an exponent letter: -12.50 read as digits.
    EXPECT_DOUBLE_EQ(e2.reals[0], -12.50);
    EXPECT_EQ(e2.ints, std::vector<int>{0});
    EXPECT_EQ(e3.reals, std::vector<double>{125.0});
    EXPECT_EQ(e3.ints, (std::vector<int>{7, 0}));
}

// Reals read as strtod reads the characters the scanner keeps (digits,
// signs, ".", the exponent letters as "e"), whatever form the number has.
TEST(IgesScanner, RealsReadAsStrtodReadsTheirKeptCharacters)
{
    // kept is the field after the scanner has dropped other characters and turned D or E into e.
    // Odd forms then follow strtod's own stopping rule: "1-2" gives 1, "1.2.3" gives 1.2, "6.e"
    // gives 6, and "--5" and "e5" give 0.
    const struct {
        const char *field;
        const char *kept;
    } cases[] = {
        {"1.0D-3", "1.0e-3"},       {"+4.", "+4."},
        {"-0.", "-0."},             {".5", ".5"},
        {"5.", "5."},               {"2.5E+1", "2.5e+1"},
        {"0.1", "0.1"},             {"3.141592653589793", "3.141592653589793"},
        {"0.7071067811865476", "0.7071067811865476"},
        {"1.7976931348623157E308", "1.7976931348623157e308"},
        {"4.9406564584124654E-324", "4.9406564584124654e-324"},
        {"2.2250738585072011D-308", "2.2250738585072011e-308"},
        {"1E-400", "1e-400"},       {"123456789012345678901234567890", "123456789012345678901234567890"},
        {" -1 2 ", "-12"},          {"1-2", "1-2"},
        {"--5", "--5"},             {"+-5", "+-5"},
        {"+ 7.25", "+7.25"},        {"E5", "e5"},
        {"1.2.3", "1.2.3"},         {"6.E", "6.e"},
        {"x9y", "9"},               {"0.30000000000000004", "0.30000000000000004"},
    };
    // One entity carries every case, so field i + 1 after the type number belongs to cases[i] and
    // a single pass over the entity reads them in order.
    std::string params = "116";
    for (const auto &c : cases)
        params += std::string(",") + c.field;
    params += ";";
    IgesFileBuilder b;
    b.entity(116, params);
    std::FILE *fp = text_file(b.text());
    ASSERT_NE(fp, nullptr);
    std::vector<double> got;
    IgesRead r = read_iges(fp, [&](int code, int, int count) {
        if (!in_pass1(code) || count != 1)
            return;
        // Steps over the type number; without this read got[0] would be 116 and each result would
        // be compared with the wrong case.
        EXPECT_EQ(ks_iges_int(fp), 116);
        for (size_t i = 0; i < std::size(cases); ++i)
            got.push_back(ks_iges_real(fp));
    });
    ks_delete(&r.ob);
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        const double want = std::strtod(cases[i].kept, nullptr);
        // Bit for bit, the sign of zero included.
        EXPECT_EQ(std::memcmp(&got[i], &want, sizeof want), 0) << cases[i].field << " " << got[i] << " " << want;
    }
}

// A field that runs past the entity's last record ends there and does not
// take the next entity's fields.
TEST(IgesScanner, FieldsStopAtTheEntitysLastRecord)
{
    IgesFileBuilder b;
    // With no ";" here, only the end of the record can stop the scan. A scanner that ran on would
    // return values from the second entity as the third and fourth reals, where 0 is expected.
    b.entity(116, "116,1.,2.");
    b.entity(116, "116,5.,6.,7.;");
    std::FILE *fp = text_file(b.text());
    ASSERT_NE(fp, nullptr);
    std::vector<double> first, second;
    IgesRead r = read_iges(fp, [&](int code, int, int count) {
        if (!in_pass1(code))
            return;
        std::vector<double> &v = count == 1 ? first : second;
        ks_iges_int(fp);
        for (int i = 0; i < 4; ++i)
            v.push_back(ks_iges_real(fp));
    });
    ks_delete(&r.ob);
    EXPECT_EQ(first, (std::vector<double>{1.0, 2.0, 0.0, 0.0}));
    // The second entity still starts at its own first field, so the extra reads on the first one
    // took nothing from it.
    EXPECT_EQ(second, (std::vector<double>{5.0, 6.0, 7.0, 0.0}));
}

// Fields longer than 111 characters and numbers out of range fail their
// entity (logged as a failed conversion) and read 0; the other entities
// are not touched.
TEST(IgesScanner, OverlongFieldsAndOutOfRangeNumbersFailTheirEntity)
{
    const std::string digits(200, '9');
    const struct {
        const char *what;
        std::string params;
        int kind; // 0 int, 1 real, 2 text
        int objects; // what the read gives: pass 2 converts the entity again
                     // without the hook, reading its fields as reals
    } cases[] = {
        {"200-digit integer", "116," + digits + ";", 0, 2},
        {"200-digit real", "116," + digits + ";", 1, 2},
        {"200-character text", "116," + std::string(200, 'A') + ";", 2, 3},
        {"112-digit integer", "116," + std::string(112, '1') + ";", 0, 2},
        {"integer out of range", "116,99999999999;", 0, 3},
        {"real out of range", "116,1.0D999;", 1, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        IgesFileBuilder b;
        b.entity(116, "116,1.,2.,3.;");
        b.entity(116, c.params);
        b.entity(116, "116,1.,2.,3.;");
        std::FILE *fp = text_file(b.text());
        ASSERT_NE(fp, nullptr);
        // Neither start value is an expected result, so a hook that never reached the second
        // entity fails the checks below.
        double value = -1.0;
        int length = -1;
        // Set up before the read so that the failed conversions are counted too; after ks_delete
        // the two totals must agree.
        KsCountingMemory mem;
        IgesRead r = read_iges(fp, [&](int code, int, int count) {
            if (code != 10116 || count != 2)
                return;
            ks_iges_int(fp);
            char buf[KS_IGES_FIELD_SIZE];
            if (c.kind == 0)
                value = ks_iges_int(fp);
            else if (c.kind == 1)
                value = ks_iges_real(fp);
            else
                length = ks_iges_string(fp, buf);
        });
        // Three objects when pass 2 can read the field as a real: 99999999999 is too large for an
        // int but fits a double, and a run of the letter A holds no character that a number keeps.
        // The long digit runs and 1.0D999 fail again, which leaves the two neighbours.
        EXPECT_EQ(r.code, c.objects);
        ks_delete(&r.ob);
        // An overlong text is cut to what the buffer holds beside its terminating null, while a
        // failed number reads 0.
        if (c.kind == 2)
            EXPECT_EQ(length, KS_IGES_FIELD_SIZE - 1);
        else
            EXPECT_EQ(value, 0.0);
        // Each directory entry takes two lines, so the three entities have pointers 1, 3 and 5.
        // The error must name 3 and neither of the others.
        EXPECT_NE(r.log.find("ERROR: PASS 1 ID 3 TYPE 116 point\n"), std::string::npos) << r.log;
        EXPECT_EQ(r.log.find("ERROR: PASS 1 ID 1 "), std::string::npos);
        EXPECT_EQ(r.log.find("ERROR: PASS 1 ID 5 "), std::string::npos);
        EXPECT_EQ(mem.allocations(), mem.frees());
    }
}

// Without a read in progress the scanner must leave the stream alone: numbers give 0, texts give
// length 0 and an empty buffer, and the file position stays at the start. A null text buffer is
// told apart by -1.
TEST(IgesScanner, OutsideAReadEveryFieldIsEmpty)
{
    std::FILE *fp = text_file("116,1.,2.;\n");
    ASSERT_NE(fp, nullptr);
    // Starts non-empty so that the check for "" proves the scanner wrote the terminator itself.
    char buf[KS_IGES_FIELD_SIZE] = "x";
    EXPECT_EQ(ks_iges_int(fp), 0);
    EXPECT_EQ(ks_iges_real(fp), 0.0);
    EXPECT_EQ(ks_iges_string(fp, buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(ks_iges_string(fp, nullptr), -1);
    EXPECT_EQ(ks_iges_int(nullptr), 0);
    EXPECT_EQ(std::ftell(fp), 0);
    std::fclose(fp);
}

TEST(IgesDirectory, LookupByDirectoryPointer)
{
    IgesFileBuilder b;
    // The initialisers are, in order, trans, blank, sub, ent_use and form, as the lookups below
    // read them back.
    b.entity(110, "110,0.,0.,0.,1.,0.,0.;", IgesEntry{0, 1, 0, 0, 2});
    b.entity(116, "116,1.,2.,3.;", IgesEntry{1, 0, 1, 3, 0});
    b.entity(126, "126,1,1,0,0,1,0;");
    std::FILE *fp = text_file(b.text());
    ASSERT_NE(fp, nullptr);
    // The expectations sit in the hook, and a failed ASSERT there leaves only the hook. This flag
    // shows after the read that code 4 was reached at all.
    bool looked = false;
    IgesRead r = read_iges(fp, [&](int code, int total, int) {
        // At code 4 the directory can be searched but nothing has been converted yet, which is why
        // ob is still null below.
        if (code != 4)
            return;
        looked = true;
        EXPECT_EQ(total, 3);
        ks_iges_de *de = nullptr;
        ASSERT_EQ(ks_iges_find_de(1, &de), 0);
        EXPECT_EQ(de->Did, 1);
        EXPECT_EQ(de->typ, 110);
        EXPECT_EQ(de->blank, 1);
        EXPECT_EQ(de->form, 2);
        EXPECT_EQ(de->Pcount, 1);
        EXPECT_EQ(de->Pid, 1);
        ASSERT_EQ(ks_iges_find_de(3, &de), 0);
        EXPECT_EQ(de->Did, 3);
        EXPECT_EQ(de->typ, 116);
        EXPECT_EQ(de->trans, 1);
        EXPECT_EQ(de->sub, 1);
        EXPECT_EQ(de->ent_use, 3);
        EXPECT_EQ(de->ob, nullptr);
        ASSERT_EQ(ks_iges_find_de(5, &de), 0);
        EXPECT_EQ(de->typ, 126);
        // Entries are chained, and the third of three ends the chain.
        EXPECT_EQ(de->next, nullptr);
        // Pointers below 1 are refused with -1, and one past the directory gives -2: three
        // entities end at pointer 5, so 7 is the first beyond. The output is nulled both times, so
        // a caller cannot go on with the entry found before.
        EXPECT_EQ(ks_iges_find_de(0, &de), -1);
        EXPECT_EQ(de, nullptr);
        EXPECT_EQ(ks_iges_find_de(-3, &de), -1);
        EXPECT_EQ(ks_iges_find_de(2 * 3 + 1, &de), -2);
        EXPECT_EQ(de, nullptr);
        EXPECT_EQ(ks_iges_find_de(1, nullptr), -1);
    }, kIgesLogTrace);
    // Nothing comes in: the line is blanked, the point is dependent and has use flag 3, and the
    // spline's parameters stop before its knots.
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(looked);
    ks_iges_de *de = nullptr;
    EXPECT_EQ(ks_iges_find_de(1, &de), -2) << "the directory is emptied when a read ends";
    EXPECT_NE(r.log.find("de->typ 116  Pid 2  trans 1  sub 1  ent_use 3\n  de->Did 3  Pcount 1  form 0\n"),
              std::string::npos);
}

TEST(IgesCheck, SoundObjectsPassAndMissingOnesAreReported)
{
    std::string log;
    // A lambda passed as a plain function pointer cannot capture, so it reaches the local log
    // through this static pointer.
    static std::string *sink;
    sink = &log;
    const ks_prstr_fn old = ks_iges_set_log([](const char *t) {
        *sink += t;
        return 0;
    });
    KsCountingMemory mem;
    // A null address and the address of a null object are treated alike: -98, and a message with
    // the type number passed in.
    EXPECT_EQ(ks_iges_check(nullptr, 110), -98);
    ks_ob *none = nullptr;
    EXPECT_EQ(ks_iges_check(&none, 116), -98);
    double xyz[3] = {1.0, 2.0, 3.0};
    ks_ob *pt = ks_bld_pt(3, nullptr);
    ASSERT_NE(pt, nullptr);
    static_cast<ks_point *>(pt)->array[0] = xyz[0];
    // A sound object stays the caller's, pointer untouched, so the test has to delete it.
    EXPECT_EQ(ks_iges_check(&pt, 116), 0);
    EXPECT_NE(pt, nullptr);
    ks_delete(&pt);
    EXPECT_EQ(mem.allocations(), mem.frees());
    // The old sink goes back before log is destroyed; a later message would otherwise be appended
    // to a dead string.
    ks_iges_set_log(old);
    EXPECT_EQ(log, "ERROR: (IGES type 110) Corrupt data structure ... nothing created.\n"
                   "ERROR: (IGES type 116) Corrupt data structure ... nothing created.\n");
}

// A point of negative dimension fails its check (rule 2); checking is on
// in the test executables.
ks_ob *flawed_point()
{
    auto *p = static_cast<ks_point *>(ks_bld_pt(-1, nullptr));
    // Sets the negative dimension directly, so the flaw does not depend on what ks_bld_pt stored
    // for -1.
    if (p)
        p->dim = -1;
    return p;
}

// For a flawed object ks_iges_check logs the broken rule, deletes the object, nulls the caller's
// pointer and returns -99. The caller must not delete it again.
TEST(IgesCheck, FlawedObjectsAreDroppedWhileCheckingIsOn)
{
    static std::string *sink;
    std::string log;
    sink = &log;
    const ks_prstr_fn old = ks_iges_set_log([](const char *t) {
        *sink += t;
        return 0;
    });
    KsCountingMemory mem;
    ks_ob *bad = flawed_point();
    ASSERT_NE(bad, nullptr);
    // ks_check returns the number of the broken rule, the same 2 that opens the second line of the
    // message below.
    ASSERT_EQ(ks_check(bad), 2);
    EXPECT_EQ(ks_iges_check(&bad, 116), -99);
    EXPECT_EQ(bad, nullptr);
    EXPECT_EQ(log, "ERROR: (IGES type 116) An \"KS_POINT\" was created with the following flaw:\n"
                   "       2: ->dim < 0\n"
                   "       If you disable checking, this error will be reduced\n"
                   "       to a warning and the object will be created.\n");

    // A group with one flawed member goes as a whole.
    ks_ob *list = ks_create(KS_LIST_ID);
    ASSERT_NE(list, nullptr);
    ks_add_link(static_cast<ks_list *>(list), ks_bld_pt(3, nullptr), 1);
    ks_add_link(static_cast<ks_list *>(list), flawed_point(), 1);
    ASSERT_EQ(static_cast<ks_list *>(list)->length, 2);
    // The list reports a rule number of its own, 6, rather than the 2 of the point inside it.
    ASSERT_EQ(ks_check(list), 6);
    EXPECT_EQ(ks_iges_check(&list, 402), -99);
    EXPECT_EQ(list, nullptr);
    // The test deletes nothing itself, so equal totals mean that the checks freed the lone point
    // and the list with both its members, the sound one included.
    EXPECT_EQ(mem.allocations(), mem.frees());
    ks_iges_set_log(old);
}

TEST(IgesMessages, TypeNamesAndLogLimits)
{
    EXPECT_STREQ(ks_iges_type_name(110), "line");
    EXPECT_STREQ(ks_iges_type_name(128), "bspline surface");
    EXPECT_STREQ(ks_iges_type_name(514), "shell");
    EXPECT_STREQ(ks_iges_type_name(999), "other");
    EXPECT_STREQ(ks_iges_type_name(0), "unknown");
    EXPECT_STREQ(ks_iges_type_name(-110), "unknown");

    static std::string *sink;
    std::string log;
    sink = &log;
    const ks_prstr_fn old = ks_iges_set_log([](const char *t) {
        *sink += t;
        return 0;
    });
    const std::string big(5000, 'x');
    ks_iges_log("%s", big.c_str());
    // A message longer than 2047 characters is cut there, and the rest is not sent in a second
    // call, since the sink adds up whatever it receives.
    EXPECT_EQ(log.size(), 2047u);
    log.clear();
    ks_iges_log("ID %5d TYPE %d %s\n", 3, 110, ks_iges_type_name(110));
    EXPECT_EQ(log, "ID     3 TYPE 110 line\n");
    // A null sink silences the log, so the text collected before must stay as it was.
    ks_iges_set_log(nullptr);
    ks_iges_log("nothing");
    EXPECT_EQ(log, "ID     3 TYPE 110 line\n");
    ks_iges_set_log(old);
}

// With the kernel's print function as its sink, the reader's diagnostics
// go wherever the host's print hook sends them.
TEST(IgesMessages, DiagnosticsThroughThePrintHook)
{
    IgesFileBuilder b;
    b.entity(110, "110,0.,0.,0.,1.,0.,0.;");
    std::FILE *fp = text_file(b.text());
    ASSERT_NE(fp, nullptr);
    PrintCapture capture;
    const ks_prstr_fn old = ks_iges_set_log(ks_prstr);
    // The "File has" and "PASS 1" lines belong to the trace; at the default detail a file that
    // converts whole logs just its summary.
    const int old_detail = ks_iges_set_log_detail(kIgesLogTrace);
    ks_ob *r = nullptr;
    EXPECT_EQ(Ks_read_iges(fp, &r), 1);
    ks_delete(&r);
    ks_iges_set_log_detail(old_detail);
    ks_iges_set_log(old);
    // Ks_read_iges leaves the stream open, so the test closes it and makes a new one for the
    // second read.
    std::fclose(fp);
    // rfind with position 0 can match only at the start, so this asks whether the captured text
    // begins with that line.
    EXPECT_EQ(capture.text().rfind("File has S 1  G 1  D 2  P 1\n", 0), 0u) << capture.text();
    EXPECT_NE(capture.text().find("PASS 1 ID     1 TYPE 110 line\n"), std::string::npos);

    // Without a sink nothing is written.
    capture.clear();
    fp = text_file(b.text());
    ASSERT_NE(fp, nullptr);
    // The read still returns its one object; the missing sink affects the messages, not the
    // conversion.
    EXPECT_EQ(Ks_read_iges(fp, &r), 1);
    ks_delete(&r);
    std::fclose(fp);
    EXPECT_EQ(capture.text(), "");
}

} // namespace
