// IGES files for the reader's tests: the files of data/iges/ (each written
// for these tests, see its README), fixed-format files built record by
// record, and a read that records what the reader logged and reported.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "object/model/class_registry.h"

// Directory of the test files, found from this source's own place in the
// checkout (tests/simple_api/data/iges/).
std::string iges_data_dir();
// Opens a test file for reading; a missing file fails the test that asked.
std::FILE *open_iges_data(const std::string &name);
// The whole content of a test file ("" after a failure).
std::string iges_data_text(const std::string &name);

// A temporary file holding text, positioned at its start.
std::FILE *text_file(const std::string &text);

// Directory fields of a built entity.
struct IgesEntry {
    int trans = 0, blank = 0, sub = 0, use = 0, form = 0;
    int pcount = -1; // -1: the number of parameter records written
    int ptr = 0;     // 0: the entity's own pointer in its parameter records
};

// A file built record by record: 80 columns, the section letter in column
// 73 and the sequence number in 74-80.
struct IgesFileBuilder {
    std::vector<std::string> s{"built for the reader's tests"};
    std::vector<std::string> g{"1H,,1H;;"};
    std::vector<std::string> d, p;

    // Adds an entity: its two directory records and its parameters, cut
    // into records of 64 columns.  Answers its directory pointer.
    int entity(int type, const std::string &params, const IgesEntry &e = IgesEntry{});
    // The file with the given line end; counts as written unless given.
    std::string text(const char *eol = "\n") const;
    std::string terminate() const;
    int s_count = -1, g_count = -1, d_count = -1, p_count = -1;
};

// One record: content cut or padded to 72 columns, letter, sequence.
std::string iges_record(const std::string &content, char letter, int seq);

// What one Ks_read_iges did.
struct IgesRead {
    int code = 0;
    ks_ob *ob = nullptr;
    std::string log;
    std::vector<std::array<int, 3>> progress; // code, total, count
    long before = 0, after = 0;               // stream positions
    // Entities started in pass 1 (progress codes 10001 to 19999).
    int pass1_entities() const;
};

// n + 1 points of a curve evenly spaced in its parameter (none when it has
// no domain; a point that cannot be evaluated is left out).
std::vector<std::array<double, 3>> curve_samples(ks_ob *crv, int n);

// A number as writers put them: ten significant digits.
std::string iges_num(double x);

// Directory fields of a physically dependent entity (curves and surfaces
// that only trimmed surfaces use).
IgesEntry subordinate_entry();

// The objects a read gave, in order (none for a code below 1).
std::vector<ks_ob *> members(const IgesRead &r);

// Reads text with every allocation refused in turn: nothing stays
// allocated, every object a read still hands out passes the check, and the
// read with all its memory answers `objects`.
void expect_refusals_balanced(const std::string &text, int objects);

// The log's detail settings: what was left out and the summary alone, or
// with the trace of the read.
constexpr int kIgesLogLeftOut = 0;
constexpr int kIgesLogTrace = 1;

// Reads fp (which it then closes) with the log and the progress hooks
// attached, the log at the given detail; during calls runs inside the
// progress hook on every call.
IgesRead read_iges(std::FILE *fp, const std::function<void(int, int, int)> &during = nullptr,
                   int detail = kIgesLogLeftOut);
