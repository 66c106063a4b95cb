#include "base/json.hpp"
#include "cabset/json_text.hpp"
#include "cabset/records.hpp"
#include "listing/labels.hpp"
#include "listing/listings.hpp"

namespace is6cab {
namespace {

void write_setup_type_json(const CabinetSet& set, std::uint32_t index, const SetupType& type) {
    JsonLine line(out, json_text_of(set));
    line.number("index", index);
    line.string("name", catalogue_string(set, type.name_offset));
    line.string("display_name", catalogue_string(set, type.display_name_offset));
    line.string("description", catalogue_string(set, type.description_offset));
    line.number("component_count", type.components.count);
    line.strings("components", [&](const std::function<void(std::string_view)>& each) {
        for_each_name(set, type.components, each);
    });
    line.end();
}

}  // namespace

void list_setup_types(const Options& options, const CabinetSet& set) {
    label(options, "\nSetup Types\n===============\n");
    for (std::uint32_t n = 0; n < set.setup_type_count; ++n) {
        const SetupType type = read_setup_type(set.descriptor, setup_type_offset(set, n));
        labelled(options, "Name            : ", catalogue_string(set, type.name_offset));
        labelled(options, "Display Name    : ", catalogue_string(set, type.display_name_offset));
        labelled(options, "Description     : ", catalogue_string(set, type.description_offset));
        if (options.verbose) {
            label(options, "# of Components : ");
            if (!options.json) outf("%d\n", static_cast<std::int32_t>(type.components.count));
            label(options, "Components      :\n");
            if (!options.json)
                for_each_name(set, type.components, [&](std::string_view name) {
                    out("                  ");
                    value(options, name);
                });
        }
        if (options.json) write_setup_type_json(set, n, type);
        // Unlike the other listings, the line between entries is a label.
        label(options, "\n");
    }
}

}  // namespace is6cab
