import sys

TOP = "+--------------------------+"
MIDDLE = "|                          |"


def game(frames):
    write = sys.stdout.write
    x = y = u = v = 1
    s = 0
    for _ in range(frames):
        write("\x1b[1;1H" + TOP)
        for r in range(1, 16):
            write("\x1b[%d;1H" % (r + 1) + MIDDLE)
        write("\x1b[17;1H" + TOP)
        x += u
        if x < 1 or x > 26:
            u = -u
            x += u + u
        y += v
        if y < 1 or y > 15:
            v = -v
            y += v + v
        write("\x1b[%d;%dH" % (y + 1, x + 1) + "O")
        s = (s + x * y) & 1023
        write("\x1b[18;1HSCORE %d   " % s)
    return s


result = game(30000)
sys.stdout.write("\n")
print(result)
