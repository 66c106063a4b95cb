#include "cli/entry.hpp"

#include <cstdio>
#include <new>

#include "base/diagnostics.hpp"
#include "base/exit.hpp"
#include "cli/command_line.hpp"
#include "cli/run.hpp"
#include "cli/usage.hpp"
#include "platform/interrupts.hpp"

namespace is6cab {
namespace {

// Everything but a fatal report's own exit becomes a report here: running out of
// memory gives the memory message, anything else the catch-all's.
void run_with_catch_all(Run& run, const std::vector<std::string>& words) {
    try {
        dispatch_command(run, words);
    } catch (const ProgramExit&) {
        throw;
    } catch (const Interrupted&) {
        throw;
    } catch (const std::bad_alloc&) {
        fatal_memory();
    } catch (...) {
        fatal_exception();
    }
}

}  // namespace

int run_program(const std::vector<std::string>& words, ExtractPass extract_pass) {
    int code = EXIT_OK;
    try {
        Run run;
        run.extract_pass = extract_pass;
        run.program_path = words.empty() ? std::string() : words[0];
        try {
            run.redirect = redirect_of(words);
        } catch (const std::bad_alloc&) {
            // Without memory for the redirect name there is simply no redirect.
        }
        if (words.size() < 3) {
            print_banner(run.options);
            print_usage(run);
        }
        run_with_catch_all(run, words);
        exit_program(run.incomplete ? EXIT_INCOMPLETE : EXIT_OK);
    } catch (const ProgramExit& exit) {
        code = exit.code;
        // Interrupted where the run no longer stops (past an edit's commit, at its end): it
        // has done its work, and ends as the signal would have ended it all the same.
        if (const int signal = interruption(); signal != 0) {
            std::fflush(stdout);
            end_as_interrupted(signal);
        }
    } catch (const Interrupted& interrupted) {
        // Everything the run held is released: what it showed goes out, then it ends as the
        // signal would have ended it.
        std::fflush(stdout);
        end_as_interrupted(interrupted.signal);
    } catch (const std::bad_alloc&) {
        // Out of memory outside the catch-all, while the run was being set up: the message
        // is written without taking any more memory.
        std::fflush(stdout);
        std::fputs("\nCan not grab enough memory, giving up =)\nGo get a better 'puter !", stderr);
        code = EXIT_MEMORY;
    }
    std::fflush(stdout);
    return code;
}

}  // namespace is6cab
