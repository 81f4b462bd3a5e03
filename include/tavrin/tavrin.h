/*
 * Tavrin: the door kit, for doors written in C (and, through tavrin.hpp and
 * the tavrin Python module, in C++ and Python).
 *
 * A door links libtavrin.so.1 (CMake: find_package(Tavrin 1.0 CONFIG) and
 * Tavrin::tavrin; pkg-config: tavrin). Build targets in the source tree:
 * `tavrin_shared` (libtavrin.so.1) and `tavrin_static` (libtavrin.a).
 *
 * Rules that hold for every function:
 *  - Results: 0 (TAV_OK) or a positive value is success; a negative value is
 *    one of the TAV_E... codes or TAV_ENDED. Nothing throws, nothing exits
 *    the process; a null handle or a handle after tav_close gives an error,
 *    never a crash.
 *  - TAV_ENDED: the visit has ended (hang-up, time up, idle, sysop
 *    disconnect; tav_end_reason says which). Input calls return it; once
 *    ended, every input and output call returns it at once. The door then
 *    does its own cleanup and calls tav_close.
 *  - Text: the door's text is UTF-8 unless tav_options.text_cp437 is set;
 *    characters the PC character set lacks are sent as '?'. The caller sees
 *    UTF-8 or CP437 as their terminal chose; the kit converts.
 *  - One door per process: the kit holds one visit.
 *  - Not thread-safe: call it from one thread.
 */
#ifndef TAVRIN_TAVRIN_H
#define TAVRIN_TAVRIN_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(TAVRIN_BUILDING)
#define TAV_API __attribute__((visibility("default")))
#else
#define TAV_API
#endif

#if defined(__GNUC__)
#define TAV_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define TAV_PRINTF(f, a)
#endif

/* ---- Version ------------------------------------------------------------ */

#define TAV_VERSION_MAJOR 1
#define TAV_VERSION_MINOR 0
#define TAV_VERSION_PATCH 0
/* major * 10000 + minor * 100 + patch: 10000 for 1.0.0. */
#define TAV_VERSION (TAV_VERSION_MAJOR * 10000 + TAV_VERSION_MINOR * 100 + TAV_VERSION_PATCH)

/* The version of the library the door runs with (TAV_VERSION of its build). */
TAV_API int tav_version(void);
/* The same as text, "1.0.0". Never NULL. */
TAV_API const char *tav_version_text(void);

/* ---- Results ------------------------------------------------------------ */

enum {
    TAV_OK = 0,
    TAV_ENDED = -1,         /* the visit has ended: see tav_end_reason */
    TAV_E_NULL = -2,        /* a null handle or a required pointer is null */
    TAV_E_CLOSED = -3,      /* the handle was closed */
    TAV_E_ARG = -4,         /* an argument out of range (a colour code above 23, a place off the screen) */
    TAV_E_NOT_FOUND = -5,   /* no such display file */
    TAV_E_UNAVAILABLE = -6, /* the board provides none (the node listing) */
    TAV_E_START = -7,       /* tav_open: the command line names no start, or the start failed */
    TAV_E_BUSY = -8,        /* tav_open: called before in this process (one visit a process) */
    TAV_E_FATAL = -9        /* the kit met a failure it could not survive; close and exit */
};

/* A short English text for a result ("ok", "visit ended", ...). Never NULL. */
TAV_API const char *tav_strerror(int result);

/* Why the visit ended (tav_end_reason). */
enum {
    TAV_END_NONE = 0,    /* it has not */
    TAV_END_HANGUP = 1,  /* the caller hung up: carrier or socket lost, SIGHUP, SIGTERM */
    TAV_END_TIME = 2,    /* the caller's time is up */
    TAV_END_IDLE = 3,    /* no key for the board's inactivity limit */
    TAV_END_SYSOP = 4,   /* the sysop disconnected the caller */
    TAV_END_FATAL = 5    /* the kit failed (tav_close then gives 99) */
};

/* Exit codes tav_close gives back, as the boards expect them. */
#define TAV_EXIT_OK 0
#define TAV_EXIT_FATAL 99

/* ---- Start and end ------------------------------------------------------ */

typedef struct tav_door tav_door;

typedef struct tav_options {
    /* sizeof(tav_options), set by tav_options_init; lets the struct grow.
     * 0 (a struct zeroed by the door itself) is taken as this version's. */
    size_t size;
    /* The door's name and version, shown on the sysop's status row and in
     * the monitor ("Guess 1.2"); name and version together are cut to 20
     * characters. NULL: "Tavrin". */
    const char *name;
    const char *version;
    /* Non-zero: the door's text is CP437 bytes, not UTF-8. */
    int text_cp437;
    /* Display file shown to the caller when the sysop starts chat; NULL or
     * missing: the kit's own banner. */
    const char *chat_banner;
} tav_options;

