/*
 * Prints the setup types of the catalogue by number, from 0 up to the stored count, finding each
 * record's offset in the descriptor first. The component names of a type are added only in verbose
 * mode.
 */
#include "cabset/records.hpp"
#include "listing/labels.hpp"
#include "listing/listings.hpp"

namespace is6cab {

void list_setup_types(const Options& options, const CabinetSet& set) {
    label(options, "\nSetup Types\n===============\n");
    for (std::uint32_t n = 0; n < set.setup_type_count; ++n) {
        const SetupType type = read_setup_type(set.descriptor, setup_type_offset(set, n));
        labelled(options, "Name            : ", catalogue_string(set, type.name_offset));
        labelled(options, "Display Name    : ", catalogue_string(set, type.display_name_offset));
        labelled(options, "Description     : ", catalogue_string(set, type.description_offset));
        if (options.verbose) {
            label(options, "# of Components : ");
            // The count is a value on standard output, so a reader knows how many name lines
            // follow.
            outf("%d\n", static_cast<std::int32_t>(type.components.count));
            label(options, "Components      :\n");
            // One name to a line, unlike the comma-separated lists of a component. The indent is
            // written with out(), so it is part of standard output even when labels are off.
            for_each_name(set, type.components, [](std::string_view name) {
                out("                  ");
                value(name);
            });
        }
        // Unlike the other listings, the line between entries is a label.
        label(options, "\n");
    }
}

}  // namespace is6cab
