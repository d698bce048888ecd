// The text report: the table of generators, its summary lines, the block of one database
// among several and their summary. It prints report.verdict (judge), deciding nothing.
#include "report.h"

#include "resync/generator_list.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace cli {

using resync::GeneratorRow;

namespace {

// An absent value prints as a dash, so that it cannot be taken for a generator standing at 0.
std::string number(const std::optional<std::int64_t>& value) {
    return value ? std::to_string(*value) : std::string("-");
}

// One line per row: the error's lines are joined, so that each generator stays one line.
std::string oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// What fix did to the row, or for a dry run what it would do.
std::string fixResult(const GeneratorRow& row, const RowVerdict& verdict, bool dryRun) {
    // The order of these tests decides the wording: an error hides everything else, and a reason
    // for leaving the generator ahead is told before the changed flag is looked at.
    if (verdict.status == Status::Failed) return oneLine(row.error);
    if (!row.leftAheadBecause.empty()) return "left ahead: " + row.leftAheadBecause;
    // Both values must be present before they are compared; a row lacking either counts as not
    // ahead and reads "unchanged" when nothing was changed.
    const bool ahead = row.current && row.largestId && *row.current > *row.largestId;
    if (!verdict.changed) return ahead ? "left ahead" : "unchanged";
    // Both dereferences rely on the changed flag being set only for rows that have an old and a
    // new value. With 120 before and 150 after, the result reads "raised", or "would raise" in a
    // dry run.
    const bool raised = *row.newValue > *row.current;
    // The two suffixes are independent: setBy adds how the value was set, loweredBecause adds the
    // reason after a colon, and either is left out when it does not apply.
    const std::string by = row.setBy == "increment" ? " by increment" : "";
    const std::string because = row.loweredBecause.empty() ? "" : ": " + row.loweredBecause;
    if (dryRun) return (raised ? "would raise" : "would lower") + by + because;
    return (raised ? "raised" : "lowered") + by + because;
}

// Who else was attached, before the table: one line, then one per attachment.
std::string attachmentsLines(const Report& report) {
    std::string text = "other attachments: ";
    if (!report.otherAttachmentsVisible) {
        text += "cannot be seen by this user";
        if (!report.otherAttachments.empty())
            text += fmt::format(" (its own: {})", report.otherAttachments.size());
    } else if (report.otherAttachments.empty()) {
        text += "none";
    } else {
        text += std::to_string(report.otherAttachments.size());
    }
    // Not being able to see other attachments counts the same as having some, because a fix cannot
    // then tell that it is alone. Only a list that is both visible and empty drops the note on how
    // the fix behaves.
    const bool guarded = !report.otherAttachmentsVisible || !report.otherAttachments.empty();
    if (report.command == Command::Fix && guarded) {
        text += report.options.force ? "; --force: set as when alone, their inserts can fail"
                                     : "; lowering none, raising by increment";
    }
    text += "\n";
    for (const resync::Attachment& attachment : report.otherAttachments) {
        // Returns a string by value in both cases, so an empty field still fills its place in the
        // line instead of leaving a gap such as "from  ()".
        const auto orDash = [](const std::string& value) { return value.empty() ? "-" : value; };
        text += fmt::format("  {} from {} ({}) since {}\n", orDash(attachment.user),
                            orDash(attachment.remoteAddress), orDash(attachment.remoteProcess),
                            orDash(attachment.attachedAt));
    }
    return text;
}

std::string commandLine(const Report& report) {
    // Rebuilds the command from the parsed options, not from the words typed. The dry-run,
    // only-behind and force options are named for a fix alone, while discover and full-scan show
    // for either command.
    std::string text(commandName(report.command));
    if (report.command == Command::Fix && report.options.dryRun) text += " --dry-run";
    if (report.command == Command::Fix && report.options.set == resync::SetPolicy::OnlyBehind)
        text += " --only-behind";
    if (report.command == Command::Fix && report.options.force) text += " --force";
    if (report.options.discover) text += " --discover";
    if (report.options.keyRead == resync::KeyRead::FullScan) text += " --full-scan";
    return text;
}

// Lines of cells aligned in columns: numbers (the columns in rightAligned) to the right, texts
// to the left; the last column unpadded.
std::string alignedLines(const std::vector<std::vector<std::string>>& lines,
                         const std::vector<bool>& rightAligned) {
    // There is one width per entry of rightAligned, so that vector must have at least as many
    // entries as the longest line has cells; both loops index by cell without a check.
    std::vector<std::size_t> widths(rightAligned.size(), 0);
    for (const auto& line : lines)
        for (std::size_t i = 0; i + 1 < line.size(); ++i)
            widths[i] = std::max(widths[i], line[i].size());
    std::string text;
    for (const auto& line : lines) {
        for (std::size_t i = 0; i < line.size(); ++i) {
            // The last cell was left out of the widths too, so a long error text there neither
            // widens the table nor leaves trailing blanks on shorter lines.
            if (i + 1 == line.size()) {
                text += line[i];
            } else if (rightAligned[i]) {
                // The inner braces take the width from the next argument: "12" in a column of
                // width 5 becomes three blanks and "12", then the two blanks that part the
                // columns.
                text += fmt::format("{:>{}}  ", line[i], widths[i]);
            } else {
                text += fmt::format("{:<{}}  ", line[i], widths[i]);
            }
        }
        text += "\n";
    }
    return text;
}

// How the row's largest ID was read; "-" when it was not.
std::string keyRead(const GeneratorRow& row) {
    return row.keyRead.empty() ? std::string("-") : row.keyRead;
}

// "warning: CARI (CARI_ID_GEN): INTEGER key at 2000000000, 93.13 % of 2147483647 used, 147483647
// keys left", one for each generator near its key's limit; "critical: ..., no keys left" for
// one whose keys are spent.
std::string nearLimitLines(const std::vector<GeneratorRow>& rows,
                           const std::vector<RowVerdict>& verdicts) {
    std::string text;
    // Rows and verdicts are matched by index, and the loop ends with the shorter of the two, so
    // rows without a verdict get no line.
    for (std::size_t i = 0; i < rows.size() && i < verdicts.size(); ++i) {
        const GeneratorRow& row = rows[i];
        // Tested before the near-limit flag, so a generator that carries both gets the critical
        // line only, not two lines.
        if (verdicts[i].status == Status::NoKeysLeft) {
            // The key's position is derived as limit minus keys left: 2147483647 - 147483647 gives
            // 2000000000. Here and in the warning below, the limit, the keys left and the
            // percentage must all be set in a row with such a verdict, as they are dereferenced
            // unchecked.
            text +=
                fmt::format("critical: {} ({}): {} key at {}, {:.2f} % of {} used, no keys left\n",
                            row.table, row.generator, row.keyType, *row.keyLimit - *row.keysLeft,
                            *row.usedPercent, *row.keyLimit);
        } else if (verdicts[i].nearLimit) {
            text +=
                fmt::format("warning: {} ({}): {} key at {}, {:.2f} % of {} used, {} keys left\n",
                            row.table, row.generator, row.keyType, *row.keyLimit - *row.keysLeft,
                            *row.usedPercent, *row.keyLimit, *row.keysLeft);
        }
    }
    return text;
}

std::string lastColumn(const GeneratorRow& row, const RowVerdict& verdict, const Report& report) {
    // A fix words its own failures in fixResult; the failure test below serves the check, which
    // shows the error's text in place of the bare word "failed".
    if (report.command == Command::Fix) return fixResult(row, verdict, report.options.dryRun);
    return verdict.status == Status::Failed ? oneLine(row.error)
                                            : std::string(statusName(verdict.status));
}

// "{} ok, {} behind, {} ahead, {} failed", and the generators out of keys when there are any.
std::string countsText(const Counts& counts) {
    std::string text = fmt::format("{} ok, {} behind, {} ahead, {} failed", counts.ok,
                                   counts.behind, counts.ahead, counts.failed);
    // Named only when above zero, so the usual summary keeps its four counts.
    if (counts.noKeysLeft > 0) text += fmt::format(", {} no keys left", counts.noKeysLeft);
    return text;
}

// The section of the generators outside the list.
std::string outsideSection(const Report& report) {
    const bool isFix = report.command == Command::Fix;
    // The leading newline parts this section from the list above it. formatText cuts off exactly
    // this one character when there is no list, so the text must go on starting with it.
    std::string text = "\noutside the list:\n";
    std::vector<std::vector<std::string>> lines;
    lines.push_back({"#", "TABLE", "GENERATOR", isFix ? "OLD" : "CURRENT",
                     isFix ? "NEW" : "MAX(ID)", "FOUND BY", "READ", isFix ? "RESULT" : "STATUS"});
    for (std::size_t i = 0; i < report.outside.size(); ++i) {
        const GeneratorRow& row = report.outside[i];
        // The fifth cell follows its heading: the new value for a fix, the largest ID for a check.
        // The verdict is fetched with at(), which throws if judge has not filled one for each row.
        lines.push_back({std::to_string(row.entry), row.table, row.generator, number(row.current),
                         number(isFix ? row.newValue : row.largestId), row.foundBy, keyRead(row),
                         lastColumn(row, report.verdict.outside.at(i), report)});
    }
    // With no rows the heading is dropped as well, and the section goes straight to its warnings
    // and the summary line. The flags stand for the eight columns in order, so a new column needs
    // a flag here too.
    if (!report.outside.empty())
        text += alignedLines(lines, {true, false, false, true, true, false, false, false});
    for (const std::string& warning : report.warnings)
        text += "warning: " + oneLine(warning) + "\n";
    text += nearLimitLines(report.outside, report.verdict.outside);
    const Counts& counts = report.verdict.outsideCounts;
    text += fmt::format("outside the list: {} generators: {}", report.outside.size(),
                        countsText(counts));
    if (isFix) {
        text +=
            fmt::format("; {} {}", counts.changed,
                        report.options.dryRun ? "would change, nothing was changed" : "changed");
    }
    return text + "\n";
}

}  // namespace

