#pragma once

#include <stdexcept>
#include <string>

// The states of one edit's transaction, its transitions and the invariants that keep an edit
// all or nothing, in one place. Every call through the seam (EditTransaction, the held
// volumes' write-out and the appender) checks the state it needs with require_state.
//
//   idle ──begin()──> journalled ──commit(): rename──> committed ──finish──> finished
//     │                   │
//     └─roll_back()───────┴─roll_back()─> rolled_back
//
//   idle         No journal exists and nothing on disk has changed. Volumes are opened and
//                their blocks held; planning reads only. begin(), the first time the edit
//                needs to change a file, makes the journal and leaves this state only once
//                its begin record, that record's flush and the directory's flush are safe;
//                when any of them fails the journal goes and the state stays idle.
//   journalled   Changes reach the volumes through the seam, each after the journal holds
//                what it destroys. The held volumes are written out once, by commit.
//   committed    The new catalogue has taken the header's place: the edit stands. What is
//                left (cuts, deletions, removing the journal) may fail only as a warning.
//   finished     The journal is gone, or left for the next command to finish the edit.
//   rolled_back  Every change was undone, or the journal was left for the next command to
//                undo it. Nothing is written on the way to a rollback but the undoing.
//
// Invariants:
//   1. No byte that a volume held when the edit began is written over before the journal
//      holds it and the journal has reached stable storage.
//   2. A volume's length before the edit is in the journal, on stable storage, before the
//      volume grows or shrinks.
//   3. New data only ever goes behind everything a volume holds on disk: what lies there is
//      the edit's own, and the journal need not save it.
//   4. What only removes (a cut below a volume's old length, deleting a volume file) waits
//      until the commit: until then the volume keeps its bytes.
//   5. The held volumes, the new catalogue and the volumes' data are on stable storage before
//      the commit record is written; the commit record is, before the rename.
//   6. After the rename no failure undoes the edit; the journal is removed last.
namespace is6cab {

enum class EditState { idle, journalled, committed, finished, rolled_back };

inline const char* state_name(EditState state) {
    switch (state) {
        case EditState::idle:
            return "idle";
        case EditState::journalled:
            return "journalled";
        case EditState::committed:
            return "committed";
        case EditState::finished:
            return "finished";
        case EditState::rolled_back:
            return "rolled back";
    }
    return "unknown";
}

// A call through the seam in a state that does not allow it is a fault of the program.
inline void require_state(bool allowed, EditState state, const char* call) {
    if (!allowed)
        throw std::logic_error(std::string(call) + " in an edit that is " + state_name(state));
}

}  // namespace is6cab
