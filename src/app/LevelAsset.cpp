/*
 * Turns the JSON text of a level asset into LevelsData, or into a list of messages that each name
 * the source and, where there is one, the path of the problem. LoadLevelAsset reads the bytes and
 * passes them to ParseLevelAsset, which feeds the parser's events to a TreeBuilder and hands the
 * finished Node tree to an AssetReader. The reader takes clips and pictures before levels, because
 * levels refer to them by name. Problems in the content are collected rather than thrown, so one
 * pass reports many of them; a file that cannot be read as a tree stops at its first. A single
 * error withholds the levels, while warnings leave them usable.
 */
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

#include "common/Text.h"
#include "core/TrialState.h"

namespace fishtap {

// Both parts are tested, so a default-made result that holds neither levels nor errors does not
// count as a success.
bool LevelAssetResult::ok() const { return levels.has_value() && errors.empty(); }

namespace {

using Json = nlohmann::json;

// Compared as a double in ReadVersion, so a file may write 1 or 1.0.
constexpr int kFormatVersion = 1;
// Counted in bytes, not characters. Quote cuts longer texts here, and PathKey stops writing keys
// bare beyond it.
constexpr std::size_t kQuoteLimit = 60;
// The format nests five levels deep (the file, levels, a level, its states, a state); deeper input is refused
// before it is read further.
constexpr std::size_t kMaxDepth = 32;
// Problems listed per kind (errors, warnings); a file with more says how many were left out.
constexpr std::size_t kMaxMessages = 100;
// A level asset of hours of trials is a few hundred kilobytes.
constexpr std::size_t kMaxFileBytes = 1 << 20;
// Longest time a trial, a display time or a clip may be: nothing in a test for children lasts longer.
constexpr double kMaxSeconds = 600;
// A level's name for the child stands on one line over the play area.
constexpr std::size_t kMaxDisplayName = 32;

// nlohmann's what() starts with "[json.exception.NAME.ID] "; the rest is the useful part.
std::string WithoutExceptionId(const std::string& what) {
    // The search for "[json.exception." at position 0 is a starts-with test. A text without that
    // prefix, or without a closing "] ", comes back whole.
    const std::size_t close = what.find("] ");
    return what.rfind("[json.exception.", 0) == 0 && close != std::string::npos ? what.substr(close + 2)
                                                                                : what;
}

// Messages go to a terminal: bytes that are not UTF-8 are written as \xNN.
std::string SanitizeUtf8(std::string_view text) {
    // Walks the text one sequence at a time: a length above zero copies that many bytes, and zero
    // marks a byte that starts no valid sequence, which is then escaped alone so that reading
    // resumes at the very next byte.
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (const std::size_t length = text::Utf8SequenceLength(text, i)) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            const auto c = static_cast<unsigned char>(text[i]);
            // The high four bits pick the first digit and the low four the second: a stray byte
            // 0xE9 gives 14 and 9, written as \xE9.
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
        // The byte at the cut is the first one dropped. While it is a continuation byte (10xxxxxx)
        // the cut moves back, so a three-byte character at bytes 59 to 61 moves the cut from 60 to
        // 59 and is dropped whole. The index is in range because the text is longer than the
        // limit.
        std::size_t end = kQuoteLimit;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text = text.substr(0, end);
        cut = true;
    }
    // With the replace handler, bytes that are not UTF-8 become the replacement character; the
    // default handler would throw in the middle of building a message.
    std::string quoted = Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
    // The last character is the closing quote, so the dots land inside it: "abc" becomes "abc...".
    if (cut) quoted.insert(quoted.size() - 1, "...");
    return quoted;
}

// The parsed file. Objects keep their members in the file's order, so problems are reported top to bottom as
// a person reads the file; each member is appended in constant time (duplicates are found through an index
// kept only while the object is being read).
class Node {
  public:
    // Tells which of the storage members below holds the value: scalar_ for the first four kinds,
    // elements_ for arrays and members_ for objects.
    enum class Kind : unsigned char { Null, Bool, Number, String, Array, Object };
    using Member = std::pair<std::string, Node>;

    Node() = default;
    // Containers are made without a scalar and filled later by TreeBuilder; scalars arrive
    // complete.
    explicit Node(Kind kind, Json scalar = nullptr) : kind_(kind), scalar_(std::move(scalar)) {}

    bool is_null() const { return kind_ == Kind::Null; }
    bool is_boolean() const { return kind_ == Kind::Bool; }
    bool is_number() const { return kind_ == Kind::Number; }
    bool is_string() const { return kind_ == Kind::String; }
    bool is_array() const { return kind_ == Kind::Array; }
    bool is_object() const { return kind_ == Kind::Object; }

