/*
 * Writes the start message through err, and the command summary through out and outf. The summary
 * is also the end of a run: print_usage passes EXIT_USAGE to exit_program and never comes back to
 * its caller, so whatever must happen first has to be done before the call.
 */
#include "cli/usage.hpp"

#include "base/console.hpp"
#include "base/diagnostics.hpp"
#include "base/exit.hpp"
#include "platform/system.hpp"

namespace is6cab {

void print_banner(const Options& options) {
    if (options.supplementary_output)
        err("is6cab: cabinet utility for InstallShield 6.x cabinets\n");
    err("Version 0.2, a rewrite for ");
    err(system_name());
    err(" systems\n"
        "Lists, extracts and edits data1.hdr with data1.cab, data2.cab, ...\n");
}

void print_usage(const Run& run) {
    if (run.options.supplementary_output) {
        const std::string& path = run.program_path;
        std::size_t cut = path.find_last_of("/\\");
        // Both separators count, whichever comes last: "C:\tools/is6cab.exe" gives "is6cab.exe". A
        // path without either is taken whole, and one that ends in a separator gives an empty
        // name.
        std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
        outf("\nUsage: %s <cmd> [-opts] <cab> [file index|fmask|path] [disk fmask|path]\n",
             name.c_str());
        out("Commands\n"
            "\tl: list Files\n"
            "\tg: list File Groups    c: list Components   t: list Setup Types\n"
            "\ts: convert multi-volume cab to a single volume (not recommended)\n"
            "\te: extract files (specify <cab index|mask> when specifying <disk path>)\n"
            "\tx: same as 'e' with subdirs\n"
            "\ti: check files: sizes and MD5 digests (same syntax as 'l')\n"
            "\tr: replace files in cab (same syntax as 'e')\n"
            "\td: delete files from cab (specify <cab index|mask>)\n"
            "\ta: add files to cab (<cab path> is optional; must specify -g OR -f)\n"
            "\tz: zero-size files (specify <cab index|mask>)\n"
            "Options\n"
            "\tv: verbose info mode\n"
            "\tr: extract subdirs/recurse and store subdirs\n"
            "\td: include directories in cab matches\n"
            "\tg<name|index>: specifies File Group to work with\n"
            "\to: suppress supplementary output (start msg, comments, etc.)\n"
            "\tf: treat File Groups as directories (usefull for GUI, wrappers)\n");
    }
    // Stands outside the condition because the function is declared noreturn: with supplementary
    // output off, the run still has to end here.
    exit_program(EXIT_USAGE);
}

}  // namespace is6cab
