// Checks of the start-order sort on deep registries: whether an order starts
// every service after what it depends on, and a run of the sort on a thread
// with a small stack, where a walk that recursed per dependency would
// overflow a few thousand services deep.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "teskcore.h"

// Each service with the services it depends on, in stored order.
using DependencyGraph = std::vector<std::pair<std::string, std::vector<std::string>>>;

// True when the order holds every service of the graph once, each after all
// that it depends on.
testing::AssertionResult IsStartOrder(const std::vector<std::string> &order,
                                      const DependencyGraph &graph);

inline constexpr std::size_t kSmallStack = 256 * 1024;

// TESKServiceSortStartList(list) on a thread whose stack is kSmallStack;
// -2 (with a test failure) when no such thread can be made.
int SortOnSmallStack(SzList **list);