    // Check the kind before calling flag(), number() or text(): on another kind the library throws
    // a type error, which would end the whole reading with one general message.
    bool flag() const { return scalar_.get<bool>(); }
    // Integers and fractions both come out as a double, so callers need not tell 2 from 2.0.
    double number() const { return scalar_.get<double>(); }
    const std::string& text() const { return scalar_.get_ref<const std::string&>(); }
    // A scalar as JSON text, written as the parser's library writes it (2.0, 1e+300, "a").
    std::string dump() const { return scalar_.dump(-1, ' ', false, Json::error_handler_t::replace); }

    const std::vector<Node>& elements() const { return elements_; }
    const std::vector<Member>& members() const { return members_; }
    // Linear, so callers look up only a fixed handful of keys per object.
    const Node* Find(std::string_view key) const {
        // TreeBuilder keeps one member per key, so the first match is also the only one. A missing
        // key gives null, and the pointer lasts as long as this node is left unchanged.
        for (const Member& m : members_)
            if (m.first == key) return &m.second;
        return nullptr;
    }

  private:
    // TreeBuilder appends to the private lists directly; readers of the finished tree get const
    // access alone.
    friend class TreeBuilder;
    Kind kind_ = Kind::Null;
    Json scalar_;
    std::vector<Node> elements_;
    std::vector<Member> members_;
};

// What a value is, for "expected ..., got X".
std::string Describe(const Node& value) {
    // Strings are quoted and may be cut, and containers are named but not printed, so one message
    // stays short however large the value is.
    if (value.is_string()) return Quote(value.text());
    if (value.is_array()) return "an array";
    if (value.is_object()) return "an object";
    return value.dump();
}

// A key as it appears in a path: bare when it reads unambiguously and is short, JSON-quoted (and cut)
// otherwise.
std::string PathKey(const std::string& key) {
    // A dot, bracket or blank in a bare key would read as part of the path. A clip called a.b is
    // therefore written clips."a.b", while a clip called intro stays clips.intro.
    const bool plain =
        !key.empty() && key.size() <= kQuoteLimit && std::none_of(key.begin(), key.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '.' || c == '[' || c == ']' ||
                   c == ' ' || c == '\\';
        });
    return plain ? key : Quote(key);
}

// An empty path stands for the top of the file, so a top-level key gets no leading dot.
std::string Child(const std::string& path, const std::string& key) {
    return path.empty() ? PathKey(key) : path + "." + PathKey(key);
}

