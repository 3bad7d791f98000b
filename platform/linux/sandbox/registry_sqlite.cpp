/*
 * Implements the Registry interface on an SQLite database that several processes can share. Keys
 * are rows identified by hive and lowercased path, and they keep their parent path and original
 * spelling for enumeration. Values are rows of their key, matched by lowercased name. Each public
 * call takes the object's mutex, resolves the path through the WOW64 view and the
 * HKEY_CLASSES_ROOT mapping into a Location, and runs cached prepared statements. Changes run
 * inside a BEGIN IMMEDIATE transaction that rolls back unless committed. Open must succeed,
 * creating WAL mode, the schema and the root keys, before the object is handed out.
 */
#include "platform/linux/sandbox/registry_sqlite.h"

#include <sqlite3.h>

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/text.h"

namespace platform {
namespace {

using win::DWORD;
using win::LONG;

// Rights that change a key or its values: KEY_SET_VALUE, KEY_CREATE_SUB_KEY, KEY_CREATE_LINK,
// DELETE, WRITE_DAC and WRITE_OWNER.
constexpr DWORD kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | 0x0020 | 0x10000 | 0x40000 | 0x80000;
// A caller may name at most one of these flags; OpenKey and CreateKey reject both together.
constexpr DWORD kViewFlags = KEY_WOW64_64KEY | KEY_WOW64_32KEY;
// The database could not be read or written (locked past the timeout, disk full...). Windows
// has no such case; a broken handle is the nearest thing it reports.
constexpr LONG kStorageFailure = win::ERROR_INVALID_HANDLE;
// Other processes (the tools the program starts) may hold the write lock meanwhile.
constexpr int kBusyTimeoutMilliseconds = 15000;
// Inserted into a path to reach the 32-bit view's copy of a key.
constexpr char kRedirectNode[] = "Wow6432Node";

// path and parent hold lowercased paths, so UNIQUE(hive, path) makes key lookup case-insensitive
// while name keeps the caller's spelling. reg_values does the same with its folded and name
// columns. The parent index serves subkey listing and the has-children check.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS reg_keys(
    id INTEGER PRIMARY KEY,
    hive INTEGER NOT NULL,
    path TEXT NOT NULL,
    parent TEXT,
    name TEXT NOT NULL,
    protected INTEGER NOT NULL DEFAULT 0,
    UNIQUE(hive, path));
CREATE INDEX IF NOT EXISTS reg_keys_by_parent ON reg_keys(hive, parent);
CREATE TABLE IF NOT EXISTS reg_values(
    id INTEGER PRIMARY KEY,
    key_id INTEGER NOT NULL,
    folded TEXT NOT NULL,
    name TEXT NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    UNIQUE(key_id, folded));
)sql";

constexpr const char* kBegin = "BEGIN IMMEDIATE";
constexpr const char* kCommit = "COMMIT";
constexpr const char* kRollback = "ROLLBACK";
constexpr const char* kFindKey = "SELECT id, protected FROM reg_keys WHERE hive = ?1 AND path = ?2";
// OR IGNORE lets InsertMissingKeys pass over keys that already exist without an error and without
// changing their spelling.
constexpr const char* kInsertKey =
    "INSERT OR IGNORE INTO reg_keys(hive, path, parent, name) VALUES(?1, ?2, ?3, ?4)";
constexpr const char* kHasSubKey = "SELECT 1 FROM reg_keys WHERE hive = ?1 AND parent = ?2 LIMIT 1";
// Ordering by id lists subkeys, and likewise values, in the order they were created.
constexpr const char* kSubKeyNames =
    "SELECT name FROM reg_keys WHERE hive = ?1 AND parent = ?2 ORDER BY id";
constexpr const char* kDeleteKey = "DELETE FROM reg_keys WHERE id = ?1";
constexpr const char* kProtectKey =
    "UPDATE reg_keys SET protected = ?3 WHERE hive = ?1 AND path = ?2";
constexpr const char* kQueryValue =
    "SELECT v.type, v.data FROM reg_values v JOIN reg_keys k ON v.key_id = k.id "
    "WHERE k.hive = ?1 AND k.path = ?2 AND v.folded = ?3";
