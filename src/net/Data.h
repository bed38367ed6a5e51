#pragma once
// The record of one upload, filled when the upload starts.
#include <optional>
#include <string>

namespace fishtap {

struct Data {
    std::optional<std::string> userid;
    std::string appId;
    std::optional<std::string> location;
    std::optional<std::string> rawdata;  // stays none: the form takes the text from the upload itself
    std::string fileName;
    std::string file;  // stays empty: the form takes the text from the upload itself, without a copy
};

}  // namespace fishtap