/* Fills *options with the defaults (and its size). */
TAV_API void tav_options_init(tav_options *options);

/*
 * Starts the visit from the door's command line. argv[1] names the start:
 *   a drop file           /srv/bbs/node3/door32.sys (DOOR32.SYS, DOOR.SYS,
 *                         DORINFOn.DEF, any case)
 *   a node directory      /srv/bbs/node3 (the drop file in it)
 *   a PCBoard directory   C:\PCB or a directory holding PCBOARD.SYS
 *   --local               the sysop at the console, no caller
 * Arguments after argv[1] are the door's own; the kit ignores them.
 * options may be NULL (the defaults). On success *door is the visit's
 * handle; on failure it is NULL and the result says why (TAV_E_START: the
 * reason is on standard error or the sysop's console; exit with
 * TAV_EXIT_FATAL). The status rows, sysop keys, chat, the monitor socket,
 * the time limit, carrier and inactivity watch all run from here on.
 */
TAV_API int tav_open(int argc, char **argv, const tav_options *options, tav_door **door);

/*
 * Hands the call back to the board and releases the line: a drop-file
 * start writes nothing back; a PCBoard start writes PCBOARD.SYS and the
 * USERS record as the board expects (after an ended visit the kit logs the
 * caller off first). Returns the exit code the door's main should return
 * (TAV_EXIT_OK, or TAV_EXIT_FATAL after a kit failure), or TAV_E_NULL /
 * TAV_E_CLOSED. Every later call on the handle gives TAV_E_CLOSED.
 */
TAV_API int tav_close(tav_door *door);

/*
 * tav_open, then door_main(door, user), then tav_close: returns the exit
 * code for main (TAV_EXIT_FATAL when the start fails). door_main's own
 * result is ignored.
 */
TAV_API int tav_run(int argc, char **argv, const tav_options *options,
                    int (*door_main)(tav_door *door, void *user), void *user);

/* TAV_END_...: why the visit ended, TAV_END_NONE while it goes on. */
TAV_API int tav_end_reason(const tav_door *door);

/* ---- The caller --------------------------------------------------------- */

/* Texts in the door's encoding, kept by the handle until tav_close; ""
 * (never NULL) for a bad handle or a fact the board did not give. */
TAV_API const char *tav_caller_name(const tav_door *door);     /* real name */
TAV_API const char *tav_caller_handle(const tav_door *door);   /* alias; the real name when none */
TAV_API const char *tav_caller_location(const tav_door *door); /* city */

/* The node number (1 and up). */
TAV_API int tav_node(const tav_door *door);
/* Minutes the caller has left now (0 and up). */
TAV_API int tav_minutes_left(const tav_door *door);
/* 1: the caller takes ANSI (colour, cursor places); 0: plain text only. */
TAV_API int tav_ansi(const tav_door *door);

enum { TAV_CHARSET_CP437 = 0, TAV_CHARSET_UTF8 = 1 };
/* The character set the caller's terminal uses: TAV_CHARSET_... */
TAV_API int tav_charset(const tav_door *door);
/* The caller's window; 80 by 24 when the terminal does not say. */
TAV_API int tav_window_size(const tav_door *door, int *cols, int *rows);
/* 1 for a --local start (the sysop at the console), else 0. */
TAV_API int tav_local(const tav_door *door);

/* ---- Output --------------------------------------------------------------
 * Text may hold pipe colour codes: |00 to |15 set the foreground (the 16
 * PC colours: 00 black, 01 blue, 02 green, 03 cyan, 04 red, 05 magenta,
 * 06 brown, 07 grey, 08 dark grey, 09 light blue, 10 light green, 11 light
 * cyan, 12 light red, 13 light magenta, 14 yellow, 15 white), |16 to |23
 * the background (16 black ... 23 grey, in the same order). "||" writes
 * one '|'; a '|' not followed by two digits or a '|' is written as it
 * stands. A code |24 to |99 is an error: nothing is written and the call
 * gives TAV_E_ARG. Colour codes are dropped for a caller without ANSI.
 * Line ends: "\n" is sent as CR LF.
 */

/* Writes text with colour codes. */
TAV_API int tav_write(tav_door *door, const char *text);
/* Writes text, then a line end. */
TAV_API int tav_writeln(tav_door *door, const char *text);
/* Writes text exactly as it is: no colour codes (for the caller's own text). */
TAV_API int tav_write_raw(tav_door *door, const char *text);
/* printf-style formatting, then as tav_write (the colour codes of the
 * result count, also those from arguments: give the caller's text to
 * tav_write_raw). The formatted text is cut to 4095 bytes. */
TAV_API int tav_printf(tav_door *door, const char *format, ...) TAV_PRINTF(2, 3);
TAV_API int tav_vprintf(tav_door *door, const char *format, va_list args);
/* Sets the colour as the code |NN would (0 to 23). */
TAV_API int tav_color(tav_door *door, int code);
/* Cursor to column col, row row, counted from 1 (up to 255 each). Nothing
 * is sent to a caller without ANSI. */
