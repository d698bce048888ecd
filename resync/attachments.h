#pragma once

// Who else is attached to the company database, as its monitoring tables (MON$ATTACHMENTS)
// show it, and how a fix sets a generator while they may be drawing keys from it.

#include "resync_run.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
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

/// The moments of a fix's work on one generator, where a test (or a benchmark) may act as
/// another client would.
enum class FixMoment {
    TableRead,      ///< its table's largest key was read (the list's: with its generator, the
                    ///< whole list at once); nothing is decided yet
    GeneratorRead,  ///< the generator was read too; nothing is decided or written yet
    FreshLook,      ///< before a lowering: the fresh look found nobody, the fresh read is next
    FreshRead,      ///< the fresh read was made; the lowering is sent next
};

/// How tornavel-cli's fix writes a generator, in place of setAndCommit's SET GENERATOR (the
/// window's run has none): what was read goes to decideFix (fix_decision.h), and only what it
/// decides is written. A raise is one atomic increment (incrementSql); a lowering, alone, first
/// looks again for others and reads the table's largest key again, both in a short transaction
/// of their own, and lowers only to that key; a generator past its key column's limit is
/// lowered the same way without the look. --force sets as the window does.
struct FixDecision;

class SetGuard {
public:
    /// Told each generator at each moment of its work.
    using AtMoment = std::function<void(std::string_view generator, FixMoment moment)>;
    /// Told the generator after it and its table were read, before anything is set.
    using BeforeSet = std::function<void(std::string_view generator)>;
    /// The largest key each generator's column holds, by its name as it goes into a statement.
    using KeyLimits = std::map<std::string, std::int64_t, std::less<>>;

    /// database is where the fresh look and read are made (none: a lowering is never made
    /// unless forced).
    SetGuard(OtherAttachments atStart, bool force, bool onlyBehind, db::Database* database,
             AtMoment atMoment = {}, BeforeSet beforeSet = {});

    /// The key limits the decisions take into account (those known: the others count as none).
    void addKeyLimits(const KeyLimits& limits);

    /// Told by the reading: the generator's table was read.
    void tableRead(std::string_view generator) const;

    /// What set would decide for the generator from what was read of it (decideFix over the
    /// reading, its key column's limit, the rules and who is attached); tells and writes
    /// nothing. Without a way to read the largest key again nothing is lowered.
    [[nodiscard]] FixDecision decide(std::string_view generator, const StepOptions& options,
                                     const StepResult& result, bool canReadAgain = true) const;

    /// Decides (decideFix) and fills in result.newValue, setBy, leftAheadBecause and
    /// loweredBecause; unless it is a dry run writes the generator that way (result.valueSet).
    /// readAgain reads its largest key again for a lowering. With options.raiseLater a raise is
    /// left pending (StepResult::raisePending). Every failure is raised.
    void set(db::Transaction& transaction, db::Statement& statement, std::string_view generator,
             const StepOptions& options, StepResult& result, const ReadAgain& readAgain);

private:
    void tell(std::string_view generator, FixMoment moment) const;
    // The fresh look (unless spent) and the fresh read, in one short transaction: the value to
    // lower to, none when the look found others (m_others then says who).
    std::optional<std::int64_t> lookAndReadAgain(std::string_view generator, bool look,
                                                 const ReadAgain& readAgain);

    OtherAttachments m_others;
    bool m_force;
    bool m_onlyBehind;
    db::Database* m_database;
    AtMoment m_atMoment;
    BeforeSet m_beforeSet;
    KeyLimits m_keyLimits;
};

}  // namespace resync
