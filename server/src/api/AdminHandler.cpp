#include "api/AdminHandler.h"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "api/StoredFileBody.h"
#include "http/Responses.h"
#include "http/TextRules.h"

namespace fishtap {
namespace {

using Json = nlohmann::ordered_json;

std::optional<int64_t> ParseUploadId(const std::string& text) {
    int64_t id = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc() || end != text.data() + text.size() || id <= 0) return std::nullopt;
    return id;
}

std::string Base64(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

std::string Quoted(std::string_view text) {
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The length of the bytes up to a UTF-8 sequence that the end of the bytes cuts short (so the rest can wait
// for the next piece); all of them when none is cut.
size_t UpToCutSequence(std::string_view bytes) {
    for (size_t back = 1; back <= std::min<size_t>(3, bytes.size()); ++back) {
        const auto b = static_cast<uint8_t>(bytes[bytes.size() - back]);
        if ((b & 0xC0) == 0x80) continue;  // a continuation byte: its lead is further back
        const size_t length = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
        return length > back ? bytes.size() - back : bytes.size();
    }
    return bytes.size();
}

// Whether a stored part is UTF-8 text, read a piece at a time; nullopt when the store failed.
std::optional<bool> IsUtf8(Database::FileReader& reader) {
    bool valid = true;
    std::string carried;
    const bool read = ReadInPieces(reader, [&](std::string_view piece) {
        if (!valid) return;
        carried += piece;
        const size_t whole = UpToCutSequence(carried);
        valid = TextRules::IsValidUtf8(std::string_view(carried).substr(0, whole));
        carried.erase(0, whole);
    });
    if (!read) return std::nullopt;
    return valid && TextRules::IsValidUtf8(carried);
}

// GET /admin/uploads/{id} as it is sent: the row's short columns, then the file part as text (null when it is
// not UTF-8) and as Base64, and rawdata as text, both long parts read from the store a piece at a time. The
// keys, their order and the escaping are those of the whole document written at once.
class UploadDetailsDocument final : public ProducedBody::Producer {
  public:
    UploadDetailsDocument(const StoredUpload& upload, std::unique_ptr<Database::FileReader> file,
                          std::unique_ptr<Database::FileReader> rawdata, bool fileIsText)
        : file_(std::move(file)), rawdata_(std::move(rawdata)), fileIsText_(fileIsText) {
        const UploadRecord& p = upload.parts;
        head_ = fmt::format(
            "{{\"id\":{},\"userId\":{},\"appId\":{},\"created\":{},\"userid\":{},\"appid\":{},"
            "\"file\":{{\"fileName\":{},\"contentType\":{},\"size\":{},\"text\":{}",
            upload.id, Quoted(upload.userId), Quoted(upload.appId), Quoted(upload.created), Quoted(p.userid),
            Quoted(p.appid), Quoted(p.fileFileName), Quoted(p.fileContentType), file_->Size(),
            fileIsText_ ? "\"" : "null");
        middle_ = fmt::format("\"}},\"fileName\":{},\"rawdata\":\"", Quoted(p.fileName));
        tail_ = fmt::format("\",\"location\":{}}}", Quoted(p.location));
    }

    void Restart() override {
        step_ = 0;
        offset_ = 0;
        carried_.clear();
    }

    ProducedBody::Step Next(std::string& out) override {
        switch (step_) {
            case 0:
                out += head_;
                return Advance(fileIsText_ ? 1 : 2);
            case 1:
                return Text(*file_, out);
            case 2:
                out += fileIsText_ ? "\",\"base64\":\"" : ",\"base64\":\"";
                return Advance(3);
            case 3:
                return Base64Piece(out);
            case 4:
                out += middle_;
                return Advance(5);
            case 5:
                return Text(*rawdata_, out);
            case 6:
                out += tail_;
                return Advance(7);
            default:
                return ProducedBody::Step::End;
        }
    }

  private:
    ProducedBody::Step Advance(int step) {
        step_ = step;
        offset_ = 0;
        carried_.clear();
        return ProducedBody::Step::More;
    }

    // The next piece of a part after what was carried over from the one before; false when the store failed.
    bool Piece(Database::FileReader& reader, size_t max) {
        const size_t before = carried_.size();
        if (reader.Read(offset_, max, carried_) != Database::Result::Done || carried_.size() == before)
            return false;
        offset_ += carried_.size() - before;
        return true;
    }

    // A part as the inside of a JSON string, a piece at a time, each cut where a character ends.
    ProducedBody::Step Text(Database::FileReader& reader, std::string& out) {
        if (offset_ >= reader.Size()) {
            if (!carried_.empty()) out += Unquoted(carried_);
            return Advance(step_ + 1);
        }
        if (!Piece(reader, kStoredPiece)) return ProducedBody::Step::Failed;
        const size_t whole = offset_ >= reader.Size() ? carried_.size() : UpToCutSequence(carried_);
        out += Unquoted(std::string_view(carried_).substr(0, whole));
        carried_.erase(0, whole);
        return ProducedBody::Step::More;
    }

    // The file part in Base64, three bytes to four characters, a piece at a time.
    ProducedBody::Step Base64Piece(std::string& out) {
        if (offset_ >= file_->Size()) {
            out += Base64(carried_);
            return Advance(step_ + 1);
        }
        if (!Piece(*file_, kStoredPiece - kStoredPiece % 3)) return ProducedBody::Step::Failed;
        const size_t whole =
            offset_ >= file_->Size() ? carried_.size() : carried_.size() - carried_.size() % 3;
        out += Base64(std::string_view(carried_).substr(0, whole));
        carried_.erase(0, whole);
        return ProducedBody::Step::More;
    }

    static std::string Unquoted(std::string_view text) {
        const std::string quoted = Quoted(text);
        return quoted.substr(1, quoted.size() - 2);
    }

    std::unique_ptr<Database::FileReader> file_, rawdata_;
    bool fileIsText_;
    std::string head_, middle_, tail_;
    int step_ = 0;
    uint64_t offset_ = 0;  // in the part being read
    std::string carried_;  // read from it and not yet written
};

// GET /admin/users as it is sent: every user in the order they registered, read from the store a page at a
// time, so that a study of many thousands costs a page of them. The list goes chunked, made in one pass, so
// it is the users as that pass found them.
class UserListDocument final : public ProducedBody::Producer {
  public:
    explicit UserListDocument(Database& database) : database_(database) {}

    void Restart() override {
        after_ = 0;
        begun_ = false;
        ended_ = false;
        first_ = true;
    }

    ProducedBody::Step Next(std::string& out) override {
        if (!begun_) {
            begun_ = true;
            out += '[';
            return ProducedBody::Step::More;
        }
        if (ended_) return ProducedBody::Step::End;
        std::vector<UserSummary> page;
        if (database_.ListUsersAfter(after_, kPage, page) != Database::Result::Done)
            return ProducedBody::Step::Failed;
        for (const UserSummary& user : page) {
            if (!first_) out += ',';
            first_ = false;
            out += Json({{"id", user.id},
                         {"appId", user.appId},
                         {"userName", user.userName},
                         {"created", user.created}})
                       .dump(-1, ' ', false, Json::error_handler_t::replace);
        }
        if (page.size() < static_cast<size_t>(kPage)) {
            out += ']';
            ended_ = true;
        }
        return ProducedBody::Step::More;
    }

  private:
    static constexpr int kPage = 500;
    Database& database_;
    int64_t after_ = 0;
    bool begun_ = false, ended_ = false, first_ = true;
};

// Runs one read endpoint; storage failures and anything thrown end as 500 with a log line.
template <typename Body>
void Serve(HttpResponse& res, const char* what, Body body) {
    try {
        body();
    } catch (const std::exception& e) {
        fmt::print(stderr, "{} failed: {}\n", what, e.what());
        Responses::Text(res, 500, "the data could not be read");
    }
}

}  // namespace

AdminHandler::AdminHandler(Database& database, const ReadAccess& access, GuessLimiter& guesses)
    : database_(database), access_(access), guesses_(guesses) {}

bool AdminHandler::Authorize(const HttpRequest& req, HttpResponse& res) const {
    res.SetHeader("Cache-Control", "no-store");
    if (!access_.Enabled()) {
        Responses::Text(res, 403, "read access is not enabled on this server");
        return false;
    }
    GuessLimiter::Turn turn = guesses_.Begin(req.remoteAddress);
    if (!turn) {
        res.SetHeader("Retry-After", std::to_string(turn.RetryAfterSeconds()));
        Responses::Text(res, 429, "too many wrong tokens from this address; try again later");
        return false;
    }
    switch (access_.Check(req.HeaderValue("Authorization"))) {
        case ReadAccess::Decision::Allowed:
            return true;
        case ReadAccess::Decision::Disabled:
            Responses::Text(res, 403, "read access is not enabled on this server");
            return false;
        case ReadAccess::Decision::Unauthorized:
            turn.Wrong();
            res.SetHeader("WWW-Authenticate", "Bearer realm=\"fishtap-server\"");
            Responses::Text(res, 401, "a valid bearer token is required");
            return false;
    }
    return false;
}

void AdminHandler::ListUsers(const HttpRequest& req, HttpResponse& res) const {
    if (!Authorize(req, res)) return;
    Serve(res, "listing users", [&] {
        // A store that cannot answer is a 500 here, before the list has begun.
        int64_t count = 0;
        if (database_.CountUsers(count) != Database::Result::Done)
            return Responses::Text(res, 500, "the data could not be read");
        auto body = std::make_shared<ProducedBody>(std::make_unique<UserListDocument>(database_));
        res.status = 200;
        res.SetStream(std::move(body), "application/json");
    });
}

void AdminHandler::ListUploads(const HttpRequest& req, HttpResponse& res) const {
    if (!Authorize(req, res)) return;
    Serve(res, "listing uploads", [&] {
        const std::string userId = req.params[0];
        UserSummary user;
        const auto found = database_.FindUser(userId, user);
        if (found == Database::Result::Missing) return Responses::Text(res, 404, "no such user");
        std::vector<UploadSummary> uploads;
        if (found != Database::Result::Done ||
            database_.ListUploads(userId, uploads) != Database::Result::Done)
            return Responses::Text(res, 500, "the data could not be read");
        Json list = Json::array();
        for (const auto& upload : uploads) {
            list.push_back({{"id", upload.id},
                            {"fileName", upload.fileName},
                            {"location", upload.location},
                            {"size", upload.size},
                            {"created", upload.created}});
        }
        Responses::Json(res, 200, list);
    });
}

void AdminHandler::UploadDetails(const HttpRequest& req, HttpResponse& res) const {
    if (!Authorize(req, res)) return;
    Serve(res, "reading an upload", [&] {
        const auto id = ParseUploadId(req.params[0]);
        StoredUpload upload;
        const auto found = id ? database_.FindUploadHead(*id, upload) : Database::Result::Missing;
        if (found == Database::Result::Missing) return Responses::Text(res, 404, "no such upload");
        std::unique_ptr<Database::FileReader> file, rawdata;
        const bool opened =
            found == Database::Result::Done &&
            database_.OpenUploadPart(*id, Database::LongPart::File, file) == Database::Result::Done &&
            database_.OpenUploadPart(*id, Database::LongPart::Rawdata, rawdata) == Database::Result::Done;
        if (!opened) return Responses::Text(res, 500, "the data could not be read");
        // Whether the file is text decides what its "text" holds, before the document's first byte.
        const std::optional<bool> fileIsText = IsUtf8(*file);
        if (!fileIsText) return Responses::Text(res, 500, "the data could not be read");
        auto body = std::make_shared<ProducedBody>(std::make_unique<UploadDetailsDocument>(
            upload, std::move(file), std::move(rawdata), *fileIsText));
        if (!body->Measure()) return Responses::Text(res, 500, "the data could not be read");
        res.status = 200;
        res.SetStream(std::move(body), "application/json");
    });
}

void AdminHandler::UploadFile(const HttpRequest& req, HttpResponse& res) const {
    if (!Authorize(req, res)) return;
    Serve(res, "reading an upload", [&] {
        const auto id = ParseUploadId(req.params[0]);
        std::unique_ptr<Database::FileReader> file;
        const auto found = id ? database_.OpenUploadFile(*id, file) : Database::Result::Missing;
        if (found == Database::Result::Missing) return Responses::Text(res, 404, "no such upload");
        if (found != Database::Result::Done) return Responses::Text(res, 500, "the data could not be read");
        res.status = 200;
        res.SetHeader("Content-Disposition", fmt::format("attachment; filename=\"upload-{}.dat\"", *id));
        res.SetStream(std::make_shared<StoredFileBody>(std::move(file)), "application/octet-stream");
    });
}

}  // namespace fishtap