// On a clash only type and data change, so a value keeps the spelling of its first name. Example:
// setting "Foo" and then "FOO" still lists "Foo".
constexpr const char* kSetValue =
    "INSERT INTO reg_values(key_id, folded, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(key_id, folded) DO UPDATE SET type = excluded.type, data = excluded.data";
constexpr const char* kDeleteValue = "DELETE FROM reg_values WHERE key_id = ?1 AND folded = ?2";
constexpr const char* kDeleteKeyValues = "DELETE FROM reg_values WHERE key_id = ?1";
constexpr const char* kValueNames = "SELECT name FROM reg_values WHERE key_id = ?1 ORDER BY id";

// A cached statement in use: reset and unbound when the scope ends, ready for the next caller.
// Only one Statement of a given SQL text may be alive at a time.
class Statement {
public:
    explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    // Resetting releases the statement's hold on the database so a transaction can commit.
    // Clearing the bindings makes any parameter the next user leaves unbound read as NULL.
    ~Statement() {
        if (statement_ == nullptr)
            return;
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }

    bool IsValid() const { return statement_ != nullptr; }

    Statement& Bind(int index, std::int64_t value) {
        if (statement_ != nullptr)
            sqlite3_bind_int64(statement_, index, value);
        return *this;
    }
    Statement& Bind(int index, std::string_view text) {
        // A null pointer would bind SQL NULL; an empty text must stay a text.
        if (statement_ != nullptr) {
            sqlite3_bind_text(statement_, index, text.empty() ? "" : text.data(),
                              static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
        return *this;
    }
    // An empty blob is bound as a zero-length blob, never as NULL.
    Statement& BindBlob(int index, const void* data, DWORD size) {
        if (statement_ == nullptr)
            return *this;
        if (size == 0) {
            sqlite3_bind_zeroblob(statement_, index, 0);
        } else {
            sqlite3_bind_blob(statement_, index, data, static_cast<int>(size), SQLITE_TRANSIENT);
        }
        return *this;
    }

    enum class Step { Row, Done, Failed };
    // A null statement from a failed Prepare reads as Failed, so callers turn it into
    // kStorageFailure without a separate check.
    Step Next() {
        if (statement_ == nullptr)
            return Step::Failed;
        const int result = sqlite3_step(statement_);
        if (result == SQLITE_ROW)
            return Step::Row;
        return result == SQLITE_DONE ? Step::Done : Step::Failed;
    }
    // Runs a statement that returns no rows.
    bool Run() { return Next() == Step::Done; }

    // These accessors are meaningful only after Next returned Row. The text and blob pointers last
    // until the next step or reset.
    std::int64_t Integer(int column) const { return sqlite3_column_int64(statement_, column); }
    std::string Text(int column) const {
        const auto* text = sqlite3_column_text(statement_, column);
        if (text == nullptr)
            return {};
        return std::string(reinterpret_cast<const char*>(text),
                           static_cast<size_t>(sqlite3_column_bytes(statement_, column)));
    }
    const std::uint8_t* Blob(int column) const {
        return static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
    }
    DWORD BlobSize(int column) const {
        return static_cast<DWORD>(sqlite3_column_bytes(statement_, column));
    }

private:
    sqlite3_stmt* statement_;
};

// One connection with its prepared statements, kept for the connection's life.
class Database {
public:
    Database() = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database() {
        for (auto& [sql, statement] : statements_)
            sqlite3_finalize(statement);
        if (connection_ != nullptr)
            sqlite3_close(connection_);
    }

    bool Open(const std::filesystem::path& file) {
        // NOMUTEX drops SQLite's own per-connection locking; SqliteRegistry serializes access with
        // its mutex instead.
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(file.c_str(), &connection_, flags, nullptr) != SQLITE_OK)
            return false;
        sqlite3_busy_timeout(connection_, kBusyTimeoutMilliseconds);
        // WAL lets readers go on while another process writes. Open fails when the journal cannot
        // be switched to WAL.
        return IsWalMode() && Execute("PRAGMA synchronous=NORMAL");
    }

    bool Execute(const char* sql) {
        return sqlite3_exec(connection_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    // `sql` must be a constant: the cache is keyed by its address.
    Statement Prepare(const char* sql) {
        // A cache hit hands back the same sqlite3_stmt, which is why two live Statements of one
        // SQL text would disturb each other.
        auto found = statements_.find(sql);
        if (found != statements_.end())
            return Statement(found->second);
        sqlite3_stmt* statement = nullptr;
        // PERSISTENT marks the statement as long-lived. A failed prepare is not cached, so the
        // next call tries again.
        if (sqlite3_prepare_v3(connection_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement,
                               nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement);
            return Statement(nullptr);
        }
        statements_.emplace(sql, statement);
        return Statement(statement);
    }

    int Changes() const { return sqlite3_changes(connection_); }

private:
    bool IsWalMode() {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection_, "PRAGMA journal_mode=WAL", -1, &statement, nullptr) !=
            SQLITE_OK) {
            sqlite3_finalize(statement);
            return false;
        }
        const bool isWal =
            sqlite3_step(statement) == SQLITE_ROW &&
            EqualsIgnoreCase(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                             "wal");
        sqlite3_finalize(statement);
        return isWal;
    }

    sqlite3* connection_ = nullptr;
    std::unordered_map<const char*, sqlite3_stmt*> statements_;
};

// BEGIN IMMEDIATE takes the write lock up front (waiting for other processes up to the busy
// timeout), so the reads a write depends on cannot be overtaken by another writer.
class WriteTransaction {
public:
    // active_ is true only when BEGIN IMMEDIATE got the write lock within the busy timeout.
    explicit WriteTransaction(Database& database)
        : database_(database), active_(database.Prepare(kBegin).Run()) {}
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    // Any return before Commit undoes the transaction here.
    ~WriteTransaction() {
        if (active_)
            database_.Prepare(kRollback).Run();
    }