std::string formatText(const Report& report) {
    // No list to show: the failure says why, once; only what discovery found follows.
    // (Without a list before it, the section needs no blank line to part them.)
    if (report.noListTable) return report.discovered ? outsideSection(report).substr(1) : "";
    // The command picks the headings, the cells and the summary's wording below, so all three have
    // to agree on what the fourth and fifth columns hold.
    const bool isFix = report.command == Command::Fix;
    std::vector<std::vector<std::string>> lines;
    lines.push_back({"#", "TABLE", "GENERATOR", isFix ? "OLD" : "CURRENT",
                     isFix ? "NEW" : "MAX(ID)", "READ", isFix ? "RESULT" : "STATUS"});
    for (std::size_t i = 0; i < report.rows.size(); ++i) {
        const GeneratorRow& row = report.rows[i];
        lines.push_back({std::to_string(row.entry), row.table, row.generator, number(row.current),
                         number(isFix ? row.newValue : row.largestId), keyRead(row),
                         lastColumn(row, report.verdict.rows.at(i), report)});
    }
    std::string text = attachmentsLines(report);
    text += alignedLines(lines, {true, false, false, true, true, false, false});

    // The counts cover the list's rows only; those outside the list have their own summary line.
    // The number of rows can be smaller than GeneratorCount when a run ended early, which is why
    // both are printed.
    const Counts& counts = report.verdict.listCounts;
    // A fix tells what it found before it changed anything.
    text += fmt::format("{}: {} of {} generators{} {}", commandLine(report), report.rows.size(),
                        resync::GeneratorCount, isFix ? ", found" : ":", countsText(counts));
    if (isFix) {
        text +=
            fmt::format("; {} {}", counts.changed,
                        report.options.dryRun ? "would change, nothing was changed" : "changed");
        // The last row is taken as the place where the fix stopped, so there must be one. An
        // interruption is left out here because it gets its own words further down.
        if (!report.failure.empty() && !report.interrupted && !report.rows.empty())
            text += fmt::format("; stopped at entry {} ({})", report.rows.back().entry,
                                report.rows.back().table);
    }
    if (report.timedOut) text += "; timed out: " + timeoutText(report);
    if (report.interrupted) {
        // The empty case is told apart first, since back() on an empty vector is undefined.
        text += report.rows.empty()
                    ? std::string("; interrupted before the first table")
                    : fmt::format("; interrupted after entry {} ({})", report.rows.back().entry,
                                  report.rows.back().table);
    }
    text += "\n";
    text += nearLimitLines(report.rows, report.verdict.rows);
    if (report.discovered) text += outsideSection(report);
    return text;
}

