#pragma once
// Sends what waits in the outbox (export/Outbox.h) through the uploader, oldest run first; within a run the
// sign-up answers, then the trial table, then the motion table, then the timing audit and the run's record,
// all labelled with the name typed at the run's sign-up. A table leaves the outbox only when the server
// accepted it. An entry the server refuses for good is marked and kept, and later sends pass it by; any other
// failure (no network, the server's own trouble) ends the sending there and everything left waits for the
// next try; a server that does not answer at all ends it at its first try, and says so. Sending also ends the
// examiner's choice to go on without the server (the uploader's `offline`): a send is a new try. An entry
// whose user was registered goes under that user; one whose run never got a user registers a new one first.
#include <functional>
#include <optional>
#include <string>

#include "core/GenericSingleton.h"
#include "platform/runtime/Routine.h"

namespace fishtap {

class OutboxSender : public GenericSingleton<OutboxSender> {
  public:
    struct Result {
        int delivered = 0;         // result files (the tables, the audit, the record) the server accepted
        int answers = 0;           // sign-up answers the server accepted: not a table
        int refused = 0;           // entries refused for good, now or before
        int waiting = 0;           // entries still to be sent, refused ones not counted
        bool interrupted = false;  // a failure worth another try ended the sending
        bool unreachable = false;  // that failure was a server that did not answer at all
    };

    // Sends every entry that is not refused (only those of the run `onlyRun` when it is given) and then calls
    // done once. Start it on the sender: StartCoroutine("SendAll", SendAll(...)).
    Routine SendAll(std::function<void(Result)> done, std::optional<std::string> onlyRun = std::nullopt);

    bool Busy() const { return busy_; }

  private:
    bool busy_ = false;
};

}  // namespace fishtap