    bool IsActive() const { return active_; }
    bool Commit() {
        // A failed COMMIT leaves active_ set, so the destructor still rolls back.
        if (!active_ || !database_.Prepare(kCommit).Run())
            return false;
        active_ = false;
        return true;
    }

private:
    Database& database_;
    bool active_;
};

// Inserts Wow6432Node in front of a CLSID part at `index`. If that place already holds
// Wow6432Node, it does not match CLSID and the path stays as it is.
void RedirectClassIdAt(std::vector<std::string>& parts, size_t index) {
    if (parts.size() > index && EqualsIgnoreCase(parts[index], "CLSID")) {
        parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(index), kRedirectNode);
    }
}

// The 32-bit view on 64-bit Windows: HKLM\SOFTWARE\X is HKLM\SOFTWARE\Wow6432Node\X, and the
// class registrations (HKCR\CLSID, which is HKLM\SOFTWARE\Classes\CLSID) live under
// Classes\Wow6432Node\CLSID. The rest of HKLM\SOFTWARE\Classes is shared by both views. A path
// that already names Wow6432Node is left alone, so applying the view twice changes nothing.
void ApplyWow64View(Hive hive, std::vector<std::string>& parts) {
    if (hive == Hive::ClassesRoot) {
        RedirectClassIdAt(parts, 0);
        return;
    }
    // Examples for the 32-bit view on 64-bit Windows: SOFTWARE\Foo becomes
    // SOFTWARE\Wow6432Node\Foo, and SOFTWARE alone becomes SOFTWARE\Wow6432Node.
    // SOFTWARE\Classes\CLSID\X becomes SOFTWARE\Classes\Wow6432Node\CLSID\X, while
    // SOFTWARE\Classes\Foo is unchanged. Hives other than HKLM and HKCR are never redirected.
    if (hive != Hive::LocalMachine || parts.empty() || !EqualsIgnoreCase(parts[0], "SOFTWARE")) {
        return;
    }
    if (parts.size() > 1 && EqualsIgnoreCase(parts[1], "Classes")) {
        RedirectClassIdAt(parts, 2);
    } else if (parts.size() < 2 || !EqualsIgnoreCase(parts[1], kRedirectNode)) {
        parts.insert(parts.begin() + 1, kRedirectNode);
    }
}

// Where a key lives in the database: HKEY_CLASSES_ROOT is HKLM\SOFTWARE\Classes.
struct Location {
    Hive hive;
    std::vector<std::string> parts;  // spelled as the caller wrote them

