#pragma once

#include <httplib.h>

#include "Database.h"
#include "ReadAccess.h"

namespace fishtap {

// The test maker's read endpoints, all behind the bearer token:
//   GET /admin/users                  users (never their password hashes)
//   GET /admin/users/{id}/uploads     one user's uploads
//   GET /admin/uploads/{id}           every stored part of one upload
//   GET /admin/uploads/{id}/file      the file part's bytes
class AdminHandler {
  public:
    AdminHandler(Database& database, const ReadAccess& access);

    void ListUsers(const httplib::Request& req, httplib::Response& res) const;
    void ListUploads(const httplib::Request& req, httplib::Response& res) const;
    void UploadDetails(const httplib::Request& req, httplib::Response& res) const;
    void UploadFile(const httplib::Request& req, httplib::Response& res) const;

  private:
    bool Authorize(const httplib::Request& req, httplib::Response& res) const;

    Database& database_;
    const ReadAccess& access_;
};

}  // namespace fishtap
