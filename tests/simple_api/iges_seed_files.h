// Small, sound IGES files, one per entity type the reader converts: the
// seeds of the reader's fuzz target (committed in data/iges_seeds/) and of
// the test that replays them with their mutations.  Each is kept as its
// entities, so a test can edit one field of one entity and rebuild.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "iges_files.h"

struct IgesSeedEntity {
    int type;
    std::string params;
    IgesEntry entry;
};

struct IgesSeed {
    int type;     // the entity type the file is built around (its last entity)
    int objects;  // what a read of it answers
    std::vector<IgesSeedEntity> entities;

    // The file; edit, when given, may change each entity before it is added.
    std::string text(const std::function<void(int index, IgesSeedEntity &)> &edit = nullptr) const;
    // Its file name in data/iges_seeds/.
    std::string file_name() const;
};

std::vector<IgesSeed> iges_seeds();

// data/iges_seeds/ of this checkout.
std::string iges_seed_dir();
