#pragma once
// The run under way, as the outbox knows it. The sign-up form opens it when the examiner sends the answers,
// before the game: from then on the answers wait in the run's outbox entry until the server has taken them,
// so neither a failed upload nor a crash during the game loses them, the next child's sign-up (a run of its
// own) leaves them be, and the game's tables join them in the same entry. Made on demand, the service
// outlives the sign-up scene.
#include <optional>
#include <string>

#include "core/GenericSingleton.h"

namespace fishtap {

class OutboxRun : public GenericSingleton<OutboxRun> {
  public:
    // A new run whose entry holds the answers as they are to be uploaded and the name that labels the run's
    // uploads, under the user being registered for it; returns the run's key. Throws std::runtime_error when
    // the entry cannot be written.
    std::string Open(const std::string& answers, const std::optional<std::string>& location,
                     const std::optional<std::string>& userId, bool registered);

    // A new run that sends nothing: a key made the same way and the name typed at its sign-up, only
    // remembered (its tables are held under them should it be cut short, export/OutboxRecovery.h).
    std::string Begin(const std::optional<std::string>& location);
    // A new run whose sign-up labels no upload (the fixed-list form): a key made the same way, and the
    // child's name only for the run's own folder (export/RunArchive.h).
    std::string BeginUnlabelled(const std::optional<std::string>& name);
    // The label of the uploads of the run `key` (the name typed at its sign-up), when it was the latest this
    // app opened or began.
    std::optional<std::string> Location(const std::string& key) const;
    // The name given at the sign-up of the run `key`, labelling its uploads or not, when it was the latest.
    std::optional<std::string> Name(const std::string& key) const;

    // The key under which the game keeps its tables: the run the sign-up opened, handed out once; otherwise
    // (no sign-up came first) a new one, the time it is asked for.
    static std::string TakeKey();
    // Whether the run the sign-up opened waits for its key to be taken.
    bool KeyWaiting() const { return open_.has_value(); }

  private:
    static std::string NewKey();

    std::optional<std::string> open_;
    std::string latest_;  // the key of the run opened or begun last, and its name
    std::optional<std::string> latestLocation_;
    std::optional<std::string> latestName_;
};

}  // namespace fishtap
