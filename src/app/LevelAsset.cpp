#include "app/LevelAsset.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <type_traits>
#include <unordered_set>

namespace fishtap {

bool LevelAssetResult::ok() const { return levels.has_value() && errors.empty(); }

namespace {

// ordered_json keeps the file's key order, so problems are reported top to bottom as a person reads the file.
using Json = nlohmann::ordered_json;

constexpr int kFormatVersion = 1;
constexpr std::size_t kQuoteLimit = 60;

// Messages go to a terminal: bytes that are not UTF-8 are written as \xNN.
std::string SanitizeUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        if (c < 0x80) {
            length = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
        }
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        if (valid && length == 3) {
            const auto c1 = static_cast<unsigned char>(text[i + 1]);
            valid = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);  // overlong, surrogate
        } else if (valid && length == 4) {
            const auto c1 = static_cast<unsigned char>(text[i + 1]);
            valid = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);  // overlong, past U+10FFFF
        }
        if (valid) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
            ++i;
        }
    }
    return out;
}

// A JSON-quoted copy of a text, cut short (at a character boundary) when it is long.
std::string Quote(std::string_view text) {
    bool cut = false;
    if (text.size() > kQuoteLimit) {
        std::size_t end = kQuoteLimit;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text = text.substr(0, end);
        cut = true;
    }
    std::string quoted = Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
    if (cut) quoted.insert(quoted.size() - 1, "...");
    return quoted;
}

// What a value is, for "expected ..., got X".
std::string Describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string:
            return Quote(value.get_ref<const std::string&>());
        case Json::value_t::array:
            return "an array";
        case Json::value_t::object:
            return "an object";
        default:
            return value.dump();
    }
}

// A key as it appears in a path: bare when it reads unambiguously, JSON-quoted otherwise.
std::string PathKey(const std::string& key) {
    const bool plain = !key.empty() && std::none_of(key.begin(), key.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '.' || c == '[' || c == ']' ||
               c == ' ' || c == '\\';
    });
    return plain ? key : Quote(key);
}

std::string Child(const std::string& path, const std::string& key) {
    return path.empty() ? PathKey(key) : path + "." + PathKey(key);
}

std::string Index(const std::string& path, std::size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

// Follows the parser through the document so that duplicate keys, which the parser silently merges, and a
// number too large for it can be reported with the path where they stand.
class PathTracker {
  public:
    bool OnEvent(Json::parse_event_t event, Json& parsed) {
        using Event = Json::parse_event_t;
        switch (event) {
            case Event::object_start:
                frames_.emplace_back().object = true;
                break;
            case Event::array_start:
                frames_.emplace_back();
                break;
            case Event::key:
                if (!frames_.empty()) {
                    Frame& frame = frames_.back();
                    frame.key = parsed.get_ref<const std::string&>();
                    if (!frame.keys.insert(frame.key).second) duplicates_.push_back(Path());
                }
                break;
            case Event::value:
                Advance();
                break;
            case Event::object_end:
            case Event::array_end:
                if (!frames_.empty()) frames_.pop_back();
                Advance();
                break;
        }
        return true;
    }

    // The path of the value being read.
    std::string Path() const {
        std::string path;
        for (const Frame& frame : frames_)
            path = frame.object ? Child(path, frame.key) : Index(path, frame.index);
        return path;
    }

    const std::vector<std::string>& Duplicates() const { return duplicates_; }

  private:
    struct Frame {
        bool object = false;
        std::string key;
        std::size_t index = 0;
        std::unordered_set<std::string> keys;
    };

    void Advance() {
        if (!frames_.empty() && !frames_.back().object) ++frames_.back().index;
    }

    std::vector<Frame> frames_;
    std::vector<std::string> duplicates_;
};

// Edit distance, to suggest the intended key for a typo such as "useTutorail".
std::size_t Distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

enum class FieldKind { Seconds, Text, Flag, Clip, Picture, States };

struct LevelField {
    const char* name;
    FieldKind kind;
    bool required;
    float Level::*seconds = nullptr;
    bool Level::*flag = nullptr;
    AudioClipPtr Level::*clip = nullptr;
    SpritePtr Level::*picture = nullptr;
};

const LevelField kLevelFields[] = {
    {"visualTimer", FieldKind::Seconds, true, &Level::visualTimer},
    {"audioTimer", FieldKind::Seconds, true, &Level::audioTimer},
    {"timeBetweenStimulus", FieldKind::Seconds, true, &Level::timeBetweenStimulus},
    {"otherTime", FieldKind::Seconds, true, &Level::otherTime},
    {"states", FieldKind::States, true},
    {"levelDescription", FieldKind::Text, true},
    {"useTutorial", FieldKind::Flag, false, nullptr, &Level::useTutorial},
    {"isTraining", FieldKind::Flag, false, nullptr, &Level::isTraining},
    {"hasSecondTutorial", FieldKind::Flag, false, nullptr, &Level::hasSecondTutorial},
    {"tutorialClip", FieldKind::Clip, false, nullptr, nullptr, &Level::tutorialClip},
    {"miniTutorialClip", FieldKind::Clip, false, nullptr, nullptr, &Level::miniTutorialClip},
    {"tutorialClip2", FieldKind::Clip, false, nullptr, nullptr, &Level::tutorialClip2},
    {"tutorialImage", FieldKind::Picture, false, nullptr, nullptr, nullptr, &Level::tutorialImage},
    {"tutorialImage2", FieldKind::Picture, false, nullptr, nullptr, nullptr, &Level::tutorialImage2},
    {"miniTutorialImage", FieldKind::Picture, false, nullptr, nullptr, nullptr, &Level::miniTutorialImage},
    {"bubbleImage", FieldKind::Picture, false, nullptr, nullptr, nullptr, &Level::bubbleImage},
    {"useTank", FieldKind::Flag, false, nullptr, &Level::useTank},
};

const std::vector<std::string> kTopKeys = {"formatVersion", "clips", "pictures", "levels"};
const std::vector<std::string> kClipKeys = {"file", "length"};
const std::vector<std::string> kPictureKeys = {"file"};
const std::vector<std::string> kStateKeys = {"FV", "FA", "SV", "SA"};

const std::vector<std::string>& LevelKeys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> names;
        for (const LevelField& field : kLevelFields) names.emplace_back(field.name);
        return names;
    }();
    return keys;
}

