// An upload's form check under a fuzzer: the first line of the input is the request's Content-Type, the rest
// its body, sent to the upload address of application "app" and user "u1". Any bytes give a status and, when
// refused, a reason; an upload taken on has all six parts, matches its address, keeps every part inside the
// body and its short parts within their bound, and its text parts are UTF-8.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Require.h"
#include "http/TextRules.h"
#include "store/UploadForm.h"

namespace {

bool Inside(std::string_view part, std::string_view body) {
    return part.empty() ||
           (part.data() >= body.data() && part.data() + part.size() <= body.data() + body.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    if (newline == std::string_view::npos) return 0;
    const std::string_view contentType = input.substr(0, newline);
    const std::string_view body = input.substr(newline + 1);
    constexpr size_t kMaxField = 64;
    const fishtap::UploadFormCheck check =
        fishtap::UploadForm::Check(body, contentType, kMaxField, "app", "u1");
    if (check.status != 201) {
        Require(check.status == 400 || check.status == 413);
        Require(!check.error.empty());
        return 0;
    }
    const fishtap::UploadParts& p = check.parts;
    Require(p.appid == "app" && p.userid == "u1");
    Require(!p.fileName.empty() && !p.fileFileName.empty());
    for (const std::string_view part : {p.userid, p.appid, p.file, p.fileName, p.rawdata, p.location})
        Require(Inside(part, body));
    for (const std::string_view part :
         {p.fileName, p.location, std::string_view(p.fileFileName), std::string_view(p.fileContentType)})
        Require(part.size() <= kMaxField);
    for (const std::string_view part : {p.fileName, p.rawdata, p.location, std::string_view(p.fileFileName)})
        Require(fishtap::TextRules::IsValidUtf8(part));
    return 0;
}
