// A small geometric class for testing the generic dispatchers and the object
// file: a point of dimension 1 to 3, registered under a free class id.
#pragma once

#include "object/model/class_registry.h"

constexpr ks_class_id kTestPointId = 60;
extern const char *const kTestPointName; // "KS_TESTPOINT"

struct test_point {
    ks_class_id id;
    int dim;
    double x[3];
    ks_class_id child_id; // an optional nested object written after x
    ks_ob *child;
};

// Registers the class (idempotent) and returns its record; unregister
// removes it from the registry again.
ks_class_record *register_test_point();
void unregister_test_point();

test_point *make_test_point(int dim, double x, double y = 0, double z = 0);
