#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fishtap {

// One upload as it is stored: every part's exact bytes, plus the file part's own file name and content type.
struct UploadRecord {
    std::string userid;
    std::string appid;
    std::string file;
    std::string fileFileName;
    std::string fileContentType;
    std::string fileName;
    std::string rawdata;
    std::string location;
};

struct UploadFormCheck {
    int status = 400;  // 201 when ok, else 400 or 413
    std::string error;
    UploadRecord record;
};

// Collects the parts of a multipart/form-data upload as the HTTP layer parses them, holding each to its size
// limit while it streams in, and then checks the form against the address it was sent to.
class UploadForm {
  public:
    UploadForm(size_t maxFieldBytes, size_t maxBodyBytes);

    // Return false only to abort reading altogether (more content than any body may hold).
    bool OnPartHeader(const std::string& name, const std::string& fileName, const std::string& contentType);
    bool OnPartData(const char* data, size_t length);

    bool TooLarge() const { return tooLarge_; }

    // Moves the parts out into the record, so call it once.
    UploadFormCheck Check(std::string_view pathAppId, std::string_view pathUserId);

  private:
    struct Part {
        std::string name;
        std::string fileName;
        std::string contentType;
        std::string content;
    };

    size_t LimitFor(const std::string& name) const;

    size_t maxFieldBytes_;
    size_t maxBodyBytes_;
    size_t contentBytes_ = 0;
    bool tooLarge_ = false;
    bool tooManyParts_ = false;
    bool discarding_ = false;
    std::vector<Part> parts_;
};

}  // namespace fishtap
