#pragma once

#include <httplib.h>

#include "AcceptedApps.h"
#include "Database.h"
#include "ServerConfig.h"

namespace fishtap {

// POST /Data/apps/{appId}/users/{userId}: stores one multipart upload for a registered user.
// 201 stored; 400 malformed form; 403 unknown application; 404 unknown user or a user of another application;
// 413 too large; 500 storage failure.
class UploadHandler {
  public:
    UploadHandler(const ServerConfig& config, const AcceptedApps& apps, Database& database);

    void Handle(const httplib::Request& req, httplib::Response& res,
                const httplib::ContentReader& reader) const;

  private:
    void Upload(const httplib::Request& req, httplib::Response& res,
                const httplib::ContentReader& reader) const;
    int AddressStatus(const std::string& appId, const std::string& userId) const;

    const ServerConfig& config_;
    const AcceptedApps& apps_;
    Database& database_;
};

}  // namespace fishtap