std::string formatBlock(const Report& report) {
    std::string text = "== " + report.database;
    // An empty attachedAs is the sign, here and in formatSummary, that the database was never
    // opened.
    text += report.attachedAs.empty() ? std::string(", not opened")
                                      : ", attached as " + report.attachedAs;
    text += "\n";
    // An unopened database has no table to show, so its block is the heading and at most one line
    // with the reason.
    if (!report.attachedAs.empty()) text += formatText(report);
    // At most one closing line is written: interruption goes before timeout, and timeout before
    // the general failure. For an opened database that was interrupted nothing is added, as
    // formatText deals with that.
    if (report.interrupted) {
        if (report.attachedAs.empty()) text += "interrupted before it was opened\n";
    } else if (report.timedOut) {
        text += "timed out: " + timeoutText(report) + "\n";
    } else if (!report.failure.empty()) {
        text += "error: " + oneLine(report.failure) + "\n";
    }
    return text;
}

std::string formatSummary(const std::vector<Report>& reports) {
    // The first report speaks for all of them: the reports are expected to come from one command
    // with the same dry-run setting. With no reports the wording is that of a check.
    const bool isFix = !reports.empty() && reports.front().command == Command::Fix;
    const bool dryRun = isFix && reports.front().options.dryRun;
    std::vector<std::vector<std::string>> lines;
    lines.push_back({"DATABASE", "OK", "BEHIND", "AHEAD", "FAILED", "RESULT"});
    Counts total;
    std::map<std::string, int> results;
    for (const Report& report : reports) {
        const std::string word(resultWord(report));
        // Counted before the unopened databases are skipped, so the words of the last line also
        // cover databases whose counts are unknown.
        ++results[word];
        std::string result = word;
        // Dashes instead of zeros, because nothing was counted; such a database adds nothing to
        // the totals.
        if (report.attachedAs.empty()) {
            if (!report.interrupted) result += ", not opened";
            lines.push_back({report.database, "-", "-", "-", "-", result});
            continue;
        }
        // The list's rows and those outside it are added together. Generators out of keys have no
        // column here, so the four numbers can come to less than the database's generators.
        const Counts counts = countAll(report);
        total += counts;
        if (isFix)
            result += fmt::format(", {} {}", counts.changed, dryRun ? "would change" : "changed");
        lines.push_back({report.database, std::to_string(counts.ok), std::to_string(counts.behind),
                         std::to_string(counts.ahead), std::to_string(counts.failed), result});
    }
    std::string verdict = fmt::format("{} databases:", reports.size());
    bool first = true;
    // These must be the very words resultWord returns: one that is not in this list would be
    // tallied but never printed. The order here is the order of printing.
    for (const char* word :
         {"ok", "behind", "near limit", "no keys left", "failed", "timed out", "interrupted"}) {
        // As a string_view the word is compared by its characters; comparing the plain pointers
        // with literals would compare addresses.
        const std::string_view shown = word;
        // The words ok, behind and failed are shown even at zero, the other four only when they
        // occurred. Two databases ok and one timed out give "3 databases: 2 ok, 0 behind, 0
        // failed, 1 timed out".
        if (results[word] == 0 && (shown == "interrupted" || shown == "near limit" ||
                                   shown == "no keys left" || shown == "timed out"))
            continue;
        verdict += fmt::format("{} {} {}", first ? "" : ",", results[word], word);
        first = false;
    }
    if (isFix)
        verdict += fmt::format("; {} {}", total.changed, dryRun ? "would change" : "changed");
    // The long verdict stands in the last, unpadded column, so it does not stretch the rows above
    // it.
    lines.push_back({"total", std::to_string(total.ok), std::to_string(total.behind),
                     std::to_string(total.ahead), std::to_string(total.failed), verdict});
    return alignedLines(lines, {false, true, true, true, true, false});
}

}  // namespace cli
