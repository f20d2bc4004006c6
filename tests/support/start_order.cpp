/*
 * Checks a start order by comparing positions, and runs the sort on a thread of limited stack. The
 * check needs no sort of its own, so it accepts any valid order.
 */
#include "start_order.h"

#include <pthread.h>

#include <unordered_map>

#include "teskservice.h"

testing::AssertionResult IsStartOrder(const std::vector<std::string> &order,
                                      const DependencyGraph &graph) {
    std::unordered_map<std::string, std::size_t> position;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // emplace keeps the first position of a repeated name, so {"a", "a"} leaves one entry for
        // two names and fails the size check below.
        position.emplace(order[i], i);
    }
    if (order.size() != graph.size() || position.size() != order.size()) {
        return testing::AssertionFailure() << "not the registry's names";
    }
    for (const auto &[service, depends] : graph) {
        const auto at = position.find(service);
        if (at == position.end()) {
            return testing::AssertionFailure() << service << " missing";
        }
        for (const std::string &depend : depends) {
            const auto dependAt = position.find(depend);
            // With b depending on a, the order b, a puts a at 1 and b at 0, and 1 > 0 fails.
            if (dependAt == position.end() || dependAt->second > at->second) {
                return testing::AssertionFailure() << depend << " after " << service;
            }
        }
    }
    return testing::AssertionSuccess();
}

namespace {

struct SortWork {
    SzList *list;
    int result;
};

}  // namespace

int SortOnSmallStack(SzList **list) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kSmallStack);
    SortWork work{*list, -2};
    pthread_t thread;
    const auto body = [](void *argument) -> void * {
        auto *sort = static_cast<SortWork *>(argument);
        sort->result = TESKServiceSortStartList(&sort->list);
        return nullptr;
    };
    const int created = pthread_create(&thread, &attributes, body, &work);
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        ADD_FAILURE() << "no thread: " << created;
        return -2;
    }
    // The thread works on this frame's work, so it must end before the list and result are read or
    // the function returns.
    pthread_join(thread, nullptr);
    *list = work.list;
    return work.result;
}
