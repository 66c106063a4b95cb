#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "cabset/cabinet_set.hpp"
#include "cabset/file_descriptor.hpp"
#include "edit/plan/single_volume_plan.hpp"

// The objects that r, d, z, a and s write on standard output under -j: one for each entry
// an edit handles, where its line would be without -j (or, for a line that goes to standard
// error, just after it), and one for a conversion to a single volume. What goes to standard
// error stays as without -j.
namespace is6cab {

enum class EditAction { replaced, skipped_unsafe, skipped_set_file, deleted, zeroed, added };

// The entry a file of a takes.
enum class AddedEntry { replaced, vacant, inserted };

struct EditedEntryJson {
    EditAction action = EditAction::replaced;
    std::uint32_t index = 0;
    std::string_view path;                 // in the set, as it was before the edit for d
    const FileDescriptor* file = nullptr;  // the entry as the edit leaves it
    std::optional<std::string_view> disk_path = std::nullopt;  // native; r and a
    std::optional<AddedEntry> entry = std::nullopt;            // a
};

void write_edited_entry_json(const CabinetSet& set, const EditedEntryJson& edited);

// s: the volumes whose data was appended to volume 2 and those deleted, as `plan` has them.
void write_single_volume_json(const ConversionPlan& plan);

}  // namespace is6cab
