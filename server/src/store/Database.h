#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/DatabaseRecords.h"
#include "store/UploadForm.h"

namespace fishtap {

struct StoreOptions {
    // The most uploads one transaction holds (1: a transaction, and a disk flush, for each).
    int commitBatch = 256;
    // PostgreSQL only: connections this process keeps open at most, the upload writer's included. Several
    // servers share the database's connection limit, so this stays well below it.
    int connections = 16;
};

// The server's storage: users and the uploads of their devices, kept by one of two stores with the same
// tables and the same behaviour: a SQLite file (the default, for one machine) or a PostgreSQL database
// (for several servers behind one load balancer). Both promise the same:
//   - an upload is answered only after the transaction that holds it is durable; one writer per process
//     commits all the uploads waiting at a time together;
//   - an upload whose parts equal, byte for byte, one already stored for the same user and file name is
//     answered with that row and not stored again, also when the two arrive at different processes;
//   - a user id is registered once, whichever process is asked;
//   - values reach the database as statement parameters only.
// Safe to call from any number of threads.
class Database {
  public:
    enum class Result { Done, Missing, Exists, Failed };

    // address: a SQLite file (its directory and the tables are made when missing), or a PostgreSQL
    // connection URI, postgresql://... or postgres://... (the tables are made when missing).
    static std::unique_ptr<Database> Open(const std::string& address, std::string& error,
                                          const StoreOptions& options = {});
    virtual ~Database() = default;

    virtual Result InsertUser(const RegistrationRecord& user, const std::string& passwordHash) = 0;
    virtual Result FindUser(std::string_view id, UserSummary& out) = 0;
    // Done with the new row's id, once its transaction is durable; Exists with the earlier row's id when
    // this user already has an upload of this file name whose parts are the same, byte for byte.
    virtual Result InsertUpload(std::string_view userId, std::string_view appId, const UploadParts& parts,
                                int64_t& id) = 0;
    // Users in the order they registered.
    virtual Result ListUsers(std::vector<UserSummary>& out) = 0;
    // The same a page at a time: at most `limit` users of those registered after the one `after` names (0:
    // from the first); `after` is moved to the page's last user, so that the next call gives the next page.
    // The names are the store's own numbers in the order of registration.
    virtual Result ListUsersAfter(int64_t& after, int limit, std::vector<UserSummary>& out) = 0;
    // One page of users, newest first: at most `limit` of them after skipping `skip`; and how many there are.
    virtual Result ListNewestUsers(int64_t skip, int limit, std::vector<UserSummary>& out) = 0;
    virtual Result CountUsers(int64_t& count) = 0;

    // The results site's sign-in sessions, kept here so that a restart signs no one out and every server
    // over the store knows them. A session is known by a digest of its id (the id itself, the browser's
    // secret, is never stored); expiry is Unix time in seconds, the one clock several machines share.
    // InsertSession also drops the sessions that have expired; FindSession is Done for a session that exists
    // and has not expired at `now`, Missing otherwise.
    virtual Result InsertSession(std::string_view digest, int64_t expires, int64_t now) = 0;
    virtual Result FindSession(std::string_view digest, int64_t now) = 0;
    virtual Result DeleteSession(std::string_view digest) = 0;
    virtual Result ListUploads(std::string_view userId, std::vector<UploadSummary>& out) = 0;
    virtual Result FindUpload(int64_t id, StoredUpload& out) = 0;
    // The same row without its two long parts (parts.file and parts.rawdata stay empty), which
    // OpenUploadPart reads piece by piece.
    virtual Result FindUploadHead(int64_t id, StoredUpload& out) = 0;

    // One upload's file part, read piece by piece, so that sending it holds a piece at a time and not the
    // file: a long run's motion table is tens of megabytes, and several may be downloaded at once. A stored
    // upload never changes, so the pieces of one reading belong together however far apart they are read;
    // no connection or transaction is held between them. Safe to use from one thread at a time.
    class FileReader {
      public:
        virtual ~FileReader() = default;
        uint64_t Size() const { return size_; }
        // Appends up to max bytes from offset (at most to the end) to out; Failed is logged by the store.
        virtual Result Read(uint64_t offset, size_t max, std::string& out) = 0;

      protected:
        explicit FileReader(uint64_t size) : size_(size) {}

      private:
        uint64_t size_;
    };
    // The parts of an upload that grow with the run: the file, and rawdata (the device sends the table again
    // as a text field).
    enum class LongPart { File, Rawdata };
    // Done with a reader of one of the upload's long parts; Missing when there is no such upload.
    virtual Result OpenUploadPart(int64_t id, LongPart part, std::unique_ptr<FileReader>& out) = 0;
    Result OpenUploadFile(int64_t id, std::unique_ptr<FileReader>& out) {
        return OpenUploadPart(id, LongPart::File, out);
    }

    // The store for the log: "SQLite file PATH (WAL)", or the PostgreSQL address with its password masked.
    virtual std::string Describe() const = 0;
};

}  // namespace fishtap
