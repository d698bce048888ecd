#pragma once

// Who else is attached to the company database, as its monitoring tables (MON$ATTACHMENTS)
// show it, and how a fix sets a generator while they may be drawing keys from it.

#include "resync_run.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace db {
class Database;
class Statement;
class Transaction;
}  // namespace db

namespace resync {

/// Another attachment to the database: texts ready for display, empty when the server gave none.
struct Attachment {
    std::string user;
    std::string remoteAddress;  ///< "127.0.0.1", ...; empty for an embedded attachment
    std::string remoteProcess;  ///< the client program's file
    std::string attachedAt;     ///< "2026-12-14 17:36:34.1234", the server's local time
};

/// The attachments besides the run's own and the engine's system ones. visible is false for a
/// user who may see only attachments of its own (neither SYSDBA, the database's owner nor
/// RDB$ADMIN): others may then be there unseen.
struct OtherAttachments {
    std::vector<Attachment> attachments;
    bool visible = true;

    /// Nobody else is there for sure.
    [[nodiscard]] bool alone() const noexcept { return visible && attachments.empty(); }
};

/// Reads the other attachments in the given transaction. The monitoring tables show what they
/// held when the transaction first read them, until it ends (a commit retaining keeps it).
[[nodiscard]] OtherAttachments readOtherAttachments(db::Transaction& transaction);

/// The same as it is now: in a short read-only transaction of its own on the database, rolled
/// back at once.
[[nodiscard]] OtherAttachments readOtherAttachmentsNow(db::Database& database);

/// Why a fix leaves a generator above its data: others are attached, or may be unseen; empty
/// when it is alone.
[[nodiscard]] std::string leftAheadReason(const OtherAttachments& others);

/// The statement that raises a generator to at least value at once, adding to whatever it holds
/// then and never overwriting what others drew: "select gen_id(G, maxvalue(value - gen_id(G,
/// 0), 0)) from rdb$database". Needs only USAGE on the generator; it is outside any
/// transaction.
[[nodiscard]] std::string incrementSql(std::string_view generator, std::int64_t value);

/// How tornavel-cli's fix sets a generator, in place of setAndCommit's SET GENERATOR (the
/// window's run has none): alone, as the window does, lowering included, after looking once
/// more whether anybody has come; with others attached or unseen, a generator above its data
/// is left as it is and one below it is raised by one atomic increment (incrementSql). With
/// onlyBehind (the run's own policy, not a discovered generator's) always by increment;
/// forced, a lowering goes ahead as alone whoever is there.
class SetGuard {
public:
    /// Looks at the attachments as they are now (readOtherAttachmentsNow).
    using LookAgain = std::function<OtherAttachments()>;
    /// Told the generator after it and its table were read, before anything is set.
    using BeforeSet = std::function<void(std::string_view generator)>;

    SetGuard(OtherAttachments atStart, bool force, bool onlyBehind, LookAgain lookAgain,
             BeforeSet beforeSet = {});

    /// Fills in result.newValue, setBy and leftAheadBecause, and unless it is a dry run sets
    /// the generator that way (result.valueSet). Every failure is raised.
    void set(db::Transaction& transaction, db::Statement& statement, std::string_view generator,
             const StepOptions& options, StepResult& result);

private:
    [[nodiscard]] bool alone() const noexcept { return m_others.alone(); }

    OtherAttachments m_others;
    bool m_force;
    bool m_onlyBehind;
    LookAgain m_lookAgain;
    BeforeSet m_beforeSet;
};

}  // namespace resync
