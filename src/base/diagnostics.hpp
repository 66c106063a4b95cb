#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Every fatal report prints its fixed message on standard error and ends the run
// through exit_program with its own exit code. Warnings print and return. A path or name in
// a message is shown as standard error shows a text of the set (shown_err).
namespace is6cab {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_INCOMPLETE = 1;  // the run went on past a file it could not do
inline constexpr int EXIT_OPEN = 2;
inline constexpr int EXIT_READ = 3;
inline constexpr int EXIT_MEMORY = 6;
inline constexpr int EXIT_DIRECTORY = 9;
inline constexpr int EXIT_SINGLE_VOLUME = 11;
inline constexpr int EXIT_WRITE = 12;
inline constexpr int EXIT_INVALID_INDEX = 12;
inline constexpr int EXIT_COMPRESS = 13;
inline constexpr int EXIT_INVALID_GROUP = 22;
inline constexpr int EXIT_PARAMETERS = 24;
inline constexpr int EXIT_ADD_WITHOUT_GROUP = 25;
inline constexpr int EXIT_DECOMPRESSION = 26;
inline constexpr int EXIT_EXCEPTION = 27;
inline constexpr int EXIT_TOO_MANY = 28;
inline constexpr int EXIT_USAGE = 100;

[[noreturn]] void fatal_open(std::string_view native_path);
[[noreturn]] void fatal_read(int error_number);
[[noreturn]] void fatal_memory();
[[noreturn]] void fatal_create_directory(std::string_view native_path);
[[noreturn]] void fatal_already_single_volume(std::string_view native_path);
[[noreturn]] void fatal_write(int error_number);
[[noreturn]] void fatal_invalid_file_index();
[[noreturn]] void fatal_compress(std::string_view native_path);
[[noreturn]] void fatal_invalid_file_group();
[[noreturn]] void fatal_not_enough_parameters(std::string_view command_prefix);
[[noreturn]] void fatal_add_without_group();
[[noreturn]] void fatal_decompression_exception();
[[noreturn]] void fatal_exception();
[[noreturn]] void fatal_too_many(std::string_view what);
[[noreturn]] void fatal_no_match();
// The same after files were left out with a warning: exit code 1.
[[noreturn]] void fatal_no_match_left_out();
// An edit that was stopped left a journal that cannot be applied, or a file in the place of
// its journal or new catalogue that is none: `reason` says why; the journal stays where it
// is (exit code 27). Without a journal (`native_journal` empty) the last line goes.
[[noreturn]] void fatal_unrecoverable_edit(std::string_view native_header, std::string_view reason,
                                           std::string_view native_journal);
// Another command holds the lock on the set (its header file) that this one needs; nothing
// has been read or changed (exit code 27).
[[noreturn]] void fatal_set_in_use(std::string_view native_header);

void warn_not_installshield();
void warn_decompress(std::string_view native_path);
void warn_compress_storing(std::string_view native_path);
void warn_size_mismatch();    // no line end: the caller ends the line
void warn_digest_mismatch();  // no line end: the caller ends the line
void warn_group_with_index();
void warn_delete(std::string_view native_path, int error_number);
void warn_attributes(std::string_view native_path);
void warn_get_modification_time(std::string_view native_path);  // no line end
void warn_set_modification_time(std::string_view native_path);  // no line end
void warn_unsafe_path(std::string_view native_path);
void warn_set_file_skipped(std::string_view native_path);
void warn_not_in_code_page(std::string_view native_path, std::uint32_t code_page);
void warn_backslash_skipped(std::string_view native_path);
// An edit whose new catalogue is in place could not finish (cutting or deleting volumes,
// removing its journal): the system error number of the call that failed.
void warn_edit_left_to_finish(std::string_view native_header, int error_number);
// An edit that was stopped has been undone, or finished, on opening the set.
void note_recovered_edit(std::string_view native_header, bool completed);

// A zero-filled block of `size` bytes; without memory the run ends with exit code 6.
std::vector<std::uint8_t> allocate_or_exit(std::size_t size);
// Resizes `block` keeping its contents; without memory the run ends with exit code 6.
void reallocate_or_exit(std::vector<std::uint8_t>& block, std::size_t size);

}  // namespace is6cab
