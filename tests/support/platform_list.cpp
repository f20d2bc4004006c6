/*
 * Copies list entries out into strings, and pushes strings into a new list whose pointer each push
 * may replace.
 */
#include "platform_list.h"

Lines Entries(const SzList *list) {
    Lines entries;
    for (int i = 0; i < list->count; ++i) {
        entries.emplace_back(list->items[i]);
    }
    return entries;
}

SzList *MakeList(const Lines &entries) {
    SzList *list = TLIBCSzListAlloc(1024);
    for (const std::string &entry : entries) {
        TLIBCSzListPush(&list, entry.c_str());
    }
    return list;
}
