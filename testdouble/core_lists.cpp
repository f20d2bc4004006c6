// The string lists and the error state of the core platform, in memory.
#include <cstdlib>
#include <cstring>
#include <string>

#include "double_state.h"

using teskdouble::detail::CCall;
using teskdouble::detail::GlobalState;
using teskdouble::detail::Invocation;
using teskdouble::detail::ListRecord;
using teskdouble::detail::State;
using teskdouble::detail::Text;

namespace {

// A handle that the double did not hand out, or has freed: refused and
// recorded as a misuse, never dereferenced.
ListRecord *CheckedList(State &state, const SzList *list, const char *function) {
    // Null is treated as a bad argument, not as a stale handle: the error is set but no misuse is
    // recorded, so callers get both refusals as a null record and the state tells them apart.
    if (list == nullptr) {
        teskdouble::detail::SetError(state, ERR_BAD_PARAMETERS, teskdouble::kDoubleErrorFile,
                                     teskdouble::kDoubleErrorLine);
        return nullptr;
    }
    ListRecord *record = teskdouble::detail::LiveRecord(state, list);
    if (record == nullptr) {
        teskdouble::detail::AddMisuse(state,
                                      std::string(function) + " of a list handle that is not live");
        teskdouble::detail::SetDoubleError(state, teskdouble::kErrBadList);
    }
    return record;
}

// Reads the list's count, so it may run only after CheckedList has accepted the handle; callers
// chain the two with || to keep that order. With a count of 3, indexes 0 to 2 pass, while -1 and 3
// are recorded as misuses and set kErrNoSuchEntry. An empty list refuses every index.
bool InRange(State &state, const SzList *list, int index, const char *function) {
    if (index >= 0 && index < list->count) {
        return true;
    }
    teskdouble::detail::AddMisuse(state, std::string(function) + " at index " +
                                             std::to_string(index) + " of a list of " +
                                             std::to_string(list->count));
    teskdouble::detail::SetDoubleError(state, teskdouble::kErrNoSuchEntry);
    return false;
}

// Gives the journal a list's id instead of its address. It takes the list alone because RunPointer
// hands its text function nothing but the result, so the state is fetched here; the lock is
// already held by the enclosing CCall.
std::string ListText(const SzList *list) {
    if (list == nullptr) {
        return teskdouble::kNull;
    }
    const ListRecord *record = teskdouble::detail::LiveRecord(GlobalState(), list);
    return record == nullptr ? "#stale" : "#" + std::to_string(record->id);
}

}  // namespace

extern "C" SzList *TLIBCSzListAlloc(int size) {
    // The return type is spelt out because a bare nullptr fallback would deduce std::nullptr_t.
    return CCall<SzList *>(__func__, nullptr, [&](State &state, Invocation &call) -> SzList * {
        call.Arg(Text(size));
        // Read before Begin opens the journal entry, so that the record is tied to the sequence of
        // this call and not to a later one.
        const int sequence = state.nextSequence;
        call.Begin();
        return call.RunPointer<SzList>(
            [&]() -> SzList * {
                // Only a negative size is refused here; zero goes on to NewRecord.
                if (size < 0) {
                    teskdouble::detail::SetError(state, ERR_BAD_PARAMETERS,
                                                 teskdouble::kDoubleErrorFile,
                                                 teskdouble::kDoubleErrorLine);
                    return nullptr;
                }
                ListRecord *record = teskdouble::detail::NewRecord(state, size, false, sequence);
                if (record == nullptr) {
                    return nullptr;
                }
                // The caller sees only the public part of the record. It stands first in
                // ListRecord, so handle and record share an address.
                return &record->pub;
            },
            ListText);
    });
}

extern "C" void TLIBCSzListFree(SzList *list) {
    // CCall must return a value, so this void function gives a 0 that nobody reads. RunVoid
    // applies no rule, which means a test cannot script a free to fail.
    CCall<int>(__func__, 0, [&](State &state, Invocation &call) {
        call.ListArg(list);
        call.Begin();
        call.RunVoid([&] {
            // Freeing null does nothing and sets no error. That is why CheckedList is not used
            // here: it would set ERR_BAD_PARAMETERS for null, and an error code for a stale
            // handle, where this function records just the misuse.
            if (list == nullptr) {
                return;
            }
            ListRecord *record = teskdouble::detail::LiveRecord(state, list);
            if (record == nullptr) {
                teskdouble::detail::AddMisuse(state,
                                              "TLIBCSzListFree of a list handle that is not live");
                return;
            }
            teskdouble::detail::FreeRecord(state, record);
        });
        return 0;
    });
}