const char* const kStateHelp = "use FV, FA, SV, SA, several joined by \"+\", or \"-\" for none";

bool StateFlag(StateData& state, std::string_view name, bool value) {
    if (name == "FV") {
        state.FV = value;
    } else if (name == "FA") {
        state.FA = value;
    } else if (name == "SV") {
        state.SV = value;
    } else if (name == "SA") {
        state.SA = value;
    } else {
        return false;
    }
    return true;
}

// The flags set in a state, in the scheduler's order of priority.
std::vector<std::string> SetFlags(const StateData& state) {
    std::vector<std::string> flags;
    if (state.FV) flags.push_back("FV");
    if (state.SV) flags.push_back("SV");
    if (state.FA) flags.push_back("FA");
    if (state.SA) flags.push_back("SA");
    return flags;
}

class AssetReader {
  public:
    explicit AssetReader(std::string_view sourceName) : source_(sourceName) {}

    void Error(const std::string& path, const std::string& problem) {
        errors_.push_back(Line(path, problem));
    }
    void Warn(const std::string& path, const std::string& problem) {
        warnings_.push_back(Line(path, problem));
    }

    LevelAssetResult Read(const Json& root) {
        LevelsData data;
        if (!root.is_object()) {
            Error("", "expected an object with \"formatVersion\" and \"levels\", got " + Describe(root));
            return Finish(std::move(data));
        }
        for (const auto& [key, value] : root.items()) {
            if (!Known(key, kTopKeys)) UnknownKey(key, "", kTopKeys);
        }
        ReadVersion(root);
        // Clips and pictures first: levels refer to them by name wherever they stand in the file.
        if (root.contains("clips")) ReadMedia(root.at("clips"), "clips", clips_, clipsBroken_);
        if (root.contains("pictures")) ReadMedia(root.at("pictures"), "pictures", pictures_, picturesBroken_);
        if (!root.contains("levels")) {
            Error("levels", "missing required field");
        } else {
            ReadLevels(root.at("levels"), data);
        }
        return Finish(std::move(data));
    }

    LevelAssetResult Fail(const std::string& path, const std::string& problem) {
        Error(path, problem);
        return Finish(LevelsData{});
    }

  private:
    std::string Line(const std::string& path, const std::string& problem) const {
        return SanitizeUtf8(path.empty() ? source_ + ": " + problem : source_ + ": " + path + ": " + problem);
    }

    LevelAssetResult Finish(LevelsData data) {
        LevelAssetResult result;
        if (errors_.empty()) result.levels = std::move(data);
        result.errors = std::move(errors_);
        result.warnings = std::move(warnings_);
        return result;
    }