// Positions count from zero: the third level is levels[2].
std::string Index(const std::string& path, std::size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

// Builds the tree from the parser's events. The parser itself keeps no call stack per nesting level, and
// neither does this builder, so the depth bound is what keeps deep input from costing more than its size; a
// path is made only when a problem is reported.
class TreeBuilder {
  public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // These are the callbacks of the library's SAX interface. Returning true lets the parser go on
    // and false stops it; scalars go straight to Put.
    bool null() { return Put(Node(Node::Kind::Null)); }
    bool boolean(bool value) { return Put(Node(Node::Kind::Bool, value)); }
    bool number_integer(number_integer_t value) { return Put(Node(Node::Kind::Number, value)); }
    bool number_unsigned(number_unsigned_t value) { return Put(Node(Node::Kind::Number, value)); }
    // The second argument, the number as the file spells it, is dropped; messages show the number
    // as the library writes the double.
    bool number_float(number_float_t value, const string_t&) { return Put(Node(Node::Kind::Number, value)); }
    // The interface passes strings by mutable reference, so the text can be moved into the node
    // instead of copied.
    bool string(string_t& value) { return Put(Node(Node::Kind::String, std::move(value))); }
    bool binary(binary_t&) { return Put(Node()); }  // not produced by the JSON reader

    // The element count the parser offers is ignored, since for JSON text it is not known in
    // advance.
    bool start_object(std::size_t) { return Open(Node::Kind::Object); }
    bool start_array(std::size_t) { return Open(Node::Kind::Array); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    // A key comes before its value and is parked in the open object's frame, where Put takes it
    // for the new member and Path reads it for messages. A key occurs only inside an object, so
    // open_ is not empty here.
    bool key(string_t& name) {
        open_.back().key = std::move(name);
        return true;
    }

    // Called by the parser when it gives up. Returning false ends the parse, and ParseLevelAsset
    // learns of it through problem.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        // The parser's only range error is a number beyond a double: it is reported where it stands.
        if (e.id == 406) {
            problem = {Path(), WithoutExceptionId(e.what())};
        } else {
            // The path stays empty because a syntax error need not stand at a value; the library's
            // own text tells the position.
            problem = {"", "malformed JSON: " + WithoutExceptionId(e.what())};
        }
        return false;
    }

    // Set when the file cannot be read as a tree: the path and the message.
    std::optional<std::pair<std::string, std::string>> problem;
    std::vector<std::string> duplicates;  // paths of keys given twice, the first kMaxMessages of them
    // Added to the reader's count of unlisted errors, so the closing line still gives the right
    // total.
    std::size_t moreDuplicates = 0;
    // Complete only when the parse ended without a problem.
    Node root;

  private:
    // One container that has been opened and not yet closed.
    struct Frame {
        Node node;
        std::string key;  // objects: the key of the value read next
        // Maps each key to its position in the node's members. It goes away with the frame when
        // the object closes, so finished objects carry no index.
        std::unordered_map<std::string, std::size_t> index;
    };

    // Thirty-two open containers are allowed and the thirty-third is refused. The test comes
    // before the push, so Path still describes the place of the refused value.
    bool Open(Node::Kind kind) {
        if (open_.size() >= kMaxDepth) {
            problem = {Path(), "nested more than " + std::to_string(kMaxDepth) +
                                   " levels deep; a level asset needs no more than 5"};
            return false;
        }
        open_.push_back(Frame{Node(kind), {}, {}});
        return true;
    }

    // The finished node is moved out and its frame popped before Put runs; otherwise Put would see
    // the container as its own parent.
    bool Close() {
        Node done = std::move(open_.back().node);
        open_.pop_back();
        return Put(std::move(done));
    }

    // Stores a finished value in the innermost open container. With none open, the value is the
    // whole document and becomes the root.
    bool Put(Node value) {
        if (open_.empty()) {
            root = std::move(value);
            return true;
        }
        Frame& parent = open_.back();
        if (parent.node.is_array()) {
            parent.node.elements_.push_back(std::move(value));
            return true;
        }
        // One lookup both tests for the key and records the position the new member will have. The
        // index takes a copy of the key, so the original can then be moved into the member list.
        auto [at, added] = parent.index.try_emplace(parent.key, parent.node.members_.size());
        if (added) {
            parent.node.members_.emplace_back(std::move(parent.key), std::move(value));
        } else {
            // As the parser's library does it: the later value takes the first one's place.
            if (duplicates.size() < kMaxMessages) {
                // The key was not moved away on this branch, so Path can still name it.
                duplicates.push_back(Path());
            } else {
                ++moreDuplicates;
            }
            // The member keeps its first position: {"a":1,"b":2,"a":3} leaves a = 3 followed by b
            // = 2, and reports a as given twice.
            parent.node.members_[at->second].second = std::move(value);
        }
        return true;
    }

    // The path of the value being read.
    std::string Path() const {
        // Each open frame adds one step, outermost first. An array's size is the index of the
        // element being read, as that element is not appended yet: two finished levels and the key
        // audioTimer in the third give levels[2].audioTimer.
        std::string path;
        for (const Frame& o : open_)
            path = o.node.is_object() ? Child(path, o.key) : Index(path, o.node.elements_.size());
        return path;
    }

    // The innermost container is at the back. It is empty before the first container opens and
    // again once the top one closes.
    std::vector<Frame> open_;
};

// Edit distance, to suggest the intended key for a typo such as "useTutorail".
std::size_t Distance(std::string_view a, std::string_view b) {
    // Keeps a single row of the usual table: row[j] is the number of edits between the letters of
    // a taken so far and the first j letters of b. The first row is 0, 1, 2 and so on, the cost of
    // inserting j letters.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous row's value for j - 1, which the loop overwrites before the next
        // column needs it.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // Case is ignored, so usetutorial is at distance 0 from useTutorial. Swapped letters
            // cost two edits: useTutorail is at distance 2 from it.
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Selects the branch in ReadLevel's switch, and with it the check a value goes through.
enum class FieldKind { Seconds, Text, Name, Flag, Clip, Picture, States };

// One key a level may have. Of the four member pointers, a field sets at most the one that fits
// its kind; Text, Name and States leave them null because their readers write to the level
// themselves.
struct LevelField {
    const char* name;
    FieldKind kind;
    bool required;
    // ReadLevel follows these pointers without a null test, so a Seconds, Flag, Clip or Picture
    // row must set its own.
    float Level::*seconds = nullptr;
    bool Level::*flag = nullptr;
    AudioClipPtr Level::*clip = nullptr;
    SpritePtr Level::*picture = nullptr;
};

// The initialisers are positional: each nullptr skips a pointer column, so a Flag row skips one, a
// Clip row two and a Picture row three. A new row is at once accepted, checked for presence if
// required, and offered as a suggestion.
const LevelField kLevelFields[] = {
    {"visualTimer", FieldKind::Seconds, true, &Level::visualTimer},
    {"audioTimer", FieldKind::Seconds, true, &Level::audioTimer},
    {"timeBetweenStimulus", FieldKind::Seconds, true, &Level::timeBetweenStimulus},
    {"otherTime", FieldKind::Seconds, true, &Level::otherTime},
    {"states", FieldKind::States, true},
    {"levelDescription", FieldKind::Text, true},
    {"displayName", FieldKind::Name, false},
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

// The keys allowed at the top of the file and in its smaller objects. A key outside its list is an
// error, and the same list supplies the suggestion for it.
const std::vector<std::string> kTopKeys = {"formatVersion", "clips", "pictures", "levels"};
const std::vector<std::string> kClipKeys = {"file", "length"};
const std::vector<std::string> kPictureKeys = {"file"};
// ParseStateWord uses positions in this list as indexes into its own array of four, so the two
// sizes must agree.
const std::vector<std::string> kStateKeys = {"FV", "FA", "SV", "SA"};

// Taken from the field table on the first call and kept, so the list of known keys cannot drift
// from the fields that ReadLevel handles.
const std::vector<std::string>& LevelKeys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> names;
        for (const LevelField& field : kLevelFields) names.emplace_back(field.name);
        return names;
    }();
    return keys;
}

const char* const kStateHelp = "use FV, FA, SV, SA, several joined by \"+\", or \"-\" for none";

// Returns false for a name outside the four and leaves the state alone. Both callers check the
// name beforehand and so ignore the result.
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
    // Each entry of kPriority carries a member pointer to its flag. Following that order makes the
    // first name the one that CheckState reports as counting.
    std::vector<std::string> flags;
    for (const TrialState::Flag& flag : TrialState::kPriority)
        if (state.*flag.set) flags.push_back(flag.name);
    return flags;
}

