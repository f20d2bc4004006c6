// Platform lists in tests that run on a real platform (the stand-in): their
// entries, a new list, and an owner that frees it.
#pragma once

#include <string>
#include <vector>

#include "teskcore.h"

using Lines = std::vector<std::string>;

// The entries of a list, in order.
Lines Entries(const SzList *list);

// A new list holding the entries; the caller frees it.
SzList *MakeList(const Lines &entries);

// Owns a platform list for the length of a test.
class ListHolder {
public:
    explicit ListHolder(const Lines &entries = {}) : list_(MakeList(entries)) {}
    ~ListHolder() { TLIBCSzListFree(list_); }
    ListHolder(const ListHolder &) = delete;
    ListHolder &operator=(const ListHolder &) = delete;
    SzList *get() const { return list_; }
    SzList **handle() { return &list_; }
    Lines entries() const { return Entries(list_); }

private:
    SzList *list_;
};
