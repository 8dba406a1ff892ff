"""The IGES file writer the bench data generators share: entities added in
order (each taking the next odd directory entry), written with the start
section and global parameters a generator gives, in fixed 80-column lines."""

import os
import sys


def hollerith(text):
    """The string parameter of text: its length, "H", then the text.  Counts
    are never written by hand: one that misses the text's length makes a
    reader that trusts it take the following fields for other ones (the
    units among them)."""
    return '%dH%s' % (len(text), text)


class Writer:
    def __init__(self, start, glob):
        self.start = start  # lines of the start section
        self.glob = glob    # the global section's parameters, one string
                            # (strings in it made by hollerith())
        self.entries = []  # (type, params, trans, status, form)

    def add(self, typ, params, trans=0, status='00000000', form=0):
        self.entries.append([typ, params, trans, status, form])
        return 2 * len(self.entries) - 1

    def text(self):
        start, glob = self.start, self.glob
        g_lines = [glob[i:i + 72] for i in range(0, len(glob), 72)]
        d_lines, p_lines = [], []
        for n, (typ, params, trans, status, form) in enumerate(self.entries):
            de = 2 * n + 1
            first = len(p_lines) + 1
            fields = [str(typ)] + params
            recs, cur = [], ''
            for k, f in enumerate(fields):
                tok = f + (';' if k == len(fields) - 1 else ',')
                if len(cur) + len(tok) > 64:
                    recs.append(cur)
                    cur = ''
                cur += tok
            recs.append(cur)
            for r in recs:
                p_lines.append('%-64s%8d' % (r, de))
            d_lines.append('%8d%8d%8d%8d%8d%8d%8d%8d%8s' % (typ, first, 0, 0, 0, 0, trans, 0, status))
            d_lines.append('%8d%8d%8d%8d%8d%8s%8s%8s%8d' % (typ, 0, 0, len(recs), form, '', '', '', 0))
        out = []
        for letter, lines in (('S', start), ('G', g_lines), ('D', d_lines), ('P', p_lines)):
            for i, l in enumerate(lines):
                assert len(l) <= 72
                out.append('%-72s%c%7d' % (l, letter, i + 1))
        out.append('%-72s%c%7d' % ('S%7dG%7dD%7dP%7d' % (len(start), len(g_lines), len(d_lines),
                                                          len(p_lines)), 'T', 1))
        return ''.join(l + '\n' for l in out)


def write_file(build, name, script):
    """Writes the file build() makes to the path given on the command line,
    else to name beside the generator script."""
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(script)), name)
    w = build()
    with open(out, 'w', newline='\n') as fh:
        fh.write(w.text())
    print('%s: %d entries' % (out, len(w.entries)))
