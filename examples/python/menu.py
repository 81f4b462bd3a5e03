#!/usr/bin/python3
"""menu: a door in Python. A menu on hot keys, a line of input, and the
visit's end (tavrin.VisitEnded, raised from the input calls) passing through
the finally block on its way out."""
import sys

import tavrin


def main(door):
    said = []
    try:
        door.clear_screen()
        door.writeln(f"|11Welcome, |15{tavrin.escape(door.handle)}|11! "
                     f"You have {door.minutes_left} minutes.|07")
        while True:
            door.write("\n|14[S]ay something, [L]ist, [Q]uit: |07")
            choice = door.hot_key("SLQ")
            door.writeln(choice)
            if choice == "S":
                door.write("Say (up to 40): ")
                said.append(door.input_line(40))
            elif choice == "L":
                for n, line in enumerate(said, 1):
                    door.write(f"|10{n}.|07 ")
                    door.write_raw(line)  # the caller's text: no colour codes
                    door.writeln()
                if not said:
                    door.writeln("Nothing said yet.")
            else:
                door.writeln("|10Bye!|07")
                return
    finally:
        print(f"menu: {door.handle} said {len(said)}", file=sys.stderr)


sys.exit(tavrin.run(main, name="Menu", version="1.0"))
