/*
 * Turns what became of one checked or extracted file into a JSON object on standard output. Each
 * writer starts a JsonLine over out, adds its fields in order and finishes with end(), the outcome
 * having become a fixed word through one of the two switches.
 */
#include "extract/json_reports.hpp"
#include "cabset/json_text.hpp"

#include "base/console.hpp"
#include "base/json.hpp"

namespace is6cab {
namespace {

const char* reason_of(CheckOutcome outcome) {
    switch (outcome) {
        // Leaves the switch for the null return: a passed file has no reason.
        case CheckOutcome::passed:
            break;
        case CheckOutcome::size_mismatch:
            return "size_mismatch";
        case CheckOutcome::md5_mismatch:
            return "md5_mismatch";
        case CheckOutcome::damaged_data:
            return "damaged_data";
    }
    return nullptr;
}

const char* text_of(ExtractOutcome outcome) {
    switch (outcome) {
        case ExtractOutcome::written:
            return "written";
        case ExtractOutcome::size_mismatch:
            return "size_mismatch";
        case ExtractOutcome::md5_mismatch:
            return "md5_mismatch";
        case ExtractOutcome::not_decompressed:
            return "not_decompressed";
        case ExtractOutcome::skipped_unsafe:
            return "skipped_unsafe";
        case ExtractOutcome::skipped_set_file:
            return "skipped_set_file";
    }
    // Every enumerator returns above; without a default label a compiler can warn when a new one
    // has no word.
    return "";
}

}  // namespace

void write_checked_file_json(const CabinetSet& set, std::uint32_t index, std::string_view path,
                             CheckOutcome outcome, bool md5_checked) {
    JsonLine line(out, json_text_of(set));
    line.number("index", index);
    line.string("path", path);
    line.boolean("passed", outcome == CheckOutcome::passed);
    const char* reason = reason_of(outcome);
    // A std::string must not be built from a null pointer, so null becomes nullopt first. A size
    // mismatch gives passed false and reason "size_mismatch".
    line.string_or_null("reason", reason ? std::optional<std::string>(reason) : std::nullopt);
    line.boolean("md5_checked", md5_checked);
    line.end();
}

void write_extracted_file_json(const CabinetSet& set, const ExtractedFileJson& file) {
    JsonLine line(out, json_text_of(set));
    line.number("index", file.index);
    line.string("path", file.path);
    line.string("disk_path", file.disk_path);
    // A skipped file has 0 here beside its full expanded_size, so only the outcome tells a skip
    // from a size mismatch.
    line.number("bytes_written", file.bytes_written);
    line.number("expanded_size", file.expanded_size);
    line.string("outcome", text_of(file.outcome));
    line.boolean("md5_checked", file.md5_checked);
    line.end();
}

}  // namespace is6cab
