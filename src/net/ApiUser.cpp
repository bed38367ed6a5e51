/*
 * Turns a user record into JSON text: Serialize calls ToJson for the user, which builds the parent
 * and profile objects through Nested. An absent optional becomes null, so its key is still
 * written.
 */
#include "net/ApiUser.h"

namespace fishtap {

namespace {

nlohmann::ordered_json Text(const std::optional<std::string>& value) {
    // Both branches name the JSON type because the conditional operator needs a common one.
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

template <class Record>
nlohmann::ordered_json Nested(const std::optional<Record>& value) {
    return value ? ToJson(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json ToJson(const Parent& p) {
    nlohmann::ordered_json j;
    j["fatherAge"] = p.fatherAge;
    j["motherAge"] = p.motherAge;
    j["motherEducation"] = Text(p.motherEducation);
    j["fatherEducation"] = Text(p.fatherEducation);
    j["motherJob"] = Text(p.motherJob);
    j["fatherJob"] = Text(p.fatherJob);
    return j;
}

nlohmann::ordered_json ToJson(const Profile& p) {
    nlohmann::ordered_json j;
    j["phone"] = Text(p.phone);
    j["physicalDisease"] = Text(p.physicalDisease);
    j["mentalDisease"] = Text(p.mentalDisease);
    j["age"] = p.age;
    j["birthday"] = Text(p.birthday);
    j["education"] = Text(p.education);
    j["rightHand"] = p.rightHand;
    j["man"] = p.man;
    return j;
}

nlohmann::ordered_json ToJson(const ApiUser& u) {
    // The ordered_json type keeps insertion order, so moving these assignments changes the order
    // of keys in the output.
    nlohmann::ordered_json j;
    j["id"] = Text(u.id);
    j["appId"] = Text(u.appId);
    j["userName"] = Text(u.userName);
    j["firstName"] = Text(u.firstName);
    j["lastName"] = Text(u.lastName);
    j["password"] = Text(u.password);
    j["email"] = Text(u.email);
    j["parent"] = Nested(u.parent);
    j["profile"] = Nested(u.profile);
    return j;
}

std::string Serialize(const ApiUser& user) {
    // An indent of -1 gives one compact line. The replace handler substitutes U+FFFD for invalid
    // UTF-8, where the default handler would throw.
    return ToJson(user).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace fishtap