// Checks the tree and gathers messages, along with the clips and pictures defined so far. Finish
// moves the messages out, so a reader serves for one Read or one Fail.
class AssetReader {
  public:
    explicit AssetReader(std::string_view sourceName) : source_(sourceName) {}

    // Whether another error would still be listed; callers skip costly work (a suggestion) when not.
    bool Listing() const { return errors_.size() < kMaxMessages; }

    // Past the limit a problem is counted but no longer kept, which bounds the memory a very
    // broken file can take.
    void Error(const std::string& path, const std::string& problem) {
        if (Listing()) {
            errors_.push_back(Line(path, problem));
        } else {
            ++moreErrors_;
        }
    }
    void Warn(const std::string& path, const std::string& problem) {
        if (warnings_.size() < kMaxMessages) {
            warnings_.push_back(Line(path, problem));
        } else {
            ++moreWarnings_;
        }
    }
    // For problems whose text was never made: callers that saw Listing() return false, and the
    // duplicates that TreeBuilder merely counted.
    void MoreErrors(std::size_t count) { moreErrors_ += count; }

    // Only a root that is not an object ends the reading early. After other errors it goes on, so
    // that one run shows as many problems as it can.
    LevelAssetResult Read(const Node& root) {
        LevelsData data;
        if (!root.is_object()) {
            Error("", "expected an object with \"formatVersion\" and \"levels\", got " + Describe(root));
            return Finish(std::move(data));
        }
        for (const auto& [key, value] : root.members()) {
            if (!Known(key, kTopKeys)) UnknownKey(key, "", kTopKeys);
        }
        // A wrong version does not stop the reading either; the remaining sections are still
        // checked by this version's rules.
        ReadVersion(root);
        // Clips and pictures first: levels refer to them by name wherever they stand in the file.
        if (const Node* clips = root.Find("clips")) ReadMedia(*clips, "clips", clips_, clipsBroken_);
        if (const Node* pictures = root.Find("pictures"))
            ReadMedia(*pictures, "pictures", pictures_, picturesBroken_);
        if (const Node* levels = root.Find("levels")) {
            ReadLevels(*levels, data);
        } else {
            Error("levels", "missing required field");
        }
        return Finish(std::move(data));
    }

    // For input that never became a tree. Errors gathered earlier are kept in the result.
    LevelAssetResult Fail(const std::string& path, const std::string& problem) {
        Error(path, problem);
        return Finish(LevelsData{});
    }

  private:
    // Gives "source: path: problem", without the path when it is empty. Cleaning the whole line
    // covers the source name and bare keys too, which Quote has not touched.
    std::string Line(const std::string& path, const std::string& problem) const {
        return SanitizeUtf8(path.empty() ? source_ + ": " + problem : source_ + ": " + path + ": " + problem);
    }

