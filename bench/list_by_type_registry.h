// The registry shape shared by the list-by-type benchmarks: the same
// services, with the same attributes, on the double and on the stand-in.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

struct BenchService {
    std::string name;
    bool supported;
    std::vector<std::pair<std::string, std::string>> attributes;
};

// Service i of a registry: one in ten unsupported, one in eight a package,
// one in four declared no application, and a few network flags, so that the
// walk takes every branch.
inline BenchService MakeBenchService(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "svc%05d", i);
    BenchService service{name, i % 10 != 9, {}};
    if (i % 8 == 0) {
        service.attributes.emplace_back("is_package", "yes");
    }
    if (i % 4 == 1) {
        service.attributes.emplace_back("is_application", "no");
    }
    if (i % 3 == 0) {
        service.attributes.emplace_back("ip_sensitive", "yes");
    }
    if (i % 5 == 0) {
        service.attributes.emplace_back("hostname_sensitive", "yes");
    }
    service.attributes.emplace_back("user_controllable", "yes");
    return service;
}

inline constexpr int kBenchSizes[] = {1000, 10000};
