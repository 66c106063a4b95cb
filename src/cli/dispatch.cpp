
#include "base/console.hpp"
#include "base/diagnostics.hpp"
#include "cabset/records.hpp"
#include "cabset/set_files.hpp"
#include "cli/command_line.hpp"
#include "cli/entry.hpp"
#include "cli/usage.hpp"
#include "edit/edit_commands.hpp"
#include "edit/single_volume.hpp"
#include "edit/transaction/edit_transaction.hpp"
#include "edit/transaction/journal_file.hpp"
#include "edit/transaction/recovery.hpp"
#include "extract/check.hpp"
#include "extract/extract.hpp"
#include "listing/listings.hpp"
#include "platform/code_page.hpp"
#include "platform/path.hpp"
#include "platform/set_lock.hpp"
#include "platform/system.hpp"
#include "platform/terminal.hpp"
#include "select/gather.hpp"
#include "select/selection.hpp"

namespace is6cab {
namespace {

// What a command needs before its handler runs.
enum class Selects {
    nothing,
    operand_1,           // select (operand 1, none)
    required_operand_1,  // as operand_1, but operand 1 must be given
    operands_1_and_2,    // select (operand 1, operand 2)
    disk_files,          // the add command's gathering
};

struct CommandContext {
    Run& run;
    CabinetSet& set;
    const FileSelection& selection;
    const GatheredFiles& gathered;
    EditTransaction* edit = nullptr;  // an editing command's, while it runs
};

using Handler = void (*)(CommandContext&);

struct Command {
    char letter;
    OpenMode mode;
    bool resolves_group;
    Selects selects;
    const char* prefix;  // of the not-enough-parameters report
    Handler handler;
};

void extract(CommandContext& c) {
    const SetFiles set_files(c.set);
    if (!extract_files(c.run.options, c.set, set_files, c.selection, c.run.extract_pass))
        c.run.incomplete = true;
}

constexpr Command COMMANDS[] = {
    {'l', OpenMode::read_only, true, Selects::operand_1, "",
     [](CommandContext& c) { list_files(c.run.options, c.set, c.selection); }},
    {'g', OpenMode::read_only, true, Selects::nothing, "",
     [](CommandContext& c) { list_file_groups(c.run.options, c.set); }},
    {'c', OpenMode::read_only, false, Selects::nothing, "",
     [](CommandContext& c) { list_components(c.run.options, c.set); }},
    {'t', OpenMode::read_only, false, Selects::nothing, "",
     [](CommandContext& c) { list_setup_types(c.run.options, c.set); }},
    {'e', OpenMode::read_only, true, Selects::operands_1_and_2, "", extract},
    {'x', OpenMode::read_only, true, Selects::operands_1_and_2, "", extract},
    {'i', OpenMode::read_only, true, Selects::operand_1, "",
     [](CommandContext& c) {
         c.run.incomplete = check_files(c.run.options, c.set, c.selection, c.run.extract_pass) != 0;
     }},
    {'r', OpenMode::read_write, true, Selects::operands_1_and_2, "",
     [](CommandContext& c) {
         if (!replace_files(c.run.options, *c.edit, c.selection)) c.run.incomplete = true;
     }},
    {'d', OpenMode::read_write, true, Selects::required_operand_1,
     "'d': ", [](CommandContext& c) { delete_files(c.run.options, *c.edit, c.selection); }},
    {'z', OpenMode::read_write, true, Selects::required_operand_1,
     "'d': ", [](CommandContext& c) { zero_files(c.run.options, *c.edit, c.selection); }},
    {'s', OpenMode::read_write, false, Selects::nothing, "",
     [](CommandContext& c) { convert_to_single_volume(c.run.options, *c.edit); }},
    {'a', OpenMode::read_write, true, Selects::disk_files, "'a': ",
     [](CommandContext& c) {
         if (!add_files(c.run.options, *c.edit, c.gathered)) c.run.incomplete = true;
     }},
};

const Command* find_command(char letter) {
    for (const Command& command : COMMANDS)
        if (command.letter == letter) return &command;
    return nullptr;
}

// An editing command runs as one transaction: whatever stops it before its new catalogue is
// in place (a fatal report, any failure) undoes its changes on the way out.
void run_handler(const Command& command, CommandContext& context) {
    if (command.mode == OpenMode::read_only) return command.handler(context);
    EditTransaction edit(context.set, &context.run.set_lock);
    context.edit = &edit;
    try {
        command.handler(context);
    } catch (...) {
        edit.roll_back();
        throw;
    }
    edit.end();
}

// Where the system cannot rename over an open file, an edit that ends lets the header go a
// moment before it renames its new header into place. The new one is locked from its making:
// a command that comes in that moment finds it locked and the set in use.
bool edit_is_replacing_header(const CabinetSet& set) {
    if (!open_files_block_replacement()) return false;
    SetLock replacement;
    const std::string path = new_header_path(set);
    const SetLock::Outcome outcome = replacement.take(path, LockKind::shared);
    if (outcome == SetLock::Outcome::failed) fatal_open(to_native_path(path));
    return outcome == SetLock::Outcome::in_use;
}

// Takes the set's lock, or ends the run before anything of the set is read: another
// command holds it (exit code 27), or the header cannot be opened, or a call to lock it
// fails otherwise (exit code 2). Where the file system keeps no locks the run goes on
// without one.
void lock_set(Run& run, const CabinetSet& set, LockKind kind) {
    const std::string header = header_path(set);
    switch (run.set_lock.take(header, kind)) {
        case SetLock::Outcome::held:
            if (!edit_is_replacing_header(set)) return;
            run.set_lock.release();
            fatal_set_in_use(to_native_path(header));
        case SetLock::Outcome::no_locks:
            return;
        case SetLock::Outcome::in_use:
            fatal_set_in_use(to_native_path(header));
        case SetLock::Outcome::cannot_open:
        case SetLock::Outcome::failed:
            fatal_open(to_native_path(header));
    }
}

// A command that only reads shares the set with others, but an interrupted edit is recovered
// by one run alone: finding a journal, a reader gives its shared lock up for the exclusive
// one and keeps that to the end.
void lock_and_recover(Run& run, const CabinetSet& set, OpenMode mode) {
    lock_set(run, set, mode == OpenMode::read_only ? LockKind::shared : LockKind::exclusive);
    if (run.set_lock.held() && run.set_lock.kind() == LockKind::shared &&
        interrupted_edit_left(set))
        lock_set(run, set, LockKind::exclusive);
    recover_interrupted_edit(set, mode);
}

}  // namespace

void dispatch_command(Run& run, const std::vector<std::string>& words) {
    CommandWords words_of = parse_command_line(run, words);
    set_terminals({.output = is_terminal(StandardStream::output),
                   .error = is_terminal(StandardStream::error),
                   .utf8 = terminal_reads_utf8(run.options.code_page != 0)});
    print_banner(run.options);
    const Command* command = find_command(words_of.letter);
    if (!command) {
        err("Unknown command specified\n");
        print_usage(run);
    }
    if (command->letter == 'x') run.options.recurse = true;

    CabinetSet& set = run.set.emplace(name_cabinet_set(words_of.cabinet_path, run.redirect));
    if (run.options.code_page != 0) set.code_page = CodePage::open(run.options.code_page);
    lock_and_recover(run, set, command->mode);
    load_cabinet_set(set, command->mode);
    if (command->resolves_group) resolve_file_group_option(set, run.options.file_group);

    FileSelection selection;
    GatheredFiles gathered;
    switch (command->selects) {
        case Selects::nothing:
            break;
        case Selects::required_operand_1:
            if (!words_of.operand(0)) fatal_not_enough_parameters(command->prefix);
            [[fallthrough]];
        case Selects::operand_1:
            selection = select_files(run.options, set, words_of.operand(0), std::nullopt);
            break;
        case Selects::operands_1_and_2:
            selection = select_files(run.options, set, words_of.operand(0), words_of.operand(1));
            break;
        case Selects::disk_files: {
            if (words_of.operands.size() != 1 && words_of.operands.size() != 2)
                fatal_not_enough_parameters(command->prefix);
            bool all_named = true;
            gathered = gather_disk_files(
                run.options, set,
                words_of.operands.size() == 2 ? words_of.operand(0) : std::nullopt,
                words_of.operands.back(), all_named);
            if (!all_named) run.incomplete = true;
            break;
        }
    }
    CommandContext context{run, set, selection, gathered};
    run_handler(*command, context);
}

}  // namespace is6cab