    LevelAssetResult Finish(LevelsData data) {
        LevelAssetResult result;
        // The closing lines are appended past the limit, so a list may hold 101 entries.
        if (moreErrors_ > 0)
            errors_.push_back(Line("", "and " + std::to_string(moreErrors_) + " more errors, not listed"));
        if (moreWarnings_ > 0)
            warnings_.push_back(
                Line("", "and " + std::to_string(moreWarnings_) + " more warnings, not listed"));
        // Tested before the next line moves errors_ away, since a moved-from vector no longer
        // tells whether there were errors.
        if (errors_.empty()) result.levels = std::move(data);
        result.errors = std::move(errors_);
        result.warnings = std::move(warnings_);
        return result;
    }

    // Letter case counts here, unlike in Distance: a key that differs only in case is unknown but
    // gets its suggestion.
    bool Known(const std::string& key, const std::vector<std::string>& known) const {
        return std::find(known.begin(), known.end(), key) != known.end();
    }

    void UnknownKey(const std::string& key, const std::string& path, const std::vector<std::string>& known) {
        // Leaves before the comparisons, so that a file full of unknown keys does not pay for
        // suggestions nobody will see.
        if (!Listing()) {
            MoreErrors(1);
            return;
        }
        std::string problem = "unknown key";
        const std::string* best = nullptr;
        std::size_t bestDistance = 0;
        bool tie = false;
        // Known keys are short; a key far longer than any cannot be a typo of one.
        for (const std::string& candidate : known) {
            // For a two-letter name such as FV, keys above 6 bytes are skipped. This also keeps a
            // huge key from making Distance expensive.
            if (key.size() > 2 * candidate.size() + 2) continue;
            const std::size_t d = Distance(key, candidate);
            // A strictly better candidate clears the tie and an equal one sets it. FB is one edit
            // from both FV and FA, so it gets no suggestion, while FVV is one edit from FV alone
            // and does.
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

    void ReadVersion(const Node& root) {
        const Node* version = root.Find("formatVersion");
        if (!version) {
            Error("formatVersion", "missing required field");
            return;
        }
        if (!version->is_number()) {
            Error("formatVersion",
                  "expected " + std::to_string(kFormatVersion) + ", got " + Describe(*version));
        } else if (version->number() != kFormatVersion) {
            Error("formatVersion", "unsupported version " + version->dump() +
                                       "; this program reads version " + std::to_string(kFormatVersion));
        }
    }

    // A time in seconds, or an error (and nullopt).
    std::optional<float> ReadSeconds(const Node& value, const std::string& path) {
        if (!value.is_number()) {
            Error(path, "expected a number, got " + Describe(value));
            return std::nullopt;
        }
        // The range is checked on the double, before rounding to float. Both ends are allowed: 0
        // and 600 pass.
        const double seconds = value.number();
        if (seconds < 0) {
            Error(path, "must not be negative, got " + value.dump());
            return std::nullopt;
        }
        if (seconds > kMaxSeconds) {
            // The message spells out the limit, so it has to change together with kMaxSeconds.
            Error(path, "must be at most 600 seconds (10 minutes), got " + value.dump());
            return std::nullopt;
        }
        return static_cast<float>(seconds);
    }

    // Checks the form of the name alone; nothing is opened, so a missing file goes unnoticed here.
    std::optional<std::string> ReadFile(const Node& file, const std::string& path) {
        if (!file.is_string()) {
            Error(path, "expected a file name, got " + Describe(file));
            return std::nullopt;
        }
        const std::string& name = file.text();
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
    void ReadMedia(const Node& section, const std::string& sectionName,
                   std::map<std::string, std::shared_ptr<const Media>>& defined, bool& broken) {
        // Known at compile time, so it can also choose the if constexpr branch at the end, where
        // each media type needs its own way of being made.
        constexpr bool isClip = std::is_same_v<Media, AudioClip>;
        const std::vector<std::string>& keys = isClip ? kClipKeys : kPictureKeys;
        if (!section.is_object()) {
            Error(sectionName, "expected an object of named " + sectionName + ", got " + Describe(section));
            // Tells Resolve that no names could be collected, so that references from the levels
            // do not each add an error about the same cause.
            broken = true;
            return;
        }
        for (const auto& [name, entry] : section.members()) {
            // The slot starts as a null pointer, and stays null if the entry turns out to be
            // wrong. References into a std::map stay valid while the loop adds more.
            auto& slot = defined[name];  // defined even when broken: its references are not errors too
            if (!entry.is_object()) {
                Error(Child(sectionName, name), std::string("expected an object with ") +
                                                    (isClip ? "\"file\" and \"length\"" : "\"file\"") +
                                                    ", got " + Describe(entry));
                continue;
            }
            const std::string path = Child(sectionName, name);
            std::optional<std::string> file;
            std::optional<float> length;
            // Kept apart from the optionals, which are also empty when a value was given but
            // wrong; that case has been reported and must not be called missing as well.
            bool hasFile = false, hasLength = false;
            for (const auto& [key, value] : entry.members()) {
                if (key == "file") {
                    hasFile = true;
                    file = ReadFile(value, Child(path, key));
                } else if (isClip && key == "length") {
                    hasLength = true;
                    length = ReadSeconds(value, Child(path, key));
                } else {
                    UnknownKey(key, path, keys);
                }
            }
            if (!hasFile) Error(Child(path, "file"), "missing required field");
            if (isClip && !hasLength) Error(Child(path, "length"), "missing required field");
            if constexpr (isClip) {
                // An entry is made only when each part was valid; a bad one has left at least one
                // error, so its null slot never reaches a returned result.
                if (file && length) slot = MakeClip(name, *file, *length);
            } else {
                if (file) slot = std::make_shared<const Sprite>(Sprite{name, *file});
            }
        }
    }

    void ReadLevels(const Node& levels, LevelsData& data) {
        if (!levels.is_array()) {
            Error("levels", "expected an array of levels, got " + Describe(levels));
            return;
        }
        // An empty list is an error here, whereas a level with no trials is only a warning.
        if (levels.elements().empty()) {
            Error("levels", "no levels; a run needs at least one");
            return;
        }
        // Levels with errors are added too; Finish discards the data if anything was reported.
        for (std::size_t i = 0; i < levels.elements().size(); ++i)
            data.levels.push_back(ReadLevel(levels.elements()[i], i));
    }

    Level ReadLevel(const Node& entry, std::size_t index) {
        Level level;
        const std::string path = Index("levels", index);
        if (!entry.is_object()) {
            Error(path, "expected an object, got " + Describe(entry));
            return level;
        }
        // Runs parallel to kLevelFields, one mark for each row.
        bool given[std::size(kLevelFields)] = {};
        for (const auto& [member, value] : entry.members()) {
            // A named reference, not the binding itself: a lambda may not capture a structured binding before
            // C++20's later compilers.
            const auto& key = member;
            const auto field = std::find_if(std::begin(kLevelFields), std::end(kLevelFields),
                                            [&key](const LevelField& f) { return key == f.name; });
            if (field == std::end(kLevelFields)) {
                UnknownKey(key, path, LevelKeys());
                continue;
            }
            // Marked before the value is checked, so a required field with a bad value gives one
            // error and not a second one for being missing.
            given[field - std::begin(kLevelFields)] = true;
            const std::string fieldPath = Child(path, key);
            switch (field->kind) {
                case FieldKind::Seconds:
                    // On a bad value the level keeps its default, and the error is already listed.
                    if (const std::optional<float> seconds = ReadSeconds(value, fieldPath)) {
                        level.*(field->seconds) = *seconds;
                    }
                    break;
                case FieldKind::Flag:
                    if (value.is_boolean()) {
                        level.*(field->flag) = value.flag();
                    } else {
                        Error(fieldPath, "expected true or false, got " + Describe(value));
                    }
                    break;
                case FieldKind::Text:
                    ReadDescription(value, fieldPath, level);
                    break;
                case FieldKind::Name:
                    ReadDisplayName(value, fieldPath, level);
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
        // Missing fields are reported in the table's order, after the problems of the keys that
        // are present.
        for (std::size_t f = 0; f < std::size(kLevelFields); ++f) {
            if (kLevelFields[f].required && !given[f])
                Error(Child(path, kLevelFields[f].name), "missing required field");
        }
        return level;
    }

    void ReadDescription(const Node& value, const std::string& path, Level& level) {
        if (!value.is_string()) {
            Error(path, "expected a string, got " + Describe(value));
            return;
        }
        // The text is stored even when it earns the warning below, and an empty string is
        // accepted.
        level.levelDescription = value.text();
        if (level.levelDescription.find_first_of(",\r\n") != std::string::npos) {
            Warn(path, "contains a comma or a line break, which would split the trial table's first column");
        }
    }

    // One line that fits the label over the play area.
    void ReadDisplayName(const Node& value, const std::string& path, Level& level) {
        if (!value.is_string()) {
            Error(path, "expected a string, got " + Describe(value));
            return;
        }
        const std::string& name = value.text();
        std::size_t characters = 0;
        // Counts the bytes that are not UTF-8 continuation bytes, which gives characters: an
        // accented letter stored in two bytes counts once.
        for (unsigned char c : name) characters += (c & 0xC0) != 0x80;
        if (name.empty()) {
            Error(path, "must not be empty; leave it out to show the levelDescription");
        } else if (name.find_first_of("\r\n") != std::string::npos) {
            Error(path, "must be one line");
        } else if (characters > kMaxDisplayName) {
            Error(path, "must be at most " + std::to_string(kMaxDisplayName) + " characters, got " +
                            std::to_string(characters));
        } else {
            level.displayName = name;
        }
    }

    // Turns a name into the shared object defined under it, so levels that use the same name share
    // one clip or picture. An explicit null means none and is no error.
    template <class Ptr>
    Ptr Resolve(const Node& value, const std::string& path, const std::map<std::string, Ptr>& defined,
                bool broken, const char* what, const char* section) {
        if (value.is_null()) return nullptr;
        if (!value.is_string()) {
            Error(path, std::string("expected a ") + what + " name or null, got " + Describe(value));
            return nullptr;
        }
        const std::string& name = value.text();
        const auto found = defined.find(name);
        // The pointer may be null when the definition itself was faulty; that was reported there.
        if (found != defined.end()) return found->second;
        // The complaint about an unknown name is held back when the whole section was unreadable.
        if (!broken) Error(path, std::string("no ") + what + " named " + Quote(name) + " in " + section);
        return nullptr;
    }

    // The path of each trial (`states[7]`) is made only for a message about it.
    void ReadStates(const Node& value, const std::string& path, std::vector<StateData>& states) {
        // A string may hold several trials, so positions in messages count trials and not array
        // items: in ["FV FA", {"SV": true}] the object is states[2].
        if (value.is_string()) {
            ReadStateWords(value.text(), path, states);
        } else if (value.is_array()) {
            for (const Node& item : value.elements()) {
                if (item.is_string()) {
                    ReadStateWords(item.text(), path, states);
                } else if (item.is_object()) {
                    ReadStateObject(item, path, states);
                } else {
                    Error(Index(path, states.size()),
                          "expected a state object or a string of states, got " + Describe(item));
                    // A blank trial stands in for the bad item, so that messages about later
                    // trials keep their right numbers.
                    states.emplace_back();
                }
            }
        } else {
            Error(path, "expected a string of states or an array, got " + Describe(value));
            return;
        }
        if (states.empty()) Warn(path, "level has no trials; it will be passed over");
    }

    void ReadStateObject(const Node& item, const std::string& statesPath, std::vector<StateData>& states) {
        StateData state;
        // Becomes false on any error in the object, so that CheckState does not add a warning
        // about flags that were only misread.
        bool valid = true;
        for (const auto& [key, flag] : item.members()) {
            if (!Known(key, kStateKeys)) {
                UnknownKey(key, Index(statesPath, states.size()), kStateKeys);
                valid = false;
            } else if (!flag.is_boolean()) {
                Error(Child(Index(statesPath, states.size()), key),
                      "expected true or false, got " + Describe(flag));
                valid = false;
            } else {
                StateFlag(state, key, flag.flag());
            }
        }
        // The size before the push is this trial's own index. The state is pushed even when
        // invalid, which keeps the numbering in step.
        if (valid) CheckState(state, statesPath, states.size());
        states.push_back(state);
    }

    // Words separated by blanks or commas; each word is one trial.
    void ReadStateWords(const std::string& text, const std::string& statesPath,
                        std::vector<StateData>& states) {
        std::size_t at = 0;
        while (true) {
            // Skips a run of separators of any length, so "FV, SA" gives two words and no empty
            // one between the comma and the blank.
            at = text.find_first_not_of(" \t\r\n,", at);
            if (at == std::string::npos) break;
            // When no separator follows, the search gives npos and the minimum turns it into the
            // text's end. In "FV, SA" the words span 0 to 2 and 4 to 6.
            const std::size_t end = std::min(text.find_first_of(" \t\r\n,", at), text.size());
            const std::string_view word = std::string_view(text).substr(at, end - at);
            at = end;
            states.push_back(ParseStateWord(word, statesPath, states.size()));
        }
    }

    StateData ParseStateWord(std::string_view word, const std::string& statesPath, std::size_t index) {
        StateData state;
        // The dash stands for a trial without flags; CheckState still warns about it.
        if (word == "-") {
            CheckState(state, statesPath, index);
            return state;
        }
        std::size_t at = 0;
        bool seen[4] = {};
        // Equality is allowed so that a trailing plus is caught: in "FV+" the second round starts
        // at 3, the word's size, and finds an empty flag, which is unknown. "FV+SA" ends properly,
        // as the position goes from 0 to 3 to 6, past the size of 5.
        while (at <= word.size()) {
            const std::size_t plus = std::min(word.find('+', at), word.size());
            const std::string_view flag = word.substr(at, plus - at);
            const auto known = std::find(kStateKeys.begin(), kStateKeys.end(), flag);
            if (known == kStateKeys.end()) {
                if (Listing())
                    Error(Index(statesPath, index), "unknown state " + Quote(word) + "; " + kStateHelp);
                else
                    MoreErrors(1);
                // The caller still adds this blank state as a trial. Returning here skips
                // CheckState, so a faulty word yields one message.
                return StateData{};
            }
            if (seen[known - kStateKeys.begin()]) {
                if (Listing())
                    Error(Index(statesPath, index), Quote(word) + " names " + std::string(flag) + " twice");
                else
                    MoreErrors(1);
                return StateData{};
            }
            seen[known - kStateKeys.begin()] = true;
            StateFlag(state, flag, true);
            at = plus + 1;
        }
        CheckState(state, statesPath, index);
        return state;
    }

    void CheckState(const StateData& state, const std::string& statesPath, std::size_t index) {
        // The four flags add up as 0 or 1 each, and exactly one set is the normal case. Anything
        // else is kept and warned about, not refused.
        const int count = state.FV + state.FA + state.SV + state.SA;
        if (count == 1) return;
        // The limit is tested before the path and the flag list are built, since a long level
        // could otherwise make thousands of unused strings.
        if (warnings_.size() >= kMaxMessages) {
            ++moreWarnings_;
            return;
        }
        const std::string path = Index(statesPath, index);
        const std::vector<std::string> flags = SetFlags(state);
        if (flags.empty()) {
            Warn(path, "state has no flag set; it will be shown as a visual fish");
        } else {
            // Lists the flags in priority order, whatever order the file gave them in.
            std::string joined = flags[0];
            for (std::size_t i = 1; i < flags.size(); ++i) joined += "+" + flags[i];
            Warn(path, "state has more than one flag set (" + joined + "); it counts as " + flags[0]);
        }
    }

    std::string source_;
    std::vector<std::string> errors_;
    std::vector<std::string> warnings_;
    std::size_t moreErrors_ = 0;
    std::size_t moreWarnings_ = 0;
    // Filled by ReadMedia and read by Resolve. A null value marks a name whose definition had an
    // error.
    std::map<std::string, AudioClipPtr> clips_;
    std::map<std::string, SpritePtr> pictures_;
    bool clipsBroken_ = false;
    bool picturesBroken_ = false;
};

}  // namespace

// Reports failure through the result: exceptions thrown while parsing or reading become an error
// message.
LevelAssetResult ParseLevelAsset(std::string_view json, std::string_view sourceName) {
    AssetReader reader(sourceName);
    try {
        // Refused before parsing; a text of exactly 1048576 bytes still passes.
        if (json.size() > kMaxFileBytes) {
            return reader.Fail("", "the file is larger than 1 MiB (" + std::to_string(kMaxFileBytes) +
                                       " bytes), the most a level asset may be");
        }
        TreeBuilder tree;
        // The returned flag is not needed, because the handlers that stop the parser set problem
        // first.
        Json::sax_parse(json.begin(), json.end(), &tree);
        if (tree.problem) return reader.Fail(tree.problem->first, tree.problem->second);
        // Duplicates go in before Read starts, so they head the list of errors and take their
        // share of its limit.
        for (const std::string& path : tree.duplicates) reader.Error(path, "key given more than once");
        reader.MoreErrors(tree.moreDuplicates);
        return reader.Read(tree.root);
    } catch (const std::exception& e) {
        return reader.Fail("", std::string("cannot be read: ") + e.what());
    } catch (...) {
        return reader.Fail("", "cannot be read");
    }
}

LevelAssetResult LoadLevelAsset(const std::string& path) {
    try {
        // With an error code the test does not throw. If the path cannot be examined it gives
        // false, and opening the file then reports the reason.
        std::error_code ec;
        // Checked first because on some platforms a directory can be opened as a stream and fails
        // only on reading, with a less clear message.
        if (std::filesystem::is_directory(path, ec)) {
            return AssetReader(path).Fail("", std::string("cannot read the file: ") + std::strerror(EISDIR));
        }
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            // Copied at once, since building the message may call functions that change errno.
            const int error = errno;
            return AssetReader(path).Fail("", std::string("cannot read the file: ") + std::strerror(error));
        }
        // One byte past the limit is enough to refuse a file that is too large, however large it is.
        std::string text(kMaxFileBytes + 1, '\0');
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        // A file shorter than the buffer sets the end and fail bits in normal use, so only the bad
        // bit means a read error.
        if (in.bad()) {
            return AssetReader(path).Fail("", "cannot read the file: read error");
        }
        // Trims the buffer to the bytes read: 300 for a file of 300 bytes, 1048577 for one that is
        // too large, which ParseLevelAsset then refuses.
        text.resize(static_cast<std::size_t>(in.gcount()));
        return ParseLevelAsset(text, path);
    } catch (const std::exception& e) {
        return AssetReader(path).Fail("", std::string("cannot read the file: ") + e.what());
    } catch (...) {
        return AssetReader(path).Fail("", "cannot read the file");
    }
}

}  // namespace fishtap
