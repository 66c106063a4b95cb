#include "edit/single_volume.hpp"

#include <optional>

#include "base/console.hpp"
#include "base/diagnostics.hpp"
#include "edit/json_reports.hpp"
#include "edit/plan/single_volume_plan.hpp"
#include "platform/interrupts.hpp"
#include "platform/path.hpp"

namespace is6cab {
namespace {

// Volume 2's last file is the last of the table, lies in volume 2 and has no piece that
// runs on: nothing lies behind volume 2.
bool is_single_volume(const CabinetSet& set, const HeaderBlock& volume_2) {
    const std::uint32_t last = volume_2.volume.last_file_index;
    return !set.files.empty() && last == set.files.size() - 1 && set.files[last].volume == 2 &&
           volume_2.volume.last_file_size_compressed == 0;
}

// Carries out the plan's copies and releases in order, appending to volume 2. Every copy
// reads through a handle of its own, volume 2's bytes below its old end included.
void run_steps(EditTransaction& edit, VolumeAppender& volume_2, const ConversionPlan& plan) {
    std::optional<OpenedVolume> source;
    for (const ConversionStep& step : plan.steps) {
        stop_if_interrupted();
        if (step.kind == ConversionStep::Kind::release) {
            if (source && source->number == step.volume) source.reset();
            if (step.volume > 2) edit.delete_volume(step.volume);
            continue;
        }
        // The plan has read and checked this volume's block already.
        if (!source || source->number != step.volume)
            source.emplace(OpenedVolume{
                step.volume, open_volume(edit.set(), step.volume, "cab", OpenMode::read_only), {}});
        volume_2.copy_from(source->file, step.offset, step.size);
    }
}

void update_descriptors(CabinetSet& set, const ConversionPlan& plan) {
    for (std::uint32_t i = plan.first_file; i < set.files.size(); ++i) {
        FileDescriptor& file = set.files[i];
        file.flags &= ~FILE_SPLIT;
        file.data_offset = plan.new_offsets[i - plan.first_file];
        file.volume = 2;
    }
    for (const ConversionPlan::EarlierEntry& entry : plan.earlier) {
        FileDescriptor& file = set.files[entry.index];
        file.flags &= ~FILE_SPLIT;
        file.data_offset = entry.data_offset;
        file.volume = 2;
    }
}

// Volume 2 now holds every file from its last one to the end of the table, none running on.
void update_volume_2(EditedVolume& volume_2, std::uint32_t file_count, const ConversionPlan& plan) {
    HeaderBlock& block = volume_2.block();
    block.common.volume_info &= ~LAST_FILE_CONTINUES;
    block.volume.last_file_index = file_count - 1;
    block.volume.last_file_offset = 0;
    block.volume.last_file_size_expanded = 0;
    block.volume.last_file_size_compressed = 0;
    if (plan.clears_first_file_piece) {
        block.common.volume_info &= ~FIRST_FILE_CONTINUED;
        block.volume.first_file_offset = 0;
        block.volume.first_file_size_expanded = 0;
        block.volume.first_file_size_compressed = 0;
    }
}

}  // namespace

void convert_to_single_volume(const Options& options, EditTransaction& edit) {
    CabinetSet& set = edit.set();
    EditedVolume& volume_2 = edit.volume(2);
    if (is_single_volume(set, volume_2.block()))
        fatal_already_single_volume(to_native_path(set_file_path(set, 1, "cab")));
    VolumeAppender appender = edit.begin_append(volume_2);
    const ConversionPlan plan = plan_single_volume(set, volume_2.block(), appender.start());

    run_steps(edit, appender, plan);
    appender.finish(appender.end());
    update_descriptors(set, plan);
    update_volume_2(volume_2, static_cast<std::uint32_t>(set.files.size()), plan);
    // A run interrupted up to here rolls back; past the commit it finishes.
    stop_if_interrupted();
    edit.commit();
    if (options.json) write_single_volume_json(plan);
    if (options.supplementary_output) err("Successfully converted to single volume.\n");
}

}  // namespace is6cab