TAV_API int tav_gotoxy(tav_door *door, int col, int row);
/* Clears the screen and homes the cursor (a form feed without ANSI). */
TAV_API int tav_clear_screen(tav_door *door);
/* Clears from the cursor to the end of its line (nothing without ANSI). */
TAV_API int tav_clear_eol(tav_door *door);

/*
 * Shows a display file to the caller, paged with the More prompt. name is
 * a path without extension: an ANSI caller gets name.ans, else name.asc,
 * else name as it stands; a plain caller gets name.asc, else name. A name
 * with an extension is tried as given only. A SAUCE record (and the
 * end-of-file mark before it) is not shown. TAV_E_NOT_FOUND when no
 * variant exists; TAV_ENDED when the visit ends while it shows; TAV_OK
 * also when the caller stops it at the More prompt.
 */
TAV_API int tav_display_file(tav_door *door, const char *name);
/* "Press (Enter) to continue:" (the kit's prompt, yellow and green) and
 * waits for Enter. */
TAV_API int tav_pause(tav_door *door);

/* ---- Input ---------------------------------------------------------------
 * Keys: a character is its Unicode code point (UTF-8 doors) or its CP437
 * byte (CP437 doors); Enter is 13, Backspace 8, Tab 9, Esc 27. The keys
 * below are named values above every character.
 */
enum {
    TAV_KEY_UP = 0x110000,
    TAV_KEY_DOWN,
    TAV_KEY_RIGHT,
    TAV_KEY_LEFT,
    TAV_KEY_HOME,
    TAV_KEY_END,
    TAV_KEY_INSERT,
    TAV_KEY_DELETE,
    TAV_KEY_PGUP,
    TAV_KEY_PGDN,
    TAV_KEY_F1,
    TAV_KEY_F2,
    TAV_KEY_F3,
    TAV_KEY_F4,
    TAV_KEY_F5,
    TAV_KEY_F6,
    TAV_KEY_F7,
    TAV_KEY_F8,
    TAV_KEY_F9,
    TAV_KEY_F10,
    TAV_KEY_F11,
    TAV_KEY_F12,
    TAV_KEY_BACKTAB /* Shift-Tab */
};

/* Waits for a key: the key (above 0), or TAV_ENDED. The kit's waits run
 * meanwhile (time limit, carrier, inactivity, sysop keys). */
TAV_API int tav_get_key(tav_door *door);
/* A name for a key ("Up", "F1", "a", "Enter"); "" for no key. Never NULL. */
TAV_API const char *tav_key_name(int key);

/* Waits for one of the keys in `keys` (letters in either case; "\r" for
 * Enter) and gives it as written in `keys`; other keys are ignored. */
TAV_API int tav_hot_key(tav_door *door, const char *keys);

/* tav_input_line flags. */
#define TAV_LINE_MASK 1u  /* echo '*' for each character (passwords) */
#define TAV_LINE_UPPER 2u /* letters taken in upper case */

/*
 * Reads a line with the kit's editor (Backspace, Left and Delete rub out,
 * Esc erases the line, Enter ends it) into buf (size bytes, always terminated). At most max
 * characters are taken; max is cut to what buf holds (size - 1 bytes of
 * the door's encoding). allowed: the characters taken (NULL: every
 * printable one). Returns the length in bytes, TAV_ENDED, TAV_E_NULL
 * (buf NULL or size 0) or TAV_E_ARG (max below 1).
 */
TAV_API int tav_input_line(tav_door *door, char *buf, size_t size, int max, const char *allowed,
                           unsigned flags);

/* Asks question, then " (Y/n)? " or " (y/N)? " after default_yes; Enter
 * takes the default. 1 yes, 0 no, or TAV_ENDED. */
TAV_API int tav_yes_no(tav_door *door, const char *question, int default_yes);

/* ---- The board -------------------------------------------------------- */

/* A line in the board's caller log (cut to 62 characters); TAV_OK also
 * when the board keeps no log. It and tav_sysop_line still work after the
 * visit ended (until tav_close), for the door's cleanup. */
TAV_API int tav_log(tav_door *door, const char *text);
/* A line on the sysop's console only (never sent to the caller). */
TAV_API int tav_sysop_line(tav_door *door, const char *text);
/* Gives (minutes > 0) or takes (minutes < 0) time from the caller; the
 * board's event limit still holds. Returns the minutes left. */
TAV_API int tav_adjust_time(tav_door *door, int minutes);
/* Shows the caller the board's node listing; TAV_E_UNAVAILABLE when the
 * board keeps none. */
TAV_API int tav_node_list(tav_door *door);

#ifdef __cplusplus
}
#endif

#endif
