"""A door in Python on the tavrin module: a hot-key menu and a line input;
the visit's end arrives as VisitEnded and the door's finally block runs."""
import sys

import tavrin

notes = open(sys.argv[2], "w") if len(sys.argv) > 2 else None


def note(text):
    if notes:
        notes.write(text + "\n")
        notes.flush()


def main(door):
    try:
        door.writeln(f"|11Welcome {tavrin.escape(door.handle)}, node {door.node}, "
                     f"{door.minutes_left} minutes, charset {door.charset}")
        try:
            door.color(24)
        except tavrin.TavrinError as e:
            note(f"bad_colour={e.code}")
        while True:
            door.write("|14[S]ay something, [K]ey, [Q]uit: ")
            choice = door.hot_key("SKQ")
            door.writeln(choice)
            if choice == "Q":
                break
            if choice == "K":
                door.writeln(f"Key {tavrin.key_name(door.get_key())}")
                continue
            door.write("Say: ")
            said = door.input_line(20)
            door.writeln(f"You said [{said}] ({len(said)})")
    finally:
        note(f"finally reason={tavrin.END_NAMES[door.end_reason]}")


code = tavrin.run(main, name="Pymenu", version="0.3")
note(f"exit={code}")
sys.exit(code)
