// DOS services over POSIX: file handles, names, directories, the environment,
// the command line and the break keys.
//
// DOS names are mapped onto Linux paths (map_dos_name): '\' becomes '/'; a
// drive "X:" is the directory in setting TAV_DRIVE_X; every component is
// matched case-blind against what exists (an exact match wins; new files keep
// the name as given); a name starting with '/' is a Linux path taken as it is
// (still matched case-blind); relative names go from the current directory;
// NUL is /dev/null and LPT1..LPT9 (PRN = LPT1) the file or device in TAV_LPTn.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

// DOS error numbers (int 21h, carry set, AX).
enum DosError : std::uint16_t {
    dos_ok = 0,
    dos_invalid_function = 1,
    dos_file_not_found = 2,
    dos_path_not_found = 3,
    dos_too_many_open_files = 4,
    dos_access_denied = 5,
    dos_invalid_handle = 6,
    dos_insufficient_memory = 8,
    dos_invalid_block = 9,
    dos_invalid_access = 12,
    dos_invalid_drive = 15,
    dos_not_same_device = 17,
    dos_no_more_files = 18,
    dos_write_protected = 19,
    dos_not_ready = 21,
    dos_write_fault = 29,
    dos_read_fault = 30,
    dos_general_failure = 31,
    dos_sharing_violation = 32,
    dos_lock_violation = 33,
    dos_disk_full = 39,  // DOS reports a full disk as a short write; kept for the error text
    dos_file_exists = 80,
};

// The DOS number for a POSIX errno value.
std::uint16_t dos_error_from_errno(int err);

// Outcome of a DOS call: error 0 (carry clear) and a value, or the error.
struct DosResult {
    std::uint16_t error = 0;
    std::int32_t value = 0;  // handle, byte count or position
    bool ok() const { return error == 0; }
};

// Open modes (int 21h 3Dh, AL): access in bits 0-2, sharing in bits 4-6.
constexpr std::uint8_t open_read = 0;
constexpr std::uint8_t open_write = 1;
constexpr std::uint8_t open_read_write = 2;
constexpr std::uint8_t share_compat = 0x00;
constexpr std::uint8_t share_deny_all = 0x10;
constexpr std::uint8_t share_deny_write = 0x20;
constexpr std::uint8_t share_deny_read = 0x30;
constexpr std::uint8_t share_deny_none = 0x40;
// The kit's own bit (DOS keeps bit 3 reserved): a name that is not a
// regular file (a FIFO, a device, a directory) is refused with error 5
// instead of opened. NUL and the LPTn devices are still devices.
constexpr std::uint8_t open_file_only = 0x08;

// File attributes (directory entries and search masks).
constexpr std::uint8_t attr_read_only = 0x01;
constexpr std::uint8_t attr_hidden = 0x02;
constexpr std::uint8_t attr_system = 0x04;
constexpr std::uint8_t attr_volume = 0x08;
constexpr std::uint8_t attr_directory = 0x10;
constexpr std::uint8_t attr_archive = 0x20;
constexpr std::uint8_t attr_device = 0x40;  // set on a found character device

// Handles 0..4 are the standard ones: 0 CON input, 1 and 2 CON output (the
// ANSI console), 3 AUX and 4 PRN (closed here). Files get 5 and up, at most
// `max_handles` open at once (error 4 beyond).
constexpr int max_handles = 40;

