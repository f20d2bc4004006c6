// The start-order sort of registries of 100,000 services on the stand-in, on
// a thread with a 256 KiB stack: a chain in which every service depends on
// the next, and a random acyclic registry in which every service depends on
// three of the four services after it, so that the walk runs tens of
// thousands deep there too, sorted whole and by its two ends alone.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "standin_root.h"
#include "teskservice.h"

namespace {

namespace fs = std::filesystem;

constexpr int kServices = 100000;
constexpr size_t kSmallStack = 256 * 1024;

std::string Chained(int index) { return "c" + std::to_string(index); }
std::string Random(int index) { return "r" + std::to_string(index); }

void WriteWhole(const fs::path &path, const std::string &text) {
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    const bool written =
        fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) {
        close(fd);
    }
    if (!written) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::string DependSection(const Lines &depends) {
    std::string text = "[depend]\n";
    for (const std::string &depend : depends) {
        text += depend + "\n";
    }
    return text;
}

using Graph = std::vector<Lines>;  // the dependencies of service i, in stored order

// A root of its own per test: writing 100,000 files is the slow part, so it
// goes to a memory file system where there is one.
class DeepSortTest : public testing::Test {
protected:
    void TearDown() override {
        unsetenv("TESK_ROOT");
        if (!root_.empty()) {
            std::error_code ignored;
            fs::remove_all(root_, ignored);
        }
    }

    // Writes service `name(i)` with the dependencies graph[i] and points
    // TESK_ROOT at the new root.
    void WriteRegistry(const Graph &graph, std::string (*name)(int)) {
        const fs::path base =
            fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "tesk-deep-sort-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directory(root_ / "services");
        for (size_t i = 0; i < graph.size(); ++i) {
            WriteWhole(root_ / "services" / name(static_cast<int>(i)), DependSection(graph[i]));
        }
        setenv("TESK_ROOT", root_.c_str(), 1);
    }

private:
    fs::path root_;
};

// True when the order holds every service of the graph once, each after all
// that it depends on.
testing::AssertionResult IsStartOrder(const Lines &order, const Graph &graph,
                                      std::string (*name)(int)) {
    std::unordered_map<std::string, size_t> position;
    for (size_t i = 0; i < order.size(); ++i) {
        position.emplace(order[i], i);
    }
    if (order.size() != graph.size() || position.size() != order.size()) {
        return testing::AssertionFailure() << "not the registry's names";
    }
    for (size_t i = 0; i < graph.size(); ++i) {
        const std::string service = name(static_cast<int>(i));
        const auto at = position.find(service);
        if (at == position.end()) {
            return testing::AssertionFailure() << service << " missing";
        }
        for (const std::string &depend : graph[i]) {
            if (position.at(depend) > at->second) {
                return testing::AssertionFailure() << depend << " after " << service;
            }
        }
    }
    return testing::AssertionSuccess();
}

struct SortWork {
    SzList *list;
    int result;
};

// Sorts on a thread whose stack is 256 KiB, where a walk that recursed per
// dependency would overflow a few thousand services deep.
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
    pthread_join(thread, nullptr);
    *list = work.list;
    return work.result;
}

TEST_F(DeepSortTest, ChainOfAHundredThousandSortsOnASmallStack) {
    Graph chain(kServices);
    Lines input;
    Lines expected;
    for (int i = 0; i < kServices; ++i) {
        if (i + 1 < kServices) {
            chain[static_cast<size_t>(i)].push_back(Chained(i + 1));
        }
        input.push_back(Chained(i));
        expected.push_back(Chained(kServices - 1 - i));
    }
    WriteRegistry(chain, Chained);
    ListHolder list(input);

    ASSERT_EQ(SortOnSmallStack(list.handle()), 0);

    EXPECT_TRUE(list.entries() == expected);
}

// Service i depends on three of the four services after it.
Graph RandomAcyclicGraph(std::mt19937 &random) {
    Graph graph(kServices);
    for (int i = 0; i < kServices; ++i) {
        for (int k = 0; k < 3 && i + 1 < kServices; ++k) {
            const int upper = std::min(kServices - 1, i + 4);
            graph[static_cast<size_t>(i)].push_back(
                Random(std::uniform_int_distribution<int>(i + 1, upper)(random)));
        }
    }
    return graph;
}

TEST_F(DeepSortTest, RandomRegistryOfAHundredThousandSortsOnASmallStack) {
    std::mt19937 random(20261222);
    const Graph graph = RandomAcyclicGraph(random);
    Lines input;
    for (int i = 0; i < kServices; ++i) {
        input.push_back(Random(i));
    }
    std::shuffle(input.begin(), input.end(), random);
    WriteRegistry(graph, Random);
    ListHolder list(input);

    ASSERT_EQ(SortOnSmallStack(list.handle()), 0);

    EXPECT_TRUE(IsStartOrder(list.entries(), graph, Random));
}

// The two ends alone: every service between them is outside the input and
// reached on more paths than could ever be walked, so each is walked once.
TEST_F(DeepSortTest, TwoEndsOfTheRandomRegistrySortThroughEveryServiceBetween) {
    std::mt19937 random(20261222);
    WriteRegistry(RandomAcyclicGraph(random), Random);
    ListHolder list({Random(0), Random(kServices - 1)});

    ASSERT_EQ(SortOnSmallStack(list.handle()), 0);

    EXPECT_TRUE(list.entries() == Lines({Random(kServices - 1), Random(0)}));
}

}  // namespace
