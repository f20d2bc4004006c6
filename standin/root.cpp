#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "parsers.h"
#include "standin_internal.h"

namespace tesk::standin {

namespace {

constexpr std::string_view kRootVariable = "TESK_ROOT";

bool IsRootEntry(const char *entry) {
    return std::strncmp(entry, kRootVariable.data(), kRootVariable.size()) == 0 &&
           entry[kRootVariable.size()] == '=';
}

const char *ValueOf(const char *entry) {
    return entry == nullptr ? nullptr : entry + kRootVariable.size() + 1;
}

// The environment as this thread last looked the root up in it: its entries
// up to the root's (all of them and the closing null when there is none),
// and the text of the root's entry. While every one of those slots holds the
// same entry, and the root's entry the same text, getenv would find what was
// found then: setenv, putenv and unsetenv put another entry in a slot or move
// the entries after it, and an entry edited in place shows in its text.
// Comparing pointers costs a fraction of getenv's comparing of every name
// before the root's, which every call would pay.
struct RootLookup {
    std::vector<char *> entries;
    std::string text;
};

RootLookup &ThreadRootLookup() {
    thread_local RootLookup lookup;
    return lookup;
}

// Compares slot by slot and stops at the first that differs, so that no
// slot past the environment's closing null is read.
bool SameEnvironment(const RootLookup &lookup) {
    if (lookup.entries.empty() || environ == nullptr) {
        return false;
    }
    for (std::size_t i = 0; i < lookup.entries.size(); ++i) {
        if (environ[i] != lookup.entries[i]) {
            return false;
        }
    }
    const char *root = lookup.entries.back();
    return root == nullptr || std::strncmp(root, lookup.text.c_str(), lookup.text.size() + 1) == 0;
}

// The first entry of the root variable, as getenv finds it, remembered in
// `lookup`; nullptr when there is none.
const char *LookUp(RootLookup &lookup) {
    lookup.entries.clear();
    lookup.text.clear();
    if (environ == nullptr) {
        return nullptr;
    }
    for (char **slot = environ;; ++slot) {
        lookup.entries.push_back(*slot);
        if (*slot == nullptr || IsRootEntry(*slot)) {
            break;
        }
    }
    if (lookup.entries.back() != nullptr) {
        lookup.text = lookup.entries.back();
    }
    return lookup.entries.back();
}

const char *RootVariable() {
    RootLookup &lookup = ThreadRootLookup();
    try {
        return ValueOf(SameEnvironment(lookup) ? lookup.entries.back() : LookUp(lookup));
    } catch (const std::bad_alloc &) {
        lookup.entries.clear();  // nothing to compare with next time
        return std::getenv(std::string(kRootVariable).c_str());
    }
}

// Read on every call, so that one process (a test run) can switch roots.
const char *RootText() {
    const char *root = RootVariable();
    return root != nullptr && root[0] != '\0' ? root : kDefaultRoot;
}

}  // namespace

std::string RootDir() { return RootText(); }

bool IsRootDir(std::string_view path) {
    // Compared without measuring the root's text first: this runs on every read.
    const char *root = RootText();
    return std::strncmp(root, path.data(), path.size()) == 0 && root[path.size()] == '\0';
}

std::string RootPath(std::string_view relative) {
    std::string path = RootDir();
    path += '/';
    path += relative;
    return path;
}

std::string ServicesDir() { return RootPath("services"); }

std::string ServicePath(std::string_view name) {
    std::string path = ServicesDir();
    path += '/';
    path += name;
    return path;
}

std::optional<std::string_view> CheckedName(const char *name) {
    // A null name reads as the empty one, which is refused.
    const std::string_view checked = name != nullptr ? name : "";
    if (!IsSafeName(checked)) {
        STANDIN_ERROR(ERR_BAD_PARAMETERS);
        return std::nullopt;
    }
    return checked;
}

bool CheckName(const char *name) { return CheckedName(name).has_value(); }

bool CheckListEntry(const char *service, const char *entry) {
    if (entry == nullptr) {
        STANDIN_ERROR(ERR_BAD_PARAMETERS);
        return false;
    }
    const char *fault = ListEntryFault(entry);
    if (fault == nullptr) {
        return true;
    }
    RefuseEntry("list entry", entry,
                "service [" + std::string(service != nullptr ? service : "") + "]", fault,
                "the service file");
    return false;
}

std::string ResolveProgram(std::string_view program) {
    if (!program.empty() && program.front() == '/') {
        return std::string(program);
    }
    return RootPath(program);
}

}  // namespace tesk::standin
