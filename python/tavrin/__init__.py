"""Tavrin, the door kit, for doors written in Python.

A thin layer over the C library libtavrin.so.1 (through ctypes): the same
calls as tavrin.h, with Python strings (UTF-8 on the kit's side), and the
visit's end raised as VisitEnded from every input call::

    import sys
    import tavrin

    def main(door):
        door.writeln(f"|14Hello, |15{tavrin.escape(door.handle)}|07!")
        if door.yes_no("Play again"):
            ...

    sys.exit(tavrin.run(main, name="Hello", version="1.0"))

The library is loaded from $TAVRIN_LIBRARY when set, else as libtavrin.so.1
from the system's library path.
"""

import ctypes
import os
import sys

__all__ = [
    "Door", "run", "escape", "key_name", "version", "VisitEnded", "TavrinError",
    "END_NONE", "END_HANGUP", "END_TIME", "END_IDLE", "END_SYSOP", "END_FATAL",
    "EXIT_OK", "EXIT_FATAL",
]

API_VERSION = 10000  # TAV_VERSION of the header this module was written for

OK = 0
ENDED = -1
E_NULL = -2
E_CLOSED = -3
E_ARG = -4
E_NOT_FOUND = -5
E_UNAVAILABLE = -6
E_START = -7
E_BUSY = -8
E_FATAL = -9

END_NONE, END_HANGUP, END_TIME, END_IDLE, END_SYSOP, END_FATAL = range(6)
END_NAMES = {END_NONE: "none", END_HANGUP: "hang-up", END_TIME: "time up",
             END_IDLE: "idle", END_SYSOP: "sysop disconnect", END_FATAL: "kit failure"}

EXIT_OK = 0
EXIT_FATAL = 99

KEY_UP = 0x110000
(KEY_DOWN, KEY_RIGHT, KEY_LEFT, KEY_HOME, KEY_END, KEY_INSERT, KEY_DELETE, KEY_PGUP,
 KEY_PGDN) = range(KEY_UP + 1, KEY_UP + 10)
KEY_F1 = KEY_UP + 10
KEY_F12 = KEY_F1 + 11
KEY_BACKTAB = KEY_F12 + 1
KEY_ENTER, KEY_BACKSPACE, KEY_TAB, KEY_ESC = 13, 8, 9, 27


def KEY_F(n):
    """F1 to F12 as KEY_F(1) .. KEY_F(12)."""
    return KEY_F1 + n - 1


LINE_MASK = 1
LINE_UPPER = 2

CHARSET_CP437 = 0
CHARSET_UTF8 = 1


class _Options(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("name", ctypes.c_char_p),
                ("version", ctypes.c_char_p), ("text_cp437", ctypes.c_int),
                ("chat_banner", ctypes.c_char_p)]


def _load():
    lib = ctypes.CDLL(os.environ.get("TAVRIN_LIBRARY") or "libtavrin.so.1")
    door_p = ctypes.c_void_p
    text = ctypes.c_char_p
    i = ctypes.c_int
    sigs = {
        "tav_version": (i, []),
        "tav_version_text": (text, []),
        "tav_strerror": (text, [i]),
        "tav_options_init": (None, [ctypes.POINTER(_Options)]),
        "tav_open": (i, [i, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(_Options),
                         ctypes.POINTER(door_p)]),
        "tav_close": (i, [door_p]),
        "tav_end_reason": (i, [door_p]),
        "tav_caller_name": (text, [door_p]),
        "tav_caller_handle": (text, [door_p]),
        "tav_caller_location": (text, [door_p]),
        "tav_node": (i, [door_p]),
        "tav_minutes_left": (i, [door_p]),
        "tav_ansi": (i, [door_p]),
        "tav_charset": (i, [door_p]),
        "tav_window_size": (i, [door_p, ctypes.POINTER(i), ctypes.POINTER(i)]),
        "tav_local": (i, [door_p]),
        "tav_write": (i, [door_p, text]),
        "tav_writeln": (i, [door_p, text]),
        "tav_write_raw": (i, [door_p, text]),
        "tav_color": (i, [door_p, i]),
        "tav_gotoxy": (i, [door_p, i, i]),
        "tav_clear_screen": (i, [door_p]),
        "tav_clear_eol": (i, [door_p]),
        "tav_display_file": (i, [door_p, text]),
        "tav_pause": (i, [door_p]),
        "tav_get_key": (i, [door_p]),
        "tav_key_name": (text, [i]),
        "tav_hot_key": (i, [door_p, text]),
        "tav_input_line": (i, [door_p, ctypes.c_char_p, ctypes.c_size_t, i, text, ctypes.c_uint]),
        "tav_yes_no": (i, [door_p, text, i]),
        "tav_log": (i, [door_p, text]),
        "tav_sysop_line": (i, [door_p, text]),
        "tav_adjust_time": (i, [door_p, i]),
        "tav_node_list": (i, [door_p]),
    }
    for name, (res, args) in sigs.items():
        f = getattr(lib, name)
        f.restype = res
        f.argtypes = args
    return lib