    // Lowercased path of the first `count` parts; Folded(0) is the hive root's empty path.
    std::string Folded(size_t count) const { return AsciiLower(JoinKeyPath(parts, 0, count)); }
    std::string Path() const { return Folded(parts.size()); }
    std::string ParentPath() const { return Folded(parts.empty() ? 0 : parts.size() - 1); }
};

// HKEY_CLASSES_ROOT is stored as HKLM\SOFTWARE\Classes, so both names reach the same rows.
// Example: HKCR\.txt becomes LocalMachine with the parts SOFTWARE, Classes, .txt.
Location LocationOf(Hive hive, std::vector<std::string> parts) {
    if (hive == Hive::ClassesRoot) {
        parts.insert(parts.begin(), {"SOFTWARE", "Classes"});
        hive = Hive::LocalMachine;
    }
    return Location{hive, std::move(parts)};
}

Location LocationOf(const RegKey& key) {
    return LocationOf(key.hive, SplitKeyPath(key.path));
}

struct KeyRow {
    std::int64_t id = 0;
    bool isProtected = false;
};

class SqliteRegistry final : public Registry {
public:
    explicit SqliteRegistry(bool is64BitWindows) : is64BitWindows_(is64BitWindows) {}

    // Fails when the database cannot be opened in WAL mode or when the schema and root keys cannot
    // be written.
    bool Open(const std::filesystem::path& file) { return database_.Open(file) && CreateSchema(); }

    LONG OpenKey(const RegKey& parent, std::string_view subKey, DWORD access,
                 RegKey& out) override {
        if ((access & kViewFlags) == kViewFlags)
            return win::ERROR_INVALID_PARAMETER;
        std::lock_guard lock(mutex_);
        // The path is resolved through the view before lookup. `out` carries the resolved path and
        // view, so later calls on it are not redirected a second time.
        const RegKey key = Resolve(parent, subKey, access);
        KeyRow row;
        if (const LONG status = FindKey(LocationOf(key), row); status != win::ERROR_SUCCESS) {
            return status;
        }
        // A protected key can still be opened for reading; any write right is refused.
        if ((access & kWriteRights) != 0 && row.isProtected)
            return win::ERROR_ACCESS_DENIED;
        out = key;
        return win::ERROR_SUCCESS;
    }

    LONG CreateKey(const RegKey& parent, std::string_view subKey, DWORD access, RegKey& out,
                   bool* created) override {
        if ((access & kViewFlags) == kViewFlags)
            return win::ERROR_INVALID_PARAMETER;
        std::lock_guard lock(mutex_);
        const RegKey key = Resolve(parent, subKey, access);
        const Location location = LocationOf(key);
        // The lookup and the inserts share one write transaction, so another process cannot create
        // or protect the key between the check and the insert. Every early return rolls it back.
        WriteTransaction transaction(database_);
        if (!transaction.IsActive())
            return kStorageFailure;
        KeyRow row;
        const LONG status = FindKey(location, row);
        // An existing key is opened, not recreated, and `created` tells the caller which case
        // happened.
        if (status == win::ERROR_SUCCESS) {
            if ((access & kWriteRights) != 0 && row.isProtected)
                return win::ERROR_ACCESS_DENIED;
            out = key;
            if (created != nullptr)
                *created = false;
            return win::ERROR_SUCCESS;
        }
        if (status != win::ERROR_FILE_NOT_FOUND)
            return status;
        // The parent's right to create subkeys is checked only when something would actually be
        // created.
        if ((parent.access & KEY_CREATE_SUB_KEY) == 0)
            return win::ERROR_ACCESS_DENIED;
        if (const LONG allowed = MayCreateBelowNearestAncestor(location);
            allowed != win::ERROR_SUCCESS) {
            return allowed;
        }
        // Inserts every missing key between the nearest existing ancestor and the target, so a
        // deep path is created in one call.
        if (!InsertMissingKeys(location) || !transaction.Commit())
            return kStorageFailure;
        out = key;
        if (created != nullptr)
            *created = true;
        return win::ERROR_SUCCESS;
    }

