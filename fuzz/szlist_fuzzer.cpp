// The stand-in's string lists: a sequence of list calls taken from the input
// is run against the list and against a plain vector; every result, the count
// and every entry must agree after each call. AddressSanitizer catches a
// handle used after Push replaced it.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "teskcore.h"

namespace {

// The list keeps C strings: what an entry holds is the text up to a NUL.
std::string AsCString(const std::string &text) { return text.substr(0, text.find('\0')); }

enum class Call {
    kPush,
    kPushDuplicate,
    kFind,
    kGet,
    kRemove,
    kRemoveAll,
    kPop,
    kDump,
    // ConsumeEnum draws from zero up to kMaxValue, so this must stay equal to the last call; one
    // added after it would not be drawn.
    kMaxValue = kDump
};

// Owns the list and frees it once, hence no copies. Each call goes to both the list and the model,
// which must hold the same entries in the same order.
class ListUnderTest {
public:
    explicit ListUnderTest(SzList *list) : list_(list) {}
    ~ListUnderTest() { TLIBCSzListFree(list_); }
    ListUnderTest(const ListUnderTest &) = delete;
    ListUnderTest &operator=(const ListUnderTest &) = delete;

    void Run(Call call, FuzzedDataProvider &input) {
        switch (call) {
        case Call::kPush:
            Push(input.ConsumeRandomLengthString(24));
            break;
        case Call::kPushDuplicate:
            if (!model_.empty()) {
                // The reference into the model stays usable because Push copies the text before it
                // grows the vector.
                Push(model_[input.ConsumeIntegralInRange<std::size_t>(0, model_.size() - 1)]);
            }
            break;
        case Call::kFind:
            Find(input);
            break;
        case Call::kGet: {
            const int index = AnyIndex(input);
            const char *entry = TLIBCSzListGet(list_, index);
            // Slot is reached only for a valid index, so -1 is not turned into a huge unsigned
            // one.
            FUZZ_CHECK(IsValid(index) ? entry != nullptr && model_[Slot(index)] == entry
                                      : entry == nullptr);
            break;
        }
        case Call::kRemove: {
            const int index = AnyIndex(input);
            const int result = TLIBCSzListRemove(list_, index);
            // Validity is judged before the erase, while the model still has the length the list
            // had when it was called.
            FUZZ_CHECK(IsValid(index) ? result >= 0 : result < 0);
            if (IsValid(index)) {
                model_.erase(model_.begin() + index);
            }
            break;
        }
        case Call::kRemoveAll:
            FUZZ_CHECK(TLIBCSzListRemoveAll(list_) >= 0);
            model_.clear();
            break;
        case Call::kPop: {
            // Only null or not null is looked at; the returned pointer is not read.
            const bool removed = TLIBCSzListPop(list_) != nullptr;
            FUZZ_CHECK(removed == !model_.empty());
            if (removed) {
                model_.pop_back();
            }
            break;
        }
        case Call::kDump:
            Dump(input);
            break;
        }
        CheckEntries();
    }

private:
    void Push(const std::string &text) {
        const std::string stored = AsCString(text);
        // Push may replace the handle, so it gets the address of the member, and later calls and
        // the destructor use the current one.
        const int result = TLIBCSzListPush(&list_, stored.c_str());
        FUZZ_CHECK(result >= 0 && list_ != nullptr);
        model_.push_back(stored);
    }

    void Find(FuzzedDataProvider &input) {
        const std::string wanted =
            !model_.empty() && input.ConsumeBool()
                ? model_[input.ConsumeIntegralInRange<std::size_t>(0, model_.size() - 1)]
                : AsCString(input.ConsumeRandomLengthString(24));
        // With duplicates the lowest index is expected: looking for "a" in "a", "b", "a" must give
        // 0.
        const auto first = std::find(model_.begin(), model_.end(), wanted);
        const int found = TLIBCSzListFind(list_, wanted.c_str());
        if (first == model_.end()) {
            FUZZ_CHECK(found < 0);
        } else {
            FUZZ_CHECK(found == static_cast<int>(first - model_.begin()));
        }
    }

    void Dump(FuzzedDataProvider &input) {
        const std::string separator = AsCString(input.ConsumeRandomLengthString(4));
        // At least one byte, so that reading the first element below is valid.
        const int size = input.ConsumeIntegralInRange<int>(1, 512);
        std::string joined;
        for (std::size_t i = 0; i < model_.size(); ++i) {
            joined += (i > 0 ? separator : std::string()) + model_[i];
        }
        // The filler is not zero, so a terminator the call failed to write is not hidden.
        std::vector<char> buffer(static_cast<std::size_t>(size), 'x');
        const int result = TLIBCSzListDump2Str(list_, separator.c_str(), buffer.data(), size);
        // Strictly less, to leave room for the NUL: "a" and "b" joined by ", " take 4 characters,
        // which fit in 5 bytes but not in 4. An empty list joins to nothing, fits any size here
        // and must still give a positive result.
        if (joined.size() < static_cast<std::size_t>(size)) {
            FUZZ_CHECK(result > 0);
            FUZZ_CHECK(joined == buffer.data());
        } else {
            FUZZ_CHECK(result <= 0);  // never a list cut short
            FUZZ_CHECK(buffer[0] == '\0');
        }
    }

    void CheckEntries() const {
        FUZZ_CHECK(list_->count == static_cast<int>(model_.size()));
        FUZZ_CHECK(list_->count <= list_->size);
        for (std::size_t i = 0; i < model_.size(); ++i) {
            FUZZ_CHECK(list_->items[i] != nullptr && model_[i] == list_->items[i]);
        }
    }

    int AnyIndex(FuzzedDataProvider &input) const {
        // Reaches one past each end: with three entries it draws -1 to 3, where -1 and 3 are
        // invalid. With no entries both possible values, -1 and 0, are invalid.
        return input.ConsumeIntegralInRange<int>(-1, static_cast<int>(model_.size()));
    }
    bool IsValid(int index) const {
        return index >= 0 && static_cast<std::size_t>(index) < model_.size();
    }
    static std::size_t Slot(int index) { return static_cast<std::size_t>(index); }

    SzList *list_;
    std::vector<std::string> model_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const int initialSize = input.ConsumeIntegralInRange<int>(-2, 64);
    SzList *list = TLIBCSzListAlloc(initialSize);
    // A negative size must give null and set the error code; zero is accepted and must give an
    // empty list.
    if (initialSize < 0) {
        FUZZ_CHECK(list == nullptr && TLIBCErrGet() == ERR_BAD_PARAMETERS);
        return 0;
    }
    FUZZ_CHECK(list != nullptr && list->count == 0 && list->size >= initialSize);
    ListUnderTest test(list);
    // Each pass uses up at least one byte to pick the call, so the loop ends.
    while (input.remaining_bytes() > 0) {
        test.Run(input.ConsumeEnum<Call>(), input);
    }
    return 0;
}
