#pragma once

#include <cstdint>
#include <string>

#include "UploadForm.h"

namespace fishtap {

// What the read endpoints list; the password hash never leaves the database through these.
struct UserSummary {
    std::string id;
    std::string appId;
    std::string userName;
    std::string created;
};

struct UploadSummary {
    int64_t id = 0;
    std::string fileName;
    std::string location;
    int64_t size = 0;  // bytes of the file part
    std::string created;
};

struct StoredUpload {
    int64_t id = 0;
    std::string userId;  // from the address the upload was sent to
    std::string appId;
    UploadRecord parts;
    std::string created;
};

}  // namespace fishtap
