# Writes blowfishtables.cpp: the initial Blowfish tables from the hexadecimal digits of pi.
# fractional hex digits of pi via Machin: pi = 16 atan(1/5) - 4 atan(1/239)
words = 18 + 1024
bits = words * 32 + 64
def atan_inv(x, one):
    total = 0; term = one // x; n = 1; sign = 1; x2 = x * x
    while term:
        total += sign * (term // n)
        term //= x2; n += 2; sign = -sign
    return total
one = 1 << bits
pi = 16 * atan_inv(5, one) - 4 * atan_inv(239, one)
frac = pi - 3 * one
frac >>= 64
h = '%0*x' % (words * 8, frac)
w = [int(h[i*8:i*8+8], 16) for i in range(words)]
assert w[0] == 0x243F6A88 and w[17] == 0x8979FB1B and w[-1] == 0x3AC372E6, (hex(w[0]), hex(w[17]), hex(w[-1]))
out = ['// Initial Blowfish tables: the fractional hexadecimal digits of pi.', '#include "encryption/encryption.h"', '',
       'const uint32_t Encryption::m_INIT_PA[18] = {']
def rows(ws):
    r = []
    for i in range(0, len(ws), 6):
        r.append('    ' + ', '.join('0x%08X' % v for v in ws[i:i+6]) + ',')
    return r
out += rows(w[:18]); out.append('};'); out.append('')
out.append('const uint32_t Encryption::m_INIT_SB[4][256] = {')
for s in range(4):
    out.append('    {'); out += ['    ' + l for l in rows(w[18+256*s:18+256*(s+1)])]; out.append('    },')
out.append('};')
open(__import__('sys').argv[1] if len(__import__('sys').argv) > 1 else 'blowfishtables.cpp', 'w').write('\n'.join(out) + '\n')