    bool Known(const std::string& key, const std::vector<std::string>& known) const {
        return std::find(known.begin(), known.end(), key) != known.end();
    }

    void UnknownKey(const std::string& key, const std::string& path, const std::vector<std::string>& known) {
        std::string problem = "unknown key";
        const std::string* best = nullptr;
        std::size_t bestDistance = 0;
        bool tie = false;
        for (const std::string& candidate : known) {
            const std::size_t d = Distance(key, candidate);
            if (best == nullptr || d < bestDistance) {
                best = &candidate;
                bestDistance = d;
                tie = false;
            } else if (d == bestDistance) {
                tie = true;
            }
        }
        // Two edits for long names, one for short ones such as "FB" against "FV".
        const std::size_t allowed = std::max<std::size_t>(1, std::min<std::size_t>(2, key.size() / 3));
        if (best != nullptr && !tie && bestDistance <= allowed) {
            problem += " (did you mean \"" + *best + "\"?)";
        }
        Error(Child(path, key), problem);
    }

    void ReadVersion(const Json& root) {
        if (!root.contains("formatVersion")) {
            Error("formatVersion", "missing required field");
            return;
        }
        const Json& version = root.at("formatVersion");
        if (!version.is_number()) {
            Error("formatVersion",
                  "expected " + std::to_string(kFormatVersion) + ", got " + Describe(version));
        } else if (version != kFormatVersion) {
            Error("formatVersion", "unsupported version " + version.dump() + "; this program reads version " +
                                       std::to_string(kFormatVersion));
        }
    }

    // A time in seconds, or an error (and nullopt).
    std::optional<float> ReadSeconds(const Json& value, const std::string& path) {
        if (!value.is_number()) {
            Error(path, "expected a number, got " + Describe(value));
            return std::nullopt;
        }
        const double seconds = value.get<double>();
        if (seconds < 0) {
            Error(path, "must not be negative, got " + value.dump());
            return std::nullopt;
        }
        if (seconds > std::numeric_limits<float>::max()) {
            Error(path, value.dump() + " is too large");
            return std::nullopt;
        }
        return static_cast<float>(seconds);
    }

    std::optional<std::string> ReadFile(const Json& file, const std::string& path) {
        if (!file.is_string()) {
            Error(path, "expected a file name, got " + Describe(file));
            return std::nullopt;
        }
        const std::string& name = file.get_ref<const std::string&>();
        if (name.empty()) {
            Error(path, "must not be empty");
            return std::nullopt;
        }
        if (name.front() == '/') {
            Error(path, "must be relative to the assets folder, got " + Quote(name));
            return std::nullopt;
        }
        return name;
    }

    // Clips and pictures share one shape: named entries with a file and, for clips, a length.
    template <class Media>
    void ReadMedia(const Json& section, const std::string& sectionName,
                   std::map<std::string, std::shared_ptr<const Media>>& defined, bool& broken) {
        constexpr bool isClip = std::is_same_v<Media, AudioClip>;
        const std::vector<std::string>& keys = isClip ? kClipKeys : kPictureKeys;
        if (!section.is_object()) {
            Error(sectionName, "expected an object of named " + sectionName + ", got " + Describe(section));
            broken = true;
            return;
        }
        for (const auto& [name, entry] : section.items()) {
            const std::string path = Child(sectionName, name);
            auto& slot = defined[name];  // defined even when broken: its references are not errors too
            if (!entry.is_object()) {
                Error(path, std::string("expected an object with ") +
                                (isClip ? "\"file\" and \"length\"" : "\"file\"") + ", got " +
                                Describe(entry));
                continue;
            }
            std::optional<std::string> file;
            std::optional<float> length;
            for (const auto& [key, value] : entry.items()) {
                if (key == "file") {
                    file = ReadFile(value, Child(path, key));
                } else if (isClip && key == "length") {
                    length = ReadSeconds(value, Child(path, key));
                } else {
                    UnknownKey(key, path, keys);
                }
            }
            for (const std::string& key : keys) {
                if (!entry.contains(key)) Error(Child(path, key), "missing required field");
            }
            if constexpr (isClip) {
                if (file && length) slot = std::make_shared<const AudioClip>(AudioClip{name, *file, *length});
            } else {
                if (file) slot = std::make_shared<const Sprite>(Sprite{name, *file});
            }
        }
    }

