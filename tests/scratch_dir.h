#pragma once
// A fresh folder of a test's own under the system's temporary folder. Its name is unique (mkdtemp), so the
// same test run at once from two checkouts, or twice on one machine, never shares or removes the other's
// files.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace fishtap::testing {

inline std::filesystem::path ScratchDir(const std::string& prefix) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = prefix + "-" + (info ? info->name() : "test") + "-XXXXXX";
    for (char& c : name)
        if (c == '/') c = '_';  // parameterised test names hold slashes
    std::string pattern = (std::filesystem::temp_directory_path() / name).string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a scratch folder " + pattern);
    return pattern;
}

}  // namespace fishtap::testing