extern "C" int TLIBCSzListPush(SzList **ppList, const char *str) {
    return CCall(__func__, -1, [&](State &state, Invocation &call) {
        call.ListHandleArg(ppList).Arg(Text(str));
        call.Begin();
        return call.Run([&] {
            // ppList has to be tested before it is dereferenced below. A null list inside a valid
            // ppList is refused by CheckedList with the same error code.
            if (ppList == nullptr || str == nullptr) {
                teskdouble::detail::SetError(state, ERR_BAD_PARAMETERS,
                                             teskdouble::kDoubleErrorFile,
                                             teskdouble::kDoubleErrorLine);
                return -1;
            }
            if (CheckedList(state, *ppList, call.Function()) == nullptr) {
                return -1;
            }
            teskdouble::detail::PushEntry(state, ppList, str);
            // PushEntry has moved the list, so the count is read through *ppList again; a handle
            // copied before the push is no longer live. The result is the index of the new entry:
            // pushing onto a list of 2 makes the count 3 and returns 2.
            return (*ppList)->count - 1;
        });
    });
}

extern "C" char *TLIBCSzListGet(SzList *list, int index) {
    return CCall<char *>(__func__, nullptr, [&](State &state, Invocation &call) -> char * {
        call.ListArg(list).Arg(Text(index));
        call.Begin();
        return call.RunPointer<char>(
            [&]() -> char * {
                if (CheckedList(state, list, call.Function()) == nullptr ||
                    !InRange(state, list, index, call.Function())) {
                    return nullptr;
                }
                // Hands out the list's own string, not a copy. The caller must not free it, and it
                // dangles once Remove, RemoveAll or Pop frees that entry.
                return list->items[index];
            },
            [](const char *entry) { return Text(entry); });
    });
}

extern "C" int TLIBCSzListFind(SzList *list, const char *str) {
    return CCall(__func__, -1, [&](State &state, Invocation &call) {
        call.ListArg(list).Arg(Text(str));
        call.Begin();
        return call.Run([&] {
            // The handle is checked first, so a stale list is recorded even when str is null. A
            // null str alone gives -1 with no error set, just like a search without a match.
            if (CheckedList(state, list, call.Function()) == nullptr || str == nullptr) {
                return -1;
            }
            // The comparison is exact and case-sensitive, and among duplicates the lowest index
            // wins.
            for (int i = 0; i < list->count; ++i) {
                if (std::strcmp(list->items[i], str) == 0) {
                    return i;
                }
            }
            return -1;
        });
    });
}

extern "C" int TLIBCSzListRemove(SzList *list, int index) {
    return CCall(__func__, -1, [&](State &state, Invocation &call) {
        call.ListArg(list).Arg(Text(index));
        call.Begin();
        return call.Run([&] {
            if (CheckedList(state, list, call.Function()) == nullptr ||
                !InRange(state, list, index, call.Function())) {
                return -1;
            }
            // The string is freed before its slot is overwritten, as the move would lose the only
            // pointer to it. Removing index 1 of 4 entries then shifts 4 - 1 - 1 = 2 pointers
            // down; removing the last entry shifts none.
            std::free(list->items[index]);
            std::memmove(list->items + index, list->items + index + 1,
                         static_cast<size_t>(list->count - index - 1) * sizeof(char *));
            --list->count;
            // After the decrement, count names the vacated slot, which still holds the old last
            // pointer. Clearing it keeps two slots from owning one string.
            list->items[list->count] = nullptr;
            return 0;
        });
    });
}

extern "C" int TLIBCSzListRemoveAll(SzList *list) {
    return CCall(__func__, -1, [&](State &state, Invocation &call) {
        call.ListArg(list);
        call.Begin();
        return call.Run([&] {
            if (CheckedList(state, list, call.Function()) == nullptr) {
                return -1;
            }
            // Frees the strings but keeps the handle and its items array, so the emptied list
            // stays live and can be pushed to again.
            for (int i = 0; i < list->count; ++i) {
                std::free(list->items[i]);
                list->items[i] = nullptr;
            }
            list->count = 0;
            return 0;
        });
    });
}