    void ReadLevels(const Json& levels, LevelsData& data) {
        if (!levels.is_array()) {
            Error("levels", "expected an array of levels, got " + Describe(levels));
            return;
        }
        if (levels.empty()) {
            Error("levels", "no levels; a run needs at least one");
            return;
        }
        for (std::size_t i = 0; i < levels.size(); ++i)
            data.levels.push_back(ReadLevel(levels[i], Index("levels", i)));
    }

    Level ReadLevel(const Json& entry, const std::string& path) {
        Level level;
        if (!entry.is_object()) {
            Error(path, "expected an object, got " + Describe(entry));
            return level;
        }
        for (const auto& [key, value] : entry.items()) {
            const auto field = std::find_if(std::begin(kLevelFields), std::end(kLevelFields),
                                            [&key](const LevelField& f) { return key == f.name; });
            if (field == std::end(kLevelFields)) {
                UnknownKey(key, path, LevelKeys());
                continue;
            }
            const std::string fieldPath = Child(path, key);
            switch (field->kind) {
                case FieldKind::Seconds:
                    if (const std::optional<float> seconds = ReadSeconds(value, fieldPath)) {
                        level.*(field->seconds) = *seconds;
                    }
                    break;
                case FieldKind::Flag:
                    if (value.is_boolean()) {
                        level.*(field->flag) = value.get<bool>();
                    } else {
                        Error(fieldPath, "expected true or false, got " + Describe(value));
                    }
                    break;
                case FieldKind::Text:
                    ReadDescription(value, fieldPath, level);
                    break;
                case FieldKind::Clip:
                    level.*(field->clip) = Resolve(value, fieldPath, clips_, clipsBroken_, "clip", "clips");
                    break;
                case FieldKind::Picture:
                    level.*(field->picture) =
                        Resolve(value, fieldPath, pictures_, picturesBroken_, "picture", "pictures");
                    break;
                case FieldKind::States:
                    ReadStates(value, fieldPath, level.states);
                    break;
            }
        }
        for (const LevelField& field : kLevelFields) {
            if (field.required && !entry.contains(field.name))
                Error(Child(path, field.name), "missing required field");
        }
        return level;
    }

    void ReadDescription(const Json& value, const std::string& path, Level& level) {
        if (!value.is_string()) {
            Error(path, "expected a string, got " + Describe(value));
            return;
        }
        level.levelDescription = value.get<std::string>();
        if (level.levelDescription.find_first_of(",\r\n") != std::string::npos) {
            Warn(path, "contains a comma or a line break, which would split the trial table's first column");
        }
    }

    template <class Ptr>
    Ptr Resolve(const Json& value, const std::string& path, const std::map<std::string, Ptr>& defined,
                bool broken, const char* what, const char* section) {
        if (value.is_null()) return nullptr;
        if (!value.is_string()) {
            Error(path, std::string("expected a ") + what + " name or null, got " + Describe(value));
            return nullptr;
        }
        const std::string& name = value.get_ref<const std::string&>();
        const auto found = defined.find(name);
        if (found != defined.end()) return found->second;
        if (!broken) Error(path, std::string("no ") + what + " named " + Quote(name) + " in " + section);
        return nullptr;
    }

    void ReadStates(const Json& value, const std::string& path, std::vector<StateData>& states) {
        if (value.is_string()) {
            ReadStateWords(value.get_ref<const std::string&>(), path, states);
        } else if (value.is_array()) {
            for (const Json& item : value) {
                if (item.is_string()) {
                    ReadStateWords(item.get_ref<const std::string&>(), path, states);
                } else if (item.is_object()) {
                    ReadStateObject(item, Index(path, states.size()), states);
                } else {
                    Error(Index(path, states.size()),
                          "expected a state object or a string of states, got " + Describe(item));
                    states.emplace_back();
                }
            }
        } else {
            Error(path, "expected a string of states or an array, got " + Describe(value));
            return;
        }
        if (states.empty()) Warn(path, "level has no trials; it will be passed over");
    }

    void ReadStateObject(const Json& item, const std::string& path, std::vector<StateData>& states) {
        StateData state;
        bool valid = true;
        for (const auto& [key, flag] : item.items()) {
            if (!Known(key, kStateKeys)) {
                UnknownKey(key, path, kStateKeys);
                valid = false;
            } else if (!flag.is_boolean()) {
                Error(Child(path, key), "expected true or false, got " + Describe(flag));
                valid = false;
            } else {
                StateFlag(state, key, flag.get<bool>());
            }
        }
        if (valid) CheckState(state, path);
        states.push_back(state);
    }

