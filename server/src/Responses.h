#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>

namespace fishtap {

// How every handler answers: a status with a short text or a JSON document.
namespace Responses {

void Text(httplib::Response& res, int status, const std::string& message);
void Json(httplib::Response& res, int status, const nlohmann::ordered_json& body);

}  // namespace Responses
}  // namespace fishtap
