#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fishtap {

// A registration document that passed every check; nested records are kept as their compact JSON.
struct RegistrationRecord {
    std::string id;
    std::string appId;
    std::string userName;
    std::optional<std::string> firstName;
    std::optional<std::string> lastName;
    std::string password;
    std::optional<std::string> email;
    std::optional<std::string> parentJson;
    std::optional<std::string> profileJson;
};

struct ApiUserCheck {
    bool ok = false;
    std::string error;  // fixed text naming the offending key, never a value
    RegistrationRecord record;
};

// Checks the body of POST /Users: one JSON object with the ApiUser keys, each of its declared type.
// The application id is only checked for being a string here; whether it is accepted is the caller's call.
class ApiUserValidator {
  public:
    static ApiUserCheck Check(std::string_view body, size_t maxStringBytes);
};

}  // namespace fishtap