DosResult dos_open(std::string_view name, std::uint8_t mode);              // 3Dh
DosResult dos_create(std::string_view name, std::uint8_t attr = 0);        // 3Ch: creates or empties
DosResult dos_read(int handle, void* buf, std::uint16_t count);            // 3Fh
DosResult dos_write(int handle, const void* buf, std::uint16_t count);     // 40h: count 0 truncates
DosResult dos_seek(int handle, std::int32_t offset, std::uint8_t method);  // 42h: value = new position
DosResult dos_close(int handle);                                           // 3Eh
DosResult dos_delete(std::string_view name);                               // 41h
DosResult dos_rename(std::string_view from, std::string_view to);          // 56h: replaces nothing
// Create for a file about to be written whole again: an existing one keeps
// its bytes until they are written over, and the caller ends it with a
// zero-length write. Emptying a file that was only just written makes the
// file system flush it first.
DosResult dos_rewrite(std::string_view name);
// A read past DOS's 64K in one call, as a scan of a large file wants: fewer
// system calls for the same bytes.
DosResult dos_read_large(int handle, void* buf, std::uint32_t count);
// Replaces `to` if it exists (DOS would refuse; used to put a rewritten file in place atomically).
DosResult dos_replace(std::string_view from, std::string_view to);
// A file made to replace another in one step: created new and exclusively
// in the directory of the file it replaces, under a name no other process
// can guess, never through a symbolic link.
struct AsideFile {
    int handle = -1;
    std::string path;    // the side file (a Linux path)
    std::string target;  // the file it will replace (a Linux path)
};
// With `through_link`, a name that is a symbolic link is followed to the file
// it names, which the side file then replaces (the link stays); a foreign
// link (below) is not followed but replaced. Gives the handle, open for
// reading and writing, with the permissions of the target.
DosResult dos_create_aside(std::string_view name, bool through_link, AsideFile& out);
// The name is a symbolic link owned by neither this user nor root.
bool dos_is_foreign_link(std::string_view name);
// Renames the (closed) side file to its target, over it when `replace`; on
// failure the side file is removed.
DosResult dos_put_aside_in_place(AsideFile& f, bool replace);
// Closes and removes a side file that is not wanted.
void dos_drop_aside(AsideFile& f);
// The size of an open file in 64 bits (a seek's position has only 32).
DosResult dos_file_size(int handle, std::uint64_t& size);
// Region lock (5Ch), as POSIX advisory locks: length 0 means to the end of
// the file. With wait false a held lock gives error 33 at once.
DosResult dos_lock(int handle, std::uint32_t offset, std::uint32_t length, bool wait = true);
DosResult dos_unlock(int handle, std::uint32_t offset, std::uint32_t length);
// The same with 64-bit places, and shared (readers' locks, which only an
// exclusive one conflicts with) when `shared`.
DosResult dos_lock_range(int handle, std::uint64_t offset, std::uint64_t length, bool shared, bool wait = true);
DosResult dos_unlock_range(int handle, std::uint64_t offset, std::uint64_t length);
// The latest call above that failed: its error, what it was doing
// ("creating") and the name as the door gave it. error 0: none yet.
struct DosFailure {
    std::uint16_t error = 0;
    std::string op;
    std::string name;
};
const DosFailure& last_dos_failure();
// What the latest open met that is no file ("a FIFO, not a file", "a
// directory, not a file" ..., or "a link to nothing" for a dangling link);
// empty when that open met nothing of the kind.
const std::string& dos_not_a_file();
// The Linux descriptor behind a handle, or -1.
int dos_handle_fd(int handle);

// Find first (4Eh). Ordinary files always match; hidden, system and
// directory entries only when their bits are in `attr`; a device name
// (NUL, a configured LPTn) counts as an existing file. Wildcards ? and * in
// the last component. Error 2 or 18 when nothing matches, 3 for a bad path.
struct FindData {
    std::uint8_t attr = 0;
    std::uint32_t size = 0;
    std::string name;  // as it exists on disk
};
DosResult dos_find_first(std::string_view pattern, std::uint8_t attr, FindData& found);
// Find first's answer without what it found: spares the read-only test a
// caller asking only whether the name is there.
DosResult dos_find_test(std::string_view pattern, std::uint8_t attr);
// Open (3Dh) of a name only when find first with `attr` finds it, both on
// one mapping of the name. `found` false: the search's error (2, 3 or 18),
// nothing opened and, as after a search, no failure noted.
DosResult dos_open_found(std::string_view name, std::uint8_t mode, std::uint8_t attr, bool& found);
// All matches (the 4Eh/4Fh pair in one call).
std::vector<FindData> dos_find_all(std::string_view pattern, std::uint8_t attr);

// Current drive (19h, 0 = A) and directory. The current directory is the
// process's; it shows as a drive path ("C:\DOORS\VORLANE") when it lies
// under a TAV_DRIVE_x directory, else as the Linux path.
std::uint8_t dos_current_drive();
std::string current_dir_text();  // what home_dir gets: usable for dos_chdir

// Names are matched against what exists with what earlier matches learnt
// about directories; a program run from here (the sysop's shell) may have
// changed them, so its caller forgets that.
void dos_forget_names();

DosResult dos_chdir(std::string_view name);  // 3Bh (a drive in the name selects it too)

// The Linux path for a DOS name; on failure `error` gets 3 (no such directory,
// drive not configured) or 2 (an unset LPTn) and the result is empty.
// `device` is set for NUL and LPTn.
struct MappedName {
    std::string path;
    std::uint16_t error = 0;
    bool device = false;
    bool append = false;  // printers collect output: opened for appending
};
MappedName map_dos_name(std::string_view name);
// The message of the last failed drive mapping for the sysop ("drive X: is not
// configured (set TAV_DRIVE_X)"), empty when none.
std::string last_mapping_problem();

// Why a file of this DOS name could not be made, naming the place: the drive
// not configured, the directory missing or not writable. Empty when it could
// (or the name is a device).
std::string dos_cannot_create(std::string_view name);

// Environment (the PSP's environment block).
std::optional<std::string> get_env(std::string_view name);

// Command line: main() hands it over once; param 0 is the program.
void set_command_line(int argc, char** argv);
int param_count();             // arguments after the program name
std::string param_str(int i);  // 0: the program; beyond the count: empty
std::string_view param_view(int i);  // param_str without a copy (valid until the next set_command_line)

// Break keys: SIGINT and SIGQUIT ignored, so Ctrl-C / Ctrl-Break never end the
// door; the sysop terminal delivers its break characters as keys.
void ignore_break_keys();
bool break_keys_ignored();

}  // namespace pc
