/*
 * Turns the outcome of an edit into one JSON object on standard output, built field by field and
 * finished by `end`. An entry's object reads its sizes and flags through the caller's pointer at
 * the moment of the call, so the entry must already be in its final state. The conversion object
 * is computed from the plan's steps alone.
 */
#include "edit/json_reports.hpp"
#include "cabset/json_text.hpp"

#include <algorithm>
#include <vector>

#include "base/console.hpp"
#include "base/json.hpp"

namespace is6cab {
namespace {

const char* text_of(EditAction action) {
    switch (action) {
        case EditAction::replaced:
            return "replaced";
        case EditAction::skipped_unsafe:
            return "skipped_unsafe";
        case EditAction::skipped_set_file:
            return "skipped_set_file";
        case EditAction::deleted:
            return "deleted";
        case EditAction::zeroed:
            return "zeroed";
        case EditAction::added:
            return "added";
    }
    return "";
}

const char* text_of(AddedEntry entry) {
    switch (entry) {
        case AddedEntry::replaced:
            return "replaced";
        case AddedEntry::vacant:
            return "vacant";
        case AddedEntry::inserted:
            return "inserted";
    }
    return "";
}

}  // namespace

void write_edited_entry_json(const CabinetSet& set, const EditedEntryJson& edited) {
    JsonLine line(out, json_text_of(set));
    line.string("action", text_of(edited.action));
    line.number("index", edited.index);
    // The optional fields are left out altogether when unset, not written as null or empty.
    if (edited.entry) line.string("entry", text_of(*edited.entry));
    line.string("path", edited.path);
    if (edited.disk_path) line.string("disk_path", *edited.disk_path);
    // `file` defaults to null but is dereferenced here unchecked, so every caller must set it.
    line.number("expanded_size", edited.file->expanded_size);
    line.number("compressed_size", edited.file->compressed_size);
    line.boolean("compressed", edited.file->is_compressed());
    line.end();
}

void write_single_volume_json(const ConversionPlan& plan) {
    std::vector<std::uint64_t> moved;
    std::vector<std::uint64_t> deleted;
    std::uint64_t bytes_moved = 0;
    for (const ConversionStep& step : plan.steps) {
        if (step.kind == ConversionStep::Kind::release) {
            // Released volumes numbered 2 or lower are not listed as deleted.
            if (step.volume > 2) deleted.push_back(step.volume);
            continue;
        }
        bytes_moved += step.size;
        // Each volume is listed once, in order of its first step with data: steps of 10 and 5
        // bytes from volume 3 and 0 from volume 4 give moved [3] and bytes_moved 15.
        if (step.size != 0 && std::find(moved.begin(), moved.end(), step.volume) == moved.end())
            moved.push_back(step.volume);
    }
    JsonLine line(out);
    line.string("action", "single_volume");
    line.numbers("moved", moved);
    line.numbers("deleted", deleted);
    line.number("bytes_moved", bytes_moved);
    line.end();
}

}  // namespace is6cab