    LONG QueryValue(const RegKey& key, std::string_view name, DWORD* type, std::uint8_t* data,
                    DWORD* size) override {
        if ((key.access & KEY_QUERY_VALUE) == 0)
            return win::ERROR_ACCESS_DENIED;
        // When data is given, size must hold the buffer's capacity. When data is null, size, if
        // given, only receives the length.
        if (data != nullptr && size == nullptr)
            return win::ERROR_INVALID_PARAMETER;
        std::lock_guard lock(mutex_);
        const Location location = LocationOf(key);
        Statement query = database_.Prepare(kQueryValue);
        query.Bind(1, static_cast<int>(location.hive))
            .Bind(2, location.Path())
            .Bind(3, AsciiLower(name));
        const Statement::Step step = query.Next();
        // No row means that either the key or the value is missing; both cases report
        // ERROR_FILE_NOT_FOUND.
        if (step == Statement::Step::Done)
            return win::ERROR_FILE_NOT_FOUND;
        if (step == Statement::Step::Failed)
            return kStorageFailure;
        if (type != nullptr)
            *type = static_cast<DWORD>(query.Integer(0));
        const DWORD needed = query.BlobSize(1);
        if (data != nullptr) {
            // Example: a 4-byte DWORD value with *size 2 sets *size to 4 and returns
            // ERROR_MORE_DATA without copying. *type has already been filled.
            if (*size < needed) {
                *size = needed;
                return win::ERROR_MORE_DATA;
            }
            // A zero-length blob may come back as a null pointer, so nothing is copied for it.
            if (needed > 0)
                std::memcpy(data, query.Blob(1), needed);
        }
        if (size != nullptr)
            *size = needed;
        return win::ERROR_SUCCESS;
    }

    LONG SetValue(const RegKey& key, std::string_view name, DWORD type, const void* data,
                  DWORD size) override {
        if ((key.access & KEY_SET_VALUE) == 0)
            return win::ERROR_ACCESS_DENIED;
        // Null data with size 0 stores an empty value.
        if (data == nullptr && size != 0)
            return win::ERROR_INVALID_PARAMETER;
        return ChangeKey(LocationOf(key), [&](const KeyRow& row) {
            Statement upsert = database_.Prepare(kSetValue);
            upsert.Bind(1, row.id).Bind(2, AsciiLower(name)).Bind(3, name).Bind(4, type);
            upsert.BindBlob(5, data, size);
            return upsert.Run() ? win::ERROR_SUCCESS : kStorageFailure;
        });
    }

    LONG DeleteValue(const RegKey& key, std::string_view name) override {
        if ((key.access & KEY_SET_VALUE) == 0)
            return win::ERROR_ACCESS_DENIED;
        return ChangeKey(LocationOf(key), [&](const KeyRow& row) {
            if (!database_.Prepare(kDeleteValue).Bind(1, row.id).Bind(2, AsciiLower(name)).Run())
                return kStorageFailure;
            // A delete that changed no rows means the value was absent. ChangeKey then returns
            // without committing.
            return database_.Changes() == 0 ? win::ERROR_FILE_NOT_FOUND : win::ERROR_SUCCESS;
        });
    }

    LONG DeleteKey(const RegKey& parent, std::string_view subKey) override {
        // Access 0 takes the view from the parent, as for any key resolved without view flags.
        const Location location = LocationOf(Resolve(parent, subKey, 0));
        return ChangeKey(location, [&](const KeyRow& row) {
            // Refused for a protected key, for any key IsSystemKey names, and for a key that still
            // has subkeys. Only leaf keys are removed.
            if (row.isProtected || IsSystemKey(location.hive, location.Path()))
                return win::ERROR_ACCESS_DENIED;
            Statement children = database_.Prepare(kHasSubKey);
            children.Bind(1, static_cast<int>(location.hive)).Bind(2, location.Path());
            const Statement::Step step = children.Next();
            if (step == Statement::Step::Failed)
                return kStorageFailure;
            if (step == Statement::Step::Row)
                return win::ERROR_ACCESS_DENIED;
            // The key's values go first, so no value row is left pointing at a deleted key id.
            if (!database_.Prepare(kDeleteKeyValues).Bind(1, row.id).Run() ||
                !database_.Prepare(kDeleteKey).Bind(1, row.id).Run()) {
                return kStorageFailure;
            }
            return win::ERROR_SUCCESS;
        });
    }

