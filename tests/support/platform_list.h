// Platform lists in tests that run on a real platform (the stand-in): their
// entries and a new list, which a ListOwner (list_owner.h) holds for the
// length of a test.
#pragma once

#include <string>
#include <vector>

#include "list_owner.h"
#include "teskcore.h"

using Lines = std::vector<std::string>;

// The entries of a list, in order.
Lines Entries(const SzList *list);

// A new list holding the entries, for a ListOwner.
SzList *MakeList(const Lines &entries);