    // Words separated by blanks or commas; each word is one trial.
    void ReadStateWords(const std::string& text, const std::string& path, std::vector<StateData>& states) {
        std::size_t at = 0;
        while (true) {
            at = text.find_first_not_of(" \t\r\n,", at);
            if (at == std::string::npos) break;
            const std::size_t end = std::min(text.find_first_of(" \t\r\n,", at), text.size());
            const std::string word = text.substr(at, end - at);
            at = end;
            const std::string statePath = Index(path, states.size());
            states.push_back(ParseStateWord(word, statePath));
        }
    }

    StateData ParseStateWord(const std::string& word, const std::string& path) {
        StateData state;
        if (word == "-") {
            CheckState(state, path);
            return state;
        }
        std::size_t at = 0;
        std::vector<std::string> seen;
        while (at <= word.size()) {
            const std::size_t plus = std::min(word.find('+', at), word.size());
            const std::string flag = word.substr(at, plus - at);
            if (!StateFlag(state, flag, true)) {
                Error(path, "unknown state " + Quote(word) + "; " + kStateHelp);
                return StateData{};
            }
            if (std::find(seen.begin(), seen.end(), flag) != seen.end()) {
                Error(path, Quote(word) + " names " + flag + " twice");
                return StateData{};
            }
            seen.push_back(flag);
            at = plus + 1;
        }
        CheckState(state, path);
        return state;
    }

    void CheckState(const StateData& state, const std::string& path) {
        const std::vector<std::string> flags = SetFlags(state);
        if (flags.empty()) {
            Warn(path, "state has no flag set; it will be shown as a visual fish");
        } else if (flags.size() > 1) {
            std::string joined = flags[0];
            for (std::size_t i = 1; i < flags.size(); ++i) joined += "+" + flags[i];
            Warn(path, "state has more than one flag set (" + joined + "); it counts as " + flags[0]);
        }
    }

    std::string source_;
    std::vector<std::string> errors_;
    std::vector<std::string> warnings_;
    std::map<std::string, AudioClipPtr> clips_;
    std::map<std::string, SpritePtr> pictures_;
    bool clipsBroken_ = false;
    bool picturesBroken_ = false;
};

// nlohmann's what() starts with "[json.exception.NAME.ID] "; the rest is the useful part.
std::string WithoutExceptionId(const std::string& what) {
    const std::size_t close = what.find("] ");
    return what.rfind("[json.exception.", 0) == 0 && close != std::string::npos ? what.substr(close + 2)
                                                                                : what;
}

}  // namespace

LevelAssetResult ParseLevelAsset(std::string_view json, std::string_view sourceName) {
    AssetReader reader(sourceName);
    try {
        PathTracker tracker;
        Json root;
        try {
            root = Json::parse(json.begin(), json.end(),
                               [&tracker](int, Json::parse_event_t event, Json& parsed) {
                                   return tracker.OnEvent(event, parsed);
                               });
        } catch (const Json::parse_error& e) {
            return reader.Fail("", "malformed JSON: " + WithoutExceptionId(e.what()));
        } catch (const Json::out_of_range& e) {
            // The parser's only range error is a number beyond a double.
            return reader.Fail(tracker.Path(), WithoutExceptionId(e.what()));
        }
        for (const std::string& path : tracker.Duplicates()) {
            reader.Error(path, "key given more than once");
        }
        return reader.Read(root);
    } catch (const std::exception& e) {
        return reader.Fail("", std::string("cannot be read: ") + e.what());
    } catch (...) {
        return reader.Fail("", "cannot be read");
    }
}

LevelAssetResult LoadLevelAsset(const std::string& path) {
    try {
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) {
            return AssetReader(path).Fail("", std::string("cannot read the file: ") + std::strerror(EISDIR));
        }
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            const int error = errno;
            return AssetReader(path).Fail("", std::string("cannot read the file: ") + std::strerror(error));
        }
        std::ostringstream text;
        text << in.rdbuf();
        if (in.bad()) {
            return AssetReader(path).Fail("", "cannot read the file: read error");
        }
        return ParseLevelAsset(text.str(), path);
    } catch (const std::exception& e) {
        return AssetReader(path).Fail("", std::string("cannot read the file: ") + e.what());
    } catch (...) {
        return AssetReader(path).Fail("", "cannot read the file");
    }
}

}  // namespace fishtap