_lib = None


def _c():
    global _lib
    if _lib is None:
        _lib = _load()
    return _lib


def _b(s):
    # Only text is text: None or a number written by mistake is refused, as
    # the C calls refuse a null pointer.
    if isinstance(s, bytes):
        return s
    if isinstance(s, str):
        return s.encode("utf-8", "replace")
    raise TavrinError(E_NULL if s is None else E_ARG,
                      f"text expected (str or bytes), not {type(s).__name__}")


def _s(b):
    return (b or b"").decode("utf-8", "replace")


def version():
    """The library's version at run time, e.g. (1, 0, 0)."""
    v = _c().tav_version()
    return (v // 10000, v // 100 % 100, v % 100)


def key_name(key):
    """A name for a key ("Up", "F1", "a", "Enter"); "" for no key."""
    return _s(_c().tav_key_name(int(key)))


def escape(text):
    """Text with every '|' doubled, so colour codes in it are shown, not obeyed."""
    return str(text).replace("|", "||")


class TavrinError(Exception):
    """A call the kit refused; code is the TAV_E_... result."""

    def __init__(self, code, what=None):
        super().__init__(what or _s(_c().tav_strerror(code)))
        self.code = code


class VisitEnded(Exception):
    """Raised by every input call once the visit has ended."""

    def __init__(self, reason):
        super().__init__(END_NAMES.get(reason, "ended"))
        self.reason = reason


class Door:
    """One visit. Use Door.open() (or run()); close() hands the call back."""

    def __init__(self, handle):
        self._d = ctypes.c_void_p(handle)
        self._code = None

    @classmethod
    def open(cls, argv=None, name=None, version=None, chat_banner=None):
        """Starts the visit from the command line (argv[1] names the start:
        a drop file, a node directory, a PCBoard directory or --local)."""
        lib = _c()
        argv = list(sys.argv if argv is None else argv)
        arr = (ctypes.c_char_p * (len(argv) + 1))(*[_b(a) for a in argv], None)
        o = _Options()
        lib.tav_options_init(ctypes.byref(o))
        o.name = _b(name) if name else None
        o.version = _b(version) if version else None
        o.chat_banner = _b(chat_banner) if chat_banner else None
        handle = ctypes.c_void_p()
        r = lib.tav_open(len(argv), arr, ctypes.byref(o), ctypes.byref(handle))
        if r != OK:
            raise TavrinError(r)
        return cls(handle.value)

    def close(self):
        """Hands the call back; the exit code for the program. A later
        close() returns E_CLOSED, as tav_close does."""
        if self._code is not None:
            return _c().tav_close(self._d)
        r = _c().tav_close(self._d)
        self._code = r if r >= 0 else EXIT_FATAL
        return self._code

    def __enter__(self):
        return self

    def __exit__(self, kind, value, tb):
        if self._code is None:
            self.close()
        return kind is not None and issubclass(kind, VisitEnded)

    # results
    def _checked(self, r):
        if r < 0 and r != ENDED:
            raise TavrinError(r)
        return r

    def _in(self, r):
        if r == ENDED:
            why = _c().tav_end_reason(self._d)
            raise VisitEnded(why if why > 0 else END_HANGUP)
        return self._checked(r)

    # the caller
    @property
    def name(self):
        return _s(_c().tav_caller_name(self._d))

    @property
    def handle(self):
        return _s(_c().tav_caller_handle(self._d))

    @property
    def location(self):
        """The caller's location, or None when the board gave none."""
        return _s(_c().tav_caller_location(self._d)) or None

    @property
    def node(self):
        return self._checked(_c().tav_node(self._d))

    @property
    def minutes_left(self):
        """Minutes left, counted as the board does in clock minutes since the
        minute the visit started (the first may be shorter than 60 s)."""
        return self._checked(_c().tav_minutes_left(self._d))

    @property
    def ansi(self):
        return self._checked(_c().tav_ansi(self._d)) == 1

    @property
    def charset(self):
        """'utf8' or 'cp437': what the caller's terminal uses. Text is
        converted either way; characters CP437 has no place for go out as
        '?' on both."""
        return "utf8" if self._checked(_c().tav_charset(self._d)) == CHARSET_UTF8 else "cp437"

    @property
    def window_size(self):
        """(columns, rows) of the caller's window."""
        cols, rows = ctypes.c_int(), ctypes.c_int()
        self._checked(_c().tav_window_size(self._d, ctypes.byref(cols), ctypes.byref(rows)))
        return cols.value, rows.value

    @property
    def local(self):
        return self._checked(_c().tav_local(self._d)) == 1

    @property
    def end_reason(self):
        """END_...: why the visit ended; END_NONE while it goes on."""
        return self._checked(_c().tav_end_reason(self._d))

    # output: never raises VisitEnded
    def write(self, text):
        """Text (str or bytes) with colour codes |00-|23; codes count
        wherever they came from, so a caller's text goes through write_raw
        or escape(). Sent before the call returns."""
        self._checked(_c().tav_write(self._d, _b(text)))

    def writeln(self, text=""):
        self._checked(_c().tav_writeln(self._d, _b(text)))

    def write_raw(self, text):
        self._checked(_c().tav_write_raw(self._d, _b(text)))

    def color(self, code):
        self._checked(_c().tav_color(self._d, int(code)))

    def gotoxy(self, col, row):
        self._checked(_c().tav_gotoxy(self._d, int(col), int(row)))

    def clear_screen(self):
        self._checked(_c().tav_clear_screen(self._d))

    def clear_eol(self):
        self._checked(_c().tav_clear_eol(self._d))

    def display_file(self, name):
        """Shows a display file (name relative to the current directory,
        without its .ans/.asc); False when no variant of it exists."""
        r = _c().tav_display_file(self._d, _b(name))
        if r == E_NOT_FOUND:
            return False
        self._in(r)
        return True

    # input: raises VisitEnded
    def pause(self):
        self._in(_c().tav_pause(self._d))

    def get_key(self):
        """A key: a character's code point, or one of the KEY_... values."""
        return self._in(_c().tav_get_key(self._d))

    def hot_key(self, keys):
        """Waits for one of the characters of keys; gives it as written there."""
        return chr(self._in(_c().tav_hot_key(self._d, _b(keys))))

    def input_line(self, max_chars, allowed=None, mask=False, upper=False):
        """A line of at most max_chars characters with the kit's editor."""
        size = 4096
        buf = ctypes.create_string_buffer(size)
        flags = (LINE_MASK if mask else 0) | (LINE_UPPER if upper else 0)
        n = self._in(_c().tav_input_line(self._d, buf, size, int(max_chars),
                                         _b(allowed) if allowed else None, flags))
        return _s(buf.raw[:n])

    def yes_no(self, question, default=False):
        return self._in(_c().tav_yes_no(self._d, _b(question), 1 if default else 0)) == 1

    # the board
    def log(self, text):
        self._checked(_c().tav_log(self._d, _b(text)))

    def sysop_line(self, text):
        self._checked(_c().tav_sysop_line(self._d, _b(text)))

    def adjust_time(self, minutes):
        """Gives (or, negative, takes) minutes; the minutes left after."""
        r = _c().tav_adjust_time(self._d, int(minutes))
        return 0 if r == ENDED else self._checked(r)

    def node_list(self):
        """Shows the board's node listing; False when it keeps none."""
        r = _c().tav_node_list(self._d)
        if r == E_UNAVAILABLE:
            return False
        self._in(r)
        return True


def run(main, argv=None, name=None, version=None, chat_banner=None):
    """Opens the door, calls main(door), hands the call back: the exit code.

    VisitEnded is the ordinary way out of main. Any other exception is told
    to the sysop and on standard error, the call still handed back, and the
    code is EXIT_FATAL. A start that fails gives EXIT_FATAL (the kit said why).
    """
    try:
        door = Door.open(argv, name=name, version=version, chat_banner=chat_banner)
    except TavrinError:
        return EXIT_FATAL
    failed = False
    try:
        main(door)
    except VisitEnded:
        pass
    except Exception as e:  # the door's own failure: the board still gets its call back
        failed = True
        what = f"Door failed: {type(e).__name__}: {e}"
        try:
            door.sysop_line(what)
        except TavrinError:
            pass
        print(what, file=sys.stderr)
    code = door.close()
    return EXIT_FATAL if failed else code
