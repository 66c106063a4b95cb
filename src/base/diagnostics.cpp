/*
 * Words the program's errors, warnings and notes and sends them to standard error through err, so
 * that waiting lines and buffered standard output come out before them. The fatal_ functions hand
 * their text and an exit code to fail, which ends the run; the warn_ and note_ functions return,
 * and the caller goes on. Paths pass through with_path, while fixed wording and numbers are joined
 * as they are. The two allocation helpers at work on byte vectors turn a failed allocation into
 * the fatal memory error, so their callers need no handling of their own.
 */
#include "base/diagnostics.hpp"

#include <new>
#include <stdexcept>
#include <string>

#include "base/console.hpp"
#include "base/exit.hpp"

namespace is6cab {
namespace {

// The message goes out before exit_program, since nothing after that call runs. Callers rely on
// this not returning and have no code for going on.
[[noreturn]] void fail(const std::string& message, int code) {
    err(message);
    exit_program(code);
}

// The parts may be views of temporaries, such as a std::to_string result, because they are copied
// into the new string before the call's full expression ends.
std::string with(std::string_view before, std::string_view value, std::string_view after) {
    std::string text(before);
    text += value;
    text += after;
    return text;
}

// The same for a path or name, which may come from the set: shown as standard error shows
// such a text.
std::string with_path(std::string_view before, std::string_view path, std::string_view after) {
    // Only the path is escaped. Escaping the joined text instead would also change the newlines of
    // the fixed wording on a terminal.
    return with(before, shown_err(path), after);
}

}  // namespace

void fatal_open(std::string_view path) {
    fail(with_path("\nCould not open ", path, "\n"), EXIT_OPEN);
}

void fatal_read(int error_number) {
    fail(with("\nCan not read from file, error code ", std::to_string(error_number), "\n"),
         EXIT_READ);
}

void fatal_memory() {
    fail("\nCan not grab enough memory, giving up =)\nGo get a better 'puter !", EXIT_MEMORY);
}

void fatal_create_directory(std::string_view path) {
    fail(with_path("Can not create directory ", path, "\n"), EXIT_DIRECTORY);
}

void fatal_already_single_volume(std::string_view path) {
    fail(with_path("Already a single-volume cab (", path, " contains only engine files)\n"),
         EXIT_SINGLE_VOLUME);
}

// Also reached when standard output itself fails. That does not loop: the flush inside err only
// records a further failure and does not call back here.
void fatal_write(int error_number) {
    fail(with("\nCan not write to file, error code ", std::to_string(error_number), "\n"),
         EXIT_WRITE);
}

void fatal_invalid_file_index() {
    fail("\nInvalid file index specified\n", EXIT_INVALID_INDEX);
}

void fatal_compress(std::string_view path) {
    fail(with_path("SJiT! Can not compress ", path, ". ZData returned an error\n"), EXIT_COMPRESS);
}

void fatal_invalid_file_group() {
    fail("Invalid FileGroup specified\n", EXIT_INVALID_GROUP);
}

// The prefix starts the line unescaped and must bring its own separator: "'a': " gives "'a': Not
// enough parameters".
void fatal_not_enough_parameters(std::string_view prefix) {
    fail(with("", prefix, "Not enough parameters\n"), EXIT_PARAMETERS);
}

void fatal_add_without_group() {
    fail("'a': Must specify File Group to add to with -g OR use -f\n", EXIT_ADD_WITHOUT_GROUP);
}

void fatal_decompression_exception() {
    fail("\nException in decompression routine\nPossibly new compression algos\n",
         EXIT_DECOMPRESSION);
}

// The header and the journal are escaped separately and joined by the outer with, so neither is
// escaped twice; the reason goes in unescaped. An empty journal path leaves out the journal
// sentence and just ends the line.
void fatal_unrecoverable_edit(std::string_view header, std::string_view reason,
                              std::string_view journal) {
    fail(with(with_path("\nCan not recover an interrupted edit of ", header, ": "), reason,
              journal.empty() ? "\n" : with_path("\nThe journal ", journal, " is left in place\n")),
         EXIT_EXCEPTION);
}

void fatal_set_in_use(std::string_view header) {
    fail(with_path("\nThe set ", header, " is in use by another command\n"), EXIT_EXCEPTION);
}

void fatal_exception() {
    fail(
        "\nAn exception occured\nThis might be a new version of InstallShield unsupported at "
        "this moment\n",
        EXIT_EXCEPTION);
}

void fatal_too_many(std::string_view what) {
    fail(with("\nToo many ", what, ", recompile with a larger buffer\n"), EXIT_TOO_MANY);
}

// Ends the run although the code is EXIT_OK, so callers can't continue after it.
void fatal_no_match() {
    fail("\nNo files matched the criteria, duh !\n", EXIT_OK);
}

// Same text as fatal_no_match; only the exit code tells the two cases apart.
void fatal_no_match_left_out() {
    fail("\nNo files matched the criteria, duh !\n", EXIT_INCOMPLETE);
}

void warn_not_installshield() {
    err("\nThis does not look like IShield 6 cab =)\nAre u sure u know what u are doing ?\n");
}

void warn_decompress(std::string_view path) {
    err(with_path("SJiT! Can not decompress ", path, ". ZData returned an error\n"));
}

void warn_compress_storing(std::string_view path) {
    err(with_path("SJiT! Can not compress ", path, ". Storing...\n"));
}

// Starts with a space and has no newline, so beginning and ending the line is up to the caller.
void warn_size_mismatch() {
    err(" WARNING: file size does not match File Descriptor in cab");
}

void warn_digest_mismatch() {
    err(" WARNING: MD5 does not match File Descriptor in cab");
}

void warn_group_with_index() {
    err("WARNING: FileGroup specified when referencing file by index, option ignored\n");
}

// With path a.txt and error 13 this reads "Could not delete a.txt, error code 13".
void warn_delete(std::string_view path, int error_number) {
    err(with_path("Could not delete ", path,
                  ", error code " + std::to_string(error_number) + "\n"));
}

void warn_attributes(std::string_view path) {
    err(with_path("Could not get file attributes of ", path, "\n"));
}

// The empty last part means that no newline follows the path.
void warn_get_modification_time(std::string_view path) {
    err(with_path("Could not get modification time of ", path, ""));
}

void warn_set_modification_time(std::string_view path) {
    err(with_path("Could not set modification time of ", path, ""));
}

void warn_unsafe_path(std::string_view path) {
    err(with_path("WARNING: unsafe path skipped: ", path, "\n"));
}

void warn_set_file_skipped(std::string_view native_path) {
    err(with_path("WARNING: file of the set skipped: ", native_path, "\n"));
}

void warn_not_in_code_page(std::string_view native_path, std::uint32_t code_page) {
    err(with_path("WARNING: name not in code page " + std::to_string(code_page) + ", skipped: ",
                  native_path, "\n"));
}

void warn_backslash_skipped(std::string_view native_path) {
    err(with_path("WARNING: name with a backslash skipped: ", native_path, "\n"));
}

// The bytes start as zero, and size 0 gives an empty vector. A size beyond what a vector can hold
// throws length_error rather than bad_alloc, so both are caught.
std::vector<std::uint8_t> allocate_or_exit(std::size_t size) {
    try {
        return std::vector<std::uint8_t>(size);
    } catch (const std::bad_alloc&) {
        fatal_memory();
    } catch (const std::length_error&) {
        fatal_memory();
    }
}

// Growing keeps the old bytes and adds zeros; shrinking drops the tail. Growth may move the
// storage, so pointers into the block must be taken again afterwards.
void reallocate_or_exit(std::vector<std::uint8_t>& block, std::size_t size) {
    try {
        block.resize(size);
    } catch (const std::bad_alloc&) {
        fatal_memory();
    } catch (const std::length_error&) {
        fatal_memory();
    }
}

void warn_edit_left_to_finish(std::string_view header, int error_number) {
    err(with_path("WARNING: the edit of ", header,
                  " is in place; the next command on the set finishes it (error code " +
                      std::to_string(error_number) + ")\n"));
}

void note_recovered_edit(std::string_view header, bool completed) {
    err(with_path("Recovered an interrupted edit of ", header,
                  completed ? " (completed)\n" : " (rolled back)\n"));
}

}  // namespace is6cab
