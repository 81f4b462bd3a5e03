#!/usr/bin/env python3
"""Writes the sample door's display files (CP437 text with ANSI colour codes).

    python3 sample/tools/make_screens.py [DIR]   (default: sample/door)

Display-file lines end in CR LF; the door sends each line as it stands and
expands host macros such as $FIRST$.
"""
import os
import sys

ESC = "\x1b"

# CP437 glyphs used here, by code.
FULL, UPPER, LOWER, SHADE1, SHADE2 = 219, 223, 220, 176, 177
H2, V2, TL2, TR2, BL2, BR2 = 205, 186, 201, 187, 200, 188
H1, V1, TL1, TR1, BL1, BR1 = 196, 179, 218, 191, 192, 217
SQUARE, DOT = 254, 250
LT2, RT2 = 181, 198  # double-bar T pieces: left end, right end of a title tab


def g(code, n=1):
    return chr(code) * n


def sgr(*params):
    return ESC + "[" + ";".join(str(p) for p in params) + "m"


def at(col, row):
    return ESC + "[%d;%dH" % (row, col)


RESET = sgr(0)
RED, GREEN, YELLOW, BLUE, MAGENTA, CYAN, WHITE = (sgr(1, c) for c in (31, 32, 33, 34, 35, 36, 37))
DRED, DGREEN, DYELLOW, DBLUE, DMAGENTA, DCYAN, GREY = (sgr(0, c) for c in (31, 32, 33, 34, 35, 36, 37))


def write(path, lines):
    data = "".join(line + "\r\n" for line in lines)
    with open(path, "wb") as f:
        f.write(data.encode("latin-1"))