extern "C" SzList *TLIBCSzListPop(SzList *list) {
    return CCall<SzList *>(__func__, nullptr, [&](State &state, Invocation &call) -> SzList * {
        call.ListArg(list);
        call.Begin();
        return call.RunPointer<SzList>(
            [&]() -> SzList * {
                if (CheckedList(state, list, call.Function()) == nullptr) {
                    return nullptr;
                }
                // Popping an empty list sets an error but is no misuse, unlike an index out of
                // range in Get or Remove.
                if (list->count == 0) {
                    teskdouble::detail::SetDoubleError(state, teskdouble::kErrNoSuchEntry);
                    return nullptr;
                }
                --list->count;
                std::free(list->items[list->count]);
                list->items[list->count] = nullptr;
                // Success returns the same handle, not the removed entry, whose string is already
                // freed.
                return list;
            },
            ListText);
    });
}

extern "C" int TLIBCSzListDump2Str(SzList *list, const char *sep, char *buf, int size) {
    return CCall(__func__, -1, [&](State &state, Invocation &call) {
        call.ListArg(list)
            .Arg(Text(sep))
            .Arg(teskdouble::detail::BufferText(buf, size))
            .Arg(Text(size));
        // Registered before Begin so that a matching rule can write its scripted text into the
        // caller's buffer.
        call.TextOutput(buf, size);
        call.Begin();
        return call.Run([&] {
            if (CheckedList(state, list, call.Function()) == nullptr || sep == nullptr ||
                buf == nullptr) {
                return -1;
            }
            std::string joined;
            for (int i = 0; i < list->count; ++i) {
                joined += (i == 0 ? "" : sep);
                joined += list->items[i];
            }
            // The clamp matters because a negative size cast to size_t would turn huge and let the
            // copy through. Entries "a" and "b" joined by "," need 4 bytes with the terminator, so
            // a size of 3 is refused and buf is left unwritten.
            if (joined.size() + 1 > static_cast<size_t>(std::max(size, 0))) {
                teskdouble::detail::SetDoubleError(state, teskdouble::kErrTooLong);
                return -1;
            }
            std::memcpy(buf, joined.c_str(), joined.size() + 1);
            // The result counts the terminator: 4 for "a,b", and 1 for an empty list.
            return static_cast<int>(joined.size()) + 1;
        });
    });
}

extern "C" void TLIBCErrSetEx(int code, const char *file, int line) {
    CCall<int>(__func__, 0, [&](State &state, Invocation &call) {
        call.Arg(Text(code)).Arg(Text(file)).Arg(Text(line));
        call.Begin();
        // Run through RunVoid, so no rule can replace the error the caller sets.
        call.RunVoid([&] { teskdouble::detail::SetError(state, code, file, line); });
        return 0;
    });
}

extern "C" int TLIBCErrGet(void) {
    return CCall(__func__, -1, [&](State &state, Invocation &call) {
        call.Begin();
        // Reading does not clear the error, so the code stays until something sets another.
        return call.Run([&] { return state.error.code; });
    });
}

extern "C" const char *TLIBCErrorGetFile(void) {
    return CCall<const char *>(
        __func__, nullptr, [&](State &state, Invocation &call) -> const char * {
            call.Begin();
            // Returns a pointer into the errorFiles set rather than into state.error, whose string
            // changes with the next error. Elements of a std::set never move, and the set outlives
            // a reset, so earlier pointers stay valid; a repeated file name reuses its element.
            const char *file = call.RunPointer<const char>(
                [&] { return state.errorFiles.insert(state.error.file).first->c_str(); },
                [](const char *text) { return Text(text); });
            return file;
        });
}

extern "C" int TLIBCErrorGetLine(void) {
    return CCall(__func__, -1, [&](State &state, Invocation &call) {
        call.Begin();
        // Belongs to the same error as the code and file, but each getter locks separately, so the
        // three match only if no error is set between the calls.
        return call.Run([&] { return state.error.line; });
    });
}
