"""Draws QR symbols with segno, an independent encoder, for comparison with QrCode.

Usage: segno_grids.py REQUESTS. Each line of the file REQUESTS is "version mask padding
hex-bytes", where padding is "segno" or "standard" (see below). For each line it prints
"penalty N", then the symbol's rows as 0 (light) and 1 (dark) without a quiet zone, then an
empty line. N is the launcher's mask penalty (runs of five or
more, finder-like windows inside the symbol, 2 x 2 blocks, dark share) of that grid, computed
here separately so that the launcher's mask choice can be checked too.

segno 1.4.1 pads a bit stream that already ends on a codeword boundary with a further zero
codeword (upstream issues heuer/segno#123 and #148). In byte mode that is every stream with a
full terminator, i.e. every input shorter than the version's capacity, so its pad codewords
start one codeword late. "standard" replaces that one step with the rule of ISO/IEC 18004
(zero bits up to the next boundary only); "segno" draws with segno exactly as it is, which
agrees with the standard only when the input fills the version.
"""

import sys

import segno
from segno import encoder

SEGNO_PADDING = encoder.write_padding_bits


def standard_padding(buff, version, length):
    buff.extend([0] * (-length % 8))


BEFORE = [0, 0, 0, 0, 1, 0, 1, 1, 1, 0, 1]
AFTER = [1, 0, 1, 1, 1, 0, 1, 0, 0, 0, 0]


def penalty(grid):
    size = len(grid)
    rows = [list(row) for row in grid]
    columns = [[grid[y][x] for y in range(size)] for x in range(size)]
    score = 0
    for line in rows + columns:
        start = 0
        for i in range(1, size + 1):
            if i == size or line[i] != line[start]:
                if i - start >= 5:
                    score += i - start - 2
                start = i
        for i in range(size - 10):
            if line[i:i + 11] in (BEFORE, AFTER):
                score += 40
    for y in range(size - 1):
        for x in range(size - 1):
            if grid[y][x] == grid[y][x + 1] == grid[y + 1][x] == grid[y + 1][x + 1]:
                score += 3
    dark = sum(sum(row) for row in grid)
    total = size * size
    k = -(-abs(20 * dark - 10 * total) // total) - 1
    if k > 0:
        score += 10 * k
    return score


def main(path):
    with open(path, encoding="ascii") as requests:
        for line in requests:
            fields = line.split()
            version, mask, padding = int(fields[0]), int(fields[1]), fields[2]
            data = bytes.fromhex(fields[3]) if len(fields) > 3 else b""
            encoder.write_padding_bits = standard_padding if padding == "standard" else SEGNO_PADDING
            code = segno.make_qr(data, version=version, mode="byte", error="M", mask=mask,
                                 boost_error=False)
            if code.version != version or code.mask != mask or code.error != "M":
                sys.exit(f"segno drew version {code.version}, mask {code.mask}, level {code.error}")
            print(f"penalty {penalty(code.matrix)}")
            for row in code.matrix:
                print("".join("1" if module else "0" for module in row))
            print()


if __name__ == "__main__":
    main(sys.argv[1])
