#pragma once

#include <string>

#include "cabset/cabinet_set.hpp"
#include "platform/file.hpp"

// Finishing what an edit that was stopped left behind: its journal beside the header says
// how to undo it, or, once its new catalogue is in place, how to complete it.
namespace is6cab {

enum class RecoveryOutcome {
    rolled_back,
    completed,
    // The new catalogue is in place, but a cut or a deletion left to do failed: the edit
    // stands, and the journal stays for the next command to finish it.
    left_to_finish,
};

struct AppliedJournal {
    RecoveryOutcome outcome = RecoveryOutcome::rolled_back;
    // left_to_finish: the system error number of the call that failed, and that call as a
    // reason of the report ("could not delete data3.cab, error code 5").
    int error = 0;
    std::string failure{};
};

// Rolls the edit of `journal` back when the header file is still the one it began with, or
// completes it when the header file is the new one its commit names; removes a new header
// file left beside the old one. Everything is checked before anything changes: a damaged
// journal, or a set that matches neither, throws RecoveryFailure and changes nothing. A
// rollback that fails throws RecoveryFailure; a completion that fails, as the edit's own
// finishing does, is left to finish. The journal itself is left for the caller to remove.
AppliedJournal apply_journal(const CabinetSet& set, File& journal);

// Whether anything lies in the place of the journal: an edit was stopped, and only a run that
// holds the set's lock exclusively may look further.
bool interrupted_edit_left(const CabinetSet& set);

// Run on every open of a set, before its header is read, under the set's lock (exclusive
// whenever interrupted_edit_left): a journal left by an edit that was stopped is applied and
// removed, and one line on standard error says so. A journal that cannot be applied is left
// in place and the run ends (exit code 27); so does one that cannot be opened for another
// reason than that there is none (exit code 2). An edit whose new catalogue is in place but
// which cannot be finished now keeps its journal, as the edit itself does: a command opened
// with `mode` read_only is told so in one warning and goes on, reading the set as the edit
// leaves it; an editing command, whose own journal would take that one's place, ends.
void recover_interrupted_edit(const CabinetSet& set, OpenMode mode);

}  // namespace is6cab
