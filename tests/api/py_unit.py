"""The Python module without a visit: version, key names, escape, and bad
calls that raise TavrinError (never a crash)."""
import sys

import tavrin

fails = []


def check(what, got, want):
    if got != want:
        fails.append(f"{what}: got {got!r}, want {want!r}")


check("version", tavrin.version(), (1, 0, 0))
check("api version", tavrin.API_VERSION, 10000)
check("key up", tavrin.key_name(tavrin.KEY_UP), "Up")
check("key F12", tavrin.key_name(tavrin.KEY_F(12)), "F12")
check("key backtab", tavrin.key_name(tavrin.KEY_BACKTAB), "Shift-Tab")
check("key e acute", tavrin.key_name(0xE9), "\u00e9")
check("escape", tavrin.escape("a|b|14"), "a||b||14")

# A door object whose handle is no visit's: every call refuses it.
ghost = tavrin.Door(None)
for name, call in [("write", lambda: ghost.write("x")),
                   ("get_key", ghost.get_key),
                   ("input_line", lambda: ghost.input_line(5)),
                   ("node", lambda: ghost.node),
                   ("window_size", lambda: ghost.window_size)]:
    try:
        call()
        fails.append(f"{name}: no error")
    except tavrin.TavrinError as e:
        check(name, e.code, tavrin.E_NULL)
check("ghost name", ghost.name, "")
check("ghost location", ghost.location, None)
check("ghost close", ghost.close(), tavrin.EXIT_FATAL)
check("ghost close again", ghost.close(), tavrin.E_NULL)

# Only str and bytes are text: None or a number is refused before the kit.
for what, bad, code in [("write None", None, tavrin.E_NULL), ("write 5", 5, tavrin.E_ARG)]:
    try:
        ghost.write(bad)
        fails.append(f"{what}: no error")
    except tavrin.TavrinError as e:
        check(what, e.code, code)

# No start on the command line: run gives the fatal code and never calls main.
called = []
check("run without a start", tavrin.run(lambda d: called.append(d), argv=["door"]), tavrin.EXIT_FATAL)
check("main called", called, [])

for f in fails:
    print("FAIL:", f)
sys.exit(1 if fails else 0)
