#include "UploadForm.h"

#include <fmt/format.h>

#include "TextRules.h"

namespace fishtap {
namespace {

// The parts a device sends, in the order it sends them.
constexpr const char* kPartNames[] = {"userid", "appid", "file", "fileName", "rawdata", "location"};
constexpr size_t kPartCount = std::size(kPartNames);

bool IsBulkPart(const std::string& name) { return name == "file" || name == "rawdata"; }

}  // namespace

UploadForm::UploadForm(size_t maxFieldBytes, size_t maxBodyBytes)
    : maxFieldBytes_(maxFieldBytes), maxBodyBytes_(maxBodyBytes) {}

size_t UploadForm::LimitFor(const std::string& name) const {
    return IsBulkPart(name) ? maxBodyBytes_ : maxFieldBytes_;
}

bool UploadForm::OnPartHeader(const std::string& name, const std::string& fileName,
                              const std::string& contentType) {
    // Past the known parts nothing more is kept: the form is refused anyway and memory stays bounded.
    if (parts_.size() >= kPartCount) {
        tooManyParts_ = true;
        discarding_ = true;
        return true;
    }
    if (name.size() > maxFieldBytes_ || fileName.size() > maxFieldBytes_ ||
        contentType.size() > maxFieldBytes_) {
        tooLarge_ = true;
        discarding_ = true;
        return true;
    }
    discarding_ = false;
    parts_.push_back(Part{name, fileName, contentType, {}});
    return true;
}

bool UploadForm::OnPartData(const char* data, size_t length) {
    contentBytes_ += length;
    if (contentBytes_ > maxBodyBytes_) {
        // Only a body without a declared length gets here; stop reading it.
        tooLarge_ = true;
        return false;
    }
    if (discarding_ || parts_.empty()) return true;
    Part& part = parts_.back();
    if (part.content.size() + length > LimitFor(part.name)) {
        tooLarge_ = true;
        discarding_ = true;
        part.content.clear();
        return true;
    }
    part.content.append(data, length);
    return true;
}

UploadFormCheck UploadForm::Check(std::string_view pathAppId, std::string_view pathUserId) {
    UploadFormCheck result;
    auto fail = [&](int status, std::string error) {
        result.status = status;
        result.error = std::move(error);
        result.record = {};
        return result;
    };
    if (tooLarge_) return fail(413, "a part of the form is larger than allowed");
    if (tooManyParts_) return fail(400, "the form has more parts than an upload holds");

    Part* found[kPartCount] = {};
    for (Part& part : parts_) {
        size_t index = kPartCount;
        for (size_t i = 0; i < kPartCount; ++i) {
            if (part.name == kPartNames[i]) index = i;
        }
        if (index == kPartCount) return fail(400, "the form has a part that is not part of an upload");
        if (found[index] != nullptr)
            return fail(400, fmt::format("part \"{}\" appears twice", kPartNames[index]));
        found[index] = &part;
    }
    for (size_t i = 0; i < kPartCount; ++i) {
        if (found[i] == nullptr) return fail(400, fmt::format("missing part \"{}\"", kPartNames[i]));
    }

    for (size_t i = 0; i < kPartCount; ++i) {
        const Part& part = *found[i];
        const char* name = kPartNames[i];
        if (part.name == "file") {
            if (part.fileName.empty()) return fail(400, "part \"file\" must be a file part with a file name");
            if (!TextRules::IsValidUtf8(part.fileName) || TextRules::HasControlCharacters(part.fileName) ||
                !TextRules::IsValidUtf8(part.contentType) ||
                TextRules::HasControlCharacters(part.contentType))
                return fail(400, "the file name or content type of part \"file\" is not plain UTF-8 text");
            continue;
        }
        if (!part.fileName.empty()) return fail(400, fmt::format("part \"{}\" must be a text field", name));
        if (!part.contentType.empty() && !TextRules::StartsWithIgnoringCase(part.contentType, "text/plain"))
            return fail(400, fmt::format("part \"{}\" must be text/plain", name));
        if (!TextRules::IsValidUtf8(part.content))
            return fail(400, fmt::format("part \"{}\" is not UTF-8 text", name));
    }

    const Part& userid = *found[0];
    const Part& appid = *found[1];
    const Part& fileName = *found[3];
    if (userid.content != pathUserId)
        return fail(400, "part \"userid\" does not match the user in the address");
    if (appid.content != pathAppId)
        return fail(400, "part \"appid\" does not match the application in the address");
    if (fileName.content.empty() || TextRules::HasControlCharacters(fileName.content))
        return fail(400, "part \"fileName\" must be a non-empty name without control characters");

    UploadRecord& r = result.record;
    r.userid = userid.content;
    r.appid = appid.content;
    r.file = std::move(found[2]->content);
    r.fileFileName = found[2]->fileName;
    r.fileContentType = found[2]->contentType;
    r.fileName = fileName.content;
    r.rawdata = std::move(found[4]->content);
    r.location = found[5]->content;
    result.status = 201;
    return result;
}

}  // namespace fishtap