def centred(text, visible=None, width=80):
    n = len(text) if visible is None else visible
    return " " * max(0, (width - n) // 2) + text


# ---- title screen ---------------------------------------------------------

LETTERS = {
    "V": ["#   #", "#   #", "#   #", " # # ", "  #  "],
    "O": [" ### ", "#   #", "#   #", "#   #", " ### "],
    "R": ["#### ", "#   #", "#### ", "#  # ", "#   #"],
    "L": ["#    ", "#    ", "#    ", "#    ", "#####"],
    "A": [" ### ", "#   #", "#####", "#   #", "#   #"],
    "N": ["#   #", "##  #", "# # #", "#  ##", "#   #"],
    "E": ["#####", "#    ", "#### ", "#    ", "#####"],
}
LOGO_COLOURS = [RED, YELLOW, GREEN, CYAN, BLUE, MAGENTA, WHITE]


def title_screen():
    inner = 76  # columns 3..78 inside the frame
    lines = []
    frame = BLUE
    lines.append(ESC + "[2J" + RESET + at(1, 1) + " " + frame + g(TL2) + g(H2, 30) + g(LT2) +
                 YELLOW + " VORLANE " + frame + g(RT2) + g(H2, 35) + g(TR2))
    word = "VORLANE"
    width = len(word) * 5 + (len(word) - 1) * 2
    left = (inner - width) // 2
    for r in range(5):
        body = ""
        for i, ch in enumerate(word):
            glyphs = "".join(chr(FULL) if c == "#" else " " for c in LETTERS[ch][r])
            body += LOGO_COLOURS[i] + glyphs + ("  " if i < len(word) - 1 else "")
        lines.append(" " + frame + g(V2) + " " * left + body + " " * (inner - left - width) +
                     frame + g(V2))
    tag = "a game of nine numbers and two dice"
    pad = (inner - len(tag)) // 2
    lines.append(" " + frame + g(V2) + " " * pad + DYELLOW + tag + " " * (inner - pad - len(tag)) +
                 frame + g(V2))
    lines.append(" " + frame + g(BL2) + g(H2, inner) + g(BR2))
    lines.append("")

    # Two dice showing 3 and 4, and the numbers they strike.
    def die(face):
        pips = {3: ["o  ", " o ", "  o"], 4: ["o o", "   ", "o o"]}[face]
        top = g(TL1) + g(H1, 7) + g(TR1)
        rows = [g(V1) + " " + " ".join(g(SQUARE) if c == "o" else " " for c in p) + " " + g(V1)
                for p in pips]
        return [top] + rows + [g(BL1) + g(H1, 7) + g(BR1)]

    d3, d4 = die(3), die(4)
    notes = ["",
             WHITE + "Roll " + YELLOW + "3" + WHITE + " + " + YELLOW + "4" + WHITE + " = " + RED + "7",
             GREY + "strike " + YELLOW + "7" + GREY + ", or " + YELLOW + "3" + GREY + " and " + YELLOW + "4" +
             GREY + ",",
             GREY + "or " + YELLOW + "1" + GREY + ", " + YELLOW + "2" + GREY + " and " + YELLOW + "4" + GREY + " ...",
             ""]
    for a, b, note in zip(d3, d4, notes):
        lines.append(" " * 14 + WHITE + a + "  " + b + "     " + note)
    lines.append(CYAN + centred("Clear all nine numbers from the board to win.", width=80))
    lines.append(GREEN + centred("Good luck, $FIRST$!", visible=18, width=80) + RESET)
    return lines


# ---- the board --------------------------------------------------------------

# Number glyphs, three rows of three cells in half blocks.
DIGITS = {
    1: [" %s " % chr(FULL), " %s " % chr(FULL), "%s%s%s" % (chr(UPPER), chr(UPPER), chr(UPPER))],
    2: [g(UPPER, 2) + g(FULL), g(FULL) + g(UPPER, 2), g(UPPER, 3)],
    3: [g(UPPER, 2) + g(FULL), " " + g(UPPER) + g(FULL), g(UPPER, 3)],
    4: [g(FULL) + " " + g(FULL), g(UPPER, 2) + g(FULL), "  " + g(UPPER)],
    5: [g(FULL) + g(UPPER, 2), g(UPPER, 2) + g(FULL), g(UPPER, 3)],
    6: [g(FULL) + g(UPPER, 2), g(FULL) + g(UPPER) + g(FULL), g(UPPER, 3)],
    7: [g(UPPER, 2) + g(FULL), "  " + g(FULL), "  " + g(UPPER)],
    8: [g(FULL) + g(UPPER) + g(FULL), g(FULL) + g(UPPER) + g(FULL), g(UPPER, 3)],
    9: [g(FULL) + g(UPPER) + g(FULL), g(UPPER, 2) + g(FULL), g(UPPER, 3)],
}
# Where the game shades a struck number (its first column; 1 is 5 wide, the rest 4).
SHADE_COLUMN = {1: 7, 2: 16, 3: 24, 4: 32, 5: 40, 6: 48, 7: 56, 8: 64, 9: 72}
DIGIT_COLOURS = {1: RED, 2: YELLOW, 3: GREEN, 4: CYAN, 5: MAGENTA, 6: RED, 7: YELLOW, 8: GREEN, 9: CYAN}


def board_screen():
    lines = []
    frame = BLUE
    lines.append(ESC + "[2J" + RESET + at(3, 1) + frame + g(TL2) + g(H2, 31) + g(LT2) + WHITE +
                 " VORLANE " + frame + g(RT2) + g(H2, 32) + g(TR2))
    for r in range(3):
        row = at(3, 2 + r) + frame + g(V2)
        for n in range(1, 10):
            col = SHADE_COLUMN[n] + (1 if n == 1 else 0)   # glyphs sit inside the shading
            row += at(col, 2 + r) + DIGIT_COLOURS[n] + DIGITS[n][r]
        row += at(78, 2 + r) + frame + g(V2)
        lines.append(row)
    lines.append(at(3, 5) + frame + g(BL2) + g(H2, 74) + g(BR2))
    lines.append(at(1, 7) + DCYAN + centred("Strike out numbers that add up to the roll of the dice."))
    lines.append(at(1, 8) + GREY + centred("Clear all nine to win.  No move left?  Enter Q to give up."))
    lines.append(at(27, 17) + DYELLOW + "first die" + at(47, 17) + "second die")
    lines.append(at(66, 11) + GREY + "Still to" + at(66, 12) + "strike:")
    lines.append(at(66, 15) + DBLUE + g(H1, 12) + RESET)
    return lines


# ---- help -----------------------------------------------------------------

def help_screen():
    h = YELLOW
    t = GREY
    k = WHITE
    return [
        ESC + "[2J" + RESET + at(1, 1) + BLUE + " " + g(TL2) + g(H2, 26) + g(LT2) + YELLOW +
        " How to play Vorlane " + BLUE + g(RT2) + g(H2, 27) + g(TR2),
        "",
        h + "  The board" + t + "   shows the numbers " + k + "1" + t + " to " + k + "9" + t + ".",
        h + "  Each turn" + t + "   two dice are rolled.  Their sum is what you must strike",
        t + "              this turn; it is shown at the right as " + k + "Left" + t + ".",
        h + "  Striking" + t + "    enter one number at a time.  It must still be on the",
        t + "              board and not larger than what is left of the roll.",
        t + "              When the roll is used up exactly, the dice roll again.",
        h + "  Example" + t + "     a roll of " + k + "7" + t + " can strike " + k + "7" + t + ", or " + k + "3" +
        t + " then " + k + "4" + t + ", or " + k + "1" + t + ", " + k + "2" + t + " then " + k + "4" + t + ".",
        h + "  Winning" + t + "     strike all nine numbers.  The last number wins even",
        t + "              when part of the roll is left over.",
        h + "  Losing" + t + "      when no number fits the roll, enter " + k + "Q" + t + " (or " + k + "0" + t +
        ") to give",
        t + "              up; the game counts as played and lost.",
        h + "  Keys" + t + "        " + k + "R" + t + " redraws the screen, " + k + "Q" + t + " quits the game.",
        "",
        GREEN + "  The best players are listed in the statistics bulletin.",
        GREEN + "  Your sysop sets how many games a visit and visits a day you may play." + RESET,
    ]


# ---- chat banner -----------------------------------------------------------

def chat_ansi():
    return [
        "",
        MAGENTA + " " + g(TL1) + g(H1, 42) + g(TR1),
        MAGENTA + " " + g(V1) + WHITE + "   Your sysop would like a word with you  " + MAGENTA + g(V1),
        MAGENTA + " " + g(V1) + GREY + "   Type away; the game waits for you.     " + MAGENTA + g(V1),
        MAGENTA + " " + g(BL1) + g(H1, 42) + g(BR1) + RESET,
        "",
    ]


def chat_plain():
    return [
        "",
        "  --- Your sysop would like a word with you ---",
        "  Type away; the game waits for you.",
        "",
    ]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "door")
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "vorlane1.scr"), title_screen())
    write(os.path.join(out, "vorlane2.scr"), board_screen())
    write(os.path.join(out, "vorlane.hlp"), help_screen())
    write(os.path.join(out, "TAVCHATG"), chat_ansi())
    write(os.path.join(out, "TAVCHAT"), chat_plain())


if __name__ == "__main__":
    main()