    LONG EnumValueNames(const RegKey& key, std::vector<std::string>& names) override {
        if ((key.access & KEY_QUERY_VALUE) == 0)
            return win::ERROR_ACCESS_DENIED;
        std::lock_guard lock(mutex_);
        KeyRow row;
        // The key must exist; an existing key with no values gives an empty list and
        // ERROR_SUCCESS.
        if (const LONG status = FindKey(LocationOf(key), row); status != win::ERROR_SUCCESS) {
            return status;
        }
        Statement query = database_.Prepare(kValueNames);
        query.Bind(1, row.id);
        return CollectNames(query, names);
    }

    LONG EnumSubKeyNames(const RegKey& key, std::vector<std::string>& names) override {
        if ((key.access & KEY_ENUMERATE_SUB_KEYS) == 0)
            return win::ERROR_ACCESS_DENIED;
        std::lock_guard lock(mutex_);
        const Location location = LocationOf(key);
        KeyRow row;
        if (const LONG status = FindKey(location, row); status != win::ERROR_SUCCESS) {
            return status;
        }
        Statement query = database_.Prepare(kSubKeyNames);
        // Subkeys are found by their stored parent path, not by key id.
        query.Bind(1, static_cast<int>(location.hive)).Bind(2, location.Path());
        return CollectNames(query, names);
    }

    // Only the named key's flag changes and its existing subkeys keep their own. New keys directly
    // below a protected key are refused through MayCreateBelowNearestAncestor.
    LONG SetWriteProtected(const RegKey& parent, std::string_view subKey,
                           bool isProtected) override {
        std::lock_guard lock(mutex_);
        const Location location = LocationOf(Resolve(parent, subKey, 0));
        WriteTransaction transaction(database_);
        if (!transaction.IsActive())
            return kStorageFailure;
        Statement update = database_.Prepare(kProtectKey);
        update.Bind(1, static_cast<int>(location.hive))
            .Bind(2, location.Path())
            .Bind(3, isProtected ? 1 : 0);
        if (!update.Run())
            return kStorageFailure;
        // No matching row means there is no such key; the destructor rolls back the empty
        // transaction.
        if (database_.Changes() == 0)
            return win::ERROR_FILE_NOT_FOUND;
        return transaction.Commit() ? win::ERROR_SUCCESS : kStorageFailure;
    }

private:
    // Running the schema inside the write transaction means two processes opening a new database
    // create it one after the other.
    bool CreateSchema() {
        WriteTransaction transaction(database_);
        if (!transaction.IsActive() || !database_.Execute(kSchema))
            return false;
        // The hive roots, and the keys HKEY_CLASSES_ROOT is made of, always exist.
        for (const Hive hive : {Hive::LocalMachine, Hive::CurrentUser, Hive::Users}) {
            if (!InsertMissingKeys(Location{hive, {}}))
                return false;
        }
        // This creates HKLM\SOFTWARE\Classes, the key that HKEY_CLASSES_ROOT maps onto.
        return InsertMissingKeys(LocationOf(Hive::ClassesRoot, {})) && transaction.Commit();
    }

    // The key named by `subKey` below `parent`, seen through the view that `access` asks for
    // (or, when it names none, the view the parent was opened with).
    RegKey Resolve(const RegKey& parent, std::string_view subKey, DWORD access) const {
        // Example on 64-bit Windows: from the HKLM root with no view flag, subKey SOFTWARE\Foo
        // resolves to SOFTWARE\Wow6432Node\Foo, and with KEY_WOW64_64KEY it stays SOFTWARE\Foo. On
        // 32-bit Windows no redirect happens.
        const DWORD view =
            (access & kViewFlags) != 0 ? access & kViewFlags : parent.access & kViewFlags;
        std::vector<std::string> parts = SplitKeyPath(parent.path);
        for (std::string& part : SplitKeyPath(subKey))
            parts.push_back(std::move(part));
        if (is64BitWindows_ && (view & KEY_WOW64_64KEY) == 0)
            ApplyWow64View(parent.hive, parts);
        // The view is folded into the returned access, so subkeys opened from this key inherit it.
        return RegKey{parent.hive, JoinKeyPath(parts, 0, parts.size()), access | view};
    }

