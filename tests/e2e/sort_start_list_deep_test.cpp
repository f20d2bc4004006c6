// The start-order sort of registries of 100,000 services on the stand-in, on
// a thread with a 256 KiB stack: a chain in which every service depends on
// the next, and a random acyclic registry in which every service depends on
// three of the four services after it, so that the walk runs tens of
// thousands deep there too, sorted whole and by its two ends alone.
#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform_list.h"
#include "scratch_root.h"
#include "start_order.h"
#include "teskservice.h"

namespace {

constexpr int kServices = 100000;

std::string Chained(int index) { return "c" + std::to_string(index); }
std::string Random(int index) { return "r" + std::to_string(index); }

std::string DependSection(const Lines &depends) {
    std::string text = "[depend]\n";
    for (const std::string &depend : depends) {
        text += depend + "\n";
    }
    return text;
}

// A root of its own per test: writing 100,000 files is the slow part, so it
// goes to a memory file system where there is one (see ScratchRoot).
class DeepSortTest : public testing::Test {
protected:
    // Writes every service of the graph with its dependencies and points
    // TESK_ROOT at the new root.
    void WriteRegistry(const DependencyGraph &graph) {
        root_ = std::make_unique<ScratchRoot>("deep-sort");
        for (const auto &[service, depends] : graph) {
            root_->WriteFile("services/" + service, DependSection(depends));
        }
    }

private:
    std::unique_ptr<ScratchRoot> root_;
};

TEST_F(DeepSortTest, ChainOfAHundredThousandSortsOnASmallStack) {
    DependencyGraph chain;
    Lines input;
    Lines expected;
    for (int i = 0; i < kServices; ++i) {
        chain.emplace_back(Chained(i), i + 1 < kServices ? Lines{Chained(i + 1)} : Lines{});
        input.push_back(Chained(i));
        expected.push_back(Chained(kServices - 1 - i));
    }
    WriteRegistry(chain);
    ListOwner list(MakeList(input));

    ASSERT_EQ(SortOnSmallStack(list.handle()), 0);

    EXPECT_TRUE(Entries(list.get()) == expected);
}

// Service i depends on three of the four services after it.
DependencyGraph RandomAcyclicGraph(std::mt19937 &random) {
    DependencyGraph graph;
    for (int i = 0; i < kServices; ++i) {
        Lines depends;
        for (int k = 0; k < 3 && i + 1 < kServices; ++k) {
            const int upper = std::min(kServices - 1, i + 4);
            depends.push_back(Random(std::uniform_int_distribution<int>(i + 1, upper)(random)));
        }
        graph.emplace_back(Random(i), depends);
    }
    return graph;
}

TEST_F(DeepSortTest, RandomRegistryOfAHundredThousandSortsOnASmallStack) {
    std::mt19937 random(20261222);
    const DependencyGraph graph = RandomAcyclicGraph(random);
    Lines input;
    for (int i = 0; i < kServices; ++i) {
        input.push_back(Random(i));
    }
    std::shuffle(input.begin(), input.end(), random);
    WriteRegistry(graph);
    ListOwner list(MakeList(input));

    ASSERT_EQ(SortOnSmallStack(list.handle()), 0);

    EXPECT_TRUE(IsStartOrder(Entries(list.get()), graph));
}

// The two ends alone: every service between them is outside the input and
// reached on more paths than could ever be walked, so each is walked once.
TEST_F(DeepSortTest, TwoEndsOfTheRandomRegistrySortThroughEveryServiceBetween) {
    std::mt19937 random(20261222);
    WriteRegistry(RandomAcyclicGraph(random));
    ListOwner list(MakeList({Random(0), Random(kServices - 1)}));

    ASSERT_EQ(SortOnSmallStack(list.handle()), 0);

    EXPECT_TRUE(Entries(list.get()) == Lines({Random(kServices - 1), Random(0)}));
}

}  // namespace
