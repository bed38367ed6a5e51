#include "UploadHandler.h"

#include <fmt/format.h>

#include "Responses.h"
#include "UploadForm.h"

namespace fishtap {

UploadHandler::UploadHandler(const ServerConfig& config, const AcceptedApps& apps, Database& database)
    : config_(config), apps_(apps), database_(database) {}

void UploadHandler::Handle(const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& reader) const {
    try {
        Upload(req, res, reader);
    } catch (const std::exception& e) {
        fmt::print(stderr, "upload failed: {}\n", e.what());
        Responses::Text(res, 500, "the upload could not be stored");
    }
}

// 0 when the address names an accepted application and one of its users.
int UploadHandler::AddressStatus(const std::string& appId, const std::string& userId) const {
    if (!apps_.Contains(appId)) return 403;
    UserSummary user;
    switch (database_.FindUser(userId, user)) {
        case Database::Result::Done:
            return user.appId == appId ? 0 : 404;
        case Database::Result::Missing:
            return 404;
        default:
            return 500;
    }
}

void UploadHandler::Upload(const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& reader) const {
    const std::string appId = req.matches[1];
    const std::string userId = req.matches[2];
    const int addressStatus = AddressStatus(appId, userId);

    // The body is read to its end even when the answer is already known, so that the connection stays in
    // step for the next request on it (only a body over the size limit is cut off).
    UploadForm form(config_.maxFieldBytes, config_.maxBodyBytes);
    bool read = false;
    const bool multipart = req.is_multipart_form_data();
    if (multipart) {
        read = reader(
            [&](const httplib::MultipartFormData& part) {
                return form.OnPartHeader(part.name, part.filename, part.content_type);
            },
            [&](const char* data, size_t length) { return form.OnPartData(data, length); });
    } else {
        size_t total = 0;
        read = reader([&](const char*, size_t length) {
            total += length;
            return total <= config_.maxBodyBytes;
        });
        if (total > config_.maxBodyBytes) res.status = 413;
    }
    const bool tooLarge = res.status == 413 || form.TooLarge();

    if (addressStatus == 403) return Responses::Text(res, 403, "unknown application id");
    if (addressStatus == 404) return Responses::Text(res, 404, "no such user under this application");
    if (addressStatus != 0) return Responses::Text(res, 500, "the upload could not be stored");
    if (tooLarge) return Responses::Text(res, 413, "the upload is larger than allowed");
    if (!read) return Responses::Text(res, 400, "the form could not be read");
    if (!multipart) return Responses::Text(res, 400, "expected a multipart/form-data body");

    UploadFormCheck check = form.Check(appId, userId);
    if (check.status != 201) return Responses::Text(res, check.status, check.error);

    int64_t uploadId = 0;
    if (database_.InsertUpload(userId, appId, check.record, uploadId) != Database::Result::Done)
        return Responses::Text(res, 500, "the upload could not be stored");
    Responses::Json(res, 201, {{"id", uploadId}});
}

}  // namespace fishtap