    // Runs `change` on the row of the key at `location` in one write transaction, committed
    // when the change succeeds; a missing key or a failed change leaves the registry as it was.
    template <typename Change>
    LONG ChangeKey(const Location& location, Change change) {
        // The lock is taken here, so SetValue, DeleteValue and DeleteKey take none of their own.
        std::lock_guard lock(mutex_);
        WriteTransaction transaction(database_);
        if (!transaction.IsActive())
            return kStorageFailure;
        KeyRow row;
        if (const LONG status = FindKey(location, row); status != win::ERROR_SUCCESS)
            return status;
        if (const LONG status = change(row); status != win::ERROR_SUCCESS)
            return status;
        return transaction.Commit() ? win::ERROR_SUCCESS : kStorageFailure;
    }

    LONG FindKey(const Location& location, KeyRow& row) {
        return FindKeyByPath(location.hive, location.Path(), row);
    }

    LONG FindKeyByPath(Hive hive, const std::string& foldedPath, KeyRow& row) {
        Statement query = database_.Prepare(kFindKey);
        query.Bind(1, static_cast<int>(hive)).Bind(2, foldedPath);
        const Statement::Step step = query.Next();
        if (step == Statement::Step::Failed)
            return kStorageFailure;
        if (step == Statement::Step::Done)
            return win::ERROR_FILE_NOT_FOUND;
        row.id = query.Integer(0);
        row.isProtected = query.Integer(1) != 0;
        return win::ERROR_SUCCESS;
    }

    // A new key inherits the protection of the nearest key that already exists above it.
    LONG MayCreateBelowNearestAncestor(const Location& location) {
        // Walks from the immediate parent up to the hive root and stops at the first key that
        // exists; only that key's flag counts. Example: creating A\B\C where only A exists, and A
        // is protected, is refused.
        for (size_t count = location.parts.size(); count-- > 0;) {
            KeyRow row;
            const LONG status = FindKeyByPath(location.hive, location.Folded(count), row);
            if (status == win::ERROR_FILE_NOT_FOUND)
                continue;
            if (status != win::ERROR_SUCCESS)
                return status;
            return row.isProtected ? win::ERROR_ACCESS_DENIED : win::ERROR_SUCCESS;
        }
        return win::ERROR_SUCCESS;
    }

    // Inserts the key and every missing key above it; existing keys keep their spelling.
    bool InsertMissingKeys(const Location& location) {
        // The hive root goes in first, with a NULL parent.
        if (!InsertKey(location.hive, "", nullptr, ""))
            return false;
        for (size_t count = 1; count <= location.parts.size(); ++count) {
            const std::string parent = location.Folded(count - 1);
            // Each step inserts the prefix of `count` parts under its parent's folded path, naming
            // it with the part as the caller spelled it.
            if (!InsertKey(location.hive, location.Folded(count), &parent,
                           location.parts[count - 1])) {
                return false;
            }
        }
        return true;
    }

    // A hive root has no parent (SQL NULL), so it is nobody's subkey.
    bool InsertKey(Hive hive, std::string_view foldedPath, const std::string* foldedParent,
                   std::string_view name) {
        Statement insert = database_.Prepare(kInsertKey);
        insert.Bind(1, static_cast<int>(hive)).Bind(2, foldedPath).Bind(4, name);
        // A root leaves parameter 3 unbound. It reads as NULL because the previous user's bindings
        // were cleared.
        if (foldedParent != nullptr)
            insert.Bind(3, *foldedParent);
        return insert.Run();
    }

    static LONG CollectNames(Statement& query, std::vector<std::string>& names) {
        // The list is cleared first. After a failed step it may still hold the names read before
        // the failure.
        names.clear();
        Statement::Step step;
        while ((step = query.Next()) == Statement::Step::Row)
            names.push_back(query.Text(0));
        return step == Statement::Step::Done ? win::ERROR_SUCCESS : kStorageFailure;
    }

    const bool is64BitWindows_;
    std::mutex mutex_;
    Database database_;
};

}  // namespace

std::unique_ptr<Registry> MakeSqliteRegistry(const std::filesystem::path& databaseFile,
                                             bool is64BitWindows) {
    // Returns nullptr when the database cannot be opened or set up, so callers never receive a
    // registry without its schema.
    auto registry = std::make_unique<SqliteRegistry>(is64BitWindows);
    if (!registry->Open(databaseFile))
        return nullptr;
    return registry;
}

}  // namespace platform
