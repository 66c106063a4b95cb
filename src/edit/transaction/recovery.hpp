#pragma once

#include "cabset/cabinet_set.hpp"
#include "platform/file.hpp"

// Finishing what an edit that was stopped left behind: its journal beside the header says
// how to undo it, or, once its new catalogue is in place, how to complete it.
namespace is6cab {

enum class RecoveryOutcome { rolled_back, completed };

// Rolls the edit of `journal` back when the header file is still the one it began with, or
// completes it when the header file is the new one its commit names; removes a new header
// file left beside the old one. Everything is checked before anything changes: a damaged
// journal, or a set that matches neither, throws RecoveryFailure and changes nothing. The
// journal itself is left for the caller to remove.
RecoveryOutcome apply_journal(const CabinetSet& set, File& journal);

// Whether anything lies in the place of the journal: an edit was stopped, and only a run that
// holds the set's lock exclusively may look further.
bool interrupted_edit_left(const CabinetSet& set);

// Run on every open of a set, before its header is read, under the set's lock (exclusive
// whenever interrupted_edit_left): a journal left by an edit that was stopped is applied and
// removed, and one line on standard error says so. A journal that cannot be applied is left
// in place and the run ends (exit code 27).
void recover_interrupted_edit(const CabinetSet& set);

}  // namespace is6cab
