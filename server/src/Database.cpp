#include "Database.h"

#include "SqliteStore.h"

namespace fishtap {

std::unique_ptr<Database> Database::Open(const std::string& address, std::string& error,
                                         const StoreOptions& options) {
    return SqliteStore::Open(address, error, options);
}

}  // namespace fishtap
