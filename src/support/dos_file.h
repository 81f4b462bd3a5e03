// File work on DOS handles with one uniform error report, and the text-file
// driver built on it.
//
// Every reporting operation that DOS refuses writes
//   " DOS error [reason] on file [name] "
// to the local console and gives -1; callers test for -1 and go on. Nothing
// here stops the program or tells the caller.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/short_str.h"

namespace support {

// Access modes of file_open.
inline constexpr std::int8_t mode_read = 0;
inline constexpr std::int8_t mode_write = 1;
inline constexpr std::int8_t mode_read_write = 2;
// Added to a mode: only a regular file is opened; a FIFO, a device or a
// directory is refused at once (pc::open_file_only), never waited on.
inline constexpr std::int8_t mode_file_only = 0x08;
inline constexpr std::int8_t mode_read_file = mode_read | mode_file_only;
inline constexpr std::int8_t mode_read_write_file = mode_read_write | mode_file_only;

// Seek methods.
inline constexpr std::uint8_t seek_from_start = 0;
inline constexpr std::uint8_t seek_from_current = 1;
inline constexpr std::uint8_t seek_from_end = 2;

// Name given to the latest named operation (file_open, file_create,
// file_delete, file_exists, assign_text): the name shown in error lines and
// by "Can't open: ".
extern ShortStr<64> last_file_name;
// Handle, byte count or -1 of the latest operation; block_write leaves the
// number of bytes written here.
extern std::int16_t file_result;
// DOS error number of the latest failed operation (2 when file_open found no
// such file); 0 after a success.
extern std::uint16_t last_dos_error;

// The layer's state back to what start-up expects: no file named, no error
// kept, the multitasker to be found out again. The sink is wiring and stays.
void reset_support();

// Trims the name (capacity 64, trailing characters <= space removed), makes
// an empty one "Nul" and stores it as last_file_name; returns it.
const ShortStr<64>& prepare_name(std::string_view name);

// The fixed error line for a DOS error number (without the line end).
Text dos_error_line(std::uint16_t dos_error, std::string_view name);

// True when a directory search for ordinary or read-only files finds the
// name; character devices (NUL, LPTn) count as existing.
bool file_exists(std::string_view name);
// Handle or -1. A missing file gives -1 silently; a refused open is tried
// five times, each failure reported (once, when it is no file at all).
std::int16_t file_open(std::string_view name, std::int8_t mode);
// Creates the file with ordinary attributes, or empties an existing one.
std::int16_t file_create(std::string_view name);
// As file_create, for a file written whole again: an existing one is emptied
// only where the zero-length block_write that ends the new bytes cuts it.
std::int16_t file_rewrite(std::string_view name);
// Bytes read (0 at end of file) or -1.
std::int16_t block_read(std::int16_t handle, void* buf, std::uint16_t count);
// Bytes written (or -1) are left in file_result.
void block_write(std::int16_t handle, const void* buf, std::uint16_t count);
// The new position is remembered for file_position.
void file_seek(std::int16_t handle, std::int32_t offset, std::uint8_t method);
// Offset is record x size as an unsigned 32-bit product.
void seek_record(std::int16_t handle, std::uint16_t record, std::uint16_t size, std::uint8_t method);
// Position produced by the latest file_seek.
std::int32_t file_position();
// Positions the handle so that text appended next lands in front of a
// trailing Ctrl-Z in the last 128-byte block, else at the end.
void seek_before_eof_mark(std::int16_t handle);
// Neither reports errors nor gives a result.
void file_close(std::int16_t handle);
void file_delete(std::string_view name);

// ---------------------------------------------------------------------------
// Text files.
//
// A TextFile is the record the line-oriented files work through: handle,
// mode, a buffer (its own 128 bytes unless a larger one is given), and four
// routines. assign_text binds one to a disk file; the local screen channels
// are TextFiles with their own routines. Writes collect in the buffer; the
// in-out routine empties it when full, the flush routine runs after every
// write operation (nothing for disk files, the screen for the consoles).

enum class TextMode : std::uint8_t { closed, input, output };

struct TextFile;
// Each returns an I/O result: 0 for success.
using TextProc = int (*)(TextFile&);
// A whole write operation at once: what a device that keeps nothing
// buffered does with the bytes the in-out and flush routines would get.
using TextWriteProc = int (*)(TextFile&, std::string_view);

struct TextFile {
    std::int16_t handle = -1;
    TextMode mode = TextMode::closed;
    // Which kind of open was asked for (input, output, or append).
    enum class OpenKind : std::uint8_t { reset, rewrite, append } open_kind = OpenKind::reset;
    std::uint16_t buf_size = 128;
    std::uint16_t buf_pos = 0;
    std::uint16_t buf_end = 0;
    char* buf_ptr = nullptr;  // nullptr: the record's own buffer
    char buffer[128]{};
    TextProc open_proc = nullptr;
    TextProc inout_proc = nullptr;
    TextProc flush_proc = nullptr;
    TextProc close_proc = nullptr;
    // When set, a write operation that finds the buffer empty goes here
    // whole instead of through the buffer.
    TextWriteProc write_proc = nullptr;
    char name[80]{};
    // Set once the end of the file has been met by a read.
    bool at_eof = false;
    // Opens take mode_file_only (a host's file); assign_text clears it.
    bool file_only = false;

    TextFile() = default;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    char* buf() { return buf_ptr ? buf_ptr : buffer; }

    // write() for all but a whole write handed to write_proc.
    int write_buffered(std::string_view s);

    // Opens for reading, for writing anew, or for appending. 0 on success,
    // else the DOS error number.
    int reset();
    int rewrite();
    int append();
    // Flushes what is collected and closes; a closed file is left alone.
    int close();

    // One write operation: the bytes are buffered (the in-out routine runs
    // when the buffer fills), then the flush routine runs.
    int write(std::string_view s)
    {
        // Inline: every piece of the caller's local copy comes this way.
        if (write_proc && buf_pos == 0 && mode == TextMode::output) return write_proc(*this, s);
        return write_buffered(s);
    }
    int write(char c) { return write(std::string_view(&c, 1)); }
    int write_number(long n);
    // The text and CR LF as one write operation.
    int writeln(std::string_view s = {});
    int flush();

    // Reading: next byte, or -1 at the end of the file.
    int read_char();
    // True when no byte is left (a buffer refill is tried first).
    bool eof();
    // A line up to CR LF (or LF, or the end), cut to 255 characters; the
    // rest of a longer line is skipped, as the run-time's readln does.
    Text read_line();

    // Gives an open file a larger buffer (the PCBOARD.DAT reader uses
    // 8704 bytes); the caller keeps the memory alive until close.
    void set_buffer(char* memory, std::uint16_t size);
};

// Binds a text file to a disk file: closed, handle -1, the 128-byte buffer,
// the name (capacity 64) stored zero-filled and as last_file_name.
void assign_text(TextFile& f, std::string_view name);

// Reads one line straight from the file's buffer: CR dropped, LF or Ctrl-Z
// ends it, at most max-1 characters stored (one more is consumed and lost,
// the rest of the line comes next time). A line ended by Ctrl-Z or the end of
// the file before any character is the one-character text 26.
Text read_text_line(TextFile& f, std::uint16_t max);

}  // namespace support
